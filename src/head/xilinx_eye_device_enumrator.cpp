/*
 * Keeps a list of heads, filled from datagram answers or from direct command connections.
 * ResearchDevice empties the list and picks the source. The datagram path sends on the cards,
 * waits for a time window and lets OnRecvData parse and list what arrives on the receive threads.
 * The connection path asks one address for its device information and appends the result. Both
 * paths take the GUID from _AssignGUID, whose pairs outlive a search, so a head found again keeps
 * its identity. One lock guards list, pairs and query result, another only the search start time.
 */
#include "head/xilinx_eye_device_enumrator.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <new>
#include <string_view>

#include "head/head_timing.h"
#include "head/wire_bytes.h"
#include "head/xilinx_commands.h"
#include "head/xilinx_device_info.h"
#include "head/xilinx_eth_packet.h"
#include "head/xilinx_eye_cmd_executer.h"
#include "kernel/files_utils.h"
#include "kernel/global_setting.h"
#include "kernel/kernel.h"
#include "kernel/log.h"
#include "kernel/system_utils.h"
#include "kernel/safe.h"
#include "kernel/settings_file_check.h"
#include "kernel/string_utils.h"
#include "net/net_utils.h"
#include "qxld/qxld_errors.h"

using QxLogUtils::PrintLog;

namespace {

constexpr uint32_t kNameRegister = 0x1000B4;
// Heads one device-list file may name; a larger count is cut to it.
constexpr int kMaxDeviceListEntries = 256;
// Far above 256 listed heads with comments around them.
constexpr size_t kMaxDeviceListBytes = 1u << 20;

bool IsLocalHostCard(const SQxNetCardInfo& sCard)
{
    return sCard.byAddress[0] == 127 && sCard.byAddress[1] == 0 && sCard.byAddress[2] == 0 && sCard.byAddress[3] == 1;
}

// The carriage return belongs to the set because std::getline cuts at the newline only, so a line
// from a CRLF file still ends in one. Text of blanks alone gives an empty string. For " ab" plus a
// carriage return, nBegin is 1 and nEnd is 2, so two characters are kept.
std::string Trim(const std::string& str)
{
    const size_t nBegin = str.find_first_not_of(" \t\r\n");
    if (nBegin == std::string::npos) {
        return "";
    }
    const size_t nEnd = str.find_last_not_of(" \t\r\n");
    return str.substr(nBegin, nEnd - nBegin + 1);
}

}  // namespace

CQxXilinxEyeDeviceEnumrator::CQxXilinxEyeDeviceEnumrator(IQxSurfacePool* pISurfacePool,
                                                         IQxRandomMemBlockPool* pIMemPool)
    : m_pISurfacePool(pISurfacePool), m_pIMemPool(pIMemPool)
{
    // The finder holds its own reference on both pools until its destructor, because every later
    // connection hands them to a command executer.
    SafeAddRef(m_pISurfacePool);
    SafeAddRef(m_pIMemPool);
}

CQxXilinxEyeDeviceEnumrator::~CQxXilinxEyeDeviceEnumrator()
{
    SafeRelease(&m_pISurfacePool);
    SafeRelease(&m_pIMemPool);
}

// Without the research flag this only empties the list. A device-list file takes precedence and
// excludes the other sources, while the IP list is followed by a broadcast as well. The result is
// 0 on every path, so the outcome has to be read from the list.
int CQxXilinxEyeDeviceEnumrator::ResearchDevice(uint32_t nFlags)
{
    {
        // The lock ends with this block: _AppendUnique and OnRecvData take the same non-recursive
        // mutex during the search. m_lstPairs is left alone, which is what lets a head keep its
        // GUID across searches.
        std::lock_guard<std::mutex> guard(m_oListLock);
        m_vetDevices.clear();
        m_bListFullLogged = false;
    }
    if ((nFlags & kXilinxResearchFlag) == 0) {
        return 0;
    }
    const std::string strDeviceList = QxGlobalSetting::GetDeviceList();
    if (!strDeviceList.empty()) {
        _ReadDeviceListFile(strDeviceList);  // addresses named in advance: no broadcast
        return 0;
    }
    const std::vector<SQxLdDeviceIp> vetIPs = QxGlobalSetting::GetDeviceIpList();
    if (!vetIPs.empty()) {
        std::vector<SQxNetCardInfo> vetCards;
        GetNetCardInfoList(vetCards);
        for (const SQxLdDeviceIp& sIP : vetIPs) {
            char szIP[16];
            QxWire::CopyText(szIP, sizeof(szIP), sIP.szIP, sizeof(sIP.szIP));
            SQxLdEyeDeviceInfoEx sInfo;
            if (_ConnectByAddress(szIP, vetCards, &sInfo)) {
                // An address named twice is connected twice but listed once.
                _AppendUnique(sInfo);
            }
        }
    }
    // Heads already listed by address are matched by that address when they answer the broadcast,
    // so they do not appear twice.
    _BroadcastSearch();
    return 0;
}

