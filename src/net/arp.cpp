// Host neighbour (ARP) entries through rtnetlink.
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "kernel/log.h"
#include "net/net_utils.h"

namespace {

// Entry types as the head code knows them.
constexpr int kTypeOther = 1;
constexpr int kTypeInvalid = 2;
constexpr int kTypeDynamic = 3;
constexpr int kTypeStatic = 4;

// One row of the kernel's table. byMac stays all zero while bHasMac is false, as for an address
// still being resolved, so test the flag before comparing MACs.
struct SNeighbour {
    int32_t nIndex = 0;
    uint8_t byAddress[4] = {};
    uint8_t byMac[6] = {};
    bool bHasMac = false;
    int nType = kTypeOther;
};

// Reduces the kernel's NUD_* state bits to one entry type. Permanent and no-ARP entries count as
// static, unresolved ones as invalid, and the remaining states, such as reachable or stale, as
// dynamic.
int TypeOfState(uint16_t nState)
{
    if ((nState & (NUD_PERMANENT | NUD_NOARP)) != 0) {
        return kTypeStatic;
    }
    if ((nState & (NUD_INCOMPLETE | NUD_FAILED)) != 0) {
        return kTypeInvalid;
    }
    // NUD_NONE is 0, so no bit test above can catch it; without this line it would be reported as
    // dynamic.
    if (nState == NUD_NONE) {
        return kTypeOther;
    }
    return kTypeDynamic;
}

// Owns one rtnetlink socket for a series of requests. Each request takes a new sequence number and
// its replies are matched against the latest one, so a request must be finished before the next is
// sent.
class CNetlink {
public:
    // A failed socket call leaves a negative descriptor, which IsOpen reports and the destructor
    // skips.
    CNetlink() { m_nSocket = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE); }
    ~CNetlink()
    {
        if (m_nSocket >= 0) {
            close(m_nSocket);
        }
    }
    CNetlink(const CNetlink&) = delete;
    CNetlink& operator=(const CNetlink&) = delete;

    bool IsOpen() const { return m_nSocket >= 0; }

    // The IPv4 neighbour table; false when it cannot be read.
    bool Dump(std::vector<SNeighbour>* pTable)
    {
        struct {
            nlmsghdr sHeader;
            ndmsg sNeigh;
        } sRequest{};
        sRequest.sHeader.nlmsg_len = NLMSG_LENGTH(sizeof(ndmsg));
        sRequest.sHeader.nlmsg_type = RTM_GETNEIGH;
        // NLM_F_DUMP asks for the whole table, which comes back as a series of messages closed by
        // NLMSG_DONE.
        sRequest.sHeader.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        sRequest.sHeader.nlmsg_seq = ++m_nSeq;
        sRequest.sNeigh.ndm_family = AF_INET;
        if (send(m_nSocket, &sRequest, sRequest.sHeader.nlmsg_len, 0) < 0) {
            return false;
        }
        // Rows are appended to pTable as they arrive, so after a failure it may hold part of the
        // table.
        std::vector<uint8_t> vetBuffer(64 * 1024);
        for (;;) {
            const ssize_t n = recv(m_nSocket, vetBuffer.data(), vetBuffer.size(), 0);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return false;
            }
            size_t nLeft = static_cast<size_t>(n);
            // One datagram can carry several messages, and a large table spans several datagrams.
            // Running out of messages here therefore only leads to another recv; NLMSG_DONE is
            // what marks the table as complete.
            for (auto* pMsg = reinterpret_cast<nlmsghdr*>(vetBuffer.data()); NLMSG_OK(pMsg, nLeft);
                 pMsg = NLMSG_NEXT(pMsg, nLeft)) {
                if (pMsg->nlmsg_seq != m_nSeq) {
                    continue;
                }
                if (pMsg->nlmsg_type == NLMSG_DONE) {
                    return true;
                }
                if (pMsg->nlmsg_type == NLMSG_ERROR) {
                    return false;
                }
                if (pMsg->nlmsg_type == RTM_NEWNEIGH) {
                    _AddRow(pMsg, pTable);
                }
            }
        }
    }

    // Sends one change and returns 0 or the errno the kernel answered.
    int Change(uint16_t nType, uint16_t nFlags, int32_t nIndex, const uint8_t* pbyAddress, const uint8_t* pbyMac,
               uint16_t nState)
    {
        struct {
            nlmsghdr sHeader;
            ndmsg sNeigh;
            // Room for the attributes _AddAttr appends. They must follow the ndmsg directly,
            // because the kernel finds them by offset. The address takes 8 bytes and the MAC 12,
            // so 20 of the 64 are used at most.
            uint8_t byAttrs[64];
        } sRequest{};
        sRequest.sHeader.nlmsg_len = NLMSG_LENGTH(sizeof(ndmsg));
        sRequest.sHeader.nlmsg_type = nType;
        // NLM_F_ACK makes the kernel answer a successful change too. Without it, success would
        // bring no reply and the receive loop below would keep waiting.
        sRequest.sHeader.nlmsg_flags = static_cast<uint16_t>(NLM_F_REQUEST | NLM_F_ACK | nFlags);
        sRequest.sHeader.nlmsg_seq = ++m_nSeq;
        sRequest.sNeigh.ndm_family = AF_INET;
        sRequest.sNeigh.ndm_ifindex = nIndex;
        sRequest.sNeigh.ndm_state = nState;
        _AddAttr(&sRequest.sHeader, NDA_DST, pbyAddress, 4);
        // Deletions pass no MAC: the kernel identifies an entry by interface and address.
        if (pbyMac != nullptr) {
            _AddAttr(&sRequest.sHeader, NDA_LLADDR, pbyMac, 6);
        }
        if (send(m_nSocket, &sRequest, sRequest.sHeader.nlmsg_len, 0) < 0) {
            return errno;
        }
        uint8_t byReply[1024];
        for (;;) {
            const ssize_t n = recv(m_nSocket, byReply, sizeof(byReply), 0);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return errno;
            }
            size_t nLeft = static_cast<size_t>(n);
            for (auto* pMsg = reinterpret_cast<nlmsghdr*>(byReply); NLMSG_OK(pMsg, nLeft); pMsg = NLMSG_NEXT(pMsg, nLeft)) {
                if (pMsg->nlmsg_seq == m_nSeq && pMsg->nlmsg_type == NLMSG_ERROR) {
                    const auto* pError = static_cast<const nlmsgerr*>(NLMSG_DATA(pMsg));
                    // The kernel sends acknowledgements as NLMSG_ERROR with error 0, and failures
                    // as a negative errno. A refusal of -EPERM is thus returned as EPERM, and
                    // success as 0.
                    return -pError->error;
                }
            }
        }
    }

