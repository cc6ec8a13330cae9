/*
 * Sends and receives datagrams over one UDP socket set up for a network card. Setup records the
 * card and ports, and Open creates the socket; with a local port it also binds it and starts a
 * thread that passes datagrams to the listener. Sends run on the caller's thread over the same
 * socket, first through the card's interface if it has an index, then by ordinary routing.
 * WaitRecvIdle and Close steer the receive loop through flags under m_oRunLock and a kick
 * descriptor that ends its poll.
 */
#include "net/udp_transfer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "kernel/log.h"
#include "kernel/safe.h"
#include "kernel/thread.h"
#include "net/net_timing.h"
#include "net/net_utils.h"
#include "net/socket_utils.h"

namespace {

// Datagrams that arrive while OnRecvData runs queue in this buffer; once it is full the kernel
// drops further ones.
constexpr int32_t kUdpRecvBufferBytes = 128 * 1024 * 1024;
constexpr size_t kDatagramBytes = 1500;

class CQxUDPTransfer final : public IQxUDPTransfer {
public:
    CQxUDPTransfer(int32_t nMode, bool bFlag) : m_nMode(nMode), m_bFlag(bFlag)
    {
        std::memset(&m_sCardInfo, 0, sizeof(m_sCardInfo));
        m_nKickFd = QxSocketUtils::CreateWakeFd();
    }
    ~CQxUDPTransfer() override
    {
        Close();
        QxSocketUtils::CloseFd(&m_nKickFd);
    }

    void WaitRecvIdle() override;
    bool Setup(const SQxNetCardInfo* pCardInfo, int32_t nRemotePort, int32_t nLocalPort) override;
    bool Open(IQxUDPTransferNotify* pINotify) override;
    bool SendTo(const char* szIP, const void* pData, int32_t nLength) override;
    bool SendBroadcast(const void* pData, int32_t nLength) override;
    bool Close() override;
    // True while the open socket is bound to a local port; the mode and the broadcast option play
    // no part.
    bool IsGlobalBroadcast() override { return m_bBound.load(); }
    bool IsOpen() override { return m_nSocket.load() >= 0; }

private:
    int _CreateSocket();
    bool _SendOne(int nSocket, const sockaddr_in& sTo, const uint8_t* pData, size_t nLength, bool bPinCard);
    unsigned _OnRecvLoop(int nSocket);

    const int32_t m_nMode;
    [[maybe_unused]] const bool m_bFlag;  // kept for callers; nothing consults it

    std::mutex m_oLifeLock;  // Setup, Open, Close
    int32_t m_nRemotePort = 0;
    // -1 makes a send-only socket, with no bind and no receive thread; 0 lets the system choose a
    // port and does receive.
    int32_t m_nLocalPort = -1;
    // Sends and the receive loop read this without a lock, which works because Setup refuses to
    // change it while a socket is open.
    SQxNetCardInfo m_sCardInfo;
    std::atomic<int> m_nSocket{-1};
    std::atomic<bool> m_bBound{false};
    std::atomic<IQxUDPTransferNotify*> m_pINotify{nullptr};
    IQxThread* m_pIRecvThread = nullptr;

    // Run/idle handshake: the loop delivers only while m_bRun is set, and m_bBusy is set for
    // as long as it is inside its receive work.
    std::mutex m_oRunLock;
    std::condition_variable m_oRunCond;
    bool m_bRun = false;
    bool m_bBusy = false;
    bool m_bStopping = false;
    bool m_bHasThread = false;
    int m_nKickFd = -1;  // wakes the loop out of its socket wait
};

int CQxUDPTransfer::_CreateSocket()
{
    const int nSocket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (nSocket < 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxUDPTransfer::Open no socket (errno %d)", errno);
        return -1;
    }
    const int nOne = 1;
    if (m_nMode == 1 && setsockopt(nSocket, SOL_SOCKET, SO_BROADCAST, &nOne, sizeof(nOne)) != 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxUDPTransfer::Open no broadcast (errno %d)", errno);
        close(nSocket);
        return -1;
    }
    // Non-blocking, so a full send buffer comes back as EAGAIN and _SendOne can limit the wait.
    if (!QxSocketUtils::SetNonBlocking(nSocket, true)) {
        close(nSocket);
        return -1;
    }
    QxSocketUtils::SetRecvBuffer(nSocket, kUdpRecvBufferBytes, "CQxUDPTransfer", QxLogUtils::keLogDebug);
    if (m_nLocalPort == -1) {
        return nSocket;
    }
    sockaddr_in sAddr{};
    sAddr.sin_family = AF_INET;
    sAddr.sin_port = htons(static_cast<uint16_t>(m_nLocalPort));
    static const uint8_t byAll[4] = {255, 255, 255, 255};
    if (std::memcmp(m_sCardInfo.byAddress, byAll, 4) == 0) {
        sAddr.sin_addr.s_addr = htonl(INADDR_ANY);
    } else {
        std::memcpy(&sAddr.sin_addr.s_addr, m_sCardInfo.byAddress, 4);
    }
    if (bind(nSocket, reinterpret_cast<sockaddr*>(&sAddr), sizeof(sAddr)) != 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "Bind Err %d", errno);
        close(nSocket);
        return -1;
    }
    m_bBound.store(true);
    return nSocket;
}