// Opens one transfer per usable card and gives them all to the caller, who must pass them to
// _CollectAnswers to have them closed and released. A card whose transfer cannot be created is
// skipped and the rest still search.
std::vector<IQxUDPTransfer*> CQxXilinxEyeDeviceEnumrator::_SendOnCards(const std::vector<SQxNetCardInfo>& vetCards,
                                                                       const char* szAddress, const char* szLogText)
{
    std::vector<IQxUDPTransfer*> vetTransfers;
    for (const SQxNetCardInfo& sCard : vetCards) {
        if (IsLocalHostCard(sCard)) {
            continue;
        }
        IQxUDPTransfer* pITransfer = nullptr;
        if (!QxCreateUDPTransfer(1, &pITransfer, false) || pITransfer == nullptr) {
            continue;
        }
        pITransfer->Setup(&sCard, kXilinxUdpPort, 0);
        // Answers can reach OnRecvData from here on, before this method returns, so state that
        // belongs to one search or query must be reset before the call.
        pITransfer->Open(this);
        char szDest[16] = "255.255.255.255";
        if (szAddress != nullptr) {
            std::snprintf(szDest, sizeof(szDest), "%s", szAddress);
        } else if (!pITransfer->IsGlobalBroadcast()) {
            uint8_t byBroadcast[4];
            GetBroadcastAddress(sCard.byAddress, sCard.byMask, byBroadcast);
            IPToString(byBroadcast, szDest);
        }
        pITransfer->SendTo(szDest, kXilinxSearchDatagram, static_cast<int32_t>(kXilinxSearchDatagramSize));
        // Kept whatever SendTo returned, so that every opened transfer is closed later.
        vetTransfers.push_back(pITransfer);
        PrintLog(QxLogUtils::keLogDebug, "%s %d.%d.%d.%d BroadCast IP %s", szLogText, sCard.byAddress[0],
                 sCard.byAddress[1], sCard.byAddress[2], sCard.byAddress[3], szDest);
    }
    return vetTransfers;
}

// The clock starts after the datagrams have gone out on all cards, so the time spent sending does
// not shorten the window. All transfers are closed before the first is released, since each was
// opened with this object as its receiver.
void CQxXilinxEyeDeviceEnumrator::_CollectAnswers(std::vector<IQxUDPTransfer*>& vetTransfers, bool bUntilFound)
{
    _MarkSearchStart();
    _WaitAnswers(bUntilFound);
    for (IQxUDPTransfer* p : vetTransfers) {
        p->Close();
    }
    SafeReleaseAll(vetTransfers);
}

void CQxXilinxEyeDeviceEnumrator::_MarkSearchStart()
{
    std::lock_guard<std::mutex> guard(m_oTimeLock);
    // A steady clock keeps the window's length right when the system time is changed during a
    // search.
    m_tpSearchStart = std::chrono::steady_clock::now();
}

double CQxXilinxEyeDeviceEnumrator::_ElapsedMs()
{
    std::lock_guard<std::mutex> guard(m_oTimeLock);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_tpSearchStart).count();
}

