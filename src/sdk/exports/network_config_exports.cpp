// Network configuration exports: readdressing a found head (open: through its device; closed:
// by UDP through the SDK's configuration object; or over the head's own command channel when
// the search says so), the link-speed check, and the pass-through to a Dalbox box's networks.
// Addresses and settings are never logged: they are the plant's network plan (and a Wi-Fi key).
#include <cstring>
#include <string>
#include <vector>

#include "head/chain/dalbox_device.h"
#include "head/chain/device_eth_config.h"
#include "head/chain/ethernet_eye_config.h"
#include "head/chain/eye_device.h"
#include "head/chain/kestrin_device.h"
#include "kernel/device_manager.h"
#include "net/net_utils.h"
#include "qxld/qxld_ethernet.h"
#include "qxld/qxld_network.h"
#include "sdk/application.h"
#include "sdk/device_enum.h"
#include "sdk/exports/export_rows.h"

using namespace qxexp;
using namespace qxexp::rows;

namespace {

using D = IQxDalboxDevice;

constexpr int kAddressInUse = -69988;
// Given by FoundAt and QxLd_ConfigEthernetInfoEx when the search has no enumerator. TakeEthObjects
// reports the same lack as QXLD_E_ETH_NO_ENUMERATOR, so a host sees one code or the other
// depending on where the call stopped.
constexpr int kNoEnumerator = -1;
constexpr int kPingSeconds = 2;
constexpr int kSearchHeads = 0x10;
// Only in this mode is the address pinged beforehand and sent to the head. With any other value
// the call just passes the mode on.
constexpr int32_t kStaticMode = 1;
// Bounds the MAC comparison in FoundAt and sizes the buffer in SetAddressByCommand, which copies
// the whole szMAC field. It must therefore not be smaller than that field.
constexpr size_t kMacText = 18;

// The field may be filled to its last byte without a terminator, so the length is bounded by the
// field's size. The string made from it is terminated, which the lookups by c_str() need.
std::string KeyOf(const SQxLdDalboxInfo* pInfo)
{
    return std::string(pInfo->szGUID, strnlen(pInfo->szGUID, sizeof(pInfo->szGUID)));
}

// -69988 when the new address differs from the record's and answers a ping: another host
// has it, and the head must not be sent there.
int AddressInUse(const SQxLdDalboxInfo* pInfo, const uint8_t* pbyIP)
{
    // One byte longer than the field and zeroed, so the text stays terminated for StringToIP even
    // when szIP is full.
    char szIP[sizeof(pInfo->szIP) + 1] = {};
    std::memcpy(szIP, pInfo->szIP, sizeof(pInfo->szIP));
    uint8_t byNow[4] = {};
    // The head itself would answer a ping to the address it already has, so an equal address must
    // skip the test. Record text that does not parse counts as different and is pinged.
    const bool bSame = StringToIP(szIP, byNow) && std::memcmp(byNow, pbyIP, 4) == 0;
    // The ping runs only for a differing address. Going from last byte 10 to 20 pings 20: an
    // answer gives -69988, silence gives 0. Going from 10 to 10 gives 0 at once.
    return !bSame && PingIP(pbyIP, kPingSeconds) ? kAddressInUse : 0;
}

// The objects every Ethernet export works with, taken in order and released on every path.
struct SEthObjects {
    QxRef<IQxEthernetEyeConfig> config;
    QxRef<IQxDeviceManager> manager;
    QxRef<CQxDeviceEnum> devEnum;
};

// The first object that cannot be had decides the code, and what was taken before it stays in s
// until the caller's s ends. An application must exist, as its pointer is used untested; the
// exports that lead here enter through SdkCall.
int TakeEthObjects(SEthObjects& s)
{
    CQxApplication* pApp = GetApplication();
    // Success with an empty reference counts as failure too, here and in the two steps below, so
    // callers may use all three members once the result is 0.
    if (!pApp->QueryEthernetEyeConfig(s.config.Out()) || !s.config) {
        return QXLD_E_NOT_SUPPORTED;
    }
    if (!pApp->QueryDeviceManager(s.manager.Out()) || !s.manager) {
        return QXLD_E_ETH_NO_DEVICE_MANAGER;
    }
    if (!pApp->GetDeviceEnum(s.devEnum.Out()) || !s.devEnum) {
        return QXLD_E_ETH_NO_ENUMERATOR;
    }
    return 0;
}

// Address, mask and gateway through the open device when there is one, else through the
// finder's description; the SDK's records follow only a change the head took.
int SetAddress(const SQxLdDalboxInfo* pInfo, const uint8_t* pbyIP, const uint8_t* pbyMask, const uint8_t* pbyGateway)
{
    // Declared first so that the three objects outlive the device reference and stay held through
    // the whole exchange with the head.
    SEthObjects s;
    const int nTaken = TakeEthObjects(s);
    if (nTaken != 0) {
        return nTaken;
    }
    const std::string strKey = KeyOf(pInfo);
    QxRef<IQxDevice> device;
    int nResult = 0;
    // The GUID decides the route: a head the manager knows is changed through its device object,
    // any other through what the enumerator can tell about it.
    if (s.manager->FindByGUID(strKey.c_str(), device.Out()) && device) {
        nResult = s.config->ConfigEthernetInfo(device.Get(), pbyIP, pbyMask, pbyGateway);
        if (nResult == 0) {
            // The open device keeps an address of its own that must follow the change. A device of
            // another kind is passed over without an error, and the enumerator's record is still
            // updated below.
            if (auto* pEye = dynamic_cast<IQxEyeDevice*>(device.Get())) {
                pEye->UpdateDeviceIP(pbyIP);
            }
        }
    } else {
        SQxLdEyeDeviceInfoEx sDetail;
        std::memset(&sDetail, 0, sizeof(sDetail));
        // If the enumerator cannot describe the head, its code goes back to the host and nothing
        // is sent.
        nResult = s.devEnum->QueryDeviceDetail(strKey.c_str(), &sDetail);
        if (nResult == 0) {
            nResult = s.config->ConfigEthernetInfo(&sDetail, pbyIP, pbyMask, pbyGateway);
        }
    }
    // Common to both routes. After a failure the enumerator keeps the old address, which is where
    // the head is still expected.
    if (nResult == 0) {
        s.devEnum->UpdateDeviceInfo(strKey.c_str(), pbyIP);
    }
    return nResult;
}

// Over the head's own command channel: opened for the call and closed again.
int SetAddressByCommand(const SQxLdDalboxInfo* pInfo, int32_t nMode, const uint8_t* pbyIP, const uint8_t* pbyMask,
                        const uint8_t* pbyGateway)
{
    const SQxLdOpenParam sParam{1, 0, false, {}};
    int nResult = 0;
    QxLdDeviceHandle hDevice = QxLd_OpenDevice(pInfo, &sParam, &nResult);
    if (hDevice != nullptr) {
        QxRef<IQxDevice> device;
        // Two things must hold: the handle converts to a device, and that device offers the
        // Ethernet configuration interface. Otherwise pEth is null and neither command is sent.
        auto* pEth = ConvertDetectDevice<IQxDevice>(hDevice, device.Out())
                         ? dynamic_cast<IQxDeviceEthConfig*>(device.Get())
                         : nullptr;
        if (pEth != nullptr) {
            // The device takes mask and gateway as 32-bit values by pointer. Copying the four
            // bytes keeps their order in memory and avoids reading a byte array through a
            // misaligned int pointer.
            int32_t nMask = 0;
            int32_t nGateway = 0;
            std::memcpy(&nMask, pbyMask, 4);
            std::memcpy(&nGateway, pbyGateway, 4);
            // The address goes out before the mode. In a mode other than 1 the address step is
            // skipped and counts as 0.
            const int nAddress = nMode == kStaticMode ? pEth->ConfigEthernetInfo(pbyIP, &nMask, &nGateway) : 0;
            const int nType = pEth->ChangeEthernetIPType(nMode);
            // The mode is sent even when the address failed, and the address error wins: -5 and 0
            // give -5, 0 and -7 give -7.
            nResult = nAddress != 0 ? nAddress : nType;
        }
        // The reference is dropped before the close, so this function no longer holds the device
        // while its handle is being closed.
        device.Reset();
        QxLd_CloseDevice(hDevice);
    }
    // The host may still map the old address to the head's MAC on that card.
    SQxLdEthernetEyeConfigInfo sConfig;
    // This step runs whether or not the head could be opened. It needs both the network card from
    // the head's configuration and a MAC that parses; without either it is left out, and nResult
    // is not touched.
    std::memset(&sConfig, 0, sizeof(sConfig));
    char szMac[kMacText + 1] = {};
    std::memcpy(szMac, pInfo->szMAC, sizeof(pInfo->szMAC));
    uint8_t byMac[6] = {};
    if (QxLd_GetEthernetEyeConfigInfo(pInfo, &sConfig) == 0 && StringToMac(szMac, byMac)) {
        DeleteArpEntry(&sConfig.sNetCard, pbyIP, byMac);
    }
    return nResult;
}

// A fresh search: true when it finds the head (same MAC text) at the address. -1 in *pnCode
// without enumerator.
bool FoundAt(const SQxLdDalboxInfo* pInfo, const uint8_t* pbyIP, int* pnCode)
{
    CQxApplication* pApp = GetApplication();
    // The search comes before the list is read, so that the list reflects where the head is after
    // the change. *pnCode is written only without an enumerator, so the caller must set it to 0
    // first.
    pApp->ResearchDevice(kSearchHeads);
    QxRef<CQxDeviceEnum> devEnum;
    if (!pApp->GetDeviceEnum(devEnum.Out()) || !devEnum) {
        *pnCode = kNoEnumerator;
        return false;
    }
    std::vector<SQxLdDalboxInfo> vetFound;
    devEnum->GetDeviceList(vetFound);
    // Four numbers of up to three digits and three dots make 15 characters, and the terminator
    // makes 16.
    char szWanted[16];
    IPToString(pbyIP, szWanted);
    for (const SQxLdDalboxInfo& s : vetFound) {
        // Both must match: the MAC alone would also accept the head at its old address, and the
        // address alone would accept another head. The comparison is by text, so a different
        // spelling of the same MAC does not match.
        if (std::strncmp(s.szMAC, pInfo->szMAC, kMacText) == 0 &&
            std::strncmp(s.szIP, szWanted, sizeof(s.szIP)) == 0) {
            return true;
        }
    }
    return false;
}

// All three are required even where they are not sent, so QxLd_ConfigEthernetInfoEx refuses a null
// mask in every mode.
bool Addresses(const uint8_t* pbyIP, const uint8_t* pbyMask, const uint8_t* pbyGateway)
{
    return pbyIP != nullptr && pbyMask != nullptr && pbyGateway != nullptr;
}

}  // namespace

