// Device search, information, open and close exports; version, IP list and status notifiers.
#include <cstring>
#include <vector>

#include "head/chain/dalbox_device.h"
#include "head/chain/device_debug_interface.h"
#include "head/chain/kestrin_device.h"
#include "kernel/global_setting.h"
#include "qxld/qxld_device.h"
#include "sdk/application.h"
#include "sdk/delivery_mark.h"
#include "sdk/device_enum.h"
#include "sdk/device_notify.h"
#include "sdk/exports/export_frame.h"
#include "sdk/exports/mul_dev_tools.h"
#include "sdk/sdk_version.h"

using namespace qxexp;

namespace {

// The record's GUID as a terminated text.
std::string GuidOf(const SQxLdDalboxInfo* pInfo)
{
    // The length is bounded by the field's size, so a GUID that fills szGUID to its last byte
    // without a terminator is still read correctly. Building the string from the bare pointer
    // would run on into the next field.
    return std::string(pInfo->szGUID, strnlen(pInfo->szGUID, sizeof(pInfo->szGUID)));
}

// Shared by the plain and the Ex export: the type of fnCallBack selects the CQxDeviceNotify
// constructor. Both kinds close the same kQxGateDeviceStatus gate and go through the same
// SetDeviceStatusNotify call, so a device has one status notifier slot for the two, not one for
// each.
template <typename CallBack>
int SetStatusNotify(const char* szExport, QxLdDeviceHandle hDevice, CallBack fnCallBack, void* pUserData)
{
    return DeviceCall<IQxDevice>({szExport}, hDevice, [&](IQxDevice* pIDevice) {
        // The old notifier's calls end before the new one's gate opens.
        const bool bWaited = CQxDeliveryGate::CloseFor(hDevice, kQxGateDeviceStatus, szExport);
        // A null callback leaves the reference empty, so the device gets a null notifier below;
        // that is how a caller takes its callback off.
        QxRef<IQxDeviceNotify> notify(fnCallBack != nullptr ? new CQxDeviceNotify(hDevice, fnCallBack, pUserData)
                                                            : nullptr);
        pIDevice->SetDeviceStatusNotify(notify.Get());
        // By now the notifier has been exchanged, whatever CloseFor answered. QXLD_E_BUSY
        // therefore does not mean that the call was undone: it tells the caller that the wait for
        // the old callback did not complete, so the old pUserData may still be in use.
        return bWaited ? 0 : static_cast<int>(QXLD_E_BUSY);
    });
}

}  // namespace

