#include "head/xilinx_device_tcp_transfer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "head/head_timing.h"
#include "head/wire_bytes.h"
#include "head/xilinx_random_mem_pool.h"
#include "head/xilinx_trellon_mem_block.h"
#include "kernel/kernel.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "qxld/qxld_errors.h"

using QxLogUtils::PrintLog;

namespace {

// The transfer whose send is in progress on this thread, with its command lock held.
thread_local const void* t_pSendingTransfer = nullptr;
// Fail-fast scopes open on this thread.
thread_local int t_nFailFastScopes = 0;
// The transfers whose callback this thread is calling, innermost last.
thread_local std::vector<const void*> t_vetCalling;

class CQxSendingMark {
public:
    explicit CQxSendingMark(const void* pTransfer) : m_pPrevious(t_pSendingTransfer) { t_pSendingTransfer = pTransfer; }
    ~CQxSendingMark() { t_pSendingTransfer = m_pPrevious; }
    CQxSendingMark(const CQxSendingMark&) = delete;
    CQxSendingMark& operator=(const CQxSendingMark&) = delete;

private:
    const void* m_pPrevious;
};

int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

CQxFailFastScope::CQxFailFastScope() { ++t_nFailFastScopes; }

CQxFailFastScope::~CQxFailFastScope() { --t_nFailFastScopes; }

CQxXilinxDeviceTCPTransfer::~CQxXilinxDeviceTCPTransfer()
{
    if (m_pITCPClient != nullptr) {
        m_pITCPClient->Disconnect();
    }
    SafeRelease(&m_pITCPClient);
    SafeRelease(&m_pIPacketPool);
    SafeRelease(&m_pIAlarmClock);
    SafeRelease(&m_pIAckSignal);
    SafeRelease(&m_pIReplyBlock);
}

int32_t CQxXilinxDeviceTCPTransfer::_CreateClient()
{
    // Frames are received into views carved from large blocks, so a stream of frames does not
    // turn into a stream of allocations.
    QxRef<IQxRandomMemBlockPool> pBlockPool;
    if (!QxCreateXilinxRandomMemPool(m_pIPacketPool, pBlockPool.Out()) ||
        !QxCreateTCPClient(pBlockPool.Get(), &m_pITCPClient)) {
        PrintLog(QxLogUtils::keLogError, "Create TCP Client Failed");
        return QXLD_E_TCP_CREATE;
    }
    SQxProtocolInfo sInfo;
    QxXilinxCmdFraming(&sInfo);
    m_pITCPClient->SetProtocolInfo(&sInfo);
    return 0;
}

int32_t CQxXilinxDeviceTCPTransfer::_Connect(IQxRandomMemBlockPool* pIPool, const char* szIP, int32_t nPort,
                                             IQxEvent* pIAbort)
{
    if (pIPool == nullptr || szIP == nullptr) {
        return QXLD_E_TCP_CREATE;
    }
    if (m_pIAlarmClock == nullptr && !QxCreateAlarmClock(&m_pIAlarmClock)) {
        return QXLD_E_TCP_CREATE;
    }
    m_pIPacketPool = pIPool;
    m_pIPacketPool->AddRef();
    QxWire::CopyText(m_szIP, sizeof(m_szIP), szIP, sizeof(m_szIP));
    m_nPort = nPort;
    const int32_t nCreate = _CreateClient();
    if (nCreate != 0) {
        return nCreate;
    }
    const SQxHeadTiming sTiming = QxHeadTiming::Get();
    for (uint32_t i = 0; i < sTiming.nConnectTries; ++i) {
        if (pIAbort != nullptr && pIAbort->Wait(0)) {
            break;
        }
        if (m_pITCPClient->Connect(m_szIP, m_nPort, this)) {
            return 0;
        }
        PrintLog(QxLogUtils::keLogError, "TCP Connect[%u] %s:%d Failed", i, m_szIP, m_nPort);
        // The owner may be going away: its abort event ends the pause at once.
        if (pIAbort != nullptr) {
            if (pIAbort->Wait(static_cast<int>(sTiming.nConnectRetrySleepMs))) {
                break;
            }
        } else {
            QxSleep(static_cast<int>(sTiming.nConnectRetrySleepMs));
        }
    }
    if (pIAbort != nullptr && pIAbort->Wait(0)) {
        PrintLog(QxLogUtils::keLogWarning, "TCP Connect %s:%d abandoned", m_szIP, m_nPort);
    }
    return QXLD_E_TCP_CONNECT;
}

void CQxXilinxDeviceTCPTransfer::SetCallBack(IQxXilinxDeviceTCPTransferCallBack* pICallBack, void* pOwner)
{
    std::lock_guard<std::mutex> guard(m_oReplyLock);
    m_pICallBack = pICallBack;
    m_pOwner = pOwner;
}

void CQxXilinxDeviceTCPTransfer::DetachCallBack()
{
    std::unique_lock<std::mutex> guard(m_oReplyLock);
    m_pICallBack = nullptr;
    // From inside a call of the callback, that call is ours and cannot be waited for.
    const int nOwn = static_cast<int>(std::count(t_vetCalling.begin(), t_vetCalling.end(), this));
    m_oCallBackIdle.wait(guard, [&] { return m_nCallBackCalls <= nOwn; });
}

IQxXilinxDeviceTCPTransferCallBack* CQxXilinxDeviceTCPTransfer::_TakeCallBackLocked()
{
    if (m_pICallBack != nullptr) {
        ++m_nCallBackCalls;
        t_vetCalling.push_back(this);
    }
    return m_pICallBack;
}

void CQxXilinxDeviceTCPTransfer::_PutCallBack(IQxXilinxDeviceTCPTransferCallBack* pICallBack)
{
    if (pICallBack == nullptr) {
        return;
    }
    t_vetCalling.pop_back();
    std::lock_guard<std::mutex> guard(m_oReplyLock);
    if (--m_nCallBackCalls == 0) {
        m_oCallBackIdle.notify_all();
    }
}

CQxXilinxDeviceTCPTransfer::CQxCommandTurn::CQxCommandTurn(CQxXilinxDeviceTCPTransfer* pTransfer)
    : m_pTransfer(pTransfer)
{
    m_pTransfer->m_nCommandWaiters.fetch_add(1);
    m_oGuard = std::unique_lock<std::mutex>(m_pTransfer->m_oCommandLock);
    m_pTransfer->m_nCommandWaiters.fetch_sub(1);
}

CQxXilinxDeviceTCPTransfer::CQxCommandTurn::CQxCommandTurn(CQxXilinxDeviceTCPTransfer* pTransfer, std::try_to_lock_t)
    : m_pTransfer(pTransfer), m_oGuard(pTransfer->m_oCommandLock, std::try_to_lock)
{
}

void CQxXilinxDeviceTCPTransfer::CQxCommandTurn::Unlock()
{
    if (!m_oGuard.owns_lock()) {
        return;
    }
    // A queued command took over the socket from us (or sends, which re-arms): only the last of
    // a queue, or one that failed before reading, hands the socket back here.
    if (m_pTransfer->m_nCommandWaiters.load() == 0 && m_pTransfer->m_pITCPClient != nullptr) {
        m_pTransfer->m_pITCPClient->Rearm();
    }
    m_oGuard.unlock();
}

int32_t CQxXilinxDeviceTCPTransfer::_WaitPreCommand(uint32_t nTimeoutMs)
{
    // Only an acknowledged (asynchronous) request leaves the state pending while the lock is
    // free: the next command waits for its reply or for its clock to run out.
    const auto tpBegin = std::chrono::steady_clock::now();
    while (true) {
        const int32_t nState = m_nCommandState.load();
        if (nState == keIdle || nState == keAnswered) {
            return 0;
        }
        if (m_pITCPClient != nullptr) {
            m_pITCPClient->Rearm();  // the answer awaited comes by the receive thread
        }
        const auto nElapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                    tpBegin).count();
        if (nElapsed > static_cast<int64_t>(nTimeoutMs)) {
            PrintLog(QxLogUtils::keLogError, "Device: %p Wait Pre Command Lock TimeOut", _Tag());
            _MarkTimedOut();
            return QXLD_E_TIMEOUT;
        }
        const int nLeft = static_cast<int>(static_cast<int64_t>(nTimeoutMs) - nElapsed) + 1;
        const int nClock = m_pIAlarmClock->Wait(nLeft);
        if (nClock != IQxAlarmClock::keRunning) {
            m_pIAlarmClock->Stop();
            int32_t nPending = kePending;
            // The previous request's own clock ran out unanswered: the head did not answer it.
            if (m_nCommandState.compare_exchange_strong(nPending, keIdle) && nClock == IQxAlarmClock::keRanOut) {
                _MarkTimedOut();
            }
            return 0;
        }
    }
}

