#include "net/tcp_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "kernel/log.h"
#include "kernel/safe.h"
#include "kernel/thread.h"
#include "net/frame_cutter.h"
#include "net/net_timing.h"
#include "net/socket_utils.h"

namespace {

constexpr int32_t kRecvBufferBytes = 4 * 1024 * 1024;
constexpr size_t kDiscardChunk = 1500;
// At a frame boundary one read takes up to this much: a small frame arrives whole in one call
// (copied into its block); of a larger one only these first bytes are copied, the rest is
// read straight into its block.
constexpr uint32_t kStageBytes = 512;
// A caller waiting for its reply sleeps in recv itself (one system call instead of poll and
// recv) for at most this long at a time, so a Disconnect is seen within it.
constexpr int kCallerRecvSliceMs = 20;

class CQxTCPClient final : public IQxTCPClient {
public:
    explicit CQxTCPClient(IQxRandomMemBlockPool* pIPool)
        : m_pIPool(pIPool), m_oCutter("CQxTCPClient::_OnRecvProcLoop", [this](uint32_t nSize, IQxMemBlock** ppIBlock) {
              return m_pIPool != nullptr && m_pIPool->RequestBlock(nSize, ppIBlock);
          })
    {
        SafeAddRef(m_pIPool);
        QxProtocol::InitDefault(&m_sProtocolInfo);
    }

    ~CQxTCPClient() override
    {
        Disconnect();
        SafeRelease(&m_pIPool);
    }

    bool SetProtocolInfo(const SQxProtocolInfo* pInfo) override;
    bool Connect(const char* szIP, int32_t nPort, IQxTCPClientNotify* pINotify) override;
    bool SendMemBlock(IQxMemBlock* pIMemBlock) override;
    bool SendData(const void* pData, int32_t nLength) override;
    void Disconnect() override;
    bool IsConnected() override { return m_nSocket.load() >= 0; }
    void EnableDiscardData(bool bEnable) override { m_bDiscard.store(bEnable); }
    const char* GetLocalAddress() override;
    EQxOwnRead ReadOwnReply(uint32_t nTimeoutMs, IQxTCPClientReplyClaim* pIClaim, const void* pRequest,
                            int32_t nRequestLength) override;
    void Rearm() override;

private:
    // Who reads the socket now. Only the holder touches the reader state below. Free: the
    // receive thread hears the socket (or is about to); FreeQuiet: it does not, a caller's read
    // having left it so for the next caller (see NextReaderComing).
    enum EReader : int { keReaderFree = 0, keReaderRecvThread = 1, keReaderCaller = 2, keReaderFreeQuiet = 3 };
    enum EPump { kePumpNothing, kePumpFrame, kePumpClosed, kePumpFailed, kePumpBadFrame };

    bool _ConnectWithTimeOut(int nSocket, const sockaddr_in& sAddr);
    bool _Send(const uint8_t* pData, size_t nLength);
    // For a caller holding the reader's place: sends the request. keSentOnly, keSendFailed, or
    // keClaimed standing for "sent at once, still the reader".
    EQxOwnRead _SendAsReader(int nSocket, const uint8_t* pData, size_t nLength);
    unsigned _OnRecvProcLoop(int nSocket, int nWakeFd, int nEpollFd);
    EPump _ReadOnRecvThread(int nSocket);
    void _Deliver(IQxMemBlock* pIFrame);
    // The receive thread hears the socket once per arming: whoever gives up reading re-arms
    // it, so a reply a caller reads itself never wakes that thread.
    static bool _ArmSocket(int nEpollFd, int nSocket, bool bArm);
    // bQuiet: leave the socket unheard (FreeQuiet) unless frames wait for the receive thread.
    void _ReleaseReader(int nSocket, bool bQuiet = false);
    // Takes the reader's place from either free state; false when someone else holds it.
    bool _TakeReader(int nAs, bool* pbWasQuiet);
    void _ResetReader();
    // bWait: the socket is read in a blocking call (at most the caller's slice); only a caller
    // does this, the receive thread never blocks outside its epoll wait.
    EPump _Pump(int nSocket, IQxMemBlock** ppIFrame, bool* pbDrained, bool bWait = false);
    EPump _Feed(IQxMemBlock** ppIFrame, bool* pbDrained);
    void _ApplyProtocolAtBoundary();
    void _NotifyDisconnect();

