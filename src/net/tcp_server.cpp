/*
 * Accepts TCP peers on one listening socket and gives a served peer its own receive thread and an
 * entry in a table keyed by descriptor. Listen starts the accept loop, which asks the listener
 * about a peer before _ServeNewClient stores the entry and starts the thread. That thread hands
 * blocks to the listener, raw or cut into frames, and reports a broken connection. Senders find
 * the entry in the same table and write on their own thread. An ended client keeps its entry and
 * descriptor until _MakeRoom or the destructor closes them.
 */
#include "net/tcp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/event.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "kernel/thread.h"
#include "net/frame_cutter.h"
#include "net/net_timing.h"
#include "net/socket_utils.h"

namespace {

// Requested on the listening socket before listen(), since accepted TCP sockets inherit the size
// from it and the window scale is settled during the handshake.
constexpr int32_t kServerRecvBufferBytes = 4 * 1024 * 1024;
constexpr int kBacklog = 10;
// A raw chunk is at most this long, whatever the socket holds.
constexpr int kMaxRawChunk = 4 * 1024 * 1024;

// One served client. The socket stays open until the server closes or reaps the entry, so
// its number cannot be reused by another client while the entry names it. Shared with a
// sender that found it in the table, so a reap never pulls the entry from under a send.
struct _SQxClientInfo {
    QxSocket nSocket = -1;
    // The entry owns this reference, but the struct has no destructor to drop it, so an entry that
    // leaves the table has to pass through _CloseClient.
    IQxThread* pIThread = nullptr;
    // Held for a whole send, so the bytes of two senders do not mix and the descriptor is not
    // closed halfway through one.
    std::mutex oSendLock;
    bool bClosed = false;  // under oSendLock: the socket is gone, sends fail
};

// m_oListenLock covers the listening setup, m_oTableLock the client table and m_bClosing,
// m_oProtocolLock the framing record. No two of them are held together and none is held during a
// listener call. Keep it so: a callback made under m_oTableLock that calls SendData would lock the
// same mutex twice.
class CQxTCPServer final : public IQxTCPServer {
public:
    explicit CQxTCPServer(IQxRandomMemBlockPool* pIPool) : m_pIPool(pIPool)
    {
        SafeAddRef(m_pIPool);
        std::memset(&m_sProtocolInfo, 0, sizeof(m_sProtocolInfo));
        m_nWakeFd = QxSocketUtils::CreateWakeFd();
        m_nKickFd = QxSocketUtils::CreateWakeFd();
    }
    ~CQxTCPServer() override;

    bool SetProtocolInfo(const SQxProtocolInfo* pInfo) override;
    int32_t Listen(int32_t nPort, IQxTCPServerNotify* pINotify) override;
    void StopListen() override;
    bool IsListening() override { return m_nListenSocket.load() >= 0; }
    bool SendData(QxSocket nSocket, const void* pData, int32_t nLength) override;
    bool SendMemBlock(QxSocket nSocket, IQxMemBlock* pIMemBlock) override;
    bool Reserved() override { return false; }
    int32_t GetClientCount() override
    {
        std::lock_guard<std::mutex> guard(m_oTableLock);
        return static_cast<int32_t>(m_mapClients.size());
    }
    bool SetListenAddress(const char* szIP) override;
    int32_t GetListenPort() override;

private:
    unsigned _OnWorkLoop(IQxEvent* pIStopEvent);
    unsigned _OnClientRecvLoop(QxSocket nSocket, IQxEvent* pIStopEvent);
    void _ServeNewClient(int nSocket);
    bool _MakeRoom();
    static void _CloseClient(_SQxClientInfo& sClient, int32_t nJoinMs);
    void _NotifyDisconnect(QxSocket nSocket);

    IQxRandomMemBlockPool* m_pIPool = nullptr;
    std::atomic<IQxTCPServerNotify*> m_pINotify{nullptr};

    std::mutex m_oListenLock;
    std::atomic<int> m_nListenSocket{-1};
    std::string m_strListenAddress;
    IQxThread* m_pIAcceptThread = nullptr;
    IQxEvent* m_pIAcceptEnable = nullptr;
    int m_nWakeFd = -1;  // readable once the server closes: every thread ends
    int m_nKickFd = -1;  // wakes the accept thread to look at the accept-enable event again

