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

// The exports every member has: begin, distance window, end, its records and its count (of
// the 2D list for lines, of the 3D list for rectangles and triangles).
#define QXLD_SHAPE_FAMILY(NAME, KIND, RESULT, REC2D, REC3D, COUNTED)                                            \
    QXLD_API int QxLd_BeginDetect##NAME(QxLdDeviceHandle hDevice) { return BeginTool({__func__}, hDevice, KIND); } \
    QXLD_API int QxLd_ConfigDetect##NAME##Distance(QxLdDeviceHandle hDevice, int32_t nMin, int32_t nMax)             \
    {                                                                                                            \
        return Distance(__func__, hDevice, KIND, nMin, nMax);                                                    \
    }                                                                                                            \
    QXLD_API void QxLd_EndDetect##NAME(QxLdDeviceHandle hDevice) { EndTool(__func__, hDevice, KIND); }            \
    QXLD_API int QxLd_Get##NAME##2DResult(QxLdDeviceHandle hDevice, REC2D* pRecords, int32_t* pnCount)            \
    {                                                                                                            \
        return RecordsOut(__func__, hDevice, KIND, &RESULT::Get2DResult, pRecords, pnCount);                     \
    }                                                                                                            \
    QXLD_API int QxLd_Get##NAME##3DResult(QxLdDeviceHandle hDevice, REC3D* pRecords, int32_t* pnCount)            \
    {                                                                                                            \
        return RecordsOut(__func__, hDevice, KIND, &RESULT::Get3DResult, pRecords, pnCount);                     \
    }                                                                                                            \
    QXLD_API int QxLd_Get##NAME##ResultCount(QxLdDeviceHandle hDevice)                                           \
    {                                                                                                            \
        return Count(__func__, hDevice, KIND, &RESULT::COUNTED);                                                 \
    }

extern "C" {

QXLD_SHAPE_FAMILY(Line, keDetectType_Line, IQxDetectLineResult, SQxLd2DLineResult, SQxLd3DLineResult, Get2DResult)
QXLD_SHAPE_FAMILY(Rect, keDetectType_Rect, IQxDetectRectResult, SQxLd2DRectResult, SQxLd3DRectResult, Get3DResult)
QXLD_SHAPE_FAMILY(Triangle, keDetectType_Triangle, IQxDetectTriangleResult, SQxLd2DTriangleResult,
                  SQxLd3DTriangleResult, Get3DResult)

// The detections: a line alone, rectangles and triangles with their search points.
QXLD_API int QxLd_DetectLine(QxLdDeviceHandle hDevice)
{
    return ShapeCall<IQxDetectLine>(__func__, hDevice, keDetectType_Line, [](IQxDetectLine* p) { return p->Detect(); });
}

QXLD_API int QxLd_DetectRect(QxLdDeviceHandle hDevice, const SQxLd2DPointD* pPoints, int32_t nCount)
{
    return DetectWithPoints<IQxDetectRect, SQxDetectRectParam>(__func__, hDevice, keDetectType_Rect, pPoints, nCount);
}

QXLD_API int QxLd_DetectTriangle(QxLdDeviceHandle hDevice, const SQxLd3DPoint* pPoints, int32_t nCount)
{
    return DetectWithPoints<IQxDetectTriangle, SQxDetectTriangleParam>(__func__, hDevice, keDetectType_Triangle,
                                                                        pPoints, nCount);
}

}  // extern "C"