    IQxRandomMemBlockPool* m_pIPool = nullptr;

    std::mutex m_oStateLock;  // Connect and Disconnect
    std::mutex m_oSendLock;   // one send at a time; the socket is not closed during a send
    std::mutex m_oFdLock;     // closing the socket against GetLocalAddress
    std::mutex m_oCallerReadLock;  // a caller reading; the socket is not closed meanwhile
    std::atomic<int> m_nSocket{-1};
    int m_nWakeFd = -1;
    int m_nStopFd = -1;  // readable once Disconnect begins: ends a caller's read
    int m_nEpollFd = -1;  // the receive thread's wait: the socket (one-shot) and the wake descriptor
    IQxThread* m_pIRecvThread = nullptr;
    std::atomic<std::thread::id> m_idRecvThread{};
    std::atomic<bool> m_bStopRecv{false};  // checked every pass; cheaper than the stop event
    std::atomic<IQxTCPClientNotify*> m_pINotify{nullptr};

    std::mutex m_oProtocolLock;
    SQxProtocolInfo m_sProtocolInfo{};
    std::atomic<uint32_t> m_nProtocolGeneration{0};

    std::atomic<bool> m_bDiscard{false};
    char m_szLocalAddress[64] = {};

    std::atomic<int> m_nReader{keReaderFree};
    std::atomic<bool> m_bBacklog{false};  // a caller left a frame or bytes for the receive thread
    // Reader state.
    CQxFrameCutter m_oCutter;
    uint32_t m_nGeneration = 0;
    uint8_t m_byStage[kStageBytes] = {};
    uint32_t m_nStageBegin = 0;
    uint32_t m_nStageEnd = 0;
    bool m_bStageShort = false;  // the read that filled the stage found the socket empty after it
    IQxMemBlock* m_pIHandOver = nullptr;  // read by a caller, not claimed
    uint8_t m_byScratch[kDiscardChunk] = {};
};

bool CQxTCPClient::SetProtocolInfo(const SQxProtocolInfo* pInfo)
{
    const char* szWhy = "null record";
    if (pInfo == nullptr || !QxProtocol::IsValid(*pInfo, &szWhy)) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxTCPClient::SetProtocolInfo refused: %s", szWhy);
        return false;
    }
    std::lock_guard<std::mutex> guard(m_oProtocolLock);
    m_sProtocolInfo = *pInfo;
    m_nProtocolGeneration.fetch_add(1);
    return true;
}

bool CQxTCPClient::_ConnectWithTimeOut(int nSocket, const sockaddr_in& sAddr)
{
    QxSocketUtils::SetNonBlocking(nSocket, true);
    bool bOk = false;
    if (connect(nSocket, reinterpret_cast<const sockaddr*>(&sAddr), sizeof(sAddr)) == 0) {
        bOk = true;
    } else if (errno != EINPROGRESS) {
        QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "[%d] connected fd = %d  nRet = %d errno : %d\n", __LINE__,
                             nSocket, -1, errno);
    } else {
        const int r = QxSocketUtils::WaitFd(nSocket, POLLOUT, QxNetTiming::Get().nConnectTimeoutMs);
        if (r > 0) {
            int nError = 0;
            socklen_t nLen = sizeof(nError);
            if (getsockopt(nSocket, SOL_SOCKET, SO_ERROR, &nError, &nLen) != 0) {
                nError = errno;
            }
            if (nError == 0) {
                bOk = true;
            } else {
                QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "[%d] connected fd = %d  nRet = %d errno : %d\n",
                                     __LINE__, nSocket, -1, nError);
            }
        } else {
            QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "[%d] connected fd = %d  nRet = %d errno : %d\n", __LINE__,
                                 nSocket, -1, r == 0 ? ETIMEDOUT : errno);
        }
    }
    QxSocketUtils::SetNonBlocking(nSocket, false);
    return bOk;
}