bool CQxUDPTransfer::Setup(const SQxNetCardInfo* pCardInfo, int32_t nRemotePort, int32_t nLocalPort)
{
    std::lock_guard<std::mutex> guard(m_oLifeLock);
    if (m_nSocket.load() >= 0 || pCardInfo == nullptr || nRemotePort < 0 || nRemotePort > 65535 || nLocalPort < -1 ||
        nLocalPort > 65535) {
        return false;
    }
    m_sCardInfo = *pCardInfo;
    m_nRemotePort = nRemotePort;
    m_nLocalPort = nLocalPort;
    return true;
}

bool CQxUDPTransfer::Open(IQxUDPTransferNotify* pINotify)
{
    std::lock_guard<std::mutex> guard(m_oLifeLock);
    if (m_nSocket.load() >= 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "CQxUDPTransfer::Open refused: already open");
        return false;
    }
    const int nSocket = _CreateSocket();
    if (nSocket < 0) {
        return false;
    }
    m_pINotify.store(pINotify);
    m_nSocket.store(nSocket);
    if (m_nLocalPort != -1) {
        {
            std::lock_guard<std::mutex> runGuard(m_oRunLock);
            m_bRun = true;
            m_bBusy = false;
            m_bStopping = false;
            m_bHasThread = true;
        }
        // Close kicks even if the loop leaves through m_bStopping without draining, so a kick may
        // be left from the last session.
        QxSocketUtils::Drain(m_nKickFd);
        QxKernel::QxCreateThread(&m_pIRecvThread, 0xFFFFFFFFu);
        m_pIRecvThread->SetThreadProc(
            [this, nSocket](void*, IQxEvent*) { return _OnRecvLoop(nSocket); },
            "CQxUDPTransfer::_OnRecvLoop", nullptr);
        m_pIRecvThread->Start(0);
    }
    return true;
}

// Ends the loop before closing the socket, because the loop works on its own copy of the number
// and could otherwise poll a reused one. It must not be called from OnRecvData, where the thread
// would wait for itself.
bool CQxUDPTransfer::Close()
{
    std::lock_guard<std::mutex> guard(m_oLifeLock);
    if (m_nSocket.load() < 0) {
        return true;
    }
    if (m_pIRecvThread != nullptr) {
        {
            std::lock_guard<std::mutex> runGuard(m_oRunLock);
            m_bRun = false;
            m_bStopping = true;
        }
        // The loop can sleep in two places: this notify reaches it in the condition wait, the kick
        // below in poll.
        m_oRunCond.notify_all();
        m_pIRecvThread->Stop();
        QxSocketUtils::Kick(m_nKickFd);
        if (!m_pIRecvThread->Wait(QxNetTiming::Get().nThreadJoinMs)) {
            QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "CQxUDPTransfer::Close receive thread still busy, joining");
        }
        SafeRelease(&m_pIRecvThread);
    }
    int nSocket = m_nSocket.exchange(-1);
    QxSocketUtils::CloseFd(&nSocket);
    {
        std::lock_guard<std::mutex> runGuard(m_oRunLock);
        m_bRun = false;
        m_bBusy = false;
        m_bStopping = false;
        m_bHasThread = false;
    }
    m_bBound.store(false);
    m_pINotify.store(nullptr);
    return true;
}