// Returns when the window has passed or, with bUntilFound, at the first poll that sees m_bFound.
// With a window of 1000 ms and a poll of 100 ms, an answer at 230 ms ends the wait at about 300
// ms.
void CQxXilinxEyeDeviceEnumrator::_WaitAnswers(bool bUntilFound)
{
    const SQxHeadTiming sTiming = QxHeadTiming::Get();
    while (_ElapsedMs() <= sTiming.nSearchWindowMs) {
        if (bUntilFound) {
            // The guard's scope ends before the sleep. Holding the lock while sleeping would keep
            // OnRecvData from recording the very answer being waited for.
            std::lock_guard<std::mutex> guard(m_oListLock);
            if (m_bFound) {
                return;
            }
        }
        QxSleep(static_cast<int>(sTiming.nSearchPollMs));
    }
}

void CQxXilinxEyeDeviceEnumrator::_BroadcastSearch()
{
    std::vector<SQxNetCardInfo> vetCards;
    GetNetCardInfoList(vetCards);
    PrintLog(QxLogUtils::keLogDebug, "Begin Search Device %zu ", vetCards.size());
    std::vector<IQxUDPTransfer*> vetTransfers = _SendOnCards(vetCards, nullptr, "Find NetCard");
    // Waits the full window, because the first answer says nothing about how many more heads will
    // follow.
    _CollectAnswers(vetTransfers, false);
    PrintLog(QxLogUtils::keLogDebug, "Search Device Finish");
}

// Looks for a pair with the same serial and identifier and reuses its GUID; otherwise makes one
// and, while there is room, remembers it. The caller must hold the list lock, since receive
// threads and connections share m_lstPairs.
void CQxXilinxEyeDeviceEnumrator::_AssignGUID(SQxLdEyeDeviceInfoEx* pInfo)
{
    for (const _SQxSNGUIDPair& sPair : m_lstPairs) {
        // The serial is text and compared up to its terminator; the identifier is raw bytes that
        // may contain zeros, so it needs memcmp over all 8.
        if (std::strncmp(sPair.szSN, pInfo->sBase.szSN, sizeof(sPair.szSN)) == 0 &&
            std::memcmp(sPair.byIdentifier, pInfo->bySerial, 8) == 0) {
            std::memcpy(pInfo->sBase.szGUID, sPair.szGUID, sizeof(sPair.szGUID));
            return;
        }
    }
    _SQxSNGUIDPair sPair{};
    QxWire::CopyText(sPair.szSN, sizeof(sPair.szSN), pInfo->sBase.szSN, sizeof(pInfo->sBase.szSN));
    std::memcpy(sPair.byIdentifier, pInfo->bySerial, 8);
    const bool bRemember = m_lstPairs.size() < kXilinxMaxGUIDPairs;
    // With the table full, CreateGUID is not even called. If there is room but CreateGUID fails,
    // the name-based GUID is remembered like a random one.
    if (!bRemember || !QxStringUtils::CreateGUID(sPair.szGUID, sizeof(sPair.szGUID))) {
        // The name-based GUID of serial and identifier tells heads apart without random bytes,
        // and stays the same for a head that is not remembered.
        char szKey[96];
        // Serial "A1" with identifier bytes 1 to 8 gives "A1/0102030405060708". The longest key is
        // 63 serial characters, the slash and 16 hex digits, 80 in all, which fits in 96 with its
        // terminator.
        std::snprintf(szKey, sizeof(szKey), "%s/%02x%02x%02x%02x%02x%02x%02x%02x", sPair.szSN, sPair.byIdentifier[0],
                      sPair.byIdentifier[1], sPair.byIdentifier[2], sPair.byIdentifier[3], sPair.byIdentifier[4],
                      sPair.byIdentifier[5], sPair.byIdentifier[6], sPair.byIdentifier[7]);
        QxStringUtils::GUIDFromText(szKey, sPair.szGUID, sizeof(sPair.szGUID));
    }
    std::memcpy(pInfo->sBase.szGUID, sPair.szGUID, sizeof(sPair.szGUID));
    if (bRemember) {
        m_lstPairs.push_back(sPair);
    }
}