bool CQxTCPClient::Connect(const char* szIP, int32_t nPort, IQxTCPClientNotify* pINotify)
{
    std::lock_guard<std::mutex> guard(m_oStateLock);
    if (m_nSocket.load() >= 0) {
        return true;
    }
    sockaddr_in sAddr{};
    sAddr.sin_family = AF_INET;
    sAddr.sin_port = htons(static_cast<uint16_t>(nPort));
    if (szIP == nullptr || nPort <= 0 || nPort > 65535 || inet_pton(AF_INET, szIP, &sAddr.sin_addr) != 1) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxTCPClient::Connect bad address %s:%d",
                             szIP != nullptr ? szIP : "(null)", nPort);
        return false;
    }
    int nSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (nSocket < 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxTCPClient::Connect no socket (errno %d)", errno);
        return false;
    }
    QxSocketUtils::SetRecvBuffer(nSocket, kRecvBufferBytes, "CQxTCPClient", QxLogUtils::keLogWarning);
    QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "CONNETCT device ip : %s\n", szIP);
    if (!_ConnectWithTimeOut(nSocket, sAddr)) {
        close(nSocket);
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "_connet error\n");
        return false;
    }
    // Whole frames go out in one send each: no reason to hold small ones back.
    const int nOne = 1;
    setsockopt(nSocket, IPPROTO_TCP, TCP_NODELAY, &nOne, sizeof(nOne));
    // The socket stays blocking: the receive thread and every send pass MSG_DONTWAIT, and only
    // a caller waiting for its reply blocks in recv, for a slice at a time.
    const timeval sSlice{0, kCallerRecvSliceMs * 1000};
    setsockopt(nSocket, SOL_SOCKET, SO_RCVTIMEO, &sSlice, sizeof(sSlice));

    int nWakeFd = QxSocketUtils::CreateWakeFd();
    int nStopFd = QxSocketUtils::CreateWakeFd();
    int nEpollFd = epoll_create1(EPOLL_CLOEXEC);
    bool bReady = nWakeFd >= 0 && nStopFd >= 0 && nEpollFd >= 0;
    if (bReady) {
        epoll_event sWake{};
        sWake.events = EPOLLIN;
        sWake.data.fd = nWakeFd;
        epoll_event sSocket{};
        sSocket.events = EPOLLIN | EPOLLONESHOT;
        sSocket.data.fd = nSocket;
        bReady = epoll_ctl(nEpollFd, EPOLL_CTL_ADD, nWakeFd, &sWake) == 0 &&
                 epoll_ctl(nEpollFd, EPOLL_CTL_ADD, nSocket, &sSocket) == 0;
    }
    IQxThread* pIThread = nullptr;
    if (!bReady || !QxKernel::QxCreateThread(&pIThread, 0xFFFFFFFFu)) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxTCPClient::Connect cannot start the receive thread");
        QxSocketUtils::CloseFd(&nWakeFd);
        QxSocketUtils::CloseFd(&nStopFd);
        QxSocketUtils::CloseFd(&nEpollFd);
        close(nSocket);
        return false;
    }
    _ResetReader();
    m_pINotify.store(pINotify);
    m_bStopRecv.store(false);
    m_nWakeFd = nWakeFd;
    m_nStopFd = nStopFd;
    m_nEpollFd = nEpollFd;
    m_nSocket.store(nSocket);
    pIThread->SetThreadProc(
        [this, nSocket, nWakeFd, nEpollFd](void*, IQxEvent*) { return _OnRecvProcLoop(nSocket, nWakeFd, nEpollFd); },
        "CQxTCPClient::_OnRecvProcLoop", nullptr);
    pIThread->SetLevel(4);
    m_pIRecvThread = pIThread;
    pIThread->Start(0);
    return true;
}

