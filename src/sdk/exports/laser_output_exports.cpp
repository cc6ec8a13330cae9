// Laser output switches of a Kestrin head, the laser tool's tear data, and the mark tracing
// of the circle-mark tool.
#include "detect/detect_infrared_mark.h"
#include "detect/detect_laser.h"
#include "head/chain/kestrin_device.h"
#include "qxld/qxld_laser_output.h"
#include "sdk/exports/export_frame.h"

using namespace qxexp;

namespace {

// No circle-mark tool begun: the family's own miss code.
constexpr int kNoMarkTool = QXLD_E_FAILED;

// The handle's device must be of kind 4; fn(IQxKestrinDevice*) -> int.
template <typename Fn>
int KestrinCall(const char* szExport, void* hDevice, int nArgCheck, Fn&& fn)
{
    const SFrame frame{szExport, QXLD_E_BAD_HANDLE};
    return DeviceCall<IQxDevice>(frame, hDevice, [&](IQxDevice* pIDevice) -> int {
        // The export works out its argument code before the call, but it is read only here, once a
        // device has been found. When the handle and the pointer are both bad, the caller
        // therefore gets the handle's error.
        if (nArgCheck != 0) {
            return nArgCheck;
        }
        // Both tests must pass: the type number is compared first, and only then is the cast
        // tried. A failure of either ends in QXLD_E_NOT_SUPPORTED, so fn receives a non-null
        // pointer.
        auto* pIKestrin = pIDevice->GetDeviceType() == 4 ? dynamic_cast<IQxKestrinDevice*>(pIDevice) : nullptr;
        if (pIKestrin == nullptr) {
            return QXLD_E_NOT_SUPPORTED;
        }
        return fn(pIKestrin);
    });
}

// SDK and handle checks, then the export's argument check, then the kind-18 tool.
template <typename Fn>
int MarkCall(const char* szExport, void* hDevice, int nArgCheck, Fn&& fn)
{
    const SFrame frame{szExport, kNoMarkTool};
    return Guarded(szExport, QXLD_E_FAILED, [&]() -> int {
        // The order decides which code wins: SDK and handle first, then the argument, and the tool
        // lookup last. A call with a null output and no tool begun reports the argument.
        const int nCheck = CheckSdkAndHandle(frame, hDevice);
        if (nCheck != 0) {
            return nCheck;
        }
        if (nArgCheck != 0) {
            return nArgCheck;
        }
        // This reference has to outlive the call of fn, which works on the raw pointer taken from
        // it.
        QxRef<IQxDetectInfraredMark> tool;
        if (!QueryDetectTool<IQxDetectInfraredMark>(hDevice, keDetectType_InfraredMark, tool.Out())) {
            return kNoMarkTool;
        }
        return fn(tool.Get());
    });
}

}  // namespace