    std::mutex m_oTableLock;
    std::map<QxSocket, std::shared_ptr<_SQxClientInfo>> m_mapClients;
    // Under m_oTableLock. Once it is set, _ServeNewClient closes a new peer instead of adding it,
    // so the destructor can stop the client threads in one walk.
    bool m_bClosing = false;

    std::mutex m_oProtocolLock;
    SQxProtocolInfo m_sProtocolInfo;
    bool m_bProtocolSet = false;
    std::atomic<uint32_t> m_nProtocolGeneration{0};
};

CQxTCPServer::~CQxTCPServer()
{
    // Stop every thread first, then wake them all: a woken thread always finds its stop set.
    {
        std::lock_guard<std::mutex> guard(m_oTableLock);
        m_bClosing = true;
        for (auto& [nSocket, pClient] : m_mapClients) {
            pClient->pIThread->Stop();
        }
    }
    if (m_pIAcceptThread != nullptr) {
        m_pIAcceptThread->Stop();
    }
    // Neither loop drains this descriptor, so it stays readable and one kick also reaches a thread
    // that enters poll later.
    QxSocketUtils::Kick(m_nWakeFd);
    const int32_t nJoinMs = QxNetTiming::Get().nThreadJoinMs;
    if (m_pIAcceptThread != nullptr) {
        m_pIAcceptEnable->Set();  // a paused accept loop wakes and sees the stop
        if (!m_pIAcceptThread->Wait(nJoinMs)) {
            QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "CQxTCPServer accept thread still busy in a callback, joining");
        }
        SafeRelease(&m_pIAcceptThread);
    }
    int nListen = m_nListenSocket.exchange(-1);
    QxSocketUtils::CloseFd(&nListen);

    // No entry is added once closing is set, so the table is final here.
    std::map<QxSocket, std::shared_ptr<_SQxClientInfo>> mapClients;
    {
        // Moved out so that the waits below run without m_oTableLock: a client thread still inside
        // OnRecvData may be calling SendData, which needs that lock to finish.
        std::lock_guard<std::mutex> guard(m_oTableLock);
        mapClients.swap(m_mapClients);
    }
    for (auto& [nSocket, pClient] : mapClients) {
        _CloseClient(*pClient, nJoinMs);
    }
    SafeRelease(&m_pIAcceptEnable);
    QxSocketUtils::CloseFd(&m_nWakeFd);
    QxSocketUtils::CloseFd(&m_nKickFd);
    SafeRelease(&m_pIPool);
}

// Publishes a record that a receive loop picks up after its next poll wake-up, at a frame
// boundary; an idle client is not woken for it. The counter rises under the lock, so a loop
// reading both there gets a matching pair.
bool CQxTCPServer::SetProtocolInfo(const SQxProtocolInfo* pInfo)
{
    const char* szWhy = "null record";
    if (pInfo == nullptr || !QxProtocol::IsValid(*pInfo, &szWhy)) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxTCPServer::SetProtocolInfo refused: %s", szWhy);
        return false;
    }
    std::lock_guard<std::mutex> guard(m_oProtocolLock);
    m_sProtocolInfo = *pInfo;
    m_bProtocolSet = true;
    m_nProtocolGeneration.fetch_add(1);
    return true;
}

bool CQxTCPServer::SetListenAddress(const char* szIP)
{
    std::lock_guard<std::mutex> guard(m_oListenLock);
    if (m_nListenSocket.load() >= 0) {
        return false;
    }
    in_addr sAddr{};
    if (szIP != nullptr && *szIP != '\0' && inet_pton(AF_INET, szIP, &sAddr) != 1) {
        return false;
    }
    m_strListenAddress = szIP != nullptr ? szIP : "";
    return true;
}

// Asks the kernel instead of remembering Listen's argument, because with port 0 the real number is
// known only after the bind.
int32_t CQxTCPServer::GetListenPort()
{
    std::lock_guard<std::mutex> guard(m_oListenLock);
    sockaddr_in sAddr{};
    socklen_t nLen = sizeof(sAddr);
    const int nListen = m_nListenSocket.load();
    if (nListen < 0 || getsockname(nListen, reinterpret_cast<sockaddr*>(&sAddr), &nLen) != 0) {
        return -1;
    }
    return ntohs(sAddr.sin_port);
}