extern "C" {

QXLD_API int QxLd_ResearchDevice(int nFlags)
{
    return SdkCall("QxLd_ResearchDevice", [&] { return GetApplication()->ResearchDevice(nFlags); });
}

QXLD_API int QxLd_GetDalboxDeviceInfo(SQxLdDalboxInfo* pInfo, int* pCount)
{
    // Without a count pointer there is nothing to report, and the call ends with 0 before SdkCall
    // and its checks are entered.
    if (pCount == nullptr) {
        return 0;
    }
    return SdkCall("QxLd_GetDalboxDeviceInfo", [&] {
        std::vector<SQxLdDalboxInfo> vetDevices;
        QxRef<CQxDeviceEnum> devEnum;
        // When no enumerator is available the vector stays empty, and the caller gets a list of
        // zero devices with result 0, not an error.
        if (GetApplication()->GetDeviceEnum(devEnum.Out())) {
            devEnum->GetDeviceList(vetDevices);
        }
        CopyArrayOut(vetDevices.data(), static_cast<int>(vetDevices.size()), sizeof(SQxLdDalboxInfo), pInfo, pCount);
        return 0;
    });
}

QXLD_API int QxLd_GetAllOpenDevice(SQxLdDalboxInfo* pInfo, int* pCount)
{
    return SdkCall("QxLd_GetAllOpenDevice", [&] {
        std::vector<IQxDevice*> vetDevices;
        GetApplication()->GetAllOpenDevice(vetDevices);
        // A null pInfo skips the records but not the count, so a caller can ask for the number of
        // open devices alone.
        if (pInfo != nullptr) {
            for (size_t i = 0; i < vetDevices.size(); ++i) {
                const void* pRecord = vetDevices[i] != nullptr ? vetDevices[i]->GetDeviceInfo() : nullptr;
                // Slot i belongs to device i. A device that is no IQxDalboxDevice or has no record
                // leaves its slot as the caller passed it, yet it still counts below: with three
                // open devices and the second one skipped, slots 0 and 2 are filled and the count
                // is 3.
                if (dynamic_cast<IQxDalboxDevice*>(vetDevices[i]) != nullptr && pRecord != nullptr) {
                    std::memcpy(&pInfo[i], pRecord, sizeof(SQxLdDalboxInfo));
                }
            }
        }
        if (pCount != nullptr) {
            *pCount = static_cast<int>(vetDevices.size());
        }
        // The references go back only after the records have been copied out of the devices and
        // the size of the vector has been taken.
        SafeReleaseAll(vetDevices);
        return 0;
    });
}

// pRecord is input as well as output: its first four bytes carry the record size the caller wants
// and must be set before the call. The buffer needs room for at least one SQxLdDalboxInfo, because
// that size is copied when the wanted one is not recognised.
QXLD_API int QxLd_GetDeviceInfo(QxLdDeviceHandle hDevice, void* pRecord)
{
    return SdkCall("QxLd_GetDeviceInfo", [&] {
        if (pRecord == nullptr) {
            return static_cast<int>(QXLD_E_INVALID_ARG);
        }
        QxRef<IQxDevice> device;
        if (hDevice == nullptr || !ConvertDetectDevice<IQxDevice>(hDevice, device.Out())) {
            return static_cast<int>(QXLD_E_BAD_OBJECT_HANDLE);
        }
        const void* pOwn = device->GetDeviceInfo();
        if (pOwn == nullptr) {
            return static_cast<int>(QXLD_E_DEVICE_INFO);
        }
        int32_t nWanted = 0;
        // The size is read with memcpy because pRecord is untyped and need not be aligned for an
        // int32_t.
        std::memcpy(&nWanted, pRecord, sizeof(nWanted));
        size_t nCopy = sizeof(SQxLdDalboxInfo);
        // A larger or different layout is given only when device type and wanted size agree. A
        // Dalbox device asked for 736 copies 736 bytes; any other device asked for 736 fails both
        // tests, unless that happens to be the size of SQxLdEyeDeviceInfoEx, and keeps the
        // default.
        if (device->GetDeviceType() == QXLD_DEVICE_DALBOX && nWanted == 736) {
            nCopy = 736;
        } else if (device->GetDeviceType() != QXLD_DEVICE_DALBOX && nWanted == sizeof(SQxLdEyeDeviceInfoEx)) {
            nCopy = sizeof(SQxLdEyeDeviceInfoEx);
        }
        std::memcpy(pRecord, pOwn, nCopy);
        // The copy has just overwritten the caller's size field with the device's own bytes, so
        // the size really copied is written back. A copy of the default size keeps the value from
        // the device's record.
        if (nCopy != sizeof(SQxLdDalboxInfo)) {
            const int32_t nSize = static_cast<int32_t>(nCopy);
            std::memcpy(pRecord, &nSize, sizeof(nSize));
        }
        return 0;
    });
}

QXLD_API QxLdDeviceHandle QxLd_OpenDevice(const SQxLdDalboxInfo* pInfo, const SQxLdOpenParam* pParam, int* pError)
{
    return Guarded("QxLd_OpenDevice", static_cast<QxLdDeviceHandle>(nullptr), [&]() -> QxLdDeviceHandle {
        // The result is a handle, so the reason for a failure can only travel through pError,
        // which may be null. A missing application and a null pInfo share one code here.
        if (GetApplication() == nullptr || pInfo == nullptr) {
            if (pError != nullptr) {
                *pError = QXLD_E_INVALID_ARG;
            }
            return nullptr;
        }
        return SDKOpenDevice(pInfo, pParam, pError);
    });
}

QXLD_API int QxLd_CloseDevice(QxLdDeviceHandle hDevice)
{
    return Guarded("QxLd_CloseDevice", QXLD_E_FAILED, [&]() -> int {
        const int nCheck = CheckSdkAndHandle({"QxLd_CloseDevice"}, hDevice);
        if (nCheck != 0) {
            return nCheck;
        }
        // Closing ends the device's tools and joins its capture thread: not from a callback of them.
        if (CQxDeliveryMark::ForDevice(hDevice)) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError,
                                 "QxLd_CloseDevice: refused in a result callback of the device's tools; close it from "
                                 "another thread");
            return static_cast<int>(QXLD_E_FAILED);
        }
        // Reached only after the refusal above, so a refused close leaves the tools running. The
        // tools are stopped by handle and must go first, while the device behind it is still open.
        StopMulDevToolsOfDevice(hDevice);
        return SDKCloseDevice(hDevice);
    });
}

