// Finder of the built-in heads: a UDP search on every card but 127.0.0.1, or connections to
// addresses named beforehand (device-list file, IP list). Each head gets a GUID the first time
// it is seen and keeps it for the finder's life.
// Thread safety: ResearchDevice and QueryDevice are called from one thread at a time; answers
// are handled on the transfers' receive threads under the list lock; the list readers take
// the list lock too.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "head/eye_device_enumrator.h"
#include "kernel/mem_block.h"
#include "kernel/surface_pool.h"
#include "net/udp_transfer.h"

// Search answers come from anyone on the network: what they can make the finder keep is
// bounded. A search lists at most this many heads (answers for further addresses are
// dropped with one log line per search) ...
constexpr size_t kXilinxMaxListedHeads = 256;
// ... and at most this many heads get a remembered random GUID; later ones get the
// name-based GUID of their serial and identifier, as stable as a remembered one.
constexpr size_t kXilinxMaxGUIDPairs = 4096;

class CQxXilinxEyeDeviceEnumrator : public IQxEyeDeviceEnumrator, public IQxUDPTransferNotify {
public:
    CQxXilinxEyeDeviceEnumrator(IQxSurfacePool* pISurfacePool, IQxRandomMemBlockPool* pIMemPool);
    ~CQxXilinxEyeDeviceEnumrator() override;

    int ResearchDevice(uint32_t nFlags) override;
    int GetDeviceList(SQxLdEyeDeviceInfoEx* pInfos, int nCapacity) override;
    void CopyDeviceList(std::vector<SQxLdEyeDeviceInfoEx>& vetInfos) override;
    int QueryDeviceDetail(const char* szGUID, SQxLdEyeDeviceInfoEx* pInfo) override;
    int UpdateDeviceInfo(const char*, const uint8_t*) override { return 0; }
    bool IsSupportDevice(const SQxLdEyeDeviceInfoEx*) override { return false; }
    bool QueryDevice(const char* szGUID, const char* szIP, SQxLdEyeDeviceInfoEx* pInfo) override;
    // A record kept from an earlier search (only its first 492 bytes are read): connects to the
    // address it names and, when the head there reports the record's serial, lists the head and
    // gives its full record. A head this finder has not listed takes the kept GUID, so the
    // host's record names it again.
    bool FindKeptDevice(const SQxLdDalboxInfo& sKept, SQxLdEyeDeviceInfoEx* pInfo);

    // A search answer, on a transfer's receive thread.
    void OnRecvData(const uint8_t* pData, int32_t nLength, SQxUDPHostInfo* pHostInfo, SQxNetCardInfo* pCardInfo,
                    SQxUDPReplyMsg* pReplyMsg) override;

private:
    // Pairs are keyed on serial text and head identifier: two heads reporting one serial
    // still get a GUID each.
    struct _SQxSNGUIDPair {
        char szSN[64];
        uint8_t byIdentifier[8];
        char szGUID[64];
    };

    void _BroadcastSearch();
    void _ReadDeviceListFile(const std::string& strPath);
    bool _ConnectByAddress(const char* szIP, const std::vector<SQxNetCardInfo>& vetCards, SQxLdEyeDeviceInfoEx* pInfo);
    void _AssignGUID(SQxLdEyeDeviceInfoEx* pInfo);  // under the list lock
    bool _AppendUnique(const SQxLdEyeDeviceInfoEx& sInfo);
    void _MarkSearchStart();
    // Sends the search datagram by every card but loopback, to szAddress or, when null, to the
    // card's broadcast address; the open transfers are returned to wait for the answers.
    std::vector<IQxUDPTransfer*> _SendOnCards(const std::vector<SQxNetCardInfo>& vetCards, const char* szAddress,
                                              const char* szLogText);
    // Waits for the answers, then closes and releases the transfers.
    void _CollectAnswers(std::vector<IQxUDPTransfer*>& vetTransfers, bool bUntilFound);
    double _ElapsedMs();
    void _WaitAnswers(bool bUntilFound);
    void _SetArp(const SQxLdEyeDeviceInfoEx& sInfo, const SQxUDPHostInfo* pHostInfo, const SQxNetCardInfo* pCard);

    IQxSurfacePool* m_pISurfacePool;
    IQxRandomMemBlockPool* m_pIMemPool;
    std::mutex m_oTimeLock;
    std::chrono::steady_clock::time_point m_tpSearchStart;
    std::mutex m_oListLock;
    std::vector<SQxLdEyeDeviceInfoEx> m_vetDevices;
    std::list<_SQxSNGUIDPair> m_lstPairs;
    SQxLdEyeDeviceInfoEx m_sQueryInfo{};
    bool m_bFound = false;
    bool m_bListFullLogged = false;
};

bool QxCreateXilinxEyeDeviceEnumrator(IQxSurfacePool* pISurfacePool, IQxRandomMemBlockPool* pIMemPool,
                                      IQxEyeDeviceEnumrator** ppIEnumrator);