void CQxTCPClient::Disconnect()
{
    if (m_idRecvThread.load() == std::this_thread::get_id()) {
        // Joining would wait for ourselves; the owner disconnects from another thread. No
        // state lock here: another thread may hold it while it joins this one. The wake
        // descriptor stays open until this thread has been joined.
        QxLogUtils::PrintLog(QxLogUtils::keLogError,
                             "CQxTCPClient::Disconnect called on the receive thread: only the loop is stopped");
        m_bStopRecv.store(true);
        QxSocketUtils::Kick(m_nStopFd);
        QxSocketUtils::Kick(m_nWakeFd);
        return;
    }
    std::lock_guard<std::mutex> guard(m_oStateLock);
    if (m_nSocket.load() < 0) {
        return;
    }
    m_bStopRecv.store(true);
    QxSocketUtils::Kick(m_nStopFd);
    if (m_pIRecvThread != nullptr) {
        m_pIRecvThread->Stop();
        QxSocketUtils::Kick(m_nWakeFd);
        if (!m_pIRecvThread->Wait(QxNetTiming::Get().nThreadJoinMs)) {
            QxLogUtils::PrintLog(QxLogUtils::keLogWarning,
                                 "CQxTCPClient::Disconnect receive thread still busy in a callback, joining");
        }
        SafeRelease(&m_pIRecvThread);
    }
    std::lock_guard<std::mutex> readGuard(m_oCallerReadLock);
    std::lock_guard<std::mutex> sendGuard(m_oSendLock);
    std::lock_guard<std::mutex> fdGuard(m_oFdLock);
    int nSocket = m_nSocket.exchange(-1);
    QxSocketUtils::CloseFd(&nSocket);
    QxSocketUtils::CloseFd(&m_nWakeFd);
    QxSocketUtils::CloseFd(&m_nStopFd);
    QxSocketUtils::CloseFd(&m_nEpollFd);
    _ResetReader();
    m_pINotify.store(nullptr);
}

const char* CQxTCPClient::GetLocalAddress()
{
    std::lock_guard<std::mutex> guard(m_oFdLock);
    const int nSocket = m_nSocket.load();
    sockaddr_in sAddr{};
    socklen_t nLen = sizeof(sAddr);
    if (nSocket < 0 || getsockname(nSocket, reinterpret_cast<sockaddr*>(&sAddr), &nLen) != 0 ||
        sAddr.sin_family != AF_INET) {
        return nullptr;
    }
    if (inet_ntop(AF_INET, &sAddr.sin_addr, m_szLocalAddress, sizeof(m_szLocalAddress)) == nullptr) {
        return nullptr;
    }
    return m_szLocalAddress;
}

void CQxTCPClient::_NotifyDisconnect()
{
    IQxTCPClientNotify* pINotify = m_pINotify.load();
    if (pINotify != nullptr) {
        pINotify->OnDisconnect(1);
    }
}

bool CQxTCPClient::_Send(const uint8_t* pData, size_t nLength)
{
    Rearm();  // whatever answers this is for the receive thread
    int32_t nResult = QxSocketUtils::kSendBroken;
    {
        std::lock_guard<std::mutex> guard(m_oSendLock);
        const int nSocket = m_nSocket.load();
        if (nSocket < 0) {
            return false;
        }
        nResult = QxSocketUtils::SendAll(nSocket, pData, nLength, QxNetTiming::Get().nSendWaitMs);
    }
    if (nResult == QxSocketUtils::kSendBroken) {
        _NotifyDisconnect();
    }
    return nResult == QxSocketUtils::kSendOk;
}

bool CQxTCPClient::SendData(const void* pData, int32_t nLength)
{
    if (m_nSocket.load() < 0) {
        return false;
    }
    if (pData == nullptr || nLength == 0) {
        return true;
    }
    if (nLength < 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxTCPClient::SendData negative length %d", nLength);
        return false;
    }
    return _Send(static_cast<const uint8_t*>(pData), static_cast<size_t>(nLength));
}