bool CQxXilinxDeviceTCPTransfer::_PreviousEnded()
{
    if (m_nCommandState.load() != kePending) {
        return true;
    }
    const int nClock = m_pIAlarmClock->Query();
    if (nClock == IQxAlarmClock::keRunning) {
        return false;
    }
    m_pIAlarmClock->Stop();
    int32_t nPending = kePending;
    if (m_nCommandState.compare_exchange_strong(nPending, keIdle) && nClock == IQxAlarmClock::keRanOut) {
        _MarkTimedOut();
    }
    return true;
}

void CQxXilinxDeviceTCPTransfer::_MarkTimedOut()
{
    m_bNotAnswering = true;
    if (t_nFailFastScopes > 0) {
        m_bEndingTimedOut = true;
    }
}

CQxXilinxDeviceTCPTransfer::SQxLiveness CQxXilinxDeviceTCPTransfer::Liveness() const
{
    SQxLiveness s;
    s.nConnection = m_nConnection.load();
    s.bConnected = !m_bOffline;
    s.nOwedSinceNs = m_nOwedSinceNs.load();
    s.nLastHeardNs = m_nLastHeardNs.load();
    return s;
}

int32_t CQxXilinxDeviceTCPTransfer::TrySendAcked(uint32_t nCommand)
{
    IQxSignal* pISignal = nullptr;
    const int32_t nResult =
        _SendCommand(nCommand, nullptr, 0, nullptr, QxHeadTiming::Get().nCommandTimeoutMs, &pISignal, true);
    SafeRelease(&pISignal);
    _NotifyPendingDrop();
    return nResult;
}

