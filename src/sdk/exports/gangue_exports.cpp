// Gangue tool exports (detect kind 21, Dalbox boxes): begin and end, calibration and detection,
// the parameters the tool turns into box commands, the thresholds and target count that go to
// the box directly, automatic detection with the laser callback, and the polling getters.
#include <cstring>
#include <vector>

#include "detect/detect_gangue.h"
#include "head/chain/dalbox_device.h"
#include "qxld/qxld_gangue.h"
#include "sdk/exports/export_frame.h"

using namespace qxexp;

namespace {

// Besides naming the tool kind in each lookup below, this constant lends its address to kNone, so
// it has to stay an object with static storage.
constexpr int kGangue = keDetectType_Gangue;
// The laser-point getters: the result lookup alone, 0 for a null capacity.
constexpr SPointRules kPoints{false, 0};
// Threshold commands understood by the box itself. Both carry one 32-bit integer: the setter as
// its payload, the getter at the start of the reply.
constexpr int32_t kCmdSetThres = 87;
constexpr int32_t kCmdGetThres = 88;

// S, H, then a required pointer (-59985 when null, before the tool is looked up), then T.
template <typename Fn>
int GangueCall(const char* szExport, void* hDevice, const void* pRequired, Fn&& fn)
{
    // The null test is made here and passed on as a bool, so one code serves both directions: a
    // setter given a null input answers QXLD_E_NULL_OUTPUT just as a getter does.
    return ToolCallArgs<IQxDetectGangue>({szExport, QXLD_E_NO_TOOL}, hDevice, kGangue, pRequired != nullptr,
                                         QXLD_E_NULL_OUTPUT, std::forward<Fn>(fn));
}

// Anything not null, for the rows without a pointer.
const void* const kNone = &kGangue;

// The Dalbox box behind the handle (miss -80000), after S and H.
template <typename Fn>
int DalboxCall(const char* szExport, void* hDevice, Fn&& fn)
{
    // No tool kind is passed, so callers of this helper reach the box without looking up the
    // gangue tool.
    return DeviceCall<IQxDalboxDevice>({szExport, QXLD_E_NOT_SUPPORTED}, hDevice, std::forward<Fn>(fn));
}

}  // namespace