// Uniqueness goes by IP address, not by GUID, and the entry listed first stays unchanged. False
// means either a duplicate or a full list. Takes the list lock itself, so it must not be called
// with the lock held.
bool CQxXilinxEyeDeviceEnumrator::_AppendUnique(const SQxLdEyeDeviceInfoEx& sInfo)
{
    std::lock_guard<std::mutex> guard(m_oListLock);
    for (const SQxLdEyeDeviceInfoEx& s : m_vetDevices) {
        if (std::strncmp(s.szDeviceIP, sInfo.szDeviceIP, sizeof(s.szDeviceIP)) == 0) {
            return false;
        }
    }
    if (m_vetDevices.size() >= kXilinxMaxListedHeads) {
        PrintLog(QxLogUtils::keLogWarning, "Device list full (%zu heads): %s not listed", m_vetDevices.size(),
                 sInfo.szDeviceIP);
        return false;
    }
    m_vetDevices.push_back(sInfo);
    return true;
}

// Checks and parses the datagram without the lock, then does everything that touches shared state
// under it. pHostInfo may be null; the answer is then still listed.
void CQxXilinxEyeDeviceEnumrator::OnRecvData(const uint8_t* pData, int32_t nLength, SQxUDPHostInfo* pHostInfo,
                                             SQxNetCardInfo* pCardInfo, SQxUDPReplyMsg*)
{
    // The length test comes before the reads at offsets 0 and 12, so a short datagram is dropped
    // unread. It also keeps the unsigned subtraction below from wrapping around.
    if (pData == nullptr || pCardInfo == nullptr || nLength < static_cast<int32_t>(kXilinxEthAnswerHeaderSize) ||
        QxWire::GetU32LE(pData) != kXilinxEthPreamble || QxWire::GetU16BE(pData + 12) != kXilinxAnswerFrameType) {
        return;
    }
    SQxLdEyeDeviceInfoEx sInfo{};
    if (!ParseDeviceInfoReply(pData + kXilinxEthAnswerHeaderSize,
                              static_cast<uint32_t>(nLength) - kXilinxEthAnswerHeaderSize, pCardInfo, &sInfo)) {
        return;
    }
    std::lock_guard<std::mutex> guard(m_oListLock);
    // Comes before _AssignGUID, so that a dropped answer does not use up one of the remembered
    // pairs. With 256 heads listed, an answer for a listed address still passes while one for a
    // 257th address is dropped.
    if (m_vetDevices.size() >= kXilinxMaxListedHeads &&
        std::none_of(m_vetDevices.begin(), m_vetDevices.end(), [&sInfo](const SQxLdEyeDeviceInfoEx& s) {
            return std::strncmp(s.szDeviceIP, sInfo.szDeviceIP, sizeof(s.szDeviceIP)) == 0;
        })) {
        if (!m_bListFullLogged) {
            PrintLog(QxLogUtils::keLogWarning, "Device list full (%zu heads): answers for further addresses dropped",
                     m_vetDevices.size());
            m_bListFullLogged = true;
        }
        return;
    }
    _AssignGUID(&sInfo);
    PrintLog(QxLogUtils::keLogDebug, "Recv Device IP %s", sInfo.szDeviceIP);
    bool bListed = false;
    for (SQxLdEyeDeviceInfoEx& sListed : m_vetDevices) {
        if (std::strncmp(sListed.szDeviceIP, sInfo.szDeviceIP, sizeof(sInfo.szDeviceIP)) != 0) {
            continue;
        }
        bListed = true;
        if (sListed.sNetCard.nIndex == pCardInfo->nIndex) {
            uint8_t byHead[4] = {};
            StringToIP(sInfo.szDeviceIP, byHead);
            uint8_t byHeadNet[4], byListedNet[4], byRecvNet[4];
            GetSubnetAddress(byHead, sListed.sNetCard.byMask, byHeadNet);
            GetSubnetAddress(sListed.sNetCard.byAddress, sListed.sNetCard.byMask, byListedNet);
            GetSubnetAddress(pCardInfo->byAddress, pCardInfo->byMask, byRecvNet);
            if (std::memcmp(byHeadNet, byListedNet, 4) != 0 && std::memcmp(byRecvNet, byHeadNet, 4) == 0) {
                // Host IP, host MAC and card record change together, so the entry never mixes two
                // addresses of the host.
                IPToString(pCardInfo->byAddress, sListed.szHostIP);
                MacToString(pCardInfo->byMAC, sListed.szHostMAC);
                sListed.sNetCard = *pCardInfo;
            }
        }
        // The query result is taken from an answer whose address is already listed; an answer from
        // a new address is appended below instead.
        m_sQueryInfo = sInfo;
        break;
    }
    if (!bListed) {
        // The receiving card is stored with the head, and later answers are compared with it in
        // the subnet test above.
        sInfo.sNetCard = *pCardInfo;
        m_vetDevices.push_back(sInfo);
    }
    _SetArp(sInfo, pHostInfo, pCardInfo);
    // Set under the same lock as the list and the query result, so a waiter that sees it true also
    // sees both updated. Any accepted answer sets it, not just one from the address being queried.
    m_bFound = true;
}