// Publishes the socket in m_nListenSocket only once bind and listen have worked, so after a
// failure Listen can be tried again. A repeated call returns 0 before it looks at its arguments:
// the first port and listener stay in force.
int32_t CQxTCPServer::Listen(int32_t nPort, IQxTCPServerNotify* pINotify)
{
    std::lock_guard<std::mutex> guard(m_oListenLock);
    if (m_nListenSocket.load() >= 0) {
        return 0;
    }
    if (pINotify == nullptr || nPort < 0 || nPort > 65535 || m_nWakeFd < 0 || m_nKickFd < 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxTCPServer::Listen needs a listener and a port (%d)", nPort);
        return -1;
    }
    sockaddr_in sAddr{};
    sAddr.sin_family = AF_INET;
    sAddr.sin_port = htons(static_cast<uint16_t>(nPort));
    sAddr.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!m_strListenAddress.empty()) {
        inet_pton(AF_INET, m_strListenAddress.c_str(), &sAddr.sin_addr);
    }
    // Non-blocking, because a peer can vanish between poll and accept4; a blocking accept would
    // then hang and miss both wake descriptors.
    const int nSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    if (nSocket < 0) {
        return -1;
    }
    const int nOne = 1;
    setsockopt(nSocket, SOL_SOCKET, SO_REUSEADDR, &nOne, sizeof(nOne));
    QxSocketUtils::SetRecvBuffer(nSocket, kServerRecvBufferBytes, "CQxTCPServer", QxLogUtils::keLogWarning);
    if (bind(nSocket, reinterpret_cast<sockaddr*>(&sAddr), sizeof(sAddr)) != 0 || listen(nSocket, kBacklog) != 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxTCPServer::Listen port %d failed (errno %d)", nPort, errno);
        close(nSocket);
        return -1;
    }
    m_pINotify.store(pINotify);
    m_nListenSocket.store(nSocket);
    if (m_pIAcceptThread == nullptr) {
        QxKernel::QxCreateEvent(true, false, &m_pIAcceptEnable);
        QxKernel::QxCreateThread(&m_pIAcceptThread, 0xFFFFFFFFu);
        m_pIAcceptThread->SetThreadProc([this](void*, IQxEvent* pIStopEvent) { return _OnWorkLoop(pIStopEvent); },
                                        "CQxTCPServer::_OnWorkLoop", nullptr);
        m_pIAcceptEnable->Set();
        m_pIAcceptThread->Start(0);
    }
    return 0;
}

// Resets the event first and kicks second, so the accept loop leaves poll and then blocks on the
// event. It does not wait for the loop: a peer already past the last check of the event can still
// be accepted after this returns.
void CQxTCPServer::StopListen()
{
    std::lock_guard<std::mutex> guard(m_oListenLock);
    if (m_pIAcceptEnable != nullptr) {
        m_pIAcceptEnable->Reset();
        QxSocketUtils::Kick(m_nKickFd);
    }
}

// A pass checks the stop event, waits on the accept-enable event while paused, then polls the
// listening socket and both wake descriptors. The listener is called on this thread, so a slow
// OnCheckClient or OnNewClient delays later peers.
unsigned CQxTCPServer::_OnWorkLoop(IQxEvent* pIStopEvent)
{
    for (;;) {
        if (pIStopEvent->Wait(0)) {
            break;
        }
        // The stop is tested again after the wait because the destructor sets the enable event to
        // free a paused loop; the next pass then ends it.
        if (!m_pIAcceptEnable->Wait(-1) || pIStopEvent->Wait(0)) {
            continue;
        }
        pollfd sPoll[3] = {{m_nListenSocket.load(), POLLIN, 0}, {m_nWakeFd, POLLIN, 0}, {m_nKickFd, POLLIN, 0}};
        const int r = poll(sPoll, 3, -1);
        if (r < 0) {
            continue;
        }
        if (sPoll[1].revents != 0) {
            break;
        }
        if (sPoll[2].revents != 0) {
            QxSocketUtils::Drain(m_nKickFd);
            continue;
        }
        if (sPoll[0].revents == 0 || !m_pIAcceptEnable->Wait(0)) {
            continue;
        }
        sockaddr_in sPeer{};
        socklen_t nLen = sizeof(sPeer);
        // On Linux the accepted socket does not inherit the non-blocking flag, so a listener that
        // takes it over in OnNewClient gets a blocking one.
        const int nSocket = accept4(sPoll[0].fd, reinterpret_cast<sockaddr*>(&sPeer), &nLen, SOCK_CLOEXEC);
        if (nSocket < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) {
                // Out of descriptors or similar: do not spin on a listening socket that stays readable.
                QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxTCPServer accept failed (errno %d)", errno);
                pIStopEvent->Wait(100);
            }
            continue;
        }
        char szIP[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &sPeer.sin_addr, szIP, sizeof(szIP));
        IQxTCPServerNotify* pINotify = m_pINotify.load();
        if (!pINotify->OnCheckClient(szIP)) {
            std::printf("Drop IP %s \r\n", szIP);
            std::fflush(stdout);
            close(nSocket);
            continue;
        }
        if (pINotify->OnNewClient(nSocket, szIP)) {
            continue;
        }
        _ServeNewClient(nSocket);
    }
    return 0;
}