QXLD_API int QxLd_ReConnectDevice(QxLdDeviceHandle hDevice)
{
    return DeviceCall<IQxDevice>({"QxLd_ReConnectDevice", QXLD_E_BAD_HANDLE}, hDevice, [](IQxDevice* pIDevice) {
        // The handle has already resolved when this cast runs: a device of another family gives
        // QXLD_E_NOT_SUPPORTED, while a handle that does not resolve gives QXLD_E_BAD_HANDLE.
        auto* pIDalbox = dynamic_cast<IQxDalboxDevice*>(pIDevice);
        return pIDalbox != nullptr ? pIDalbox->ReConnectDevice() : static_cast<int>(QXLD_E_NOT_SUPPORTED);
    });
}

QXLD_API int QxLd_RebootDevice(QxLdDeviceHandle hDevice)
{
    return Guarded("QxLd_RebootDevice", QXLD_E_FAILED, [&]() -> int {
        const int nCheck = CheckSdkAndHandle({"QxLd_RebootDevice"}, hDevice);
        if (nCheck != 0) {
            return nCheck;
        }
        FeatureRef<IQxDeviceDebugInterface> debug;
        if (!QueryDeviceDebugInterface(hDevice, &debug) || !debug) {
            return static_cast<int>(QXLD_E_NOT_SUPPORTED);
        }
        return debug->WriteDebugData(22, nullptr, 0);  // kind 22 without data reboots the head
    });
}

QXLD_API QxLdBool QxLd_IsDeviceInUse(const SQxLdDalboxInfo* pInfo, int* pError)
{
    // Collected in a local and handed out once at the end, so the early returns below need no null
    // test of pError.
    int nError = 0;
    // The answer leans to "in use": each path that cannot find out returns true. A caller that
    // must tell a busy device from an unanswered query reads pError as well.
    const bool bInUse = Guarded("QxLd_IsDeviceInUse", true, [&]() -> bool {
        if (pInfo == nullptr) {
            nError = QXLD_E_INVALID_ARG;
            return true;
        }
        CQxApplication* pApp = GetApplication();
        if (pApp == nullptr) {
            nError = QXLD_E_NOT_INIT;
            return true;
        }
        SQxLdEyeDeviceInfoEx sDetail;
        std::memset(&sDetail, 0, sizeof(sDetail));
        const std::string strGUID = GuidOf(pInfo);
        // This query has to come first: it fills in the device address that IsDeviceInUse needs
        // below.
        const int nCode = pApp->QueryDeviceDetail(strGUID.c_str(), &sDetail);
        if (nCode != 0) {
            nError = nCode;
            return true;
        }
        // One byte longer than the field and zeroed, so the address stays terminated even when it
        // fills szDeviceIP completely.
        char szIP[sizeof(sDetail.szDeviceIP) + 1] = {};
        std::memcpy(szIP, sDetail.szDeviceIP, sizeof(sDetail.szDeviceIP));
        if (!pApp->IsDeviceInUse(strGUID.c_str(), szIP, &sDetail)) {
            return true;  // no answer
        }
        // Either state alone marks the device as used. Both are read after IsDeviceInUse, which
        // was given the same record.
        return sDetail.nUseState0 != 0 || sDetail.nUseState1 != 0;
    });
    if (pError != nullptr) {
        *pError = nError;
    }
    return bInUse;
}

QXLD_API int QxLd_QueryDeviceDetailDesc(const SQxLdDalboxInfo* pInfo, SQxLdEyeDeviceInfoEx* pDetail)
{
    return SdkCall("QxLd_QueryDeviceDetailDesc", [&] {
        if (pInfo == nullptr || pDetail == nullptr) {
            return static_cast<int>(QXLD_E_INVALID_ARG);
        }
        QxRef<CQxDeviceEnum> devEnum;
        if (!GetApplication()->GetDeviceEnum(devEnum.Out())) {
            return 0;
        }
        // The temporary string from GuidOf lives until the end of this statement, so its c_str()
        // stays valid for the whole query.
        return devEnum->QueryDeviceDetail(GuidOf(pInfo).c_str(), pDetail);
    });
}

