// Shape detection exports of Dalbox heads: line (kind 4), rectangle (5) and triangle (6). The
// three families share one pattern: begin and end, the distance window, a detection (with
// search points for rectangles and triangles), and the last result's 2D and 3D records.
#include <cstring>
#include <vector>

#include "detect/detect_shape.h"
#include "detect/detect_shape_result.h"
#include "qxld/qxld_shape_detect.h"
#include "sdk/exports/export_frame.h"

using namespace qxexp;

namespace {

// Configuration and detection: -60000, -79995, -1 without tool, else the detector's code.
template <typename T, typename Fn>
int ShapeCall(const char* szExport, void* hDevice, int eKind, Fn&& fn)
{
    return ToolCall<T>({szExport, QXLD_E_FAILED}, hDevice, eKind, std::forward<Fn>(fn));
}

int Distance(const char* szExport, void* hDevice, int eKind, int32_t nMin, int32_t nMax)
{
    return ShapeCall<IQxDetectShape>(szExport, hDevice, eKind,
                                     [&](IQxDetectShape* p) { return p->ConfigDetectDistance(nMin, nMax); });
}

// The search points handed over as the detector's records, then one detection. A negative
// count, or a null array with points to read, is refused before the detector is touched.
template <typename T, typename Record, typename Point>
int DetectWithPoints(const char* szExport, void* hDevice, int eKind, const Point* pPoints, int32_t nCount)
{
    static_assert(sizeof(Record) == sizeof(Point), "one record per point");
    const bool bArgsOk = nCount >= 0 && (nCount == 0 || pPoints != nullptr);
    return ToolCallArgs<T>({szExport, QXLD_E_FAILED}, hDevice, eKind, bArgsOk, QXLD_E_INVALID_ARG, [&](T* p) {
        std::vector<Record> vetRecords(static_cast<size_t>(nCount));
        if (nCount > 0) {
            std::memcpy(vetRecords.data(), pPoints, vetRecords.size() * sizeof(Record));
        }
        p->SetDetectPoints(vetRecords);  // its answer is Detect's to give
        return p->Detect();
    });
}

// The records of the current result: -60000, -79995, -79989 without result, -1 for a null
// count pointer, else 0 with min(count, capacity) records copied and the count written.
template <typename R, typename Rec>
int RecordsOut(const char* szExport, void* hDevice, int eKind, const Rec* (R::*get)(int32_t*), void* pBuffer,
               int32_t* pnCount)
{
    return ResultCall<R>({szExport}, hDevice, eKind, true, [&](R* p) {
        int32_t nCount = 0;
        const Rec* pAll = (p->*get)(&nCount);
        return CopyArrayOut(pAll, nCount, sizeof(Rec), pBuffer, pnCount);
    });
}

// The number of shapes of the current result; 0 without one (or when a check fails).
template <typename R, typename Rec>
int Count(const char* szExport, void* hDevice, int eKind, const Rec* (R::*get)(int32_t*))
{
    int32_t nCount = 0;
    const int nCode = ResultCall<R>({szExport}, hDevice, eKind, true, [&](R* p) {
        (p->*get)(&nCount);
        return 0;
    });
    if (nCode == QXLD_E_NOT_INIT || nCode == QXLD_E_BAD_HANDLE) {
        return nCode;
    }
    return nCode == 0 && nCount > 0 ? nCount : 0;
}

}  // namespace