extern "C" {

QXLD_API int QxLd_BeginDetectGangue(QxLdDeviceHandle hDevice)
{
    return BeginTool({__func__}, hDevice, kGangue);
}

QXLD_API void QxLd_EndDetectGangue(QxLdDeviceHandle hDevice)
{
    EndTool(__func__, hDevice, kGangue);
}

QXLD_API int QxLd_CalibrationGangue(QxLdDeviceHandle hDevice)
{
    // kNone satisfies the pointer test, which leaves only the SDK, handle and tool checks to fail.
    return GangueCall(__func__, hDevice, kNone, [](IQxDetectGangue* p) { return p->Calibration(); });
}

QXLD_API int QxLd_DetectGangue(QxLdDeviceHandle hDevice, int nReserved)
{
    (void)nReserved;
    // Two detections in a row, as hosts have always had it; the second one's code counts.
    return GangueCall(__func__, hDevice, kNone, [](IQxDetectGangue* p) {
        // Its code is dropped and does not stop the second run: if this one fails and the next
        // returns 0, the host sees 0.
        p->Detect();
        return p->Detect();
    });
}

QXLD_API int QxLd_SetGangueDetectParam(QxLdDeviceHandle hDevice, const SQxLdGangueDetectParam* pParam)
{
    return GangueCall(__func__, hDevice, pParam, [&](IQxDetectGangue* p) { return p->SetDetectParam(pParam); });
}

QXLD_API int QxLd_GetGangueDetectParam(QxLdDeviceHandle hDevice, SQxLdGangueDetectParam* pParam)
{
    return GangueCall(__func__, hDevice, pParam, [&](IQxDetectGangue* p) { return p->GetDetectParam(pParam); });
}

QXLD_API int QxLd_SetGanguePLCNetwork(QxLdDeviceHandle hDevice, const char* szAddress)
{
    return GangueCall(__func__, hDevice, szAddress, [&](IQxDetectGangue* p) { return p->SetPLCNetwork(szAddress); });
}

QXLD_API int QxLd_GetGanguePLCNetwork(QxLdDeviceHandle hDevice, char* szAddress)
{
    // No length travels with the buffer, so host and tool must agree on its size beforehand.
    return GangueCall(__func__, hDevice, szAddress, [&](IQxDetectGangue* p) { return p->GetPLCNetwork(szAddress); });
}

QXLD_API int QxLd_SetGanguePointInterval(QxLdDeviceHandle hDevice, int nInterval)
{
    // The value is not range-checked here; whatever the tool answers to it is what the host gets.
    return GangueCall(__func__, hDevice, kNone, [&](IQxDetectGangue* p) { return p->SetPointInterval(nInterval); });
}

QXLD_API int QxLd_GetGanguePointInterval(QxLdDeviceHandle hDevice, int* pnInterval)
{
    return GangueCall(__func__, hDevice, pnInterval,
                      [&](IQxDetectGangue* p) { return p->GetPointInterval(pnInterval); });
}

QXLD_API int QxLd_SetGangueConveyorBeltSpeed(QxLdDeviceHandle hDevice, double dSpeed)
{
    return GangueCall(__func__, hDevice, kNone, [&](IQxDetectGangue* p) { return p->SetConveyorBeltSpeed(dSpeed); });
}

QXLD_API int QxLd_GetGangueConveyorBeltSpeed(QxLdDeviceHandle hDevice, double* pdSpeed)
{
    return GangueCall(__func__, hDevice, pdSpeed, [&](IQxDetectGangue* p) { return p->GetConveyorBeltSpeed(pdSpeed); });
}

QXLD_API int QxLd_EnableGangueFilterBaseHeight(QxLdDeviceHandle hDevice, unsigned char byEnable)
{
    // Only the value 1 switches the filter on. Any other byte, 2 or 255 included, switches it off.
    return GangueCall(__func__, hDevice, kNone,
                      [&](IQxDetectGangue* p) { return p->EnableFilterBaseHeight(byEnable == 1); });
}

QXLD_API QxLdBool QxLd_IsEnableGangueFilterBaseHeight(QxLdDeviceHandle hDevice, int* pnCode)
{
    // Starts false so that a call that never reaches the tool still has a defined flag.
    bool bEnabled = false;
    const int nCode = GangueCall(__func__, hDevice, kNone,
                                 [&](IQxDetectGangue* p) { return p->IsEnableFilterBaseHeight(&bEnabled); });
    // The status pointer is optional: a null one loses the code but not the answer.
    if (pnCode != nullptr) {
        *pnCode = nCode;
    }
    // False means either that the filter is off or that the call failed; only *pnCode tells the
    // two apart.
    return nCode == 0 && bEnabled;
}

QXLD_API int QxLd_SetGangueThres(QxLdDeviceHandle hDevice, int nThres)
{
    return DalboxCall(__func__, hDevice, [&](IQxDalboxDevice* p) {
        // Copied into a fixed-width local so that the payload is four bytes whatever the width of
        // int. The local lives until SendCommand returns.
        const int32_t nValue = nThres;
        return p->SendCommand(kCmdSetThres, &nValue, sizeof(nValue), true, -1);
    });
}

QXLD_API int QxLd_GetGangueThres(QxLdDeviceHandle hDevice, int* pnThres)
{
    // DalboxCall has no pointer test, so the null case is handled ahead of it. The order of the
    // other exports is kept: with a bad handle and a null pointer the host gets the handle's code,
    // not QXLD_E_NULL_OUTPUT.
    if (pnThres == nullptr) {
        // This check runs outside DalboxCall, so it needs a Guarded frame of its own.
        const int nCheck = Guarded(__func__, QXLD_E_FAILED, [&]() { return CheckSdkAndHandle({__func__}, hDevice); });
        return nCheck != 0 ? nCheck : static_cast<int>(QXLD_E_NULL_OUTPUT);
    }
    return DalboxCall(__func__, hDevice, [&](IQxDalboxDevice* p) {
        SQxDalboxNotifyData sReply{};
        // The query has no payload, hence the null pointer with length 0; the answer comes back in
        // sReply.
        const int nCode = p->QueryCommand(kCmdGetThres, nullptr, 0, &sReply);
        // After a failed query *pnThres keeps the value the host had in it.
        if (nCode == 0) {
            // The threshold is the first four bytes of the reply. Copying them avoids reading the
            // byte data through an int pointer.
            std::memcpy(pnThres, sReply.byData, sizeof(int32_t));
        }
        return nCode;
    });
}

QXLD_API int QxLd_SetGangueTargetCount(QxLdDeviceHandle hDevice, int nCount)
{
    // Any miss, the SDK's included, is a bad handle here.
    return Guarded(__func__, QXLD_E_FAILED, [&]() -> int {
        QxRef<IQxDalboxDevice> box;
        // There is no separate SDK or handle check as in DalboxCall, so this conversion is the one
        // place where a miss shows up.
        if (!ConvertDetectDevice<IQxDalboxDevice>(hDevice, box.Out())) {
            return QXLD_E_BAD_HANDLE;
        }
        // Unlike the thresholds, the count goes through a method of the box and not through a
        // numbered command.
        return box->SetGangueTargetCount(nCount);
    });
}

QXLD_API int QxLd_GetGangueObjResult(QxLdDeviceHandle hDevice, SQxLdGangueObjResult* pObjects, int* pnCount)
{
    // kNone is passed although there are two pointers, so a null pObjects or pnCount is not
    // refused here but reaches CopyArrayOut as it is.
    return GangueCall(__func__, hDevice, kNone, [&](IQxDetectGangue* p) {
        // The tool fills a local list and the records are then copied out, so the host never holds
        // a pointer into memory that ends with this call.
        std::vector<SQxLdGangueObjResult> vetObjects;
        p->GetObjResult(&vetObjects);
        CopyArrayOut(vetObjects.data(), static_cast<int>(vetObjects.size()), sizeof(SQxLdGangueObjResult), pObjects,
                     pnCount);
        // Finding no objects is still a success: an empty list gives 0 here, so the host has to
        // look at the count and not at the code.
        return 0;
    });
}

QXLD_API int QxLd_GetGangue2DResult(QxLdDeviceHandle hDevice, SQxLd2DPosition* pPoints, int* pnCapacity)
{
    // The false selects 2D points; the 3D getter below makes the same call with true and the other
    // record type.
    return LaserPointsOut(__func__, hDevice, kGangue, false, kPoints, pPoints, pnCapacity);
}

QXLD_API int QxLd_GetGangue3DResult(QxLdDeviceHandle hDevice, SQxLd3DPosition* pPoints, int* pnCapacity)
{
    return LaserPointsOut(__func__, hDevice, kGangue, true, kPoints, pPoints, pnCapacity);
}

QXLD_API int QxLd_GetGangueResultPointCount(QxLdDeviceHandle hDevice)
{
    return LaserPointCount(__func__, hDevice, kGangue, false);
}

QXLD_API int QxLd_GetGangueImageResult(QxLdDeviceHandle hDevice, SQxLdImageData** ppLeft, SQxLdImageData** ppRight)
{
    return ImagesOut(__func__, hDevice, kGangue, ppLeft, ppRight);
}

QXLD_API int QxLd_StartAutoDetectGangue(QxLdDeviceHandle hDevice, int nReserved, QxLdLaserCallBack fnCallBack,
                                        void* pUserData)
{
    (void)nReserved;
    // The basic tool interface is enough because nothing specific to this kind is set up: the sink
    // hook and the tool hook both just report success.
    return StartToolWithSink<IQxDetect>(
        {__func__, QXLD_E_NO_TOOL}, hDevice, kGangue, SSinkRequest(fnCallBack, pUserData),
        [](CQxTrellonDeviceSink*) { return 0; }, [](IQxDetect*) { return 0; });
}

QXLD_API int QxLd_StopAutoDetectGangue(QxLdDeviceHandle hDevice)
{
    return StopToolWithSink({__func__, QXLD_E_NO_TOOL}, hDevice, kGangue, false);
}

}  // extern "C"