// Expects an entry already taken out of the table. The thread is waited for before the close
// because its loop polls and reads this number; closed earlier, the number could go to a new
// connection while the old loop still used it.
void CQxTCPServer::_CloseClient(_SQxClientInfo& sClient, int32_t nJoinMs)
{
    if (!sClient.pIThread->Wait(nJoinMs)) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "CQxTCPServer client %d thread still busy in a callback, joining",
                             sClient.nSocket);
    }
    SafeRelease(&sClient.pIThread);
    // Waits for a send in progress. A sender that found the entry earlier but gets the lock later
    // sees bClosed and does not write to a reused number.
    std::lock_guard<std::mutex> guard(sClient.oSendLock);
    sClient.bClosed = true;
    shutdown(sClient.nSocket, SHUT_RDWR);
    close(sClient.nSocket);
}

// Tells whether one more client fits. With 64 entries of which 3 have ended, those 3 go, 61 stay
// and the answer is true; with 64 still running it is false. The accept thread runs this and is
// also what adds entries, so the room is still there at the insert.
bool CQxTCPServer::_MakeRoom()
{
    // Entries stay after their client has gone; only a full table drops the ended ones, so
    // peers that come and go cannot pile up threads and descriptors without end.
    std::vector<std::shared_ptr<_SQxClientInfo>> vetEnded;
    bool bRoom = false;
    {
        std::lock_guard<std::mutex> guard(m_oTableLock);
        if (m_mapClients.size() < QxTCPServerLimits::kMaxClients) {
            return true;
        }
        for (auto it = m_mapClients.begin(); it != m_mapClients.end();) {
            if (!it->second->pIThread->IsRunning()) {
                vetEnded.push_back(std::move(it->second));
                it = m_mapClients.erase(it);
            } else {
                ++it;
            }
        }
        bRoom = m_mapClients.size() < QxTCPServerLimits::kMaxClients;
    }
    // Done after m_oTableLock is released: _CloseClient may wait for a thread or a slow send, and
    // other senders would be stuck on the table meanwhile.
    for (auto& pClient : vetEnded) {
        _CloseClient(*pClient, QxNetTiming::Get().nThreadJoinMs);
    }
    if (!vetEnded.empty()) {
        QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "CQxTCPServer client table full: %zu ended clients dropped",
                             vetEnded.size());
    }
    return bRoom;
}

void CQxTCPServer::_ServeNewClient(int nSocket)
{
    if (!_MakeRoom()) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxTCPServer serves %zu clients already, refusing client %d",
                             QxTCPServerLimits::kMaxClients, nSocket);
        close(nSocket);
        return;
    }
    IQxThread* pIThread = nullptr;
    if (!QxKernel::QxCreateThread(&pIThread, 0xFFFFFFFFu)) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxTCPServer no receive thread for client %d, closing it", nSocket);
        close(nSocket);
        return;
    }
    QxSocketUtils::SetNonBlocking(nSocket, true);
    pIThread->SetThreadProc(
        [this, nSocket](void*, IQxEvent* pIStopEvent) { return _OnClientRecvLoop(nSocket, pIStopEvent); },
        "CQxTCPServer::_OnClientRecvLoop", nullptr);
    pIThread->SetLevel(2);
    auto pClient = std::make_shared<_SQxClientInfo>();
    pClient->nSocket = nSocket;
    pClient->pIThread = pIThread;
    // In the table before the thread runs, so a reply sent from the first OnRecvData finds it.
    std::lock_guard<std::mutex> guard(m_oTableLock);
    // The destructor has already walked the table, so a thread started now would run without its
    // stop set. Dropping the entry frees neither thread nor socket, hence both steps here.
    if (m_bClosing) {
        SafeRelease(&pIThread);
        close(nSocket);
        return;
    }
    m_mapClients[nSocket] = std::move(pClient);
    pIThread->Start(0);
}