bool CQxTCPClient::SendMemBlock(IQxMemBlock* pIMemBlock)
{
    if (pIMemBlock == nullptr) {
        return false;
    }
    QxRef<IQxMemBlock> pHold = QxRef<IQxMemBlock>::Share(pIMemBlock);
    SQxMemBlockInfo sInfo{};
    if (!pHold->Lock(&sInfo)) {
        return false;
    }
    const bool bOk = sInfo.nLength == 0 ? m_nSocket.load() >= 0 : _Send(sInfo.pData, sInfo.nLength);
    pHold->Unlock();
    return bOk;
}

void CQxTCPClient::_ResetReader()
{
    m_oCutter.Reset();
    m_nGeneration = ~m_nProtocolGeneration.load();
    m_nStageBegin = m_nStageEnd = 0;
    m_bStageShort = false;
    SafeRelease(&m_pIHandOver);
    m_nReader.store(keReaderFree);
    m_bBacklog.store(false);
}

void CQxTCPClient::_ApplyProtocolAtBoundary()
{
    if (m_oCutter.IsAtBoundary() && m_nProtocolGeneration.load() != m_nGeneration) {
        std::lock_guard<std::mutex> guard(m_oProtocolLock);
        m_nGeneration = m_nProtocolGeneration.load();
        m_oCutter.SetProtocolInfo(m_sProtocolInfo);
    }
}

CQxTCPClient::EPump CQxTCPClient::_Feed(IQxMemBlock** ppIFrame, bool* pbDrained)
{
    while (m_nStageBegin < m_nStageEnd) {
        _ApplyProtocolAtBoundary();
        uint8_t* pDst = nullptr;
        uint32_t nMax = 0;
        m_oCutter.NextRead(&pDst, &nMax);
        const uint32_t nTake = std::min(nMax, m_nStageEnd - m_nStageBegin);
        std::memcpy(pDst, m_byStage + m_nStageBegin, nTake);
        m_nStageBegin += nTake;
        const CQxFrameCutter::EResult eResult = m_oCutter.Consume(nTake, ppIFrame);
        if (eResult == CQxFrameCutter::keFrame) {
            *pbDrained = m_nStageBegin == m_nStageEnd && m_bStageShort;
            return kePumpFrame;
        }
        if (eResult != CQxFrameCutter::keNeedMore) {
            m_nStageBegin = m_nStageEnd = 0;
            return kePumpBadFrame;
        }
    }
    *pbDrained = m_bStageShort;
    return kePumpNothing;
}

CQxTCPClient::EPump CQxTCPClient::_Pump(int nSocket, IQxMemBlock** ppIFrame, bool* pbDrained, bool bWait)
{
    *ppIFrame = nullptr;
    *pbDrained = false;
    if (m_nStageBegin < m_nStageEnd) {
        return _Feed(ppIFrame, pbDrained);
    }
    const bool bDiscard = m_bDiscard.load();
    if (!bDiscard) {
        _ApplyProtocolAtBoundary();
    }
    const bool bStage = !bDiscard && m_oCutter.IsAtBoundary();
    uint8_t* pDst = m_byScratch;
    uint32_t nMax = sizeof(m_byScratch);
    if (bStage) {
        pDst = m_byStage;
        nMax = kStageBytes;
    } else if (!bDiscard) {
        m_oCutter.NextRead(&pDst, &nMax);
    }
    const ssize_t n = recv(nSocket, pDst, nMax, bWait ? 0 : MSG_DONTWAIT);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            *pbDrained = errno != EINTR;
            return kePumpNothing;
        }
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "Broken RecvLength %d", errno);
        return kePumpFailed;
    }
    if (n == 0) {
        return kePumpClosed;
    }
    const bool bShort = static_cast<uint32_t>(n) < nMax;
    if (bDiscard) {
        *pbDrained = bShort;
        return kePumpNothing;
    }
    if (bStage) {
        m_nStageBegin = 0;
        m_nStageEnd = static_cast<uint32_t>(n);
        m_bStageShort = bShort;
        return _Feed(ppIFrame, pbDrained);
    }
    const CQxFrameCutter::EResult eResult = m_oCutter.Consume(static_cast<uint32_t>(n), ppIFrame);
    if (eResult == CQxFrameCutter::keFrame) {
        // The read ended with the frame: wait for more rather than ask for it (and hear EAGAIN).
        *pbDrained = true;
        return kePumpFrame;
    }
    if (eResult != CQxFrameCutter::keNeedMore) {
        return kePumpBadFrame;
    }
    *pbDrained = bShort;
    return kePumpNothing;
}

