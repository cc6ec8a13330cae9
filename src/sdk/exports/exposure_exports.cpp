// Exposure, trigger and range setting exports of Kestrin heads.
#include "head/chain/device_records.h"
#include "head/chain/kestrin_device.h"
#include "head/chain/trigger_interface.h"
#include "qxld/qxld_exposure.h"
#include "sdk/exports/export_rows.h"

using namespace qxexp;
using namespace qxexp::rows;

// name, parameters, frame, miss code, interface, call
#define QXLD_EXPOSURE_COMMANDS(ROW)                                                                   \
    ROW(QxLd_SetMulInterRate, (QxLdDeviceHandle hDevice, int n), Checked, kBad, K, p->SetMulInterRate(n)) \
    ROW(QxLd_SetMulRateCycle, (QxLdDeviceHandle hDevice, int n), Checked, kBad, K, p->SetMulRateCycle(n)) \
    ROW(QxLd_SetLowExpNum, (QxLdDeviceHandle hDevice, int n), Checked, kBad, K, p->SetLowExpNum(n))    \
    ROW(QxLd_SetHDRConfig, (QxLdDeviceHandle hDevice, int nCycle, int nRate, int nCount), Checked, kBad, K, \
        p->SetHDRConfig(nCycle, nRate, nCount))                                                        \
    ROW(QxLd_GetHDRConfig, (QxLdDeviceHandle hDevice, int* pnCycle, int* pnRate, int* pnCount), Checked, \
        kBad, K, p->GetHDRConfig(pnCycle, pnRate, pnCount))                                            \
    ROW(QxLd_SetTrigDelay, (QxLdDeviceHandle hDevice, int n), Checked, kBad, K, p->SetTrigDelay(n))    \
    ROW(QxLd_SetPupilDistance, (QxLdDeviceHandle hDevice, int n), Checked, kNoTool, K, p->SetPupilDistance(n)) \
    ROW(QxLd_SetMaxWorkRange, (QxLdDeviceHandle hDevice, double dNear, double dFar), Checked, kBad, K, \
        (p->SetMaxWorkRange(dNear, dFar), 0))                                                          \
    ROW(QxLd_SetAntiReflectCmpsDirType, (QxLdDeviceHandle hDevice, int n), Checked, kBad, K,           \
        p->SetAntiReflectCmpsDirType(n))                                                               \
    ROW(QxLd_SetAntiReflectCmpsDot, (QxLdDeviceHandle hDevice, int n), Checked, kBad, K,               \
        p->SetAntiReflectCmpsDot(n))                                                                   \
    ROW(QxLd_EnableAntiReflectDebug, (QxLdDeviceHandle hDevice, QxLdBool b), Checked, kBad, K,         \
        p->EnableAntiReflectDebug(b))                                                                  \
    ROW(QxLd_Enable485Signal, (QxLdDeviceHandle hDevice, QxLdBool b), Checked, kBad, K, p->Enable485Signal(b)) \
    ROW(QxLd_SetModbusBaudRate, (QxLdDeviceHandle hDevice, int n), Checked, kNoTool, K, p->SetModbusBaudRate(n))

// Commands whose out-pointers are required: a null one is refused before the lookup.
#define QXLD_EXPOSURE_OUT_COMMANDS(ROW)                                                               \
    ROW(QxLd_GetMaxWorkRange, (QxLdDeviceHandle hDevice, double* pdNear, double* pdFar), Checked, kBad, K, \
        pdNear != nullptr && pdFar != nullptr, kArg, (p->GetMaxWorkRange(pdNear, pdFar), 0))         \
    ROW(QxLd_GetLaserContrastRatio, (QxLdDeviceHandle hDevice, void* pValue), Checked, kBad, K,        \
        pValue != nullptr, kArg, p->GetLaserContrastRatio(pValue))

// name, value type, variant, frame, miss code, interface, default, shape, operation
#define QXLD_EXPOSURE_VALUES(ROW)                                                                     \
    ROW(QxLd_IsSupportMulRate, QxLdBool, DeviceValue, Checked, kBad, K, false, ValueOut, IsSupportMulRate) \
    ROW(QxLd_GetMulInterRate, int, DeviceValueInline, Checked, kBad, K, 0, ValueOut, GetMulInterRate) \
    ROW(QxLd_GetMulRateCycle, int, DeviceValueInline, Checked, kBad, K, 0, ValueOut, GetMulRateCycle) \
    ROW(QxLd_GetLowExpNum, int, DeviceValueInline, Checked, kBad, K, 0, ValueOut, GetLowExpNum)       \
    ROW(QxLd_IsSupportTrigDelay, QxLdBool, DeviceValue, Checked, kBad, K, false, ValueOut, IsSupportTrigDelay) \
    ROW(QxLd_GetTrigDelay, int, DeviceValueInline, Checked, kBad, K, 0, ValueOut, GetTrigDelay)       \
    ROW(QxLd_GetPupilDistance, int, DeviceValueInline, Checked, kNoTool, K, 0, ValueOut, GetPupilDistance) \
    ROW(QxLd_GetAntiReflectCmpsDirType, int, DeviceValue, Checked, kBad, K, 0, ValueOut,              \
        GetAntiReflectCmpsDirType)                                                                     \
    ROW(QxLd_GetAntiReflectCmpsDot, int, DeviceValue, Checked, kBad, K, 0, ValueOut, GetAntiReflectCmpsDot) \
    ROW(QxLd_IsEnableAntiReflectDebug, QxLdBool, DeviceValue, Checked, kBad, K, false, ValueOut,      \
        IsEnableAntiReflectDebug)                                                                      \
    ROW(QxLd_IsEnable485Signal, QxLdBool, DeviceValue, HandleFirst, kBad, K, false, ValueOut, IsEnable485Signal) \
    ROW(QxLd_GetModbusBaudRate, int, DeviceValueInline, Checked, kNoTool, K, 0, ValueOut, GetModbusBaudRate)