private:
    // Appends one attribute at the aligned end of the message and extends nlmsg_len to cover it.
    // For example, a 28-byte header part grows to 36 with the 4-byte address and to 48 with the
    // 6-byte MAC, whose attribute of 10 bytes is padded to 12. The caller must provide the room.
    static void _AddAttr(nlmsghdr* pHeader, uint16_t nType, const void* pData, size_t nLength)
    {
        auto* pAttr = reinterpret_cast<rtattr*>(reinterpret_cast<uint8_t*>(pHeader) + NLMSG_ALIGN(pHeader->nlmsg_len));
        pAttr->rta_type = nType;
        pAttr->rta_len = static_cast<uint16_t>(RTA_LENGTH(nLength));
        std::memcpy(RTA_DATA(pAttr), pData, nLength);
        pHeader->nlmsg_len = NLMSG_ALIGN(pHeader->nlmsg_len) + RTA_ALIGN(pAttr->rta_len);
    }

    // Turns one RTM_NEWNEIGH message into a row. Messages too short for an ndmsg, of another
    // family or without an IPv4 address add nothing.
    static void _AddRow(const nlmsghdr* pMsg, std::vector<SNeighbour>* pTable)
    {
        if (pMsg->nlmsg_len < NLMSG_LENGTH(sizeof(ndmsg))) {
            return;
        }
        const auto* pNeigh = static_cast<const ndmsg*>(NLMSG_DATA(pMsg));
        if (pNeigh->ndm_family != AF_INET) {
            return;
        }
        SNeighbour sRow;
        sRow.nIndex = pNeigh->ndm_ifindex;
        sRow.nType = TypeOfState(pNeigh->ndm_state);
        bool bHasAddress = false;
        int nLeft = static_cast<int>(pMsg->nlmsg_len - NLMSG_LENGTH(sizeof(ndmsg)));
        for (const rtattr* pAttr = reinterpret_cast<const rtattr*>(reinterpret_cast<const uint8_t*>(pNeigh) +
                                                                   NLMSG_ALIGN(sizeof(ndmsg)));
             RTA_OK(pAttr, nLeft); pAttr = RTA_NEXT(pAttr, nLeft)) {
            // The payload size is checked before copying because byAddress and byMac are fixed
            // arrays. A link-layer address of another length leaves bHasMac false.
            const size_t nPayload = RTA_PAYLOAD(pAttr);
            if (pAttr->rta_type == NDA_DST && nPayload == 4) {
                std::memcpy(sRow.byAddress, RTA_DATA(pAttr), 4);
                bHasAddress = true;
            } else if (pAttr->rta_type == NDA_LLADDR && nPayload == 6) {
                std::memcpy(sRow.byMac, RTA_DATA(pAttr), 6);
                sRow.bHasMac = true;
            }
        }
        if (bHasAddress) {
            pTable->push_back(sRow);
        }
    }

    int m_nSocket = -1;
    uint32_t m_nSeq = 0;
};

bool ReadTable(CNetlink& oNetlink, std::vector<SNeighbour>* pTable, const char* szCaller)
{
    if (!oNetlink.IsOpen() || !oNetlink.Dump(pTable)) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "%s cannot read the neighbour table (errno %d)", szCaller, errno);
        return false;
    }
    return true;
}

