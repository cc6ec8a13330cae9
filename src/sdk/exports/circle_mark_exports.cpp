// Infrared circle-mark tool exports (detect kinds 18 and 19): begin and end, the mark settings,
// detection, automatic detection (at exactly 120 frames per second while marks are traced) and
// the current result's marks. Every export after the begin reaches the handle's mark tool, or
// its face-mark tool when it has none.
#include "detect/detect_infrared_mark.h"
#include "detect/detect_infrared_mark_result.h"
#include "head/chain/eye_device.h"
#include "qxld/qxld_circle_mark_tool.h"
#include "sdk/exports/export_frame.h"

using namespace qxexp;

namespace {

constexpr uint16_t kTracingFrameRate = 120;

// The kind of the handle's circle-mark tool: the mark tool when it has one, else the face-mark
// tool (which the caller's lookup may then miss as well).
int MarkKind(void* hDevice)
{
    QxRef<IQxDetect> tool;
    return QueryDetectTool(hDevice, keDetectType_InfraredMark, tool.Out()) ? keDetectType_InfraredMark
                                                                          : keDetectType_InfraredFaceMark;
}

// S, H, then the tool (miss -1).
template <typename Fn>
int MarkCall(const char* szExport, void* hDevice, Fn&& fn)
{
    return ToolCall<IQxDetectInfraredMark>({szExport, QXLD_E_FAILED}, hDevice, MarkKind(hDevice),
                                           std::forward<Fn>(fn));
}

// The current result, without the SDK and handle checks (-79989 for every miss).
template <typename Fn>
int MarkResultCall(const char* szExport, void* hDevice, Fn&& fn)
{
    return ResultCall<IQxDetectInfraredMarkResult>({szExport}, hDevice, MarkKind(hDevice), false,
                                                   std::forward<Fn>(fn));
}

// The start's steps before the sink: the device's frame rate, then the tool's tracing switch.
int CheckTracingRate(IQxEyeDevice* pIDevice, void* hDevice, int eKind)
{
    uint16_t nRate = 0;
    int nCode = pIDevice->GetFrameRate(&nRate);
    if (nCode != 0) {
        return nCode;
    }
    QxRef<IQxDetectInfraredMark> tool;
    if (!QueryDetectTool<IQxDetectInfraredMark>(hDevice, eKind, tool.Out())) {
        return QXLD_E_NO_TOOL;
    }
    bool bTrace = false;
    nCode = tool->IsEnableTraceMark(&bTrace);
    if (nCode != 0) {
        return nCode;
    }
    if (bTrace && nRate != kTracingFrameRate) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "Circle marks are traced at %u frames per second only, not %u",
                             unsigned{kTracingFrameRate}, unsigned{nRate});
        return QXLD_E_MARK_SPECIAL_MODE;
    }
    return 0;
}

}  // namespace