void CQxXilinxDeviceTCPTransfer::_NoteHeard()
{
    std::lock_guard<std::mutex> guard(m_oReplyLock);
    _NoteHeardLocked();
}

void CQxXilinxDeviceTCPTransfer::_NoteHeardLocked()
{
    const int64_t nNow = NowNs();
    m_nLastHeardNs = nNow;
    m_nOwedSinceNs = m_nCommandState == kePending ? nNow : 0;
}

bool CQxXilinxDeviceTCPTransfer::_FailFast(uint32_t nCommand) const
{
    if (t_nFailFastScopes == 0 || !m_bEndingTimedOut) {
        return false;
    }
    PrintLog(QxLogUtils::keLogWarning, "Device %p: Not Answering, Command %u Not Sent", _Tag(), nCommand);
    return true;
}

int32_t CQxXilinxDeviceTCPTransfer::_BuildPacket(uint32_t nType, uint32_t nCommand, const void* pPayload,
                                                 uint32_t nLength, SQxXilinxCmdPacket* pSent, IQxMemBlock** ppIBlock,
                                                 SQxMemBlockInfo* pInfo)
{
    *ppIBlock = nullptr;
    *pSent = SQxXilinxCmdPacket{nType, nCommand, 0, static_cast<const uint8_t*>(pPayload), nLength};
    uint32_t nSize = 0;
    if (!PackCommandPacket(*pSent, nullptr, &nSize) || nSize > static_cast<uint32_t>(INT32_MAX)) {
        return QXLD_E_UNKNOWN_COMMAND;
    }
    // A transport that never connected has no pool: its commands fail as offline.
    if (m_pIPacketPool == nullptr) {
        return QXLD_E_OFFLINE;
    }
    if (!m_pIPacketPool->RequestBlock(nSize, ppIBlock) || *ppIBlock == nullptr) {
        *ppIBlock = nullptr;
        return QXLD_E_NO_MEMORY;
    }
    if (!(*ppIBlock)->Lock(pInfo) || pInfo->nLength != nSize) {
        SafeRelease(ppIBlock);
        return QXLD_E_NO_MEMORY;
    }
    if (!PackCommandPacket(*pSent, pInfo->pData, &nSize)) {
        (*ppIBlock)->Unlock();
        SafeRelease(ppIBlock);
        return QXLD_E_UNKNOWN_COMMAND;
    }
    return 0;
}

