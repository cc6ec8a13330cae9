// Tracking detection of the laser-line tool: the continuous run of QxLd_StartAutoDetectEx with
// the head in tracking scan mode and its tracking detection (output-rate thinning) on.
#include "head/chain/kestrin_device.h"
#include "qxld/qxld_laser_tool.h"
#include "qxld/qxld_tracking.h"
#include "sdk/exports/export_frame.h"

using namespace qxexp;

namespace {

// Switches the Kestrin head's tracking detection; other devices are left alone.
void SetTrackingDetect(void* hDevice, bool bEnable)
{
    QxRef<IQxKestrinDevice> kestrin;
    if (ConvertDetectDevice<IQxKestrinDevice>(hDevice, kestrin.Out())) {
        kestrin->EnableTrackingDetect(bEnable);
    }
}

}  // namespace

extern "C" {

QXLD_API int QxLd_StartAutoDetectForTracking(QxLdDeviceHandle hDevice, int eDataType, int nOption,
                                             QxLdLaserExCallBack fnCallBack, void* pUserData)
{
    return Guarded(__func__, QXLD_E_FAILED, [&]() -> int {
        const int nCheck = CheckSdkAndHandle({__func__}, hDevice);
        if (nCheck != 0) {
            return nCheck;
        }
        if (fnCallBack == nullptr) {
            return QXLD_E_NULL_CALLBACK;
        }
        // A run in progress keeps its mode and its thinning: a refused start must not end them.
        QxRef<IQxKestrinDevice> kestrin;
        QxRef<IQxDetect> tool;
        if (ConvertDetectDevice<IQxKestrinDevice>(hDevice, kestrin.Out()) &&
            QueryDetectTool<IQxDetect>(hDevice, keDetectType_Laser, tool.Out()) && tool->IsAutoDetecting()) {
            return QXLD_E_BUSY;
        }
        // Another device kind is refused here, before anything changed.
        int nResult = QxLd_SetToTrackingScanMode(hDevice, nullptr);
        if (nResult != 0) {
            return nResult;
        }
        SetTrackingDetect(hDevice, true);
        nResult = QxLd_StartAutoDetectEx(hDevice, eDataType, nOption, fnCallBack, pUserData);
        if (nResult != 0) {
            SetTrackingDetect(hDevice, false);
        }
        return nResult;
    });
}

QXLD_API int QxLd_StopAutoDetectForTracking(QxLdDeviceHandle hDevice)
{
    return Guarded(__func__, QXLD_E_FAILED, [&]() -> int {
        const int nResult = QxLd_StopAutoDetect(hDevice);
        SetTrackingDetect(hDevice, false);
        QxLd_RestoreToNonTrackingScanMode(hDevice, nullptr);
        return nResult;
    });
}

}  // extern "C"
