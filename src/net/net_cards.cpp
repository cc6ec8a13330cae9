// The card list: getifaddrs for addresses and hardware addresses, sysfs for the device link
// and the link speed, the routing table for each card's default gateway.
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "kernel/global_setting.h"
#include "kernel/log.h"
#include "net/net_utils.h"

namespace {

struct SLink {
    int32_t nIndex = 0;
    unsigned nFlags = 0;
    uint8_t byMac[6] = {};
    bool bHasMac = false;
};

struct SAddress {
    std::string strLink;
    uint8_t byAddress[4];
    uint8_t byMask[4];
};

std::string ReadLine(const std::string& strPath)
{
    std::ifstream in(strPath);
    std::string strLine;
    if (!in || !std::getline(in, strLine)) {
        return std::string();
    }
    while (!strLine.empty() && (strLine.back() == '\n' || strLine.back() == ' ')) {
        strLine.pop_back();
    }
    return strLine;
}

// sysfs shows the cards of the network namespace that mounted it, which need not be ours:
// trust an entry only when its index and hardware address are those of our card.
bool SysfsIsOurs(const std::string& strName, const SLink& sLink)
{
    const std::string strDir = "/sys/class/net/" + strName;
    char szMac[18];
    MacToString(sLink.byMac, szMac);
    return ReadLine(strDir + "/ifindex") == std::to_string(sLink.nIndex) && ReadLine(strDir + "/address") == szMac;
}

bool SysfsIsPhysical(const std::string& strName)
{
    struct stat sStat{};
    return stat(("/sys/class/net/" + strName + "/device").c_str(), &sStat) == 0;
}

uint32_t SysfsSpeed(const std::string& strName)
{
    const std::string strSpeed = ReadLine("/sys/class/net/" + strName + "/speed");
    if (strSpeed.empty()) {
        return 0;
    }
    const long nSpeed = std::strtol(strSpeed.c_str(), nullptr, 10);
    return nSpeed > 0 ? static_cast<uint32_t>(nSpeed) : 0;
}

// Default gateways by interface name, in routing-table order. /proc/thread-self/net is the
// calling thread's namespace, where /proc/self/net would be the main thread's.
std::map<std::string, std::vector<std::array<uint8_t, 4>>> ReadDefaultGateways()
{
    std::map<std::string, std::vector<std::array<uint8_t, 4>>> mapGateways;
    std::ifstream in("/proc/thread-self/net/route");
    if (!in) {
        in.open("/proc/self/net/route");
    }
    std::string strLine;
    std::getline(in, strLine);  // column titles
    while (std::getline(in, strLine)) {
        char szIface[64] = {};
        unsigned nDest = 0;
        unsigned nGateway = 0;
        unsigned nFlags = 0;
        unsigned nRefCnt = 0;
        unsigned nUse = 0;
        unsigned nMetric = 0;
        unsigned nMask = 0;
        if (std::sscanf(strLine.c_str(), "%63s %x %x %x %u %u %u %x", szIface, &nDest, &nGateway, &nFlags, &nRefCnt,
                        &nUse, &nMetric, &nMask) != 8) {
            continue;
        }
        constexpr unsigned kRouteUp = 0x1;
        constexpr unsigned kRouteGateway = 0x2;
        if (nDest != 0 || nMask != 0 || (nFlags & (kRouteUp | kRouteGateway)) != (kRouteUp | kRouteGateway)) {
            continue;
        }
        // The column is the address as it lies in memory, printed as a host-order number.
        std::array<uint8_t, 4> byGateway;
        std::memcpy(byGateway.data(), &nGateway, 4);
        mapGateways[szIface].push_back(byGateway);
    }
    return mapGateways;
}

std::string LinkName(const char* szName)
{
    // Secondary addresses carry labels such as "eth0:1".
    std::string strName = szName != nullptr ? szName : "";
    const size_t nColon = strName.find(':');
    if (nColon != std::string::npos) {
        strName.resize(nColon);
    }
    return strName;
}

}  // namespace