extern "C" {

QXLD_API int QxLd_EnableOnlyOutputTearResult(QxLdDeviceHandle hDevice, QxLdBool bEnable)
{
    return KestrinCall("QxLd_EnableOnlyOutputTearResult", hDevice, 0,
                       [&](IQxKestrinDevice* p) { return p->EnableOnlyOutputTearResult(bEnable); });
}

QXLD_API QxLdBool QxLd_IsEnableOnlyOutputTearResult(QxLdDeviceHandle hDevice, int* pError)
{
    // Only the head's read code reaches the caller's error variable.
    bool bEnabled = false;
    // The code from KestrinCall is dropped, so false means either that the switch is off or that
    // no such head was reached. In the second case pError is not written, and a caller who reads
    // it must set it beforehand.
    KestrinCall("QxLd_IsEnableOnlyOutputTearResult", hDevice, 0, [&](IQxKestrinDevice* p) {
        bEnabled = p->IsEnableOnlyOutputTearResult(pError);
        return 0;
    });
    return bEnabled;
}

QXLD_API int QxLd_SetOutputLaserInterval(QxLdDeviceHandle hDevice, int nInterval)
{
    return KestrinCall("QxLd_SetOutputLaserInterval", hDevice, 0,
                       [&](IQxKestrinDevice* p) { return p->SetOutputLaserInterval(nInterval); });
}

QXLD_API int QxLd_GetOutputLaserInterval(QxLdDeviceHandle hDevice, int* pnInterval)
{
    // The null test becomes an argument code that KestrinCall returns before the head would get
    // the pointer.
    return KestrinCall("QxLd_GetOutputLaserInterval", hDevice, pnInterval == nullptr ? QXLD_E_INVALID_ARG : 0,
                       [&](IQxKestrinDevice* p) { return p->GetOutputLaserInterval(pnInterval); });
}

QXLD_API int QxLd_EnableOutputTearData(QxLdDeviceHandle hDevice, QxLdBool bEnable)
{
    // This switch belongs to the laser tool and not to the head, so it goes through the tool
    // lookup instead of the kind 4 check. The tool's setter yields no code that is used here, and
    // reaching the tool counts as success.
    return ToolCall<IQxDetectLaser>({"QxLd_EnableOutputTearData", QXLD_E_NO_TOOL}, hDevice, keDetectType_Laser,
                                    [&](IQxDetectLaser* p) {
                                        p->EnableOutputTearData(bEnable);
                                        return 0;
                                    });
}

QXLD_API int QxLd_EnableTraceMark(QxLdDeviceHandle hDevice, QxLdBool bEnable)
{
    return MarkCall("QxLd_EnableTraceMark", hDevice, 0,
                    [&](IQxDetectInfraredMark* p) { return p->EnableTraceMark(bEnable); });
}

QXLD_API int QxLd_IsEnableTraceMark(QxLdDeviceHandle hDevice, QxLdBool* pbEnable)
{
    // A null output gives QXLD_E_BAD_HANDLE here and in the distance getter, whereas the laser
    // interval getter gives QXLD_E_INVALID_ARG.
    return MarkCall("QxLd_IsEnableTraceMark", hDevice, pbEnable == nullptr ? QXLD_E_BAD_HANDLE : 0,
                    [&](IQxDetectInfraredMark* p) { return p->IsEnableTraceMark(pbEnable); });
}

QXLD_API int QxLd_SetMarkTraceDistance(QxLdDeviceHandle hDevice, float fDistance)
{
    // No range is tested on this side; the tool's return value is the only answer about the
    // distance.
    return MarkCall("QxLd_SetMarkTraceDistance", hDevice, 0,
                    [&](IQxDetectInfraredMark* p) { return p->SetMarkTraceDistance(fDistance); });
}

QXLD_API int QxLd_GetMarkTraceDistance(QxLdDeviceHandle hDevice, float* pfDistance)
{
    return MarkCall("QxLd_GetMarkTraceDistance", hDevice, pfDistance == nullptr ? QXLD_E_BAD_HANDLE : 0,
                    [&](IQxDetectInfraredMark* p) { return p->GetMarkTraceDistance(pfDistance); });
}

QXLD_API int QxLd_GetMarkSequenceID(QxLdDeviceHandle hDevice, unsigned int* pIDs, unsigned int* pnCount)
{
    // Only the count pointer is required, because the lambda reads and writes through it. A null
    // array is accepted and is passed on as null.
    return MarkCall("QxLd_GetMarkSequenceID", hDevice, pnCount == nullptr ? QXLD_E_NULL_INPUT : 0,
                    [&](IQxDetectInfraredMark* p) {
                        // The caller's count is the array's room; an array without room only
                        // asks the number.
                        uint32_t nCount = *pnCount;
                        uint32_t* pArray = nCount > 0 ? pIDs : nullptr;
                        // The tool works on a local count, which is copied back whatever the
                        // result. With room for 8 the tool gets the array and 8, and the caller
                        // then finds whatever number the tool left, even next to an error code.
                        const int nResult = p->GetMarkSequenceID(pArray, &nCount);
                        *pnCount = nCount;
                        return nResult;
                    });
}

QXLD_API int QxLd_ResetMarkSequenceID(QxLdDeviceHandle hDevice, const unsigned int* pIDs, unsigned int nCount)
{
    // The conditional binds weaker than the or, so a null list and a zero count both give
    // QXLD_E_NULL_INPUT. An empty list is thus refused and cannot be used to mean all marks.
    return MarkCall("QxLd_ResetMarkSequenceID", hDevice, pIDs == nullptr || nCount == 0 ? QXLD_E_NULL_INPUT : 0,
                    [&](IQxDetectInfraredMark* p) { return p->ResetMarkSequenceID(pIDs, nCount); });
}
}
