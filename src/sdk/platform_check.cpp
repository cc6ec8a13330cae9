/*
 * Makes one diagnostic pass over the found heads and returns the findings as a flag word. It
 * clears the application's lists, probes the process's rights, runs a new search, then tests each
 * head's link speed, jumbo frames, MAC text and subnet. Heads with a repeated MAC or a foreign
 * subnet go into the application's lists, from which the caller's record is filled at the end.
 */
#include "sdk/platform_check.h"

#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "kernel/system_utils.h"
#include "sdk/application.h"

namespace {

constexpr uint32_t kSlowLinkMbits = 100;
constexpr size_t kMacText = 18;

std::mutex g_oCheckLock;

bool SubnetKind(int32_t nKind)
{
    return nKind == QXLD_DEVICE_TRELLON || nKind == QXLD_DEVICE_CORVANE || nKind == QXLD_DEVICE_KESTRIN;
}

// Head address AND card mask against the card-side address AND card mask.
bool OutsideCardSubnet(const SQxLdEthernetEyeConfigInfo& s)
{
    // With mask bytes 255, 255, 255, 0 a difference in the last byte is masked away, while third
    // bytes 1 and 2 return true. An all-zero mask makes any two addresses match.
    for (int i = 0; i < 4; ++i) {
        if ((s.byDeviceIP[i] & s.sNetCard.byMask[i]) != (s.byHostIP[i] & s.sNetCard.byMask[i])) {
            return true;
        }
    }
    return false;
}

}  // namespace

uint32_t QxRunPlatformCheck(CQxApplication* pApp, const SQxPlatformSources& sSources, SQxLdPlatformInfo* pInfo)
{
    std::lock_guard<std::mutex> guard(g_oCheckLock);
    pApp->ClearIPConflictDevice();
    pApp->ClearOtherSubnetDevice();
    pApp->ClearSpareDeviceList();
    pApp->ClearNetCardList();

    uint32_t nFlags = 0;
    // This bit reports a missing token, while the administrator bit below reports one that is
    // present.
    if (!QxSystemUtils::HasFirewallToken()) {
        nFlags |= QXLD_PLATFORM_FIREWALL;
    }
    if (QxSystemUtils::HasAdministratorToken()) {
        nFlags |= QXLD_PLATFORM_ADMINISTRATOR;
    }

    sSources.fnResearch();
    std::set<std::string> setMacs;
    for (const SQxLdDalboxInfo& sHead : sSources.fnDevices()) {
        SQxLdEthernetEyeConfigInfo sConfig;
        std::memset(&sConfig, 0, sizeof(sConfig));
        const bool bConfig = sSources.fnEthConfig(sHead, &sConfig) == 0;
        if (bConfig) {
            // The limit is inclusive: a speed of 100 sets the bit, 101 does not.
            if (sConfig.sNetCard.nLinkSpeed <= kSlowLinkMbits) {
                nFlags |= QXLD_PLATFORM_SLOW_CARD;
            }
            if (QxSystemUtils::IsOpenJumboFrame(sConfig.sNetCard.nIndex)) {
                nFlags |= QXLD_PLATFORM_JUMBO_FRAME;
            }
        }
        // strnlen bounds the read at 18 characters if the text has no terminator.
        std::string strMac(sHead.szMAC, strnlen(sHead.szMAC, kMacText));
        // The insert fails for a text already seen, so of two heads sharing a MAC only the later
        // one is listed.
        if (!setMacs.insert(strMac).second) {
            nFlags |= QXLD_PLATFORM_SAME_MAC;
            pApp->AddIPConflictDevice(&sHead);
        }
        if (bConfig && SubnetKind(sHead.nDeviceType) && OutsideCardSubnet(sConfig)) {
            nFlags |= QXLD_PLATFORM_OTHER_SUBNET;
            pApp->AddOtherSubnetDevice(&sHead);
        }
    }
    std::vector<SQxNetCardInfo> vetCards;
    if (sSources.fnCards(vetCards)) {
        pApp->AddNetCardList(vetCards);
    }

    pInfo->nFlags = nFlags;
    pInfo->pNetCards = pApp->GetNetCardList(&pInfo->nNetCardCount);
    pInfo->pSameMac = static_cast<const SQxLdDalboxInfo*>(pApp->GetIPConflictDevice(&pInfo->nSameMacCount));
    pInfo->pOtherSubnet = static_cast<const SQxLdDalboxInfo*>(pApp->GetOtherSubnetDevice(&pInfo->nOtherSubnetCount));
    pInfo->nSpareCount = 0;
    pInfo->pSpare = nullptr;
    return nFlags;
}