void CQxTCPClient::_Deliver(IQxMemBlock* pIFrame)
{
    IQxTCPClientNotify* pINotify = m_pINotify.load();
    if (pINotify != nullptr) {
        pINotify->OnRecvData(pIFrame);
    }
}

bool CQxTCPClient::_ArmSocket(int nEpollFd, int nSocket, bool bArm)
{
    // Re-arming checks the socket at once: bytes already waiting wake the thread, none is lost.
    epoll_event sEvent{};
    sEvent.events = bArm ? (EPOLLIN | EPOLLONESHOT) : EPOLLONESHOT;
    sEvent.data.fd = nSocket;
    if (epoll_ctl(nEpollFd, EPOLL_CTL_MOD, nSocket, &sEvent) != 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxTCPClient: epoll_ctl failed (errno %d)", errno);
        return false;
    }
    return true;
}

void CQxTCPClient::_ReleaseReader(int nSocket, bool bQuiet)
{
    if (bQuiet && !m_bBacklog.load()) {
        m_nReader.store(keReaderFreeQuiet);
        return;
    }
    // Free first, then arm: a wake-up that comes between finds the reader free.
    m_nReader.store(keReaderFree);
    _ArmSocket(m_nEpollFd, nSocket, true);
    if (m_bBacklog.load()) {
        QxSocketUtils::Kick(m_nWakeFd);
    }
}

bool CQxTCPClient::_TakeReader(int nAs, bool* pbWasQuiet)
{
    int nFree = keReaderFreeQuiet;
    if (m_nReader.compare_exchange_strong(nFree, nAs)) {
        *pbWasQuiet = true;
        return true;
    }
    nFree = keReaderFree;
    *pbWasQuiet = false;
    return m_nReader.compare_exchange_strong(nFree, nAs);
}

void CQxTCPClient::Rearm()
{
    int nQuiet = keReaderFreeQuiet;
    if (m_nReader.load() != keReaderFreeQuiet || !m_nReader.compare_exchange_strong(nQuiet, keReaderFree)) {
        return;  // heard already, or a reader holds the socket and re-arms when it lets go
    }
    // The descriptors live while the socket does; Disconnect resets the state under this lock.
    std::lock_guard<std::mutex> guard(m_oFdLock);
    const int nSocket = m_nSocket.load();
    if (nSocket >= 0 && m_nEpollFd >= 0) {
        _ArmSocket(m_nEpollFd, nSocket, true);
    }
}

CQxTCPClient::EPump CQxTCPClient::_ReadOnRecvThread(int nSocket)
{
    // What a caller left comes first: it was read before anything still in the socket.
    m_bBacklog.store(false);
    if (m_pIHandOver != nullptr) {
        IQxMemBlock* pIFrame = m_pIHandOver;
        m_pIHandOver = nullptr;
        _Deliver(pIFrame);
        SafeRelease(&pIFrame);
    }
    while (!m_bStopRecv.load(std::memory_order_relaxed)) {
        IQxMemBlock* pIFrame = nullptr;
        bool bDrained = false;
        const EPump eResult = _Pump(nSocket, &pIFrame, &bDrained);
        if (eResult == kePumpFrame) {
            _Deliver(pIFrame);
            SafeRelease(&pIFrame);
        } else if (eResult != kePumpNothing) {
            return eResult;
        }
        if (bDrained) {
            break;
        }
    }
    return kePumpNothing;
}

