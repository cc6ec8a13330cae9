// Colour-mark tool exports (detect kind 13) and the two stateless conversions between 3D points
// and pixel pairs through a head's Q matrix.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "detect/detect_color_mark.h"
#include "detect/detect_color_mark_result.h"
#include "head/chain/eye_device.h"
#include "head/frames/coordinate_transforms.h"
#include "qxld/qxld_color_mark.h"
#include "qxld/qxld_device.h"
#include "sdk/exports/export_frame.h"

using namespace qxexp;

namespace {

// Each colour-mark call looks up the tool or its result on the handle by one detect kind and
// passes the host's arguments on, so settings and detections live in the tool and not here. A
// begin has to come first, since the configuration and detection calls answer -1 while the handle
// has no tool. Detection then fills a result that the getters copy out for the host. The two point
// conversions stand apart: they need only the device, read its Q matrix once per call and work
// through the arrays with it.
constexpr int kColorMark = keDetectType_ColorMark;

// The configuration and detection rows: -60000, -79995, -1 without tool, else the tool's code.
template <typename Fn>
int ColorMarkCall(const char* szExport, void* hDevice, Fn&& fn)
{
    return ToolCall<IQxDetectColorMark>({szExport, QXLD_E_FAILED}, hDevice, kColorMark, std::forward<Fn>(fn));
}

// The device's Q matrix (and, with pnOffset, its column offset) by device kind: 0, -79995
// without device, -80000 for a kind outside 1 to 5, else the matrix query's code.
int DeviceQMatrix(void* hDevice, double* pdQ, int32_t* pnOffset)
{
    QxRef<IQxDevice> device;
    if (!ConvertDetectDevice<IQxDevice>(hDevice, device.Out())) {
        return QXLD_E_BAD_HANDLE;
    }
    const int nKind = device->GetDeviceType();
    // The cast gives null for a device without the eye interface, and the test below refuses that
    // together with a wrong kind. Kind 6, for example, leaves with -80000 before pdQ or pnOffset
    // is written.
    auto* pIEye = dynamic_cast<IQxEyeDevice*>(device.Get());
    if (nKind < QXLD_DEVICE_DALBOX || nKind > 5 || pIEye == nullptr) {
        return QXLD_E_NOT_SUPPORTED;
    }
    // pdQ must have room for 16 doubles. Callers pass an uninitialised stack array, so clearing it
    // first means that entries the query does not write read as zero.
    std::memset(pdQ, 0, 16 * sizeof(double));
    const int nCode = pIEye->GetImageCalibMatrix(pdQ);
    // The offset is set whatever the matrix query answered, so callers have to test the returned
    // code before using either output. It is 0 for a Dalbox and for a device that gives no info
    // record.
    if (pnOffset != nullptr) {
        *pnOffset = 0;
        const SQxLdEyeDeviceInfoEx* pInfo = nKind != QXLD_DEVICE_DALBOX ? device->GetDeviceInfo() : nullptr;
        if (pInfo != nullptr) {
            *pnOffset = pInfo->nFixedDisparity;
        }
    }
    return nCode;
}

}  // namespace