void CQxXilinxEyeDeviceEnumrator::_SetArp(const SQxLdEyeDeviceInfoEx& sInfo, const SQxUDPHostInfo* pHostInfo,
                                          const SQxNetCardInfo* pCard)
{
    // Only a head speaking for itself may change the host's neighbour table: an answer whose
    // claimed address is not where it came from would redirect traffic for someone else.
    char szSender[16] = {};
    // Without host information the sender stays empty and cannot match a claimed address that has
    // text.
    if (pHostInfo != nullptr) {
        QxWire::CopyText(szSender, sizeof(szSender), pHostInfo->szIP, sizeof(pHostInfo->szIP));
    }
    if (std::strncmp(szSender, sInfo.szDeviceIP, sizeof(szSender)) != 0) {
        PrintLog(QxLogUtils::keLogWarning, "Answer from %s claims %s: no ARP entry", szSender, sInfo.szDeviceIP);
        return;
    }
    uint8_t byIP[4];
    uint8_t byMAC[6];
    if (!StringToIP(sInfo.szDeviceIP, byIP) || !StringToMac(sInfo.szDeviceMAC, byMAC)) {
        return;
    }
    // Linux lets only a process with the network administration capability change the neighbour
    // table. Without it the head stays listed and just the entry is left out.
    if (!QxSystemUtils::HasNetAdminCapability()) {
        PrintLog(QxLogUtils::keLogInfo, "No ARP entry for %s: no network privilege", sInfo.szDeviceIP);
        return;
    }
    SetArpEntry(pCard, byIP, byMAC, false);
}

// Connects, notes the local card in use, reads the name, then asks for the device information,
// which alone decides success. Must be called without the list lock, which it takes at the end.
// After a failure the record may be partly filled and is not to be used.
bool CQxXilinxEyeDeviceEnumrator::_ConnectByAddress(const char* szIP, const std::vector<SQxNetCardInfo>& vetCards,
                                                    SQxLdEyeDeviceInfoEx* pInfo)
{
    // Callers pass a record declared without an initialiser, and fields that no later step fills
    // must read as zero.
    std::memset(pInfo, 0, sizeof(*pInfo));
    QxRef<CQxXilinxEyeCmdExecuter> pExec;
    if (!QxCreateXilinxEyeCmdExecuter(m_pISurfacePool, m_pIMemPool, szIP, nullptr, pExec.Out())) {
        PrintLog(QxLogUtils::keLogError, "Connect %s Error", szIP);
        return false;
    }
    char szLocal[16] = {};
    // The card is found by comparing the connection's local address with each card's address as
    // text. If none matches, sNetCard stays zeroed and the connection goes on.
    if (pExec->GetLocalAddress(szLocal)) {
        for (const SQxNetCardInfo& sCard : vetCards) {
            char szCard[16];
            IPToString(sCard.byAddress, szCard);
            if (std::strcmp(szCard, szLocal) == 0) {
                pInfo->sNetCard = sCard;
                break;
            }
        }
    }
    pExec->ReadReg(kNameRegister, pInfo->sBase.szName, 32);
    uint8_t bySubKind[2];
    // The sub-kind travels as two bytes, low byte first, whatever the host's byte order.
    QxWire::PutU16LE(bySubKind, keXilinxNet_DeviceInfo);
    IQxMemBlock* pIReply = nullptr;
    const int32_t nResult = pExec->SendCommand(keXilinxCmd_Network, bySubKind, 2, &pIReply);
    bool bDecoded = false;
    if (pIReply != nullptr) {
        SQxMemBlockInfo sData{};
        if (pIReply->Lock(&sData)) {
            // A copy, because the parser writes to pInfo and would otherwise read its card from
            // the record it is filling.
            const SQxNetCardInfo sCard = pInfo->sNetCard;
            bDecoded = ParseDeviceInfoReply(sData.pData, sData.nLength, &sCard, pInfo);
            pIReply->Unlock();
        }
        // Released whenever a block was handed over, even if it could not be locked or the command
        // reported an error.
        pIReply->Release();
    }
    // Both are needed: a reply that decodes does not count if the command returned a non-zero
    // result.
    if (!bDecoded || nResult != 0) {
        PrintLog(QxLogUtils::keLogError, "Connect %s: no device information (%d)", szIP, nResult);
        return false;
    }
    // Taken only now, so that receive threads and list readers are not held up during the network
    // exchange.
    std::lock_guard<std::mutex> guard(m_oListLock);
    _AssignGUID(pInfo);
    return true;
}