void CQxTCPServer::_NotifyDisconnect(QxSocket nSocket)
{
    IQxTCPServerNotify* pINotify = m_pINotify.load();
    if (pINotify != nullptr) {
        pINotify->OnDisconnect(nSocket, 1);
    }
}

// Runs until the server stops, the peer closes or something fails. The last two set bReport and
// end in OnDisconnect; a server stop ends the loop without a call. A pass does at most one recv,
// so stop requests are seen between reads.
unsigned CQxTCPServer::_OnClientRecvLoop(QxSocket nSocket, IQxEvent* pIStopEvent)
{
    CQxFrameCutter oCutter("CQxTCPServer::_OnClientRecvLoop",
                           [](uint32_t nSize, IQxMemBlock** ppIBlock) { return QxCreateCustomMemBlock(nSize, ppIBlock); });
    // The complement of the current value, so the first comparison differs and loads a record set
    // before this client came: 0 becomes 0xFFFFFFFF.
    uint32_t nGeneration = ~m_nProtocolGeneration.load();
    bool bFramed = false;
    bool bReport = false;
    const int32_t nStallMs = QxNetTiming::Get().nServerBodyStallMs;

    for (;;) {
        // The server sets every stop event before it makes the wake descriptor readable.
        pollfd sPoll[2] = {{nSocket, POLLIN, 0}, {m_nWakeFd, POLLIN, 0}};
        // Between frames a silent client may wait without limit. Inside a body the wait is
        // bounded, which drops a peer that stops halfway; the limit starts anew with each poll,
        // not with the frame.
        const int r = poll(sPoll, 2, oCutter.IsInBody() ? nStallMs : -1);
        if (r < 0) {
            if (errno == EINTR) {
                continue;
            }
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "Broken Recv Select %d", errno);
            bReport = true;
            break;
        }
        // Has to come before the read: in raw mode a wake-up without data would count 0 bytes
        // below and pass for a peer that has closed.
        if (sPoll[1].revents != 0 && pIStopEvent->Wait(0)) {
            break;  // the server is closing
        }
        if (r == 0) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "Get Error Failed");
            bReport = true;
            break;
        }
        // Waiting for a boundary lets a frame begun under the old record finish under it. The
        // counter is read again under the lock so that it belongs to the record copied there.
        if (oCutter.IsAtBoundary() && m_nProtocolGeneration.load() != nGeneration) {
            std::lock_guard<std::mutex> guard(m_oProtocolLock);
            nGeneration = m_nProtocolGeneration.load();
            bFramed = m_bProtocolSet;
            if (bFramed) {
                oCutter.SetProtocolInfo(m_sProtocolInfo);
            }
        }
        IQxTCPServerNotify* pINotify = m_pINotify.load();
        if (!bFramed) {
            int nCount = 0;
            if (ioctl(nSocket, FIONREAD, &nCount) != 0 || nCount <= 0) {
                QxLogUtils::PrintLog(QxLogUtils::keLogError, "Broken Read Cnt 0");
                bReport = true;
                break;
            }
            QxRef<IQxMemBlock> pBlock;
            SQxMemBlockInfo sInfo{};
            // With 5,000,000 bytes waiting, the block takes 4,194,304 and the other 805,696 are
            // left for later passes.
            if (!QxCreateCustomMemBlock(static_cast<uint32_t>(std::min(nCount, kMaxRawChunk)), pBlock.Out()) ||
                !pBlock->Lock(&sInfo)) {
                QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxTCPServer no block for %d bytes", nCount);
                bReport = true;
                break;
            }
            const ssize_t n = recv(nSocket, sInfo.pData, sInfo.nLength, MSG_DONTWAIT);
            pBlock->Unlock();
            if (n <= 0) {
                if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                    continue;
                }
                QxLogUtils::PrintLog(QxLogUtils::keLogError, "Broken RecvLength %d", n < 0 ? errno : 0);
                bReport = true;
                break;
            }
            // OnRecvData gets no byte count, just the block: if 700 bytes arrive in a block of
            // 1000, the listener is given a new one of 700.
            if (static_cast<uint32_t>(n) < sInfo.nLength) {
                // The block must hold exactly what arrived.
                QxRef<IQxMemBlock> pExact;
                SQxMemBlockInfo sExact{};
                if (!QxCreateCustomMemBlock(static_cast<uint32_t>(n), pExact.Out()) || !pExact->Lock(&sExact)) {
                    bReport = true;
                    break;
                }
                std::memcpy(sExact.pData, sInfo.pData, static_cast<size_t>(n));
                pExact->Unlock();
                pBlock = std::move(pExact);
            }
            pINotify->OnRecvData(nSocket, pBlock.Get());
            continue;
        }
        uint8_t* pDst = nullptr;
        uint32_t nMax = 0;
        oCutter.NextRead(&pDst, &nMax);
        const ssize_t n = recv(nSocket, pDst, nMax, MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                continue;
            }
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "Broken RecvLength %d", errno);
            bReport = true;
            break;
        }
        if (n == 0) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "Broken Read Cnt 0");
            bReport = true;
            break;
        }
        IQxMemBlock* pIFrame = nullptr;
        const CQxFrameCutter::EResult eResult = oCutter.Consume(static_cast<uint32_t>(n), &pIFrame);
        if (eResult == CQxFrameCutter::keFrame) {
            pINotify->OnRecvData(nSocket, pIFrame);
            SafeRelease(&pIFrame);
        } else if (eResult != CQxFrameCutter::keNeedMore) {
            bReport = true;
            break;
        }
    }
    oCutter.Reset();
    if (bReport) {
        // Drop the connection so the peer hears it; the descriptor closes with the server.
        shutdown(nSocket, SHUT_RDWR);
        _NotifyDisconnect(nSocket);
    }
    return 0;
}