unsigned CQxTCPClient::_OnRecvProcLoop(int nSocket, int nWakeFd, int nEpollFd)
{
    m_idRecvThread.store(std::this_thread::get_id());
    bool bReport = false;

    for (;;) {
        if (m_bStopRecv.load(std::memory_order_relaxed)) {
            QxLogUtils::PrintLog(QxLogUtils::keLogDebug, "Exit TCP Recv Thread");
            break;
        }
        epoll_event sEvents[2];
        const int r = epoll_wait(nEpollFd, sEvents, 2, -1);
        if (r < 0) {
            if (errno == EINTR) {
                continue;
            }
            QxLogUtils::PrintLog(QxLogUtils::keLogDebug, "WAS Wait Event %d", errno);
            bReport = true;
            break;
        }
        bool bSocket = false;
        for (int i = 0; i < r; ++i) {
            if (sEvents[i].data.fd == nWakeFd) {
                QxSocketUtils::Drain(nWakeFd);
            } else {
                bSocket = true;  // disarmed until re-armed
            }
        }
        if (!bSocket && !m_bBacklog.load()) {
            continue;
        }
        bool bWasQuiet = false;
        if (!_TakeReader(keReaderRecvThread, &bWasQuiet)) {
            // A caller reads its own reply; it re-arms the socket (and kicks for a backlog)
            // when it hands the socket back.
            continue;
        }
        const EPump eResult = _ReadOnRecvThread(nSocket);
        if (eResult == kePumpClosed) {
            // The peer closed; everything it sent before has been read and delivered.
            QxLogUtils::PrintLog(QxLogUtils::keLogDebug, "WAS Select Close Event %d", 0);
            bReport = true;
            break;
        }
        if (eResult == kePumpBadFrame) {
            // A length outside the limits: nothing after it can be trusted.
            shutdown(nSocket, SHUT_RDWR);
        }
        if (eResult != kePumpNothing) {
            bReport = true;
            break;
        }
        m_nReader.store(keReaderFree);
        if (!_ArmSocket(nEpollFd, nSocket, true)) {
            bReport = true;
            break;
        }
    }
    m_nReader.store(keReaderFree);
    if (bReport) {
        _NotifyDisconnect();
    }
    QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "Exit TCP Recv");
    m_idRecvThread.store(std::thread::id());
    return 0;
}

