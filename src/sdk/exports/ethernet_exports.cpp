// Ethernet-eye exports: network settings of a head the host knows from a search, open or not.
// The head is found by the GUID text of its device-list record: as an open device in the
// device manager, otherwise by its full description from the enumerator.
#include <cstring>
#include <string>

#include "kernel/device_manager.h"
#include "kernel/log.h"
#include "net/net_utils.h"
#include "qxld/qxld_ethernet.h"
#include "sdk/application.h"
#include "sdk/device_enum.h"
#include "head/chain/ethernet_eye_config.h"
#include "sdk/exports/export_frame.h"

using namespace qxexp;

namespace {

std::string GuidOf(const SQxLdDalboxInfo* pInfo)
{
    return std::string(pInfo->szGUID, strnlen(pInfo->szGUID, sizeof(pInfo->szGUID)));
}

// The configuration object; logged when the application has none.
bool EthConfig(CQxApplication* pApp, IQxEthernetEyeConfig** ppIConfig, const char* szExport)
{
    if (pApp->QueryEthernetEyeConfig(ppIConfig) && *ppIConfig != nullptr) {
        return true;
    }
    QxLogUtils::PrintLog(QxLogUtils::keLogError, "%s: no Ethernet configuration", szExport);
    return false;
}

// The head's description from the enumerator: 0, -58001 without enumerator, else its code.
int DescriptionOf(CQxApplication* pApp, const std::string& strGUID, SQxLdEyeDeviceInfoEx* pDetail)
{
    QxRef<CQxDeviceEnum> devEnum;
    if (!pApp->GetDeviceEnum(devEnum.Out()) || !devEnum) {
        return QXLD_E_ETH_NO_ENUMERATOR;
    }
    return devEnum->QueryDeviceDetail(strGUID.c_str(), pDetail);
}

// Bind and unbind: the open device when the manager holds one with the GUID, else the
// description. fn(config, device or null, description or null) -> int.
template <typename Fn>
int OnHead(const char* szExport, const SQxLdDalboxInfo* pInfo, Fn&& fn)
{
    return SdkCall(szExport, [&]() -> int {
        if (pInfo == nullptr) {
            return QXLD_E_BAD_HANDLE;
        }
        CQxApplication* pApp = GetApplication();
        QxRef<IQxEthernetEyeConfig> config;
        if (!EthConfig(pApp, config.Out(), szExport)) {
            return QXLD_E_NOT_SUPPORTED;
        }
        QxRef<IQxDeviceManager> manager;
        if (!pApp->QueryDeviceManager(manager.Out()) || !manager) {
            return QXLD_E_ETH_NO_DEVICE_MANAGER;
        }
        const std::string strGUID = GuidOf(pInfo);
        QxRef<IQxDevice> device;
        if (manager->FindByGUID(strGUID.c_str(), device.Out()) && device) {
            return fn(config.Get(), device.Get(), nullptr);
        }
        SQxLdEyeDeviceInfoEx sDetail;
        std::memset(&sDetail, 0, sizeof(sDetail));
        const int nDetail = DescriptionOf(pApp, strGUID, &sDetail);
        if (nDetail != 0) {
            return nDetail;
        }
        return fn(config.Get(), nullptr, &sDetail);
    });
}

// A text field of the description, terminated within a copy of its own length.
template <size_t N>
std::string Text(const char (&sz)[N])
{
    return std::string(sz, strnlen(sz, N));
}

void FillConfigInfo(const SQxLdEyeDeviceInfoEx& s, SQxLdEthernetEyeConfigInfo* pOut)
{
    // Bytes 49-51 belong to the caller: every field is written on its own.
    pOut->nNetDevice = static_cast<int32_t>(s.nNetDevice);
    std::memset(pOut->byDeviceIP, 0, sizeof(pOut->byDeviceIP));
    std::memset(pOut->byDeviceMAC, 0, sizeof(pOut->byDeviceMAC));
    std::memset(pOut->byHostIP, 0, sizeof(pOut->byHostIP));
    std::memset(pOut->byHostMAC, 0, sizeof(pOut->byHostMAC));
    StringToIP(Text(s.szDeviceIP).c_str(), pOut->byDeviceIP);
    StringToMac(Text(s.szDeviceMAC).c_str(), pOut->byDeviceMAC);
    StringToIP(Text(s.szHostIP).c_str(), pOut->byHostIP);
    StringToMac(Text(s.szHostMAC).c_str(), pOut->byHostMAC);
    std::memcpy(pOut->reserved1, s.reserved1, sizeof(pOut->reserved1));
    std::memcpy(pOut->szVendor, s.szVendor, sizeof(pOut->szVendor));
    std::memcpy(pOut->bySerial, s.bySerial, sizeof(pOut->bySerial));
    pOut->byResearchFlag = static_cast<uint8_t>(s.nResearchFlag & 0xFFu);
    pOut->sNetCard = s.sNetCard;
}

}  // namespace

