// System projects and identity of a head: the project calls reach the update interface of an
// eye device, rename and ID go by device kind (Dalbox box or built-in head), the readings to
// the built-in head's status and product objects.
#include <cstring>

#include "head/chain/dalbox_device.h"
#include "head/chain/device_update_interface.h"
#include "head/chain/eye_device.h"
#include "head/chain/kestrin_device.h"
#include "head/features/hardware_status_info.h"
#include "qxld/qxld_project_identity.h"
#include "sdk/application.h"
#include "sdk/exports/export_rows.h"

using namespace qxexp;
using namespace qxexp::rows;

namespace {

constexpr int kKindDalbox = 1;
constexpr int kKindKestrin = 4;
constexpr size_t kBoxNameBuffer = 64;
constexpr size_t kBoxNameBytes = 32;

// Resolve-only on an eye device with an update interface: fn(update) -> R, else vMiss.
template <typename R, typename Fn>
R UpdateCall(const char* szExport, void* hDevice, R vMiss, Fn&& fn)
{
    return Guarded(szExport, vMiss, [&]() -> R {
        QxRef<IQxEyeDevice> device;
        if (!ConvertDetectDevice<IQxEyeDevice>(hDevice, device.Out())) {
            return vMiss;
        }
        auto* pUpdate = dynamic_cast<IQxDeviceUpdateInterface*>(device.Get());
        return pUpdate != nullptr ? fn(pUpdate) : vMiss;
    });
}

// The identity frame: checks, a null argument -59998, then the device by kind: fn(dalbox)
// for kind 1, fnHead(kestrin) for kind 4, -80000 for the others.
template <typename FnBox, typename FnHead>
int IdentityCall(const char* szExport, void* hDevice, const void* pArgument, FnBox&& fnBox, FnHead&& fnHead)
{
    return DeviceCallArgs<IQxDevice>(Checked(szExport, kNo), hDevice, pArgument != nullptr, kArg,
                                     [&](IQxDevice* p) -> int {
                                         const int nKind = p->GetDeviceType();
                                         if (nKind == kKindDalbox) {
                                             auto* pBox = dynamic_cast<IQxDalboxDevice*>(p);
                                             return pBox != nullptr ? fnBox(pBox) : QXLD_E_NOT_SUPPORTED;
                                         }
                                         if (nKind == kKindKestrin) {
                                             auto* pHead = dynamic_cast<K*>(p);
                                             return pHead != nullptr ? fnHead(pHead) : QXLD_E_NOT_SUPPORTED;
                                         }
                                         return QXLD_E_NOT_SUPPORTED;
                                     });
}

}  // namespace

extern "C" {

QXLD_API int QxLd_SwitchSystemPrj(QxLdDeviceHandle hDevice, int nProject)
{
    return UpdateCall<int>("QxLd_SwitchSystemPrj", hDevice, QXLD_E_NOT_SUPPORTED,
                           [&](IQxDeviceUpdateInterface* p) { return p->SwitchSystemPrj(nProject); });
}

QXLD_API int QxLd_GetCurrentSystemPrj(QxLdDeviceHandle hDevice)
{
    return UpdateCall<int>("QxLd_GetCurrentSystemPrj", hDevice, QXLD_E_NOT_SUPPORTED,
                           [](IQxDeviceUpdateInterface* p) { return p->GetCurrentSystemPrj(); });
}

QXLD_API const char* QxLd_GetSystemPrjArray(QxLdDeviceHandle hDevice, int* pnCount)
{
    if (pnCount == nullptr) {
        return nullptr;
    }
    return UpdateCall<const char*>("QxLd_GetSystemPrjArray", hDevice, nullptr,
                                   [&](IQxDeviceUpdateInterface* p) { return p->GetSystemPrjArray(pnCount); });
}

QXLD_API int QxLd_RenameDeviceName(QxLdDeviceHandle hDevice, const char* szName)
{
    return IdentityCall(
        "QxLd_RenameDeviceName", hDevice, szName,
        [&](IQxDalboxDevice* p) {
            // The box reads a 64-byte buffer: the name up to its end, at most 32 bytes, then zeros.
            char szBuffer[kBoxNameBuffer] = {};
            std::memcpy(szBuffer, szName, strnlen(szName, kBoxNameBytes));
            return p->RenameDeviceName(szBuffer);
        },
        [&](K* p) { return p->RenameDeviceName(szName); });
}

QXLD_API int QxLd_SetDeviceID(QxLdDeviceHandle hDevice, const void* pID)
{
    return IdentityCall(
        "QxLd_SetDeviceID", hDevice, pID, [&](IQxDalboxDevice* p) { return p->SetDeviceID(pID); },
        [&](K* p) { return p->SetDeviceID(pID); });
}

QXLD_API int QxLd_ResetDevice(QxLdDeviceHandle hDevice)
{
    return Guarded("QxLd_ResetDevice", QXLD_E_FAILED, [&]() -> int {
        const int nCheck = CheckSdkAndHandle(Checked("QxLd_ResetDevice"), hDevice);
        return nCheck != 0 ? nCheck : QXLD_E_NOT_SUPPORTED;
    });
}

QXLD_API int QxLd_ResetDalboxDevice(void* pArgument)
{
    return SdkCall("QxLd_ResetDalboxDevice", [&]() { return GetApplication()->ResetDalboxDevice(pArgument); });
}

// A device that is no built-in head answers 0.
QXLD_COMMAND_ROW(QxLd_GetProjectType, (QxLdDeviceHandle hDevice), Checked, 0, K, p->GetProjectType())

QXLD_API double QxLd_GetSystemRuntime(QxLdDeviceHandle hDevice, int* pStatus)
{
    // The status reports the frame only; a failed read answers 0.0.
    return DeviceValue<K, double>(Checked("QxLd_GetSystemRuntime"), hDevice, pStatus, 0.0,
                                  [](K* p, int&) { return p->GetSystemRuntime(nullptr); });
}

QXLD_API int QxLd_QueryChipInfo(QxLdDeviceHandle hDevice, int nIndex, float* pfA, float* pfB, float* pfC)
{
    return DeviceCallArgs<K>(Checked("QxLd_QueryChipInfo", kNo), hDevice,
                             pfA != nullptr && pfB != nullptr && pfC != nullptr, kArg, [&](K* p) -> int {
                                 QxRef<IQxHardwareStatusInfo> status;
                                 if (!p->GetHardwareStatusInfo(status.Out()) || !status) {
                                     return QXLD_E_NOT_SUPPORTED;
                                 }
                                 return status->QueryChipInfo(nIndex, pfA, pfB, pfC);
                             });
}

QXLD_API QxLdBool QxLd_HasCalibToolCap(QxLdDeviceHandle hDevice)
{
    return DeviceFlag<K>(Checked("QxLd_HasCalibToolCap"), hDevice, [](K* p) {
        QxRef<IQxKestrinProductInterface> product;
        uint32_t nCap = 0;
        return p->GetKestrinProductInterface(product.Out()) && product && product->GetProductCap(&nCap) == 0 &&
               (nCap & 1u) != 0;
    });
}

}  // extern "C"
