#include "net/tcp_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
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

class CQxTCPClient final : public IQxTCPClient {
public:
    explicit CQxTCPClient(IQxRandomMemBlockPool* pIPool) : m_pIPool(pIPool)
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

private:
    bool _ConnectWithTimeOut(int nSocket, const sockaddr_in& sAddr);
    bool _Send(const uint8_t* pData, size_t nLength);
    unsigned _OnRecvProcLoop(int nSocket, int nWakeFd);
    void _NotifyDisconnect();

    IQxRandomMemBlockPool* m_pIPool = nullptr;

    std::mutex m_oStateLock;  // Connect and Disconnect
    std::mutex m_oSendLock;   // one send at a time; the socket is not closed during a send
    std::mutex m_oFdLock;     // closing the socket against GetLocalAddress
    std::atomic<int> m_nSocket{-1};
    int m_nWakeFd = -1;
    IQxThread* m_pIRecvThread = nullptr;
    std::atomic<std::thread::id> m_idRecvThread{};
    std::atomic<bool> m_bStopRecv{false};  // checked every pass; cheaper than the stop event
    std::atomic<IQxTCPClientNotify*> m_pINotify{nullptr};

    std::mutex m_oProtocolLock;
    SQxProtocolInfo m_sProtocolInfo{};
    std::atomic<uint32_t> m_nProtocolGeneration{0};

    std::atomic<bool> m_bDiscard{false};
    char m_szLocalAddress[64] = {};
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
    QxSocketUtils::SetNonBlocking(nSocket, true);

    const int nWakeFd = QxSocketUtils::CreateWakeFd();
    IQxThread* pIThread = nullptr;
    if (nWakeFd < 0 || !QxKernel::QxCreateThread(&pIThread, 0xFFFFFFFFu)) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxTCPClient::Connect cannot start the receive thread");
        int nFd = nWakeFd;
        QxSocketUtils::CloseFd(&nFd);
        close(nSocket);
        return false;
    }
    m_pINotify.store(pINotify);
    m_bStopRecv.store(false);
    m_nWakeFd = nWakeFd;
    m_nSocket.store(nSocket);
    pIThread->SetThreadProc(
        [this, nSocket, nWakeFd](void*, IQxEvent*) { return _OnRecvProcLoop(nSocket, nWakeFd); },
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
        QxSocketUtils::Kick(m_nWakeFd);
        return;
    }
    std::lock_guard<std::mutex> guard(m_oStateLock);
    if (m_nSocket.load() < 0) {
        return;
    }
    if (m_pIRecvThread != nullptr) {
        m_bStopRecv.store(true);
        m_pIRecvThread->Stop();
        QxSocketUtils::Kick(m_nWakeFd);
        if (!m_pIRecvThread->Wait(QxNetTiming::Get().nThreadJoinMs)) {
            QxLogUtils::PrintLog(QxLogUtils::keLogWarning,
                                 "CQxTCPClient::Disconnect receive thread still busy in a callback, joining");
        }
        SafeRelease(&m_pIRecvThread);
    }
    std::lock_guard<std::mutex> sendGuard(m_oSendLock);
    std::lock_guard<std::mutex> fdGuard(m_oFdLock);
    int nSocket = m_nSocket.exchange(-1);
    QxSocketUtils::CloseFd(&nSocket);
    QxSocketUtils::CloseFd(&m_nWakeFd);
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

unsigned CQxTCPClient::_OnRecvProcLoop(int nSocket, int nWakeFd)
{
    m_idRecvThread.store(std::this_thread::get_id());
    IQxRandomMemBlockPool* pIPool = m_pIPool;
    CQxFrameCutter oCutter("CQxTCPClient::_OnRecvProcLoop", [pIPool](uint32_t nSize, IQxMemBlock** ppIBlock) {
        return pIPool != nullptr && pIPool->RequestBlock(nSize, ppIBlock);
    });
    uint32_t nGeneration = ~m_nProtocolGeneration.load();
    uint8_t byScratch[kDiscardChunk];
    bool bWait = true;
    bool bReport = false;

    for (;;) {
        if (m_bStopRecv.load(std::memory_order_relaxed)) {
            QxLogUtils::PrintLog(QxLogUtils::keLogDebug, "Exit TCP Recv Thread");
            break;
        }
        if (bWait) {
            pollfd sPoll[2] = {{nSocket, POLLIN, 0}, {nWakeFd, POLLIN, 0}};
            const int r = poll(sPoll, 2, -1);
            if (r < 0) {
                if (errno == EINTR) {
                    continue;
                }
                QxLogUtils::PrintLog(QxLogUtils::keLogDebug, "WAS Wait Event %d", errno);
                bReport = true;
                break;
            }
            if (sPoll[1].revents != 0) {
                QxSocketUtils::Drain(nWakeFd);
                continue;
            }
            if (sPoll[0].revents == 0) {
                continue;
            }
        }
        if (oCutter.IsAtBoundary() && m_nProtocolGeneration.load() != nGeneration) {
            std::lock_guard<std::mutex> guard(m_oProtocolLock);
            nGeneration = m_nProtocolGeneration.load();
            oCutter.SetProtocolInfo(m_sProtocolInfo);
        }
        uint8_t* pDst = byScratch;
        uint32_t nMax = sizeof(byScratch);
        const bool bDiscard = m_bDiscard.load();
        if (!bDiscard) {
            oCutter.NextRead(&pDst, &nMax);
        }
        const ssize_t n = recv(nSocket, pDst, nMax, MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                bWait = errno != EINTR;
                continue;
            }
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "Broken RecvLength %d", errno);
            bReport = true;
            break;
        }
        if (n == 0) {
            // The peer closed; everything it sent before has been read and delivered.
            QxLogUtils::PrintLog(QxLogUtils::keLogDebug, "WAS Select Close Event %d", 0);
            bReport = true;
            break;
        }
        bWait = static_cast<uint32_t>(n) < nMax;
        if (bDiscard) {
            continue;
        }
        IQxMemBlock* pIFrame = nullptr;
        const CQxFrameCutter::EResult eResult = oCutter.Consume(static_cast<uint32_t>(n), &pIFrame);
        if (eResult == CQxFrameCutter::keFrame) {
            IQxTCPClientNotify* pINotify = m_pINotify.load();
            if (pINotify != nullptr) {
                pINotify->OnRecvData(pIFrame);
            }
            SafeRelease(&pIFrame);
        } else if (eResult != CQxFrameCutter::keNeedMore) {
            // A length outside the limits: nothing after it can be trusted.
            shutdown(nSocket, SHUT_RDWR);
            bReport = true;
            break;
        }
    }
    oCutter.Reset();
    if (bReport) {
        _NotifyDisconnect();
    }
    QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "Exit TCP Recv");
    m_idRecvThread.store(std::thread::id());
    return 0;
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