// The table lock covers just the lookup; the send runs under the client's own lock, so a slow peer
// does not hold up sends to others. A failed send calls OnDisconnect on the caller's thread with
// both locks released, so the listener can hear of one client more than once.
bool CQxTCPServer::SendData(QxSocket nSocket, const void* pData, int32_t nLength)
{
    if (pData == nullptr || nLength <= 0) {
        return false;
    }
    std::shared_ptr<_SQxClientInfo> pClient;
    {
        std::lock_guard<std::mutex> guard(m_oTableLock);
        auto it = m_mapClients.find(nSocket);
        if (it == m_mapClients.end()) {
            return false;
        }
        pClient = it->second;
    }
    int32_t nResult = QxSocketUtils::kSendBroken;
    {
        std::lock_guard<std::mutex> guard(pClient->oSendLock);
        if (pClient->bClosed) {
            return false;  // reaped after its client had gone
        }
        nResult = QxSocketUtils::SendAll(nSocket, static_cast<const uint8_t*>(pData), static_cast<size_t>(nLength),
                                         QxNetTiming::Get().nSendWaitMs);
    }
    if (nResult != QxSocketUtils::kSendOk) {
        _NotifyDisconnect(nSocket);
        return false;
    }
    return true;
}

bool CQxTCPServer::SendMemBlock(QxSocket nSocket, IQxMemBlock* pIMemBlock)
{
    if (pIMemBlock == nullptr) {
        return false;
    }
    QxRef<IQxMemBlock> pHold = QxRef<IQxMemBlock>::Share(pIMemBlock);
    SQxMemBlockInfo sInfo{};
    if (!pHold->Lock(&sInfo)) {
        return false;
    }
    // SendData takes a signed length: 0x80000000 would turn negative in the cast, so blocks above
    // 0x7FFFFFFF bytes are refused first. An empty block also gives false.
    const bool bOk = sInfo.nLength <= 0x7FFFFFFFu && SendData(nSocket, sInfo.pData, static_cast<int32_t>(sInfo.nLength));
    pHold->Unlock();
    return bOk;
}

}  // namespace

bool QxCreateTCPServer(IQxRandomMemBlockPool* pIPool, IQxTCPServer** ppIServer)
{
    if (ppIServer == nullptr) {
        return false;
    }
    *ppIServer = new CQxTCPServer(pIPool);
    return true;
}