extern "C" {

QXLD_API int QxLd_BindEthernetEye(const SQxLdDalboxInfo* pInfo)
{
    return OnHead("QxLd_BindEthernetEye", pInfo,
                  [](IQxEthernetEyeConfig* pConfig, IQxDevice* pIDevice, const SQxLdEyeDeviceInfoEx* pDetail) {
                      return pIDevice != nullptr ? pConfig->BindEthernetEye(pIDevice)
                                                 : pConfig->BindEthernetEye(pDetail);
                  });
}

QXLD_API int QxLd_UnBindEthernetEye(const SQxLdDalboxInfo* pInfo)
{
    return OnHead("QxLd_UnBindEthernetEye", pInfo,
                  [](IQxEthernetEyeConfig* pConfig, IQxDevice* pIDevice, const SQxLdEyeDeviceInfoEx* pDetail) {
                      return pIDevice != nullptr ? pConfig->UnBindEthernetEye(pIDevice)
                                                 : pConfig->UnBindEthernetEye(pDetail);
                  });
}

QXLD_API int QxLd_QueryEthernetInfo(const SQxLdDalboxInfo* pInfo, int* pnMode, uint8_t* pbyIP, uint8_t* pbyMask,
                                    uint8_t* pbyGateway)
{
    return SdkCall("QxLd_QueryEthernetInfo", [&]() -> int {
        if (pInfo == nullptr) {
            return QXLD_E_BAD_HANDLE;
        }
        CQxApplication* pApp = GetApplication();
        QxRef<IQxEthernetEyeConfig> config;
        if (!EthConfig(pApp, config.Out(), "QxLd_QueryEthernetInfo")) {
            return QXLD_E_NOT_SUPPORTED;
        }
        QxRef<IQxDeviceManager> manager;
        if (!pApp->QueryDeviceManager(manager.Out()) || !manager) {
            return QXLD_E_ETH_NO_DEVICE_MANAGER;
        }
        QxRef<CQxDeviceEnum> devEnum;
        if (!pApp->GetDeviceEnum(devEnum.Out()) || !devEnum) {
            return QXLD_E_ETH_NO_ENUMERATOR;
        }
        const std::string strGUID = GuidOf(pInfo);
        SQxLdEyeDeviceInfoEx sDetail;
        std::memset(&sDetail, 0, sizeof(sDetail));
        const int nDetail = devEnum->QueryDeviceDetail(strGUID.c_str(), &sDetail);
        if (nDetail != 0) {
            return nDetail;
        }
        const int nResult = config->QueryEthernetInfo(&sDetail, pnMode, pbyIP, pbyMask, pbyGateway);
        // Only an answered query tells the finders where the head is now.
        if (nResult == 0 && pbyIP != nullptr) {
            devEnum->UpdateDeviceInfo(strGUID.c_str(), pbyIP);
        }
        return nResult;
    });
}

QXLD_API int QxLd_GetEthernetEyeConfigInfo(const SQxLdDalboxInfo* pInfo, SQxLdEthernetEyeConfigInfo* pConfigInfo)
{
    return SdkCall("QxLd_GetEthernetEyeConfigInfo", [&]() -> int {
        if (pInfo == nullptr || pConfigInfo == nullptr) {
            return QXLD_E_NULL_INPUT;
        }
        SQxLdEyeDeviceInfoEx sDetail;
        std::memset(&sDetail, 0, sizeof(sDetail));
        const int nDetail = DescriptionOf(GetApplication(), GuidOf(pInfo), &sDetail);
        if (nDetail != 0) {
            return nDetail;
        }
        FillConfigInfo(sDetail, pConfigInfo);
        return 0;
    });
}

}  // extern "C"