void CQxXilinxDeviceTCPTransfer::_LogBuildFailure(int32_t nResult) const
{
    if (nResult == QXLD_E_UNKNOWN_COMMAND) {
        PrintLog(QxLogUtils::keLogError, "Device: %p Not Found Command", _Tag());
    } else {
        PrintLog(QxLogUtils::keLogError, "Device: %p Request Memory Failed", _Tag());
    }
}

void CQxXilinxDeviceTCPTransfer::_StampSequence(SQxXilinxCmdPacket* pSent, const SQxMemBlockInfo& sInfo)
{
    pSent->nSequence = QxNextCommandSequence();
    QxWire::PutU32LE(sInfo.pData + kXilinxPacketHeaderSize - 4, pSent->nSequence);
}

int32_t CQxXilinxDeviceTCPTransfer::SendCommand(uint32_t nCommand, const void* pPayload, uint32_t nLength,
                                                IQxMemBlock** ppIReply, uint32_t nTimeoutMs, IQxSignal** ppISignal)
{
    const int32_t nResult = _SendCommand(nCommand, pPayload, nLength, ppIReply, nTimeoutMs, ppISignal, false);
    _NotifyPendingDrop();
    return nResult;
}

int32_t CQxXilinxDeviceTCPTransfer::_SendCommand(uint32_t nCommand, const void* pPayload, uint32_t nLength,
                                                 IQxMemBlock** ppIReply, uint32_t nTimeoutMs, IQxSignal** ppISignal,
                                                 bool bOnlyWhenFree)
{
    if (ppIReply != nullptr) {
        *ppIReply = nullptr;
    }
    if (ppISignal != nullptr) {
        *ppISignal = nullptr;
    }
    // The packet is made before the command lock is taken, so other threads' commands do not
    // wait for it; only its sequence is set under the lock (the wire order stays increasing).
    SQxXilinxCmdPacket sSent{};
    IQxMemBlock* pIBlock = nullptr;
    SQxMemBlockInfo sInfo{};
    // Not even the wait for the command lock: the command holding it may be waiting out its own.
    if (_FailFast(nCommand)) {
        return QXLD_E_TIMEOUT;
    }
    const int32_t nBuild = _BuildPacket(keXilinxPacket_Request, nCommand, pPayload, nLength, &sSent, &pIBlock, &sInfo);
    IQxSignal* pISignal = nullptr;
    const bool bNoSignal = nBuild == 0 && ppISignal != nullptr && !QxKernel::QxCreateSignal(&pISignal);
    std::optional<CQxCommandTurn> oTurn;
    if (bOnlyWhenFree) {
        oTurn.emplace(this, std::try_to_lock);
    } else {
        oTurn.emplace(this);
    }
    CQxCommandTurn& commandGuard = *oTurn;
    int32_t nEarly = 0;
    if (bOnlyWhenFree) {
        nEarly = commandGuard.Owns() && _PreviousEnded() ? 0 : QXLD_E_BUSY;  // no waiting behind a request
    } else {
        nEarly = _WaitPreCommand(nTimeoutMs);
    }
    if (nEarly == 0 && _FailFast(nCommand)) {
        nEarly = QXLD_E_TIMEOUT;
    }
    if (nEarly == 0 && (m_bOffline || m_pITCPClient == nullptr)) {
        PrintLog(QxLogUtils::keLogError, "Device: %p Offline", _Tag());
        nEarly = QXLD_E_OFFLINE;
    }
    if (nEarly == 0 && nBuild != 0) {
        _LogBuildFailure(nBuild);
        nEarly = nBuild;
    }
    if (nEarly == 0 && bNoSignal) {
        nEarly = QXLD_E_NO_MEMORY;
    }
    if (nEarly != 0) {
        commandGuard.Unlock();
        if (pIBlock != nullptr) {
            pIBlock->Unlock();
            pIBlock->Release();
        }
        SafeRelease(&pISignal);
        return nEarly;
    }
    _StampSequence(&sSent, sInfo);
    int32_t nResult = 0;
    {
        std::lock_guard<std::mutex> replyGuard(m_oReplyLock);
        SafeRelease(&m_pIAckSignal);
        m_pIAckSignal = pISignal;
        m_sExpected = sSent;
        m_sExpected.nType = keXilinxPacket_Reply;
        m_nResultCode = 0;
        SafeRelease(&m_pIReplyBlock);
        m_bReplyWanted = ppIReply != nullptr;
        m_nCommandState = kePending;
        if (m_nOwedSinceNs.load() == 0) {
            m_nOwedSinceNs = NowNs();  // the head owes an answer from here, until it says anything
        }
        m_pIAlarmClock->Start(nTimeoutMs);
    }
    if (pISignal != nullptr) {
        pISignal->AddRef();
        *ppISignal = pISignal;
    }
    // A caller that wants the reply data reads it itself when the socket is free: it takes the
    // socket before sending, so even a quick reply needs no hand-over from the receive thread.
    // Otherwise (or when another frame comes first) the receive thread hands it over as usual.
    bool bSent = false;
    {
        const CQxSendingMark oMark(this);
        EQxOwnRead eOwn = EQxOwnRead::keBusy;
        if (ppIReply != nullptr && pISignal == nullptr) {
            eOwn = m_pITCPClient->ReadOwnReply(nTimeoutMs, this, sInfo.pData, static_cast<int32_t>(sInfo.nLength));
        }
        if (eOwn == EQxOwnRead::keBusy) {
            bSent = m_pITCPClient->SendData(sInfo.pData, static_cast<int32_t>(sInfo.nLength));
        } else {
            bSent = eOwn != EQxOwnRead::keSendFailed;
        }
    }
    // The packet goes back to its pool once the command lock is free.
    const auto fnDropPacket = [pIBlock] {
        pIBlock->Unlock();
        pIBlock->Release();
    };
    if (!bSent) {
        if (pISignal != nullptr) {
            pISignal->Cancel();
        }
        m_pIAlarmClock->Stop();
        m_nCommandState = keIdle;
        commandGuard.Unlock();
        fnDropPacket();
        PrintLog(QxLogUtils::keLogError, "Device: %p Send Data Failed", _Tag());
        return QXLD_E_OFFLINE;
    }
    if (pISignal != nullptr) {
        commandGuard.Unlock();
        fnDropPacket();
        return 0;  // the state stays pending until the acknowledgement comes
    }
    const int nClock = m_pIAlarmClock->Wait(-1);
    {
        std::lock_guard<std::mutex> replyGuard(m_oReplyLock);
        if (m_nCommandState == keAnswered) {
            nResult = m_nResultCode;
            if (ppIReply != nullptr) {
                *ppIReply = m_pIReplyBlock;  // the caller takes the held reference
                m_pIReplyBlock = nullptr;
            }
        } else if (nClock == IQxAlarmClock::keStopped) {
            nResult = m_nResultCode != 0 ? m_nResultCode : QXLD_E_OFFLINE;  // the connection dropped
        } else {
            PrintLog(QxLogUtils::keLogError, "Device %p: Wait Command TimeOut", _Tag());
            nResult = QXLD_E_TIMEOUT;
            _MarkTimedOut();
        }
        SafeRelease(&m_pIReplyBlock);
        m_bReplyWanted = false;
        m_pIAlarmClock->Stop();
        m_nCommandState = keIdle;
    }
    commandGuard.Unlock();
    fnDropPacket();
    if (nResult != 0) {
        PrintLog(QxLogUtils::keLogError, "Device %p: Command %u ErrorCode %d", _Tag(), nCommand, nResult);
        if (ppIReply != nullptr) {
            SafeRelease(ppIReply);
        }
    }
    return nResult;
}