// Pauses the loop, waits for its current pass to end, callback included, and lets it run on; a new
// callback may begin at once. Returns without waiting if there is no loop or Close is stopping it.
// Called from OnRecvData it would hang, since m_bBusy stays set until that callback returns.
void CQxUDPTransfer::WaitRecvIdle()
{
    std::unique_lock<std::mutex> lock(m_oRunLock);
    if (!m_bHasThread || m_bStopping) {
        return;
    }
    m_bRun = false;
    QxSocketUtils::Kick(m_nKickFd);
    m_oRunCond.wait(lock, [this] { return !m_bBusy; });
    m_bRun = true;
    lock.unlock();
    m_oRunCond.notify_all();
}

// A datagram is sent whole or not at all, so a non-negative result leaves no remainder to send.
// The caller reads errno after a false result.
bool CQxUDPTransfer::_SendOne(int nSocket, const sockaddr_in& sTo, const uint8_t* pData, size_t nLength, bool bPinCard)
{
    iovec sIov{const_cast<uint8_t*>(pData), nLength};
    msghdr sMsg{};
    sMsg.msg_name = const_cast<sockaddr_in*>(&sTo);
    sMsg.msg_namelen = sizeof(sTo);
    sMsg.msg_iov = &sIov;
    sMsg.msg_iovlen = 1;
    // Aligned because a cmsghdr is written into it. On 64-bit Linux the 12-byte in_pktinfo needs
    // 32 bytes here with padding, while cmsg_len is 28.
    alignas(cmsghdr) uint8_t byControl[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    if (bPinCard) {
        // Leave by the card's interface, whatever the routing table says about the address.
        sMsg.msg_control = byControl;
        sMsg.msg_controllen = sizeof(byControl);
        cmsghdr* pCmsg = CMSG_FIRSTHDR(&sMsg);
        pCmsg->cmsg_level = IPPROTO_IP;
        pCmsg->cmsg_type = IP_PKTINFO;
        pCmsg->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo sInfo{};
        sInfo.ipi_ifindex = m_sCardInfo.nIndex;
        std::memcpy(CMSG_DATA(pCmsg), &sInfo, sizeof(sInfo));
    }
    const int32_t nWaitMs = QxNetTiming::Get().nSendWaitMs;
    for (;;) {
        const ssize_t n = sendmsg(nSocket, &sMsg, MSG_NOSIGNAL);
        if (n >= 0) {
            return true;
        }
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && QxSocketUtils::WaitFd(nSocket, POLLOUT, nWaitMs) > 0) {
            continue;
        }
        if (errno == EINTR) {
            continue;
        }
        return false;
    }
}

// The order of the checks matters: a closed socket or remote port 0 gives false, then a length of
// 0 or less gives true with nothing sent, and null data is refused after that. So null with length
// 0 succeeds on a usable socket.
bool CQxUDPTransfer::SendTo(const char* szIP, const void* pData, int32_t nLength)
{
    const int nSocket = m_nSocket.load();
    if (nSocket < 0 || m_nRemotePort == 0) {
        return false;
    }
    if (nLength <= 0) {
        return true;
    }
    if (pData == nullptr) {
        return false;
    }
    sockaddr_in sTo{};
    sTo.sin_family = AF_INET;
    sTo.sin_port = htons(static_cast<uint16_t>(m_nRemotePort));
    if (szIP == nullptr || inet_pton(AF_INET, szIP, &sTo.sin_addr) != 1) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxUDPTransfer::SendTo bad address %s",
                             szIP != nullptr ? szIP : "(null)");
        return false;
    }
    const uint8_t* pBytes = static_cast<const uint8_t*>(pData);
    const size_t nBytes = static_cast<size_t>(nLength);
    const bool bPinCard = m_sCardInfo.nIndex > 0;
    if (_SendOne(nSocket, sTo, pBytes, nBytes, bPinCard)) {
        return true;
    }
    const int nError = errno;
    if (bPinCard) {
        // The card's interface cannot be named (gone, or another namespace): a limited
        // broadcast then goes to the card's own subnet broadcast, which routes by the card.
        sockaddr_in sFallback = sTo;
        if (sTo.sin_addr.s_addr == htonl(INADDR_BROADCAST)) {
            uint8_t byBroadcast[4];
            GetBroadcastAddress(m_sCardInfo.byAddress, m_sCardInfo.byMask, byBroadcast);
            std::memcpy(&sFallback.sin_addr.s_addr, byBroadcast, 4);
        }
        QxLogUtils::PrintLog(QxLogUtils::keLogDebug, "CQxUDPTransfer::SendTo card %d not usable (errno %d), sending unpinned",
                             m_sCardInfo.nIndex, nError);
        if (_SendOne(nSocket, sFallback, pBytes, nBytes, false)) {
            return true;
        }
    }
    QxLogUtils::PrintLog(QxLogUtils::keLogDebug, "CQxUDPTransfer::SendTo %s failed (errno %d)", szIP, errno);
    return false;
}