extern "C" {
// Each table is expanded by passing it the row macro that writes the function. The
// QxLd_SetTrigDelay row, for example, becomes an exported function that resolves hDevice to K and
// returns p->SetTrigDelay(n), with kBad as its miss code. The row's name serves as both the
// exported symbol and the name given to the frame, so renaming a row changes the library's
// interface. Calls written as (operation, 0) give status 0 for operations whose own result is not
// used; their outer parentheses keep the comma from splitting the macro argument.
QXLD_EXPOSURE_COMMANDS(QXLD_COMMAND_ROW)
QXLD_EXPOSURE_OUT_COMMANDS(QXLD_ARGS_ROW)
QXLD_EXPOSURE_VALUES(QXLD_VALUE_ROW)

// The trigger rows reach any device that has the trigger interface beside its own.
QXLD_API QxLdBool QxLd_HasTriggerSignalToCamera(QxLdDeviceHandle hDevice, int* pStatus)
{
    // The value and the status travel separately: the lambda returns the flag and writes the code
    // into n. A false value alone does not say whether the signal is absent or the question
    // failed, so callers need pStatus to tell the two apart.
    return DeviceValue<IQxDevice, bool>(Checked("QxLd_HasTriggerSignalToCamera"), hDevice, pStatus, false,
        [](IQxDevice* p, int& n) {
            // The handle resolves only to the general device interface, so the object itself is
            // asked at run time whether it also implements the trigger interface. This is a second
            // view of the same object, valid only as long as p is.
            auto* pITrigger = dynamic_cast<IQxTriggerInterface*>(p);
            if (pITrigger == nullptr) {
                // A device without the interface is a valid handle that lacks the feature, so it
                // gets this code and not the frame's miss code.
                n = QXLD_E_NOT_SUPPORTED;
                return false;
            }
            // Preset to false, so that a query which fails without writing its output still yields
            // a defined value.
            bool bHas = false;
            n = pITrigger->HasTriggerSignalToCamera(&bHas);
            return bHas;
        });
}

// Reads the device's record into a local one and copies five fields into the public record. The
// interface is looked for before pData is examined, so a device without it answers
// QXLD_E_NOT_SUPPORTED even when pData is null.
QXLD_API int QxLd_GetCameraTriggerEncoderData(QxLdDeviceHandle hDevice, SQxLdTriggerEncoderData* pData)
{
    return DeviceCall<IQxDevice>(Checked("QxLd_GetCameraTriggerEncoderData"), hDevice, [&](IQxDevice* p) -> int {
        auto* pITrigger = dynamic_cast<IQxTriggerInterface*>(p);
        if (pITrigger == nullptr) {
            return QXLD_E_NOT_SUPPORTED;
        }
        if (pData == nullptr) {
            // A null pointer is passed through instead of being refused here, so the device's own
            // code for it reaches the caller. The branch must stay ahead of the copy below, which
            // writes through pData.
            return pITrigger->GetCameraTriggerEncoderData(nullptr);
        }
        // Zeroed first, because the copy below runs whatever the call answers: a failure that
        // writes nothing gives the caller zeros and not stray stack contents.
        SQxLdCameraTriggerEncoderData s{};
        // The result is kept until the copy is done, so *pData is overwritten on failure too and
        // earlier values in it are lost. The copy fills the public record by position: encoders 0,
        // 1 and 2, then the low and the high trigger value. Reordering the fields of
        // SQxLdTriggerEncoderData would therefore mix up the values without a compile error.
        const int nResult = pITrigger->GetCameraTriggerEncoderData(&s);
        *pData = {static_cast<int32_t>(s.nEncoder0), static_cast<int32_t>(s.nEncoder1),
                  static_cast<int32_t>(s.nEncoder2), static_cast<int32_t>(s.nCameraTriggerLow),
                  static_cast<int32_t>(s.nCameraTriggerHigh)};
        // The device's code is returned unchanged; the values in *pData count only when it reports
        // success.
        return nResult;
    });
}
}