int32_t CQxXilinxDeviceTCPTransfer::SendOneWay(uint32_t nCommand, const void* pPayload, uint32_t nLength)
{
    const int32_t nResult = _SendOneWay(nCommand, pPayload, nLength);
    _NotifyPendingDrop();
    return nResult;
}

int32_t CQxXilinxDeviceTCPTransfer::_SendOneWay(uint32_t nCommand, const void* pPayload, uint32_t nLength)
{
    SQxXilinxCmdPacket sSent{};
    IQxMemBlock* pIBlock = nullptr;
    SQxMemBlockInfo sInfo{};
    if (_FailFast(nCommand)) {
        return QXLD_E_TIMEOUT;
    }
    const int32_t nBuild = _BuildPacket(keXilinxPacket_Push, nCommand, pPayload, nLength, &sSent, &pIBlock, &sInfo);
    CQxCommandTurn commandGuard(this);
    int32_t nResult = _WaitPreCommand(QxHeadTiming::Get().nOneWayPrevWaitMs);
    if (nResult == 0 && _FailFast(nCommand)) {
        nResult = QXLD_E_TIMEOUT;
    }
    if (nResult == 0 && (m_bOffline || m_pITCPClient == nullptr)) {
        nResult = QXLD_E_OFFLINE;
    }
    if (nResult == 0) {
        nResult = nBuild;
    }
    if (nResult != 0) {
        commandGuard.Unlock();
        if (pIBlock != nullptr) {
            pIBlock->Unlock();
            pIBlock->Release();
        }
        return nResult;
    }
    _StampSequence(&sSent, sInfo);
    bool bSent = false;
    {
        const CQxSendingMark oMark(this);
        bSent = m_pITCPClient->SendData(sInfo.pData, static_cast<int32_t>(sInfo.nLength));
    }
    pIBlock->Unlock();
    pIBlock->Release();
    return bSent ? 0 : QXLD_E_OFFLINE;
}

