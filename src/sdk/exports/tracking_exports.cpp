// Tracking-scan exports: the Kestrin head keeps the parameter set and the settings it
// replaces; each export passes the caller's record through to one operation of the head.
#include "head/chain/kestrin_device.h"
#include "qxld/qxld_tracking.h"
#include "sdk/exports/export_frame.h"

using namespace qxexp;

namespace {

constexpr SFrame Frame(const char* szExport, int nMissCode = QXLD_E_BAD_HANDLE)
{
    return {szExport, nMissCode, ECheckOrder::SdkFirst};
}

}  // namespace

extern "C" {

QXLD_API int QxLd_SetTrackingScanPara(QxLdDeviceHandle hDevice, const SQxLdTrackingScanPara* pPara,
                                      int nOutputFrameRate)
{
    return DeviceCall<IQxKestrinDevice>(Frame(__func__), hDevice, [&](IQxKestrinDevice* p) {
        return p->SetTrackingScanPara(pPara, nOutputFrameRate);
    });
}

QXLD_API int QxLd_GetTrackingScanPara(QxLdDeviceHandle hDevice, SQxLdTrackingScanPara* pPara)
{
    // This query answers another device kind with the code the query family has always used.
    return DeviceCall<IQxKestrinDevice>(Frame(__func__, QXLD_E_NO_TOOL), hDevice,
                                        [&](IQxKestrinDevice* p) { return p->GetTrackingScanPara(pPara); });
}

QXLD_API int QxLd_SetToTrackingScanMode(QxLdDeviceHandle hDevice, SQxLdTrackingScanPara* pApplied)
{
    return DeviceCall<IQxKestrinDevice>(Frame(__func__), hDevice,
                                        [&](IQxKestrinDevice* p) { return p->SetToTrackingScanMode(pApplied); });
}

QXLD_API int QxLd_RestoreToNonTrackingScanMode(QxLdDeviceHandle hDevice, SQxLdTrackingScanPara* pRestored)
{
    return DeviceCall<IQxKestrinDevice>(Frame(__func__), hDevice, [&](IQxKestrinDevice* p) {
        return p->RestoreToNonTrackingScanMode(pRestored);
    });
}

}  // extern "C"