// Collects the lines after [Global], finds the count, gathers the addresses by index and then
// connects to them in index order, whatever their order in the file. A file that cannot be used
// ends in a warning and no connections.
void CQxXilinxEyeDeviceEnumrator::_ReadDeviceListFile(const std::string& strPath)
{
    constexpr const char* kInstead = "no head is searched";
    if (!QxSettingsFile::CheckAndWarn(strPath, kMaxDeviceListBytes, kInstead)) {
        return;
    }
    std::vector<SQxNetCardInfo> vetCards;
    GetNetCardInfoList(vetCards);
    std::ifstream in(strPath);
    if (!in) {
        QxSettingsFile::Warn(strPath, "cannot be opened", kInstead);
        return;
    }
    // Whole lines, whatever their length.
    std::vector<std::string> vetSection;
    std::string strLine;
    bool bInSection = false;
    while (std::getline(in, strLine)) {
        // Lines up to and including the [Global] one are skipped. Everything after it counts as
        // the section, as no later header ends it.
        if (!bInSection) {
            bInSection = strLine.find("[Global]") != std::string::npos;
            continue;
        }
        vetSection.push_back(strLine);
    }
    if (!bInSection) {
        QxSettingsFile::Warn(strPath, "no [Global] section", kInstead);
        return;
    }
    // The count line, then every "Device<i>=" key anywhere in a line, in one pass over the
    // section: the first line holding a key gives its address.
    int nCount = -1;
    std::string strWhy = "no DeviceCount= line";
    for (const std::string& str : vetSection) {
        const size_t nPos = str.find("DeviceCount=");
        // 12 is the length of "DeviceCount=". The first line holding the key decides, even if its
        // value is unreadable.
        if (nPos != std::string::npos) {
            // Cut: the line may be as long as the file.
            strWhy = "DeviceCount=" + Trim(str.substr(nPos + 12, 32)) + " is not a count of heads";
            if (!QxStringUtils::LeadingDecimal(std::string_view(str).substr(nPos + 12), &nCount)) {
                nCount = -1;
            }
            break;
        }
    }
    if (nCount < 0) {
        QxSettingsFile::Warn(strPath, strWhy, kInstead);
        return;
    }
    if (nCount > kMaxDeviceListEntries) {
        PrintLog(QxLogUtils::keLogWarning, "Device List: %d devices listed, only the first %d are read", nCount,
                 kMaxDeviceListEntries);
        nCount = kMaxDeviceListEntries;
    }
    std::map<int, std::string> mapAddresses;
    for (const std::string& str : vetSection) {
        // For "Device12=" at the start of a line, nPos is 0, nEnd stops at 8 on the equals sign,
        // nDigits is 2 and the address begins at 9. "DeviceCount=" has no digit after the word and
        // is passed over.
        for (size_t nPos = str.find("Device"); nPos != std::string::npos; nPos = str.find("Device", nPos + 1)) {
            size_t nEnd = nPos + 6;
            while (nEnd < str.size() && str[nEnd] >= '0' && str[nEnd] <= '9') {
                ++nEnd;
            }
            const size_t nDigits = nEnd - (nPos + 6);
            // "Device<i>=" as the key is written: decimal i without leading zeros.
            if (nDigits == 0 || nEnd >= str.size() || str[nEnd] != '=' || (nDigits > 1 && str[nPos + 6] == '0') ||
                nDigits > 3) {
                continue;
            }
            // At most three digits get here, so the value is 999 or less and std::stoi cannot
            // overflow. Three digits are enough for the highest index, 255.
            const int nIndex = std::stoi(str.substr(nPos + 6, nDigits));
            if (nIndex < nCount && mapAddresses.count(nIndex) == 0) {
                mapAddresses.emplace(nIndex, Trim(str.substr(nEnd + 1)));
            }
        }
    }
    for (int i = 0; i < nCount; ++i) {
        const std::string strKey = "Device" + std::to_string(i) + "=";
        auto it = mapAddresses.find(i);
        // With a count of 4 and keys 0, 1 and 3, heads 0 and 1 are tried and 3 is never reached. A
        // key with a bad address, in contrast, skips only itself.
        if (it == mapAddresses.end()) {
            break;  // a missing key ends the list, as it always has
        }
        const std::string& strAddress = it->second;
        uint8_t byIP[4];
        // 15 characters is the longest dotted IPv4 text.
        if (strAddress.size() > 15 || !StringToIP(strAddress.c_str(), byIP)) {
            PrintLog(QxLogUtils::keLogError, "Device List: bad address for %s", strKey.c_str());
            continue;
        }
        SQxLdEyeDeviceInfoEx sInfo;
        if (_ConnectByAddress(strAddress.c_str(), vetCards, &sInfo)) {
            _AppendUnique(sInfo);
        }
    }
}

