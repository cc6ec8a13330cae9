// Calibrated and dynamic detection ROI switches, and the two calibration values the ROI
// conversions use: the Q matrix and the right-image offset.
#include "head/chain/dalbox_device.h"
#include "head/chain/device_calib_interface.h"
#include "head/chain/trellon_device.h"
#include "qxld/qxld_device.h"
#include "qxld/qxld_roi.h"
#include "sdk/exports/export_frame.h"

using namespace qxexp;

namespace {

constexpr int kDalbox = 1;
constexpr int kTrellon = 2;
constexpr int kKestrin = 4;

}  // namespace

extern "C" {

// The kind selects the interface, and the cast then has to confirm it. A device whose kind and
// interface disagree gets QXLD_E_NOT_SUPPORTED, the same as a kind without the switch; otherwise
// the head's own code is returned.
QXLD_API int QxLd_ConfigDynamicROI(QxLdDeviceHandle hDevice, QxLdBool bEnable)
{
    return DeviceCall<IQxDevice>({__func__, QXLD_E_BAD_HANDLE}, hDevice, [&](IQxDevice* p) -> int {
        const int nKind = p->GetDeviceType();
        if (nKind == kDalbox) {
            auto* pIDalbox = dynamic_cast<IQxDalboxDevice*>(p);
            return pIDalbox != nullptr ? pIDalbox->ConfigDynamicROI(bEnable) : QXLD_E_NOT_SUPPORTED;
        }
        if (nKind == kTrellon) {
            auto* pITrellon = dynamic_cast<IQxTrellonDevice*>(p);
            return pITrellon != nullptr ? pITrellon->ConfigDynamicROI(bEnable) : QXLD_E_NOT_SUPPORTED;
        }
        return QXLD_E_NOT_SUPPORTED;
    });
}

// Answers only for kind 2, although the setter also accepts kind 1. False can mean switched off,
// unsupported or failed, so a caller has to look at the error code as well.
QXLD_API QxLdBool QxLd_IsConfigDynamicROI(QxLdDeviceHandle hDevice, int* pError)
{
    return DeviceValue<IQxDevice>({__func__, QXLD_E_BAD_HANDLE}, hDevice, pError, false,
                                  [](IQxDevice* p, int& nStatus) -> bool {
                                      auto* pITrellon = dynamic_cast<IQxTrellonDevice*>(p);
                                      if (p->GetDeviceType() != kTrellon || pITrellon == nullptr) {
                                          nStatus = QXLD_E_NOT_SUPPORTED;
                                          return false;
                                      }
                                      int32_t nError = 0;
                                      const bool bOn = pITrellon->IsConfigDynamicROI(&nError);
                                      // The head's code is passed on together with the value, so a
                                      // failed read is not taken for a plain off.
                                      nStatus = nError;
                                      return bOn;
                                  });
}

// Reports success once the head has the calibration interface, whatever the head answers. CAutoROI
// depends on the return code here: a nonzero one would end its laser path.
QXLD_API int QxLd_EnableCalibROI(QxLdDeviceHandle hDevice, QxLdBool bEnable)
{
    return DeviceCall<IQxDevice>({__func__, QXLD_E_NOT_SUPPORTED}, hDevice, [&](IQxDevice* p) -> int {
        auto* pICalib = dynamic_cast<IQxDeviceCalibInterface*>(p);
        if (pICalib == nullptr) {
            return QXLD_E_NOT_SUPPORTED;
        }
        // A head that refuses the calibrated ROI keeps its flag; the caller reads it back.
        const int nResult = pICalib->EnableCalibROI(bEnable);
        // The refusal shows up only in this log line and in a later QxLd_IsEnableCalibROI.
        if (nResult != 0) {
            QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "QxLd_EnableCalibROI(%d): the head answered %d",
                                 bEnable ? 1 : 0, nResult);
        }
        return 0;
    });
}

// Reads the flag from the head rather than from a stored copy, so it also shows a refused switch.
// CAutoROI asks here first to decide whether it must switch the flag on and later off again.
QXLD_API QxLdBool QxLd_IsEnableCalibROI(QxLdDeviceHandle hDevice, int* pError)
{
    return DeviceValue<IQxDevice>({__func__, QXLD_E_NOT_SUPPORTED}, hDevice, pError, false,
                                  [](IQxDevice* p, int& nStatus) -> bool {
                                      auto* pICalib = dynamic_cast<IQxDeviceCalibInterface*>(p);
                                      if (pICalib == nullptr) {
                                          nStatus = QXLD_E_NOT_SUPPORTED;
                                          return false;
                                      }
                                      return pICalib->IsEnableCalibROI();
                                  });
}

// pMatrix needs room for 16 doubles, the size the ROI code passes and copies. The handle is
// resolved before the pointer is checked, so a bad handle wins when both are wrong.
QXLD_API int QxLd_GetImageCalibMatrix(QxLdDeviceHandle hDevice, double* pMatrix)
{
    return Guarded(__func__, QXLD_E_FAILED, [&]() -> int {
        QxRef<IQxEyeDevice> eye;
        if (!ConvertDetectDevice<IQxEyeDevice>(hDevice, eye.Out())) {
            return QXLD_E_BAD_HANDLE;
        }
        if (pMatrix == nullptr) {
            return QXLD_E_INVALID_ARG;
        }
        // The calibration interface takes precedence where the head has one, and its code is
        // final: a failure does not fall through to the eye device's matrix.
        if (auto* pICalib = dynamic_cast<IQxDeviceCalibInterface*>(eye.Get())) {
            return pICalib->GetImageCalibMatrix(pMatrix);
        }
        return eye->GetImageCalibMatrix(pMatrix);
    });
}

// Takes the offset from the device description, not from a live query. *pDisparity is written only
// on success.
QXLD_API int QxLd_GetFixDisparity(QxLdDeviceHandle hDevice, int* pDisparity)
{
    return Guarded(__func__, QXLD_E_FAILED, [&]() -> int {
        // A null output pointer gets the same code as a null handle here.
        if (hDevice == nullptr || pDisparity == nullptr) {
            return QXLD_E_BAD_HANDLE;
        }
        QxRef<IQxEyeDevice> eye;
        if (!ConvertDetectDevice<IQxEyeDevice>(hDevice, eye.Out())) {
            return QXLD_E_BAD_HANDLE;
        }
        const SQxLdEyeDeviceInfoEx* pInfo = eye->GetDeviceInfo();
        // The kind is taken from the description itself, so a missing description and an
        // unsuitable kind both end in QXLD_E_FAILED. Only kinds 2 and 4 pass.
        if (pInfo == nullptr || (pInfo->sBase.nDeviceType != kTrellon && pInfo->sBase.nDeviceType != kKestrin)) {
            return QXLD_E_FAILED;
        }
        *pDisparity = pInfo->nFixedDisparity;
        return 0;
    });
}

}  // extern "C"