extern "C" {

QXLD_API int QxLd_BeginDetectCircleMark(QxLdDeviceHandle hDevice, QxLdBool bMark)
{
    return BeginTool({__func__}, hDevice, bMark ? keDetectType_InfraredMark : keDetectType_InfraredFaceMark);
}

QXLD_API void QxLd_EndDetectCircleMark(QxLdDeviceHandle hDevice)
{
    const char* const szExport = __func__;  // not the lambda's
    GuardedVoid(szExport, [&]() {
        if (GetApplication() != nullptr && hDevice != nullptr) {
            EndTool(szExport, hDevice, MarkKind(hDevice));
        }
    });
}

QXLD_API int QxLd_DetectCircleMark(QxLdDeviceHandle hDevice)
{
    return MarkCall(__func__, hDevice, [](IQxDetectInfraredMark* p) { return p->Detect(); });
}

QXLD_API int QxLd_SetCircleMarkDiameter(QxLdDeviceHandle hDevice, uint32_t nDiameter)
{
    return MarkCall(__func__, hDevice,
                    [&](IQxDetectInfraredMark* p) { return p->SetMarkDiameter(static_cast<int32_t>(nDiameter)); });
}

QXLD_API int QxLd_SetCircleMarkSatureate(QxLdDeviceHandle hDevice, uint32_t nSaturation)
{
    return MarkCall(__func__, hDevice,
                    [&](IQxDetectInfraredMark* p) { return p->SetMarkSatureate(static_cast<int32_t>(nSaturation)); });
}

QXLD_API int QxLd_GetCircleMarkSatureate(QxLdDeviceHandle hDevice, int32_t* pnValue)
{
    return MarkCall(__func__, hDevice, [&](IQxDetectInfraredMark* p) {
        int32_t nValue = 0;
        const int nCode = p->GetMarkSatureate(&nValue);
        if (pnValue != nullptr) {
            *pnValue = nValue;
        }
        return nCode;
    });
}

QXLD_API int QxLd_StartAutoDetectCircleMark(QxLdDeviceHandle hDevice, QxLdCircleMarkCallBack fnCallBack,
                                            void* pUserData)
{
    // No running check, and a start that fails leaves its sink on the tool.
    SSinkRequest sRequest(fnCallBack, pUserData);
    sRequest.bRefuseRunning = false;
    sRequest.bClearOnFailure = false;
    return Guarded(__func__, QXLD_E_FAILED, [&]() -> int {
        const int nCheck = CheckSdkAndHandle({__func__}, hDevice);
        if (nCheck != 0) {
            return nCheck;
        }
        if (!sRequest.HasCallback()) {
            return QXLD_E_NULL_CALLBACK;
        }
        // The device comes before the tool: a handle that is no camera head is a bad handle.
        QxRef<IQxEyeDevice> device;
        if (!ConvertDetectDevice<IQxEyeDevice>(hDevice, device.Out())) {
            return QXLD_E_BAD_HANDLE;
        }
        const int eKind = MarkKind(hDevice);
        return StartToolWithSink<IQxDetect>(
            {__func__, QXLD_E_NO_TOOL}, hDevice, eKind, sRequest,
            [&](CQxTrellonDeviceSink*) { return CheckTracingRate(device.Get(), hDevice, eKind); },
            [](IQxDetect*) { return 0; });
    });
}

QXLD_API int QxLd_StopAutoDetectCircleMark(QxLdDeviceHandle hDevice)
{
    return StopToolWithSink({__func__, QXLD_E_NO_TOOL}, hDevice, MarkKind(hDevice), false);
}

QXLD_API int QxLd_GetCircleMark3DResult(QxLdDeviceHandle hDevice, SQxCircleMarkPosInfo* pMarks, int32_t* pnCount)
{
    return MarkResultCall(__func__, hDevice, [&](IQxDetectInfraredMarkResult* p) {
        int nCount = 0;
        const SQxCircleMarkPosInfo* pAll = p->Get3DResult(&nCount);
        CopyArrayOut(pAll, pAll != nullptr ? nCount : 0, sizeof(SQxCircleMarkPosInfo), pMarks, pnCount);
        return 0;
    });
}

QXLD_API int QxLd_GetCircleMarkResultPointCount(QxLdDeviceHandle hDevice)
{
    int nCount = 0;
    MarkResultCall(__func__, hDevice, [&](IQxDetectInfraredMarkResult* p) {
        p->Get3DResult(&nCount);
        return 0;
    });
    return nCount > 0 ? nCount : 0;
}

QXLD_API int QxLd_SaveCircleMarkFile(QxLdDeviceHandle hDevice, const char* szPath)
{
    return MarkResultCall(__func__, hDevice, [&](IQxDetectInfraredMarkResult* p) -> int {
        if (szPath == nullptr) {
            return QXLD_E_INVALID_ARG;
        }
        p->SaveToFolder(szPath);
        return 0;
    });
}

}  // extern "C"