void CQxXilinxDeviceTCPTransfer::_Deliver(const SQxXilinxCmdPacket& sPacket, IQxMemBlock* pIFrame,
                                          const uint8_t* pData, uint32_t nLength)
{
    IQxXilinxDeviceTCPTransferCallBack* pICallBack = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_oReplyLock);
        pICallBack = _TakeCallBackLocked();
    }
    if (pICallBack == nullptr) {
        return;
    }
    QxRef<IQxMemBlock> pView;
    // Stamped here, on the receive thread: the frame path reads a head's time against it.
    if (QxCreateReceivedMemBlock(pIFrame, const_cast<uint8_t*>(pData), nLength, std::chrono::steady_clock::now(),
                                 pView.Out())) {
        pICallBack->OnRecvPacket(&sPacket, pView.Get());
    }
    _PutCallBack(pICallBack);
}

void CQxXilinxDeviceTCPTransfer::OnRecvData(IQxMemBlock* pIMemBlock)
{
    if (pIMemBlock == nullptr || m_pIAlarmClock == nullptr) {
        return;
    }
    SQxMemBlockInfo sInfo{};
    if (!pIMemBlock->Lock(&sInfo)) {
        return;
    }
    // The clock is not refreshed by frames: a steady push stream must not keep a lost reply
    // from timing out.
    SQxXilinxCmdPacket sPacket{};
    const bool bParsed = ParseCommandPacket(sInfo.pData, sInfo.nLength, &sPacket);
    pIMemBlock->Unlock();
    if (!bParsed) {
        PrintLog(QxLogUtils::keLogInfo, "Device %p:Parse Data Failed", _Tag());
        return;
    }
    if (sPacket.nType != keXilinxPacket_Reply) {
        _NoteHeard();  // whatever the head sends shows it alive
        if (sPacket.nType == keXilinxPacket_Push) {
            _Deliver(sPacket, pIMemBlock, sPacket.pPayload, sPacket.nPayloadLength);
        }
        return;
    }
    bool bHandOn = false;
    {
        std::lock_guard<std::mutex> guard(m_oReplyLock);
        // A late reply (its request already ended) is dropped, but the head is heard.
        if (m_nCommandState == kePending) {
            if (sPacket.nSequence != m_sExpected.nSequence || sPacket.nCommand != m_sExpected.nCommand) {
                PrintLog(QxLogUtils::keLogWarning, "Wait Seq %x %x", m_sExpected.nSequence, sPacket.nSequence);
            } else {
                bHandOn = _TakeReply(sPacket, pIMemBlock);
            }
        }
        _NoteHeardLocked();
    }
    if (bHandOn) {
        _Deliver(sPacket, pIMemBlock, sPacket.pPayload + 4, sPacket.nPayloadLength - 4);
    }
}