// name, parameters, argument test, call
#define QXLD_DALBOX_NETWORK_ROWS(ROW)                                                                              \
    ROW(QxLd_ConfigEyeNetWork, (QxLdDeviceHandle hDevice, const void* p1, const void* p2, const void* p3), true,   \
        p->ConfigEyeNetWork(p1, p2, p3))                                                                           \
    ROW(QxLd_GetConfigEyeNetWork, (QxLdDeviceHandle hDevice, void* p1, void* p2, void* p3), true,                  \
        p->GetConfigEyeNetWork(p1, p2, p3))                                                                        \
    ROW(QxLd_ConfigDalboxNetWorkAdapterIP, (QxLdDeviceHandle hDevice, unsigned int nAdapter, const void* pAddress), \
        pAddress != nullptr, p->ConfigNetWorkAdapterIP(nAdapter, pAddress))                                        \
    ROW(QxLd_GetDalboxNetWorkAdapterIP, (QxLdDeviceHandle hDevice, unsigned int nAdapter, void* pAddress),         \
        pAddress != nullptr, p->GetNetWorkAdapterIP(nAdapter, pAddress))                                           \
    ROW(QxLd_ConfigThridNetWorkInfo,                                                                               \
        (QxLdDeviceHandle hDevice, const void* pSettings, unsigned int nValue, int nFlag), true,                    \
        p->ConfigThridNetWorkInfo(pSettings, nValue, nFlag != 0))                                                  \
    ROW(QxLd_ConfigWifiInfo,                                                                                       \
        (QxLdDeviceHandle hDevice, const void* p1, const void* p2, const void* p3, const void* p4), true,          \
        p->ConfigWifiInfo(p1, p2, p3, p4))                                                                         \
    ROW(QxLd_GetConfigWifiInfo, (QxLdDeviceHandle hDevice, void* p1, void* p2, void* p3, void* p4), true,          \
        p->GetConfigWifiInfo(p1, p2, p3, p4))