bool CQxUDPTransfer::SendBroadcast(const void* pData, int32_t nLength)
{
    uint8_t byBroadcast[4];
    GetBroadcastAddress(m_sCardInfo.byAddress, m_sCardInfo.byMask, byBroadcast);
    char szIP[16];
    IPToString(byBroadcast, szIP);
    return SendTo(szIP, pData, nLength);
}

// A pass first clears m_bBusy, waits for m_bRun, then sets m_bBusy before it polls. Each continue
// below leads back there, which is how WaitRecvIdle learns that a callback is over.
unsigned CQxUDPTransfer::_OnRecvLoop(int nSocket)
{
    uint8_t byBuffer[kDatagramBytes];
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_oRunLock);
            m_bBusy = false;
            m_oRunCond.notify_all();
            m_oRunCond.wait(lock, [this] { return m_bRun || m_bStopping; });
            if (m_bStopping) {
                break;
            }
            m_bBusy = true;
        }
        pollfd sPoll[2] = {{nSocket, POLLIN, 0}, {m_nKickFd, POLLIN, 0}};
        const int r = poll(sPoll, 2, -1);
        if (r < 0) {
            continue;  // EINTR; anything else shows again in the next poll
        }
        // A kick goes before waiting data: the datagram stays in the socket and is read after the
        // flags have been checked again.
        if (sPoll[1].revents != 0) {
            QxSocketUtils::Drain(m_nKickFd);
            continue;
        }
        if (sPoll[0].revents == 0) {
            continue;
        }
        std::memset(byBuffer, 0, sizeof(byBuffer));
        sockaddr_in sFrom{};
        socklen_t nFromLen = sizeof(sFrom);
        // MSG_TRUNC makes the result the datagram's real length: one of 2000 bytes fills the 1500
        // and returns 2000, so the check below drops it, while one of exactly 1500 passes.
        const ssize_t n = recvfrom(nSocket, byBuffer, sizeof(byBuffer), MSG_TRUNC | MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&sFrom), &nFromLen);
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                // A pending socket error (an ICMP report) is consumed by this call; go on.
                QxLogUtils::PrintLog(QxLogUtils::keLogDebug, "CQxUDPTransfer receive error %d", errno);
            }
            continue;
        }
        if (static_cast<size_t>(n) > sizeof(byBuffer)) {
            QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "CQxUDPTransfer dropped a %zd-byte datagram (limit %zu)", n,
                                 sizeof(byBuffer));
            continue;
        }
        IQxUDPTransferNotify* pINotify = m_pINotify.load();
        if (n == 0 || pINotify == nullptr) {
            continue;
        }
        SQxUDPHostInfo sHostInfo{};
        inet_ntop(AF_INET, &sFrom.sin_addr, sHostInfo.szIP, sizeof(sHostInfo.szIP));
        // Copied without ntohs, so it stays in network byte order: port 5000 reads as 34835 on a
        // little-endian machine.
        sHostInfo.nPort = sFrom.sin_port;
        SQxUDPReplyMsg sReplyMsg{};
        // Called with no lock held but m_bBusy set. The buffer is cleared on a later pass, so a
        // listener that needs the bytes afterwards has to copy them.
        pINotify->OnRecvData(byBuffer, static_cast<int32_t>(n), &sHostInfo, &m_sCardInfo, &sReplyMsg);
    }
    std::lock_guard<std::mutex> lock(m_oRunLock);
    m_bBusy = false;
    m_oRunCond.notify_all();
    return 0;
}

}  // namespace

// The new object has no socket yet. Setup has to come before Open, because it is refused once the
// socket exists.
bool QxCreateUDPTransfer(int32_t nMode, IQxUDPTransfer** ppITransfer, bool bFlag)
{
    if (ppITransfer == nullptr) {
        return false;
    }
    CQxUDPTransfer* pTransfer = new CQxUDPTransfer(nMode, bFlag);
    *ppITransfer = pTransfer;
    return true;
}