// Sends the search datagram straight to szIP by every card but loopback and waits for the first
// accepted answer or the end of the window. True only if the recorded answer carries both the GUID
// and the address asked for.
bool CQxXilinxEyeDeviceEnumrator::QueryDevice(const char* szGUID, const char* szIP, SQxLdEyeDeviceInfoEx* pInfo)
{
    if (szGUID == nullptr || szIP == nullptr || pInfo == nullptr) {
        return false;
    }
    std::vector<SQxNetCardInfo> vetCards;
    GetNetCardInfoList(vetCards);
    {
        // Clears what an earlier search or query left behind. A stale m_bFound would end the wait
        // at once, and a stale record could pass the comparison below. Must happen before the
        // transfers open.
        std::lock_guard<std::mutex> guard(m_oListLock);
        m_bFound = false;
        std::memset(&m_sQueryInfo, 0, sizeof(m_sQueryInfo));
    }
    PrintLog(QxLogUtils::keLogDebug, "Begin Query Device[%s] %zu ", szIP, vetCards.size());
    std::vector<IQxUDPTransfer*> vetTransfers = _SendOnCards(vetCards, szIP, "Query Device find NetCard");
    _CollectAnswers(vetTransfers, true);
    PrintLog(QxLogUtils::keLogDebug, "Query Device Finish");
    std::lock_guard<std::mutex> guard(m_oListLock);
    // Both are compared because the address may now belong to another head, whose answer also ends
    // the wait.
    if (std::strncmp(m_sQueryInfo.sBase.szGUID, szGUID, sizeof(m_sQueryInfo.sBase.szGUID)) == 0 &&
        std::strncmp(m_sQueryInfo.szDeviceIP, szIP, sizeof(m_sQueryInfo.szDeviceIP)) == 0) {
        *pInfo = m_sQueryInfo;
        return true;
    }
    return false;
}