// Adds what the rows have in common, among it the box interface D as the type of p. Only the two
// adapter address rows test their pointer; the others have true as their test, so null pointers
// reach the device object as they are.
#define QXLD_DALBOX_NETWORK_ROW(NAME, PARAMS, ARGS_OK, CALL) \
    QXLD_ARGS_ROW(NAME, PARAMS, Checked, kNo, D, ARGS_OK, kArg, CALL)

extern "C" {

// Expands to one export per row. It has to stand inside the extern "C" block, or the exported
// names would be mangled.
QXLD_DALBOX_NETWORK_ROWS(QXLD_DALBOX_NETWORK_ROW)

QXLD_ARGS_ROW(QxLd_CheckNetworkSpeed, (QxLdDeviceHandle hDevice, int* pnSpeed), Checked, kNoTool, K,
              pnSpeed != nullptr, kArg, p->CheckNetworkSpeed(pnSpeed))

QXLD_API int QxLd_GetConfigThridNetWorkInfo(QxLdDeviceHandle hDevice, void* p1, void* p2, int* pnEnable)
{
    // Written out instead of being a row because the device reports a bool while the host expects
    // an int, and the host may pass null for it.
    return DeviceCall<D>(Checked(__func__, kNo), hDevice, [&](D* p) {
        bool bEnable = false;
        const int nResult = p->GetConfigThridNetWorkInfo(p1, p2, &bEnable);
        // The flag is written after a failed call too. It is then 0 unless the device had already
        // set it.
        if (pnEnable != nullptr) {
            *pnEnable = bEnable ? 1 : 0;
        }
        return nResult;
    });
}

QXLD_API int QxLd_ConfigEthernetInfo(const SQxLdDalboxInfo* pInfo, const uint8_t* pbyIP, const uint8_t* pbyMask,
                                     const uint8_t* pbyGateway)
{
    return SdkCall(__func__, [&]() -> int {
        if (pInfo == nullptr) {
            return QXLD_E_BAD_HANDLE;
        }
        if (!Addresses(pbyIP, pbyMask, pbyGateway)) {
            return QXLD_E_INVALID_ARG;
        }
        // The ping comes before anything is sent, so -69988 means the head still has its old
        // settings.
        const int nInUse = AddressInUse(pInfo, pbyIP);
        return nInUse != 0 ? nInUse : SetAddress(pInfo, pbyIP, pbyMask, pbyGateway);
    });
}

QXLD_API int QxLd_ConfigEthernetEyeConfigInfo(const SQxLdDalboxInfo* pInfo, const uint8_t* pbyIP)
{
    return SdkCall(__func__, [&]() -> int {
        if (pInfo == nullptr) {
            return QXLD_E_BAD_HANDLE;
        }
        if (pbyIP == nullptr) {
            return QXLD_E_INVALID_ARG;
        }
        const uint8_t byMask[4] = {255, 255, 255, 0};
        const uint8_t byGateway[4] = {pbyIP[0], pbyIP[1], pbyIP[2], 1};
        return SetAddress(pInfo, pbyIP, byMask, byGateway);
    });
}

// Goes by the enumerator's description even when the head is open, and leaves the stored address
// as it is. TakeEthObjects also asks for the device manager, so its absence ends this call as
// well.
QXLD_API int QxLd_ChangeEthernetIPType(const SQxLdDalboxInfo* pInfo, int nMode)
{
    return SdkCall(__func__, [&]() -> int {
        if (pInfo == nullptr) {
            return QXLD_E_BAD_HANDLE;
        }
        SEthObjects s;
        const int nTaken = TakeEthObjects(s);
        if (nTaken != 0) {
            return nTaken;
        }
        SQxLdEyeDeviceInfoEx sDetail;
        std::memset(&sDetail, 0, sizeof(sDetail));
        const int nDetail = s.devEnum->QueryDeviceDetail(KeyOf(pInfo).c_str(), &sDetail);
        return nDetail != 0 ? nDetail : s.config->ChangeEthernetIPType(&sDetail, nMode);
    });
}

QXLD_API int QxLd_ConfigEthernetInfoEx(const SQxLdDalboxInfo* pInfo, int nMode, const uint8_t* pbyIP,
                                       const uint8_t* pbyMask, const uint8_t* pbyGateway)
{
    return SdkCall(__func__, [&]() -> int {
        if (pInfo == nullptr) {
            return QXLD_E_BAD_HANDLE;
        }
        if (!Addresses(pbyIP, pbyMask, pbyGateway)) {
            return QXLD_E_INVALID_ARG;
        }
        // In the other modes pbyIP is not assigned to the head, so another host answering there is
        // no obstacle.
        if (nMode == kStaticMode) {
            const int nInUse = AddressInUse(pInfo, pbyIP);
            if (nInUse != 0) {
                return nInUse;
            }
        }
        CQxApplication* pApp = GetApplication();
        // The research flag is read after this new search, so it describes the head's present way
        // of being reached and not that of an earlier search.
        pApp->ResearchDevice(kSearchHeads);
        bool bUdp = true;
        {
            // The inner scope lets the enumerator go before the change and before the second
            // search in FoundAt.
            QxRef<CQxDeviceEnum> devEnum;
            if (!pApp->GetDeviceEnum(devEnum.Out()) || !devEnum) {
                return kNoEnumerator;
            }
            bUdp = devEnum->GetResearchFlag();
        }
        int nResult = 0;
        if (!bUdp) {
            nResult = SetAddressByCommand(pInfo, nMode, pbyIP, pbyMask, pbyGateway);
        } else if (nMode == kStaticMode) {
            // Goes through the export, so the address is pinged a second time just before it is
            // sent.
            nResult = QxLd_ConfigEthernetInfo(pInfo, pbyIP, pbyMask, pbyGateway);
        } else {
            nResult = QxLd_ChangeEthernetIPType(pInfo, nMode);
        }
        // A head that took the change may not have said so in time: where it is now counts.
        int nSearch = 0;
        // Being found at pbyIP outweighs any error from the change. This holds in every mode, so
        // pbyIP also matters when it was not sent.
        if (FoundAt(pInfo, pbyIP, &nSearch)) {
            return 0;
        }
        // With -5 from the change: found gives 0, not found gives -5, no enumerator gives -1. A
        // change that reported 0 stays 0 even when the search does not find the head.
        return nSearch != 0 ? nSearch : nResult;
    });
}

}  // extern "C"