extern "C" {

QXLD_API int QxLd_BeginDetectColorMark(QxLdDeviceHandle hDevice)
{
    return BeginTool({"QxLd_BeginDetectColorMark"}, hDevice, kColorMark);
}

QXLD_API void QxLd_EndDetectColorMark(QxLdDeviceHandle hDevice)
{
    EndTool("QxLd_EndDetectColorMark", hDevice, kColorMark);
}

QXLD_API int QxLd_ConfigColorMarkDetectColor(QxLdDeviceHandle hDevice, uint32_t nColor)
{
    return ColorMarkCall(__func__, hDevice, [&](IQxDetectColorMark* p) { return p->ConfigDetectColor(nColor); });
}

QXLD_API int QxLd_ConfigColorMarkROI(QxLdDeviceHandle hDevice, const SQxLdROIRect* pLeft, const SQxLdROIRect* pRight)
{
    // The rectangles are handed over unchecked, null included, so what a null one means is up to
    // the tool.
    return ColorMarkCall(__func__, hDevice, [&](IQxDetectColorMark* p) { return p->ConfigROI(pLeft, pRight); });
}

QXLD_API int QxLd_ConfigColorMarkAutoROIExternLength(QxLdDeviceHandle hDevice, uint32_t nLength)
{
    return ColorMarkCall(__func__, hDevice,
                         [&](IQxDetectColorMark* p) { return p->ConfigAutoROIExternLength(nLength); });
}

QXLD_API int QxLd_SetColorMarkTrackPointCount(QxLdDeviceHandle hDevice, uint32_t nCount)
{
    return ColorMarkCall(__func__, hDevice, [&](IQxDetectColorMark* p) { return p->SetTrackPointCount(nCount); });
}

QXLD_API int QxLd_DetectColorMark(QxLdDeviceHandle hDevice)
{
    return ColorMarkCall(__func__, hDevice, [&](IQxDetectColorMark* p) { return p->Detect(); });
}

QXLD_API int QxLd_StartColorMarkAutoDetect(QxLdDeviceHandle hDevice, QxLdColorMarkCallBack fnCallBack,
                                           void* pUserData)
{
    // Every start reaches the tool, and a failed one leaves its sink on it.
    SSinkRequest sRequest(fnCallBack, pUserData);
    sRequest.bRefuseRunning = false;
    sRequest.bClearOnFailure = false;
    // Both hooks return 0 because colour marks add no step of their own to the start, whereas
    // circle marks use the first one to check the frame rate. Nothing specific to colour marks is
    // called on the tool, so the base interface is enough.
    return StartToolWithSink<IQxDetect>(
        {__func__, QXLD_E_NO_TOOL}, hDevice, kColorMark, sRequest, [](CQxTrellonDeviceSink*) { return 0; },
        [](IQxDetect*) { return 0; });
}

QXLD_API int QxLd_StopColorMarkAutoDetect(QxLdDeviceHandle hDevice)
{
    return StopToolWithSink({__func__, QXLD_E_NO_TOOL}, hDevice, kColorMark, false);
}

QXLD_API int QxLd_GetColorMarkResult(QxLdDeviceHandle hDevice, SQxLdColorMarkResult* pMarks, int32_t* pnCount)
{
    // The false skips the SDK and handle checks, as for circle marks: every miss is answered with
    // -79989, and a host can't tell a bad handle from a missing result.
    return ResultCall<IQxDetectColorMarkResult>({__func__}, hDevice, kColorMark, false,
                                                [&](IQxDetectColorMarkResult* p) {
                                                    int32_t nCount = 0;
                                                    const SQxLdColorMarkResult* pAll = p->GetColorMarkResult(&nCount);
                                                    CopyArrayOut(pAll, nCount, sizeof(SQxLdColorMarkResult), pMarks,
                                                                 pnCount);
                                                    return 0;
                                                });
}

QXLD_API int QxLd_GetResultColorMarkCount(QxLdDeviceHandle hDevice)
{
    int32_t nCount = 0;
    // The returned code is dropped on purpose of the signature: on a miss the lambda doesn't run,
    // nCount keeps its 0, and the host sees the same answer as for an empty result.
    ResultCall<IQxDetectColorMarkResult>({__func__}, hDevice, kColorMark, false, [&](IQxDetectColorMarkResult* p) {
        p->GetColorMarkResult(&nCount);
        return 0;
    });
    // A negative count is reported as 0, so hosts can size an array with the answer directly.
    return nCount > 0 ? nCount : 0;
}

QXLD_API int QxLd_GetColorMarkImageResult(QxLdDeviceHandle hDevice, SQxLdImageData** ppLeft,
                                          SQxLdImageData** ppRight)
{
    return ImagesOut(__func__, hDevice, kColorMark, ppLeft, ppRight, true);
}

QXLD_API int QxLd_Calc2DPointFrom3DPoint(QxLdDeviceHandle hDevice, const SQxLd3DPoint* pPoints,
                                         SQxLd2DPoint* pLeft, SQxLd2DPoint* pRight, int32_t nCount)
{
    return Guarded(__func__, QXLD_E_FAILED, [&]() -> int {
        // As its twin: arrays that would be written or read must be there.
        if (nCount > 0 && (pPoints == nullptr || pLeft == nullptr || pRight == nullptr)) {
            return QXLD_E_BAD_HANDLE;
        }
        double dQ[16];
        // The matrix is fetched once, before the loop, so a device error returns with no pixel
        // written.
        const int nCode = DeviceQMatrix(hDevice, dQ, nullptr);
        if (nCode != 0) {
            return nCode;
        }
        for (int32_t i = 0; i < nCount; ++i) {
            const double dXYZ[3] = {pPoints[i].dX, pPoints[i].dY, pPoints[i].dZ};
            // Undefined pixels (Z = 0, out of the int32 range) come out as (-1, -1).
            StereoProject3DTo2D(dQ, dXYZ, pLeft[i], pRight[i], 0);
        }
        // The answer is 0 even if some points had no defined pixel. Hosts find those by looking
        // for (-1, -1) in the arrays, not by the code.
        return 0;
    });
}

QXLD_API int QxLd_Calc3DPointFrom2DPoint(QxLdDeviceHandle hDevice, const SQxLd2DPoint* pLeft,
                                         const SQxLd2DPoint* pRight, SQxLd3DPoint* pPoints, int32_t nCount)
{
    return Guarded(__func__, QXLD_E_FAILED, [&]() -> int {
        // Null arrays are refused here whatever the count. With nCount 0 and null arrays this call
        // answers QXLD_E_BAD_HANDLE, while the 3D to 2D call goes on to look up the device.
        if (pLeft == nullptr || pRight == nullptr || pPoints == nullptr) {
            return QXLD_E_BAD_HANDLE;
        }
        double dQ[16];
        int32_t nOffset = 0;
        const int nCode = DeviceQMatrix(hDevice, dQ, &nOffset);
        if (nCode != 0) {
            return nCode;
        }
        // A zero or negative count runs no step and still answers 0, once the device has given its
        // matrix.
        for (int32_t i = 0; i < nCount; ++i) {
            StereoProject2DTo3D(dQ, pLeft[i], pRight[i], pPoints[i], nOffset);
        }
        return 0;
    });
}

}  // extern "C"