extern "C" {

// ---- line (kind 4) ---------------------------------------------------------------------

QXLD_API int QxLd_BeginDetectLine(QxLdDeviceHandle hDevice)
{
    return BeginTool({__func__}, hDevice, keDetectType_Line);
}

QXLD_API int QxLd_ConfigDetectLineDistance(QxLdDeviceHandle hDevice, int32_t nMin, int32_t nMax)
{
    return Distance(__func__, hDevice, keDetectType_Line, nMin, nMax);
}

QXLD_API int QxLd_DetectLine(QxLdDeviceHandle hDevice)
{
    return ShapeCall<IQxDetectLine>(__func__, hDevice, keDetectType_Line, [](IQxDetectLine* p) { return p->Detect(); });
}

QXLD_API void QxLd_EndDetectLine(QxLdDeviceHandle hDevice)
{
    EndTool(__func__, hDevice, keDetectType_Line);
}

QXLD_API int QxLd_GetLine2DResult(QxLdDeviceHandle hDevice, SQxLd2DLineResult* pLines, int32_t* pnCount)
{
    return RecordsOut(__func__, hDevice, keDetectType_Line, &IQxDetectLineResult::Get2DResult, pLines, pnCount);
}

QXLD_API int QxLd_GetLine3DResult(QxLdDeviceHandle hDevice, SQxLd3DLineResult* pLines, int32_t* pnCount)
{
    return RecordsOut(__func__, hDevice, keDetectType_Line, &IQxDetectLineResult::Get3DResult, pLines, pnCount);
}

QXLD_API int QxLd_GetLineResultCount(QxLdDeviceHandle hDevice)
{
    return Count(__func__, hDevice, keDetectType_Line, &IQxDetectLineResult::Get2DResult);
}

// ---- rectangle (kind 5) ----------------------------------------------------------------

QXLD_API int QxLd_BeginDetectRect(QxLdDeviceHandle hDevice)
{
    return BeginTool({__func__}, hDevice, keDetectType_Rect);
}

QXLD_API int QxLd_ConfigDetectRectDistance(QxLdDeviceHandle hDevice, int32_t nMin, int32_t nMax)
{
    return Distance(__func__, hDevice, keDetectType_Rect, nMin, nMax);
}

QXLD_API int QxLd_DetectRect(QxLdDeviceHandle hDevice, const SQxLd2DPointD* pPoints, int32_t nCount)
{
    return DetectWithPoints<IQxDetectRect, SQxDetectRectParam>(__func__, hDevice, keDetectType_Rect, pPoints, nCount);
}

QXLD_API void QxLd_EndDetectRect(QxLdDeviceHandle hDevice)
{
    EndTool(__func__, hDevice, keDetectType_Rect);
}

QXLD_API int QxLd_GetRect2DResult(QxLdDeviceHandle hDevice, SQxLd2DRectResult* pRects, int32_t* pnCount)
{
    return RecordsOut(__func__, hDevice, keDetectType_Rect, &IQxDetectRectResult::Get2DResult, pRects, pnCount);
}

QXLD_API int QxLd_GetRect3DResult(QxLdDeviceHandle hDevice, SQxLd3DRectResult* pRects, int32_t* pnCount)
{
    return RecordsOut(__func__, hDevice, keDetectType_Rect, &IQxDetectRectResult::Get3DResult, pRects, pnCount);
}

QXLD_API int QxLd_GetRectResultCount(QxLdDeviceHandle hDevice)
{
    return Count(__func__, hDevice, keDetectType_Rect, &IQxDetectRectResult::Get3DResult);
}

// ---- triangle (kind 6) -----------------------------------------------------------------

QXLD_API int QxLd_BeginDetectTriangle(QxLdDeviceHandle hDevice)
{
    return BeginTool({__func__}, hDevice, keDetectType_Triangle);
}

QXLD_API int QxLd_ConfigDetectTriangleDistance(QxLdDeviceHandle hDevice, int32_t nMin, int32_t nMax)
{
    return Distance(__func__, hDevice, keDetectType_Triangle, nMin, nMax);
}

QXLD_API int QxLd_DetectTriangle(QxLdDeviceHandle hDevice, const SQxLd3DPoint* pPoints, int32_t nCount)
{
    return DetectWithPoints<IQxDetectTriangle, SQxDetectTriangleParam>(__func__, hDevice, keDetectType_Triangle,
                                                                        pPoints, nCount);
}

QXLD_API void QxLd_EndDetectTriangle(QxLdDeviceHandle hDevice)
{
    EndTool(__func__, hDevice, keDetectType_Triangle);
}

QXLD_API int QxLd_GetTriangle2DResult(QxLdDeviceHandle hDevice, SQxLd2DTriangleResult* pTriangles, int32_t* pnCount)
{
    return RecordsOut(__func__, hDevice, keDetectType_Triangle, &IQxDetectTriangleResult::Get2DResult, pTriangles,
                      pnCount);
}

QXLD_API int QxLd_GetTriangle3DResult(QxLdDeviceHandle hDevice, SQxLd3DTriangleResult* pTriangles, int32_t* pnCount)
{
    return RecordsOut(__func__, hDevice, keDetectType_Triangle, &IQxDetectTriangleResult::Get3DResult, pTriangles,
                      pnCount);
}

QXLD_API int QxLd_GetTriangleResultCount(QxLdDeviceHandle hDevice)
{
    return Count(__func__, hDevice, keDetectType_Triangle, &IQxDetectTriangleResult::Get3DResult);
}

}  // extern "C"