bool CQxXilinxDeviceTCPTransfer::_TakeReply(const SQxXilinxCmdPacket& sPacket, IQxMemBlock* pIFrame)
{
    bool bHandOn = false;
    if (sPacket.nPayloadLength < kXilinxReplyCodeSize) {
        // No whole result code: the request ends as failed rather than reading past the frame.
        PrintLog(QxLogUtils::keLogError, "Device %p: Command %u Reply Too Short %u", _Tag(), sPacket.nCommand,
                 sPacket.nPayloadLength);
        m_nResultCode = QXLD_E_SHORT_PACKET;
    } else {
        m_nResultCode = static_cast<int32_t>(QxWire::GetU32LE(sPacket.pPayload));
        const uint32_t nDataLength = sPacket.nPayloadLength - kXilinxReplyCodeSize;
        if (m_bReplyWanted) {
            SafeRelease(&m_pIReplyBlock);
            if (nDataLength != 0) {
                QxCreateReceivedMemBlock(pIFrame, const_cast<uint8_t*>(sPacket.pPayload) + 4, nDataLength,
                                         std::chrono::steady_clock::now(), &m_pIReplyBlock);
            }
        } else {
            bHandOn = true;
        }
    }
    if (m_pIAckSignal != nullptr) {
        m_pIAckSignal->Raise();
    }
    m_bNotAnswering = false;
    m_bEndingTimedOut = false;
    m_nCommandState = keAnswered;
    m_pIAlarmClock->Stop();
    return bHandOn;
}

bool CQxXilinxDeviceTCPTransfer::ClaimFrame(IQxMemBlock* pIFrame)
{
    SQxMemBlockInfo sInfo{};
    if (pIFrame == nullptr || !pIFrame->Lock(&sInfo)) {
        return false;
    }
    SQxXilinxCmdPacket sPacket{};
    const bool bParsed = ParseCommandPacket(sInfo.pData, sInfo.nLength, &sPacket);
    pIFrame->Unlock();
    if (!bParsed || sPacket.nType != keXilinxPacket_Reply) {
        return false;
    }
    // Only a reply whose data goes back to the caller: anything the callback is to see
    // stays on the receive thread.
    std::lock_guard<std::mutex> guard(m_oReplyLock);
    if (m_nCommandState != kePending || !m_bReplyWanted || sPacket.nSequence != m_sExpected.nSequence ||
        sPacket.nCommand != m_sExpected.nCommand) {
        return false;
    }
    _TakeReply(sPacket, pIFrame);
    _NoteHeardLocked();
    return true;
}

void CQxXilinxDeviceTCPTransfer::OnDisconnect(int32_t)
{
    IQxXilinxDeviceTCPTransferCallBack* pICallBack = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_oReplyLock);
        const bool bWasOffline = m_bOffline.exchange(true);
        if (!bWasOffline) {
            ++m_nConnection;  // nothing heard before the drop speaks for the next connection
        }
        m_nOwedSinceNs = 0;
        m_nResultCode = QXLD_E_OFFLINE;
        if (m_pIAckSignal != nullptr && m_nCommandState == kePending) {
            m_pIAckSignal->Cancel();  // a heartbeat waiter learns of the drop at once
        }
        if (m_pIAlarmClock != nullptr) {
            m_pIAlarmClock->Stop();
        }
        m_nCommandState = keIdle;
        if (bWasOffline) {
            return;  // the client may report one drop twice
        }
        if (t_pSendingTransfer != this) {
            pICallBack = _TakeCallBackLocked();
        }
    }
    PrintLog(QxLogUtils::keLogError, "Device %p: Disconnect %s:%d", _Tag(), m_szIP, m_nPort);
    if (t_pSendingTransfer == this) {
        // Our own failed send, with the command lock held: the callback may well send
        // (or reconnect), so it runs once the lock is free.
        m_bDropPending = true;
        return;
    }
    if (pICallBack != nullptr) {
        pICallBack->OnStatusNotify(4);
    }
    _PutCallBack(pICallBack);
}