bool GetNetCardInfoList(std::vector<SQxNetCardInfo>& vetCardList)
{
    ifaddrs* pList = nullptr;
    if (getifaddrs(&pList) != 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "GetNetCardInfoList cannot list the cards (errno %d)", errno);
        return !vetCardList.empty();
    }
    std::map<std::string, SLink> mapLinks;
    std::vector<SAddress> vetAddresses;
    for (ifaddrs* p = pList; p != nullptr; p = p->ifa_next) {
        if (p->ifa_addr == nullptr || p->ifa_name == nullptr) {
            continue;
        }
        const std::string strLink = LinkName(p->ifa_name);
        if (p->ifa_addr->sa_family == AF_PACKET) {
            const auto* pLink = reinterpret_cast<const sockaddr_ll*>(p->ifa_addr);
            SLink& sLink = mapLinks[strLink];
            sLink.nIndex = pLink->sll_ifindex;
            sLink.nFlags = p->ifa_flags;
            sLink.bHasMac = pLink->sll_halen == 6;
            if (sLink.bHasMac) {
                std::memcpy(sLink.byMac, pLink->sll_addr, 6);
            }
        } else if (p->ifa_addr->sa_family == AF_INET && p->ifa_netmask != nullptr) {
            SAddress sAddress;
            sAddress.strLink = strLink;
            std::memcpy(sAddress.byAddress, &reinterpret_cast<const sockaddr_in*>(p->ifa_addr)->sin_addr, 4);
            std::memcpy(sAddress.byMask, &reinterpret_cast<const sockaddr_in*>(p->ifa_netmask)->sin_addr, 4);
            vetAddresses.push_back(sAddress);
        }
    }
    freeifaddrs(pList);

    // Cards in interface-index order, each card's addresses in the order the system gives them.
    std::stable_sort(vetAddresses.begin(), vetAddresses.end(), [&mapLinks](const SAddress& a, const SAddress& b) {
        return mapLinks[a.strLink].nIndex < mapLinks[b.strLink].nIndex;
    });
    const bool bEveryCard = QxGlobalSetting::GetSetting()->bEveryNetSearch != 0;
    auto mapGateways = ReadDefaultGateways();
    std::map<std::string, size_t> mapGatewayStep;
    static const uint8_t byNone[4] = {0, 0, 0, 0};

    for (const SAddress& sAddress : vetAddresses) {
        auto it = mapLinks.find(sAddress.strLink);
        if (it == mapLinks.end()) {
            continue;
        }
        const SLink& sLink = it->second;
        if ((sLink.nFlags & IFF_LOOPBACK) != 0 || (sLink.nFlags & IFF_UP) == 0 || !sLink.bHasMac ||
            std::memcmp(sAddress.byAddress, byNone, 4) == 0) {
            continue;
        }
        const bool bOurs = SysfsIsOurs(sAddress.strLink, sLink);
        if (bOurs && !bEveryCard && !SysfsIsPhysical(sAddress.strLink)) {
            continue;  // veth, bridge, tunnel and other software cards
        }
        SQxNetCardInfo sCard;
        std::memset(&sCard, 0, sizeof(sCard));
        sCard.nIndex = sLink.nIndex;
        std::snprintf(sCard.szDescription, sizeof(sCard.szDescription), "%s", sAddress.strLink.c_str());
        std::memcpy(sCard.byAddress, sAddress.byAddress, 4);
        std::memcpy(sCard.byMAC, sLink.byMac, 6);
        std::memcpy(sCard.byMask, sAddress.byMask, 4);
        // Gateways pair with the card's addresses in step: the first address takes the first.
        const auto& vetGateways = mapGateways[sAddress.strLink];
        size_t& nStep = mapGatewayStep[sAddress.strLink];
        if (nStep < vetGateways.size()) {
            std::memcpy(sCard.byGateway, vetGateways[nStep].data(), 4);
            ++nStep;
        }
        sCard.nLinkSpeed = bOurs ? SysfsSpeed(sAddress.strLink) : 0;
        vetCardList.push_back(sCard);
    }
    return !vetCardList.empty();
}