EQxOwnRead CQxTCPClient::_SendAsReader(int nSocket, const uint8_t* pData, size_t nLength)
{
    std::unique_lock<std::mutex> sendGuard(m_oSendLock);
    size_t nSent = 0;
    while (nSent < nLength) {
        const ssize_t n = send(nSocket, pData + nSent, nLength - nSent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            nSent += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    if (nSent == nLength) {
        return EQxOwnRead::keClaimed;
    }
    // The peer is not taking bytes: it may be waiting for us to read first. Never wait for it
    // while holding the socket; the rest goes out as any send does (the send lock keeps the
    // frame whole).
    _ReleaseReader(nSocket);
    const int32_t nResult =
        QxSocketUtils::SendAll(nSocket, pData + nSent, nLength - nSent, QxNetTiming::Get().nSendWaitMs);
    sendGuard.unlock();
    if (nResult != QxSocketUtils::kSendOk) {
        _NotifyDisconnect();
        return EQxOwnRead::keSendFailed;
    }
    return EQxOwnRead::keSentOnly;
}

EQxOwnRead CQxTCPClient::ReadOwnReply(uint32_t nTimeoutMs, IQxTCPClientReplyClaim* pIClaim, const void* pRequest,
                                      int32_t nRequestLength)
{
    if (pIClaim == nullptr || m_idRecvThread.load() == std::this_thread::get_id() || nRequestLength < 0 ||
        (pRequest == nullptr && nRequestLength != 0)) {
        return EQxOwnRead::keBusy;
    }
    std::lock_guard<std::mutex> readGuard(m_oCallerReadLock);
    const int nSocket = m_nSocket.load();
    if (nSocket < 0 || m_bStopRecv.load() || m_bDiscard.load()) {
        return EQxOwnRead::keBusy;
    }
    bool bWasQuiet = false;
    if (!_TakeReader(keReaderCaller, &bWasQuiet)) {
        return EQxOwnRead::keBusy;
    }
    if (m_bBacklog.load() || !pIClaim->IsWaiting()) {
        // Frames read earlier wait for the receive thread (they come first), or the reply is
        // already in.
        _ReleaseReader(nSocket);
        return EQxOwnRead::keBusy;
    }
    // The reply is ours to read: the receive thread need not hear of it.
    if (!bWasQuiet) {
        _ArmSocket(m_nEpollFd, nSocket, false);
    }
    if (pRequest != nullptr && nRequestLength != 0) {
        const EQxOwnRead eSent =
            _SendAsReader(nSocket, static_cast<const uint8_t*>(pRequest), static_cast<size_t>(nRequestLength));
        if (eSent != EQxOwnRead::keClaimed) {
            return eSent;
        }
    }
    const auto tpEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    EQxOwnRead eOutcome = EQxOwnRead::keTimeout;
    bool bPoll = true;
    for (;;) {
        if (m_bStopRecv.load()) {
            eOutcome = EQxOwnRead::keBroken;
            break;
        }
        bool bWait = false;
        if (bPoll) {
            const auto nLeft =
                std::chrono::ceil<std::chrono::milliseconds>(tpEnd - std::chrono::steady_clock::now()).count();
            if (nLeft <= 0) {
                break;
            }
            // Long waits sleep in recv itself; the last slice is polled, so the time-out holds.
            bWait = nLeft > kCallerRecvSliceMs;
            if (!bWait) {
                pollfd sPoll[2] = {{nSocket, POLLIN, 0}, {m_nStopFd, POLLIN, 0}};
                const int r = poll(sPoll, 2, static_cast<int>(nLeft));
                if (r < 0 && errno != EINTR) {
                    eOutcome = EQxOwnRead::keBroken;
                    break;
                }
                if (r <= 0 || sPoll[0].revents == 0) {
                    continue;  // the stop descriptor is seen through m_bStopRecv
                }
            }
        }
        IQxMemBlock* pIFrame = nullptr;
        bool bDrained = false;
        const EPump eResult = _Pump(nSocket, &pIFrame, &bDrained, bWait);
        if (eResult == kePumpFrame) {
            if (pIClaim->ClaimFrame(pIFrame)) {
                SafeRelease(&pIFrame);
                eOutcome = EQxOwnRead::keClaimed;
            } else {
                m_pIHandOver = pIFrame;
                eOutcome = EQxOwnRead::keNotClaimed;
            }
            break;
        }
        if (eResult != kePumpNothing) {
            // The receive thread finds the socket shut and reports the drop as usual.
            shutdown(nSocket, SHUT_RDWR);
            eOutcome = EQxOwnRead::keBroken;
            break;
        }
        bPoll = bDrained;
    }
    if (m_pIHandOver != nullptr || m_nStageBegin < m_nStageEnd) {
        m_bBacklog.store(true);
    }
    _ReleaseReader(nSocket, eOutcome == EQxOwnRead::keClaimed && pIClaim->NextReaderComing());
    return eOutcome;
}

}  // namespace

bool QxCreateTCPClient(IQxRandomMemBlockPool* pIPool, IQxTCPClient** ppIClient)
{
    if (ppIClient == nullptr) {
        return false;
    }
    *ppIClient = nullptr;
    if (pIPool == nullptr) {
        return false;
    }
    *ppIClient = new CQxTCPClient(pIPool);
    return true;
}