void CQxXilinxDeviceTCPTransfer::_NotifyPendingDrop()
{
    if (!m_bDropPending.exchange(false)) {
        return;
    }
    IQxXilinxDeviceTCPTransferCallBack* pICallBack = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_oReplyLock);
        pICallBack = _TakeCallBackLocked();
    }
    if (pICallBack != nullptr) {
        pICallBack->OnStatusNotify(4);
    }
    _PutCallBack(pICallBack);
}

int32_t CQxXilinxDeviceTCPTransfer::ReConnect(const uint8_t* pbyIP)
{
    if (pbyIP == nullptr) {
        return QXLD_E_TCP_CONNECT;
    }
    std::lock_guard<std::mutex> reconnectGuard(m_oReconnectLock);
    IQxTCPClient* pIOld = nullptr;
    {
        std::lock_guard<std::mutex> commandGuard(m_oCommandLock);
        pIOld = m_pITCPClient;  // from here on commands fail fast as offline
        m_pITCPClient = nullptr;
    }
    // The old receive thread may be inside a callback that sends a command: it must find the
    // command lock free while we wait for it to end.
    if (pIOld != nullptr) {
        pIOld->Disconnect();
        pIOld->Release();
    }
    std::lock_guard<std::mutex> commandGuard(m_oCommandLock);
    std::snprintf(m_szIP, sizeof(m_szIP), "%d.%d.%d.%d", pbyIP[0], pbyIP[1], pbyIP[2], pbyIP[3]);
    const int32_t nCreate = _CreateClient();
    if (nCreate != 0) {
        m_bOffline = true;
        return nCreate;
    }
    {
        std::lock_guard<std::mutex> guard(m_oReplyLock);
        m_nCommandState = keIdle;
        m_nResultCode = 0;
        m_bNotAnswering = false;  // a new connection: its head gets its own time-out
        m_bEndingTimedOut = false;
        ++m_nConnection;
        m_nOwedSinceNs = 0;
        m_nLastHeardNs = 0;
        m_bOffline = false;  // before Connect: a drop reported from its receive thread must stick
    }
    if (m_pITCPClient->Connect(m_szIP, m_nPort, this)) {
        PrintLog(QxLogUtils::keLogInfo, "Device %p: ReConnect %s:%d Success", _Tag(), m_szIP, m_nPort);
        return 0;
    }
    m_bOffline = true;
    SafeRelease(&m_pITCPClient);
    PrintLog(QxLogUtils::keLogError, "Device %p: ReConnect %s:%d Failed", _Tag(), m_szIP, m_nPort);
    return QXLD_E_TCP_CONNECT;
}

bool CQxXilinxDeviceTCPTransfer::GetLocalAddress(char* szOut)
{
    std::lock_guard<std::mutex> commandGuard(m_oCommandLock);
    const char* szLocal = m_pITCPClient != nullptr ? m_pITCPClient->GetLocalAddress() : nullptr;
    if (szLocal == nullptr || szOut == nullptr) {
        return false;
    }
    QxWire::CopyText(szOut, 16, szLocal, 16);
    return true;
}

bool QxCreateXilinxDeviceTCPTransfer(IQxRandomMemBlockPool* pIMemBlockPool, const char* szIP, int32_t nPort,
                                     CQxXilinxDeviceTCPTransfer** ppITransfer, int32_t* pnError, IQxEvent* pIAbort)
{
    if (pnError != nullptr) {
        *pnError = QXLD_E_TCP_CREATE;
    }
    if (ppITransfer == nullptr) {
        return false;
    }
    *ppITransfer = nullptr;
    if (pIMemBlockPool == nullptr) {
        return false;
    }
    CQxXilinxDeviceTCPTransfer* p = new (std::nothrow) CQxXilinxDeviceTCPTransfer();
    if (p == nullptr) {
        return false;
    }
    const int32_t nResult = p->_Connect(pIMemBlockPool, szIP, nPort, pIAbort);
    if (pnError != nullptr) {
        *pnError = nResult;
    }
    if (nResult != 0) {
        p->Release();
        return false;
    }
    *ppITransfer = p;
    return true;
}