QXLD_API int QxLd_GetResolution(QxLdDeviceHandle hDevice, SQxVideoResolution* pResolution)
{
    return Guarded("QxLd_GetResolution", QXLD_E_FAILED, [&]() -> int {
        const int nCheck = CheckSdkAndHandle({"QxLd_GetResolution"}, hDevice);
        if (nCheck != 0) {
            return nCheck;
        }
        // Tested after the SDK and the handle, so a bad handle is reported first when both
        // arguments are wrong.
        if (pResolution == nullptr) {
            return QXLD_E_INVALID_ARG;
        }
        QxRef<IQxDevice> device;
        if (!ConvertDetectDevice<IQxDevice>(hDevice, device.Out())) {
            return QXLD_E_BAD_HANDLE;
        }
        device->GetResolution(pResolution);
        return 0;
    });
}

QXLD_API int QxLd_QueryParamRange(QxLdDeviceHandle hDevice, int nType, int* pMin, int* pMax)
{
    return DeviceCall<IQxDevice>({"QxLd_QueryParamRange", QXLD_E_BAD_HANDLE}, hDevice, [&](IQxDevice* pIDevice) {
        auto* pIKestrin = dynamic_cast<IQxKestrinDevice*>(pIDevice);
        // Type and interface must both match. This comes before the pointer test, so a null pMin
        // on another kind of device yields QXLD_E_NOT_SUPPORTED, not QXLD_E_INVALID_ARG.
        if (pIDevice->GetDeviceType() != QXLD_DEVICE_KESTRIN || pIKestrin == nullptr) {
            return static_cast<int>(QXLD_E_NOT_SUPPORTED);
        }
        if (pMin == nullptr || pMax == nullptr) {
            return static_cast<int>(QXLD_E_INVALID_ARG);
        }
        return pIKestrin->QueryParamRange(nType, pMin, pMax);
    });
}

QXLD_API int QxLd_QueryRunningFPS(QxLdDeviceHandle hDevice, int* pError)
{
    return DeviceValue<IQxKestrinDevice>({"QxLd_QueryRunningFPS", QXLD_E_BAD_HANDLE}, hDevice, pError, -1,
                                         [](IQxKestrinDevice* pIKestrin, int& nStatus) {
                                             // The rate is the return value and the status comes
                                             // back through the pointer; the two are kept apart so
                                             // that the status can go to the caller's pError.
                                             int32_t nRead = 0;
                                             const int nFps = pIKestrin->QueryRunningFPS(&nRead);
                                             nStatus = nRead;
                                             return nFps;
                                         });
}

QXLD_API int QxLd_GetVersion(QxLdDeviceHandle hDevice, SQxLdVersionInfo* pVersion)
{
    return SdkCall("QxLd_GetVersion", [&] {
        if (hDevice == nullptr) {
            return static_cast<int>(QXLD_E_BAD_OBJECT_HANDLE);
        }
        if (pVersion == nullptr) {
            return static_cast<int>(QXLD_E_INVALID_ARG);
        }
        // Clearing comes before the device is asked, so a device that is no IQxEyeDevice leaves
        // zeros in the fields that only a head could fill.
        std::memset(pVersion, 0, sizeof(*pVersion));
        QxRef<IQxEyeDevice> eye;
        if (ConvertDetectDevice<IQxEyeDevice>(hDevice, eye.Out())) {
            eye->GetVersion(pVersion);  // Dalbox devices answer through the same slot
        }
        // The SDK's own entry is written last, over whatever the device put in slot 0. The OR
        // keeps the device's bits: a mask of 0x6 becomes 0x7, and without an answer from the
        // device it is 0x1.
        pVersion->nValidMask |= 0x1;
        SafeStrcpy(pVersion->szText[0], QXLD_VERSION_TEXT, kQxLdSDKVersion);
        return 0;
    });
}

QXLD_API int QxLd_SetDeviceIpList(const SQxLdDeviceIp* pList, unsigned nCount)
{
    return SdkCall("QxLd_SetDeviceIpList", [&] {
        QxGlobalSetting::SetDeviceIpList(nCount, pList);
        return 0;
    });
}

QXLD_API int QxLd_SetDeviceStatusNotify(QxLdDeviceHandle hDevice, QxLdDeviceStatusCallBack fnCallBack, void* pUserData)
{
    return SetStatusNotify("QxLd_SetDeviceStatusNotify", hDevice, fnCallBack, pUserData);
}

QXLD_API int QxLd_SetDeviceStatusNotifyEx(QxLdDeviceHandle hDevice, QxLdDeviceStatusCallBackEx fnCallBack,
                                          void* pUserData)
{
    return SetStatusNotify("QxLd_SetDeviceStatusNotifyEx", hDevice, fnCallBack, pUserData);
}

}  // extern "C"