// Lets callers log missing rights apart from other failures.
bool IsDenied(int nError) { return nError == EPERM || nError == EACCES; }

}  // namespace

// Makes pbyIP resolve to pbyMac on this card with the wanted type. It works from one snapshot of
// the table: conflicting rows are deleted first, then the entry is written unless the snapshot
// already held it. True means the entry was present or the kernel accepted it.
bool SetArpEntry(const SQxNetCardInfo* pCard, const uint8_t* pbyIP, const uint8_t* pbyMac, bool bStatic)
{
    if (pCard == nullptr || pbyIP == nullptr || pbyMac == nullptr) {
        return false;
    }
    CNetlink oNetlink;
    std::vector<SNeighbour> vetTable;
    if (!ReadTable(oNetlink, &vetTable, "SetArpEntry")) {
        return false;
    }
    static const uint8_t byBroadcastMac[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    const int nWantedType = bStatic ? kTypeStatic : kTypeDynamic;
    const bool bBroadcastMac = std::memcmp(pbyMac, byBroadcastMac, 6) == 0;
    bool bRight = false;
    for (const SNeighbour& sRow : vetTable) {
        const bool bSameAddress = std::memcmp(sRow.byAddress, pbyIP, 4) == 0;
        // A full match needs address, type and interface together. A dynamic row for the right
        // address and MAC is no match when a static one is wanted, so it is deleted and written
        // again as permanent.
        const bool bMatch = bSameAddress && sRow.nType == nWantedType && sRow.nIndex == pCard->nIndex;
        const bool bSameMac = sRow.bHasMac && std::memcmp(sRow.byMac, pbyMac, 6) == 0;
        bool bDelete = false;
        if (bSameMac) {
            if (bMatch) {
                bRight = true;
            } else {
                // Many addresses may rightly share the broadcast MAC, so rows carrying it are
                // kept.
                bDelete = !bBroadcastMac;  // the MAC now lives at the wanted address only
            }
        } else if (bSameAddress && !bMatch) {
            // A row with the wanted address, type and card but another MAC is not deleted; the
            // replacing write below corrects it in place.
            bDelete = true;
        }
        if (bDelete) {
            const int nError = oNetlink.Change(RTM_DELNEIGH, 0, sRow.nIndex, sRow.byAddress, nullptr, 0);
            // A failed deletion is only logged, and the result depends on the final write alone.
            if (nError != 0) {
                QxLogUtils::PrintLog(QxLogUtils::keLogDebug, "SetArpEntry could not delete a stale entry (errno %d)",
                                     nError);
            }
        }
    }
    if (bRight) {
        return true;
    }
    // CREATE covers an address with no entry and REPLACE one that already exists; with CREATE
    // alone, an existing entry would not be updated.
    const int nError = oNetlink.Change(RTM_NEWNEIGH, NLM_F_CREATE | NLM_F_REPLACE, pCard->nIndex, pbyIP, pbyMac,
                                       bStatic ? NUD_PERMANENT : NUD_REACHABLE);
    if (IsDenied(nError)) {
        QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "ERROR ACCESS DENIED");
    } else if (nError != 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "Set Arp Info Failed %d", nError);
    }
    return nError == 0;
}

bool SetStaticArpEntry(const SQxNetCardInfo* pCard, const uint8_t* pbyIP, const uint8_t* pbyMac)
{
    return SetArpEntry(pCard, pbyIP, pbyMac, true);
}

// Deletes the entry only where card, address and MAC all agree, whatever its type. Finding no such
// row counts as success, so a repeated call returns true.
bool DeleteArpEntry(const SQxNetCardInfo* pCard, const uint8_t* pbyIP, const uint8_t* pbyMac)
{
    if (pCard == nullptr || pbyIP == nullptr || pbyMac == nullptr) {
        return false;
    }
    CNetlink oNetlink;
    std::vector<SNeighbour> vetTable;
    if (!ReadTable(oNetlink, &vetTable, "DeleteArpEntry")) {
        return false;
    }
    bool bOk = true;
    for (const SNeighbour& sRow : vetTable) {
        if (sRow.nIndex != pCard->nIndex || !sRow.bHasMac || std::memcmp(sRow.byMac, pbyMac, 6) != 0 ||
            std::memcmp(sRow.byAddress, pbyIP, 4) != 0) {
            continue;
        }
        // ENOENT is accepted below because the entry can vanish between the dump and this request,
        // which leaves the result the caller wanted.
        const int nError = oNetlink.Change(RTM_DELNEIGH, 0, sRow.nIndex, sRow.byAddress, nullptr, 0);
        if (IsDenied(nError)) {
            QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "ERROR ACCESS DENIED");
            bOk = false;
        } else if (nError != 0 && nError != ENOENT) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "Delete Arp Info Failed %d", nError);
            bOk = false;
        }
    }
    return bOk;
}