bool CQxXilinxEyeDeviceEnumrator::FindKeptDevice(const SQxLdDalboxInfo& sKept, SQxLdEyeDeviceInfoEx* pInfo)
{
    if (pInfo == nullptr) {
        return false;
    }
    // One byte longer than the kept field, so the text is terminated even when the field is filled
    // to its end.
    char szIP[sizeof(sKept.szIP) + 1] = {};
    std::memcpy(szIP, sKept.szIP, sizeof(sKept.szIP));
    uint8_t byIP[4];
    if (!StringToIP(szIP, byIP)) {
        return false;
    }
    std::vector<SQxNetCardInfo> vetCards;
    GetNetCardInfoList(vetCards);
    SQxLdEyeDeviceInfoEx sInfo;
    if (!_ConnectByAddress(szIP, vetCards, &sInfo)) {
        return false;
    }
    // The address may have passed to another head since the record was kept; the serial decides
    // whether it is the same one.
    if (std::strncmp(sInfo.sBase.szSN, sKept.szSN, sizeof(sKept.szSN)) != 0) {
        PrintLog(QxLogUtils::keLogWarning, "Kept record of %s: the head there reports another serial", szIP);
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(m_oListLock);
        // A head already listed keeps its present GUID, because callers may have obtained it from
        // the list. Otherwise the kept GUID replaces the one _ConnectByAddress has just assigned.
        const bool bListed = std::any_of(m_vetDevices.begin(), m_vetDevices.end(), [&](const SQxLdEyeDeviceInfoEx& s) {
            return std::strncmp(s.sBase.szGUID, sInfo.sBase.szGUID, sizeof(s.sBase.szGUID)) == 0;
        });
        if (!bListed && sKept.szGUID[0] != '\0') {
            // The remembered pair is changed too, so later searches give this head the kept GUID.
            // This must come before sInfo is overwritten, since its current GUID is what finds the
            // pair.
            for (_SQxSNGUIDPair& sPair : m_lstPairs) {
                if (std::strncmp(sPair.szGUID, sInfo.sBase.szGUID, sizeof(sPair.szGUID)) == 0) {
                    QxWire::CopyText(sPair.szGUID, sizeof(sPair.szGUID), sKept.szGUID, sizeof(sKept.szGUID));
                }
            }
            QxWire::CopyText(sInfo.sBase.szGUID, sizeof(sInfo.sBase.szGUID), sKept.szGUID, sizeof(sKept.szGUID));
        }
    }
    // Called after the block has released the lock, because _AppendUnique takes it again. The
    // result is not used: the caller gets the record even if the address was already listed or the
    // list is full.
    _AppendUnique(sInfo);
    *pInfo = sInfo;
    return true;
}

// Returns the number of heads listed, not the number copied. With 5 heads and a capacity of 2, two
// records are written and 5 is returned; a null array just asks for the count. The list can change
// between two calls, whereas CopyDeviceList takes everything under one lock.
int CQxXilinxEyeDeviceEnumrator::GetDeviceList(SQxLdEyeDeviceInfoEx* pInfos, int nCapacity)
{
    std::lock_guard<std::mutex> guard(m_oListLock);
    const int nCount = static_cast<int>(m_vetDevices.size());
    if (pInfos != nullptr && nCapacity > 0) {
        for (int i = 0; i < nCount && i < nCapacity; ++i) {
            pInfos[i] = m_vetDevices[static_cast<size_t>(i)];
        }
    }
    return nCount;
}

void CQxXilinxEyeDeviceEnumrator::CopyDeviceList(std::vector<SQxLdEyeDeviceInfoEx>& vetInfos)
{
    std::lock_guard<std::mutex> guard(m_oListLock);
    vetInfos = m_vetDevices;
}

// Answers from the list alone, without network traffic. Null arguments give the same error as an
// unknown GUID.
int CQxXilinxEyeDeviceEnumrator::QueryDeviceDetail(const char* szGUID, SQxLdEyeDeviceInfoEx* pInfo)
{
    if (szGUID == nullptr || pInfo == nullptr) {
        return QXLD_E_NOT_REGISTERED;
    }
    std::lock_guard<std::mutex> guard(m_oListLock);
    for (const SQxLdEyeDeviceInfoEx& s : m_vetDevices) {
        if (std::strncmp(s.sBase.szGUID, szGUID, sizeof(s.sBase.szGUID)) == 0) {
            *pInfo = s;
            return 0;
        }
    }
    return QXLD_E_NOT_REGISTERED;
}

bool QxCreateXilinxEyeDeviceEnumrator(IQxSurfacePool* pISurfacePool, IQxRandomMemBlockPool* pIMemPool,
                                      IQxEyeDeviceEnumrator** ppIEnumrator)
{
    if (ppIEnumrator == nullptr) {
        return false;
    }
    *ppIEnumrator = new (std::nothrow) CQxXilinxEyeDeviceEnumrator(pISurfacePool, pIMemPool);
    return *ppIEnumrator != nullptr;
}
