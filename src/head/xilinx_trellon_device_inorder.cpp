// Swing-scan laser frames reach the host strictly by frame index: early frames wait in the
// pending list, holes are asked for again by command 209 from the request thread, and frames
// the head can no longer give are skipped. Heads with 16-bit indexes are ordered by the index
// unwrapped to 32 bits, so a scan may run past 65535 frames.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <vector>

#include "head/features/swing_motor_device.h"
#include "head/wire_bytes.h"
#include "head/xilinx_commands.h"
#include "head/xilinx_eye_cmd_executer.h"
#include "head/xilinx_trellon_device.h"
#include "kernel/log.h"
#include "kernel/mem_block.h"
#include "kernel/safe.h"

using QxLogUtils::PrintLog;

namespace {

constexpr double kRequestRepeatMs = 200.0;
// Guard on the idle sleep of the request thread; every waker sets its event.
constexpr int kRequestIdleWaitMs = 1000;

// Log the first and then every thousandth of a repeated event.
bool LogThis(std::atomic<uint64_t>& nCount)
{
    const uint64_t n = ++nCount;
    return n == 1 || n % 1000 == 0;
}

}  // namespace

bool CQxXilinxTrellonDevice::_IsInOrderPath() const
{
    if (m_nDataMode != 0 || !_IsSwingMotorEnabled()) {
        return false;
    }
    return m_pISwingMotor->GetSwingScanMode() == 1;
}

void CQxXilinxTrellonDevice::_SetInOrderCapsForTest(size_t nPending, int32_t nRequests)
{
    std::lock_guard<std::mutex> guard(m_oInOrderLock);
    m_nPendingCapacity = nPending;
    m_oGetLaserDataQueue.SetCapacity(nRequests);
}

size_t CQxXilinxTrellonDevice::_PendingLaserBlocks()
{
    std::lock_guard<std::mutex> guard(m_oInOrderLock);
    return m_lstSwingPendingData.size();
}

uint32_t CQxXilinxTrellonDevice::_GetLaserBlockFrameIdx(IQxMemBlock* pIBlock)
{
    SQxMemBlockInfo sInfo{};
    if (pIBlock == nullptr || !pIBlock->Lock(&sInfo)) {
        return 0;
    }
    const int64_t nAt = _FrameLayout().TailPos();
    uint32_t nIndex = 0;
    if (sInfo.pData == nullptr || nAt < 0 || nAt + 4 > int64_t{sInfo.nLength}) {
        // The head's layout values say the index lies outside this block: nothing is read.
        if (LogThis(m_nBadIndexBlocks)) {
            PrintLog(QxLogUtils::keLogWarning, "Laser block of %u bytes has no frame index at %lld, taken as 0",
                     sInfo.nLength, static_cast<long long>(nAt));
        }
    } else {
        nIndex = QxWire::GetU32LE(sInfo.pData + nAt);
        if (m_nFrameHeaderVersion >= 1) {
            nIndex &= 0xFFFF;
        }
    }
    pIBlock->Unlock();
    return nIndex;
}

bool CQxXilinxTrellonDevice::_IsLaserFrameUnavailable(uint32_t nIndex)
{
    std::lock_guard<std::mutex> guard(m_oUnavailableLock);
    return m_mapUnavailable.count(nIndex) != 0;
}

uint32_t CQxXilinxTrellonDevice::_UnwrapFrameIdx(uint32_t nRaw) const
{
    if (m_nFrameHeaderVersion < 1) {
        return nRaw;
    }
    // The 32-bit index nearest to the next expected one with these low 16 bits.
    const int64_t nExpected = static_cast<uint32_t>(m_nLastOrderedFrame + 1);
    int64_t nIndex = (nExpected & ~int64_t{0xFFFF}) | (nRaw & 0xFFFF);
    if (nIndex - nExpected > 0x8000 && nIndex >= 0x10000) {
        nIndex -= 0x10000;
    } else if (nExpected - nIndex > 0x8000 && nIndex + 0x10000 <= int64_t{0xFFFFFFFF}) {
        nIndex += 0x10000;
    }
    return static_cast<uint32_t>(nIndex);
}

void CQxXilinxTrellonDevice::_QueueLaserRequest(uint32_t nStart, uint32_t nEnd)
{
    if (nEnd < nStart) {
        return;
    }
    if (!m_oGetLaserDataQueue.TryPush(SQxXilinxGetLaserData{nStart, nEnd})) {
        if (LogThis(m_nRequestDrops)) {
            PrintLog(QxLogUtils::keLogWarning, "Laser data request %u to %u dropped: request queue full", nStart, nEnd);
        }
        return;
    }
    if (m_pIRequestEvent != nullptr) {
        m_pIRequestEvent->Set();
    }
}

// 1 admitted, 0 must wait (a hole before it, or a full process queue), -1 already passed.
int CQxXilinxTrellonDevice::_AdmitLaserBlock(IQxMemBlock* pIBlock, uint32_t nIndex)
{
    while (_IsLaserFrameUnavailable(m_nLastOrderedFrame + 1)) {
        ++m_nLastOrderedFrame;
    }
    const uint32_t nExpected = m_nLastOrderedFrame + 1;
    if (nIndex > nExpected) {
        uint32_t nEnd = nIndex - 1;
        if (!m_lstSwingPendingData.empty()) {
            nEnd = _UnwrapFrameIdx(_GetLaserBlockFrameIdx(m_lstSwingPendingData.front().pIBlock)) - 1;
        }
        _QueueLaserRequest(nExpected, nEnd);
        return 0;
    }
    if (nIndex != nExpected) {
        return -1;
    }
    if (!m_oPushDataQueue.TryPush(SQxXilinxPushDataEle{keXilinxPushDataType_Laser, pIBlock})) {
        return 0;
    }
    m_nLastOrderedFrame = nIndex;
    return 1;
}

bool CQxXilinxTrellonDevice::_PushLaserBlockInOrder(IQxMemBlock* pIBlock)
{
    std::lock_guard<std::mutex> guard(m_oInOrderLock);
    const uint32_t nRaw = _GetLaserBlockFrameIdx(pIBlock);
    if (_TakeStreamRestart(&m_nOrderRestartsSeen)) {
        m_bOrderRestartArmed = true;
    }
    if (m_bOrderRestartArmed && _StepsBackFromRun(nRaw)) {
        _RestartOrder();
    }
    const uint32_t nIndex = _UnwrapFrameIdx(nRaw);
    const int nAdmit = _AdmitLaserBlock(pIBlock, nIndex);
    if (nAdmit == 1) {
        return true;
    }
    if (nAdmit < 0) {
        pIBlock->Release();
        return false;
    }
    m_lstSwingPendingData.push_back(SQxXilinxPushDataEle{keXilinxPushDataType_Laser, pIBlock});
    if (m_lstSwingPendingData.size() <= m_nPendingCapacity) {
        return false;
    }
    const uint32_t nFront = _UnwrapFrameIdx(_GetLaserBlockFrameIdx(m_lstSwingPendingData.front().pIBlock));
    if (nFront == m_nLastOrderedFrame + 1) {
        // The consumer stopped taking frames: the newest one is dropped, never an older one.
        PrintLog(QxLogUtils::keLogInfo, "Lose Laser Block");
        m_lstSwingPendingData.back().pIBlock->Release();
        m_lstSwingPendingData.pop_back();
        _CountRefusedFrame();
        return false;
    }
    // A hole the head never fills would hold every later frame: the missing frames before the
    // oldest waiting one count as lost, and delivery goes on from there.
    _SortPendingLaserBlocks();
    _SkipToPendingFront();
    return false;
}

void CQxXilinxTrellonDevice::_SortPendingLaserBlocks()
{
    struct SQxWaiting {
        uint32_t nIndex;
        SQxXilinxPushDataEle sEle;
    };
    std::vector<SQxWaiting> vetWaiting;
    vetWaiting.reserve(m_lstSwingPendingData.size());
    for (const SQxXilinxPushDataEle& sEle : m_lstSwingPendingData) {
        vetWaiting.push_back({_UnwrapFrameIdx(_GetLaserBlockFrameIdx(sEle.pIBlock)), sEle});
    }
    std::stable_sort(vetWaiting.begin(), vetWaiting.end(),
                     [](const SQxWaiting& a, const SQxWaiting& b) { return a.nIndex < b.nIndex; });
    m_lstSwingPendingData.clear();
    for (const SQxWaiting& w : vetWaiting) {
        m_lstSwingPendingData.push_back(w.sEle);
    }
}

void CQxXilinxTrellonDevice::_SkipToPendingFront()
{
    if (m_lstSwingPendingData.empty()) {
        return;
    }
    const uint32_t nFront = _UnwrapFrameIdx(_GetLaserBlockFrameIdx(m_lstSwingPendingData.front().pIBlock));
    const uint32_t nFirstLost = m_nLastOrderedFrame + 1;
    if (nFront > nFirstLost) {
        m_nLostFrames += nFront - nFirstLost;
        PrintLog(QxLogUtils::keLogWarning, "Laser frames %u to %u lost: %zu frames wait behind them", nFirstLost,
                 nFront - 1, m_lstSwingPendingData.size());
        m_nLastOrderedFrame = nFront - 1;
    }
}

bool CQxXilinxTrellonDevice::_StepsBackFromRun(uint32_t nRaw)
{
    // Compared in the head's own width: a 16-bit head's new 0 must not pass for a wrap.
    const uint32_t nMask = m_nFrameHeaderVersion >= 1 ? 0xFFFFu : 0xFFFFFFFFu;
    if (m_nLastOrderedFrame != 0xFFFFFFFF) {
        // Frames before the expected one were passed; from it on they may still be the old
        // run's, a late resend into a hole among them.
        return nRaw < ((m_nLastOrderedFrame + 1) & nMask);
    }
    if (m_lstSwingPendingData.empty()) {
        // Nothing of the old run came: the order already waits for the first frame.
        m_bOrderRestartArmed = false;
        return false;
    }
    for (const SQxXilinxPushDataEle& sEle : m_lstSwingPendingData) {
        if (nRaw <= (_UnwrapFrameIdx(_GetLaserBlockFrameIdx(sEle.pIBlock)) & nMask)) {
            return true;
        }
    }
    return false;
}

void CQxXilinxTrellonDevice::_RestartOrder()
{
    m_bOrderRestartArmed = false;
    // The head can give no frame of the old run any more: what waits goes out in order and its
    // holes count as lost.
    _SortPendingLaserBlocks();
    while (!m_lstSwingPendingData.empty()) {
        _SkipToPendingFront();
        IQxMemBlock* pIBlock = m_lstSwingPendingData.front().pIBlock;
        const int nAdmit = _AdmitLaserBlock(pIBlock, _UnwrapFrameIdx(_GetLaserBlockFrameIdx(pIBlock)));
        if (nAdmit == 0) {
            break;  // the process queue is full
        }
        m_lstSwingPendingData.pop_front();
        if (nAdmit < 0) {
            pIBlock->Release();
        }
    }
    // Left over only when the consumer stopped taking frames: they cannot wait among the new
    // run's indexes.
    for (SQxXilinxPushDataEle& sEle : m_lstSwingPendingData) {
        SafeRelease(&sEle.pIBlock);
        _CountRefusedFrame();
    }
    m_lstSwingPendingData.clear();
    // Requests and unavailable answers name frames of the old run.
    SQxXilinxGetLaserData sRange{};
    while (m_oGetLaserDataQueue.TryPop(sRange)) {
    }
    {
        std::lock_guard<std::mutex> guard(m_oUnavailableLock);
        m_mapUnavailable.clear();
        ++m_nOrderRun;
    }
    PrintLog(QxLogUtils::keLogInfo, "%s: the head started its stream again: laser frames are ordered from 0 again",
             m_sDeviceInfo.szDeviceIP);
    m_nLastOrderedFrame = 0xFFFFFFFF;
}

void CQxXilinxTrellonDevice::_FlushPendingLaserBlocks()
{
    std::lock_guard<std::mutex> guard(m_oInOrderLock);
    while (!m_lstSwingPendingData.empty()) {
        IQxMemBlock* pIBlock = m_lstSwingPendingData.front().pIBlock;
        const int nAdmit = _AdmitLaserBlock(pIBlock, _UnwrapFrameIdx(_GetLaserBlockFrameIdx(pIBlock)));
        if (nAdmit == 0) {
            break;
        }
        m_lstSwingPendingData.pop_front();
        if (nAdmit < 0) {
            // A copy of a frame already delivered; the ones behind it may still go.
            pIBlock->Release();
        }
    }
}

int CQxXilinxTrellonDevice::_RequestLaserData(const SQxXilinxGetLaserData* pRange, uint32_t nRun)
{
    if (pRange == nullptr || pRange->nEndFrameIdx < pRange->nStartFrameIdx) {
        return QXLD_E_INVALID_ARG;
    }
    CQxXilinxEyeCmdExecuter* pIExecuter = m_pICmdExecuter;
    if (pIExecuter == nullptr) {
        return QXLD_E_NOT_OPEN;
    }
    const bool bShort = m_nFrameHeaderVersion >= 1;
    int nResult = 0;
    uint32_t nStart = pRange->nStartFrameIdx;
    // A 16-bit head knows its indexes by their low 16 bits: a range across a wrap goes as two.
    while (true) {
        uint32_t nEnd = pRange->nEndFrameIdx;
        if (bShort && (nEnd >> 16) != (nStart >> 16)) {
            nEnd = nStart | 0xFFFF;
        }
        uint8_t byPayload[8];
        QxWire::PutU32LE(byPayload, bShort ? nStart & 0xFFFF : nStart);
        QxWire::PutU32LE(byPayload + 4, bShort ? nEnd & 0xFFFF : nEnd);
        QxRef<IQxMemBlock> pReply;
        const int nPiece = pIExecuter->SendCommand(keXilinxCmd_LaserDataRequest, byPayload, sizeof(byPayload),
                                                   pReply.Out());
        SQxMemBlockInfo sInfo{};
        if (pReply && pReply->Lock(&sInfo)) {
            std::lock_guard<std::mutex> guard(m_oUnavailableLock);
            // Asked before the head started its stream again: its answer names the new run's frames.
            const uint32_t nLength = m_nOrderRun == nRun ? sInfo.nLength : 0;
            for (uint32_t i = 0; i + 4 <= nLength; i += 4) {
                uint32_t nIndex = QxWire::GetU32LE(sInfo.pData + i);
                if (bShort) {
                    nIndex = (nStart & 0xFFFF0000u) | (nIndex & 0xFFFF);
                    if (nIndex < nStart || nIndex > nEnd) {
                        continue;
                    }
                }
                m_mapUnavailable[nIndex] = 1;
            }
            pReply->Unlock();
        }
        if (nResult == 0) {
            nResult = nPiece;
        }
        if (nEnd == pRange->nEndFrameIdx) {
            break;
        }
        nStart = nEnd + 1;
    }
    return nResult;
}

unsigned CQxXilinxTrellonDevice::_OnRequestLoop(void*, IQxEvent* pIStopEvent)
{
    using Clock = std::chrono::steady_clock;
    const auto tpRepeat = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double, std::milli>(kRequestRepeatMs));
    SQxXilinxGetLaserData sLast{0, 0};
    bool bHaveLast = false;
    auto tpSent = Clock::now();
    auto tpFlushed = Clock::now();
    int nWaitMs = kRequestIdleWaitMs;
    while (true) {
        // Requests, pauses and stops set the request event; the only due time is the next
        // look at frames held behind a hole.
        m_pIRequestEvent->Wait(nWaitMs);
        nWaitMs = kRequestIdleWaitMs;
        if (pIStopEvent->Wait(0)) {
            break;
        }
        if (m_pIPauseEvent->Wait(0)) {
            bHaveLast = false;
            continue;
        }
        if (!m_bCapturing) {
            continue;
        }
        bool bSent = false;
        SQxXilinxGetLaserData sRange{};
        // Read before the ranges: a restart of the order empties the queue before it changes.
        const uint32_t nRun = m_nOrderRun;
        while (m_oGetLaserDataQueue.TryPop(sRange)) {
            const bool bSame = bHaveLast && sRange.nStartFrameIdx == sLast.nStartFrameIdx &&
                               sRange.nEndFrameIdx == sLast.nEndFrameIdx;
            if (bSame && Clock::now() - tpSent <= tpRepeat) {
                continue;  // asked for within the repeat window
            }
            bHaveLast = false;
            if (pIStopEvent->Wait(0)) {
                break;
            }
            if (_RequestLaserData(&sRange, nRun) == 0) {
                sLast = sRange;
                bHaveLast = true;
                tpSent = Clock::now();
                bSent = true;
            }
        }
        if (!m_bCapturing || !_IsInOrderPath()) {
            continue;
        }
        // Admission may now pass frames the head reported as unavailable; a hole still open
        // after the repeat window is asked for again by the admission it fails.
        const auto tpNow = Clock::now();
        if (bSent || tpNow - tpFlushed >= tpRepeat) {
            _FlushPendingLaserBlocks();
            m_pIWakeEvent->Set();
            tpFlushed = tpNow;
        }
        if (_PendingLaserBlocks() != 0) {
            const auto nLeft =
                std::chrono::ceil<std::chrono::milliseconds>(tpFlushed + tpRepeat - Clock::now()).count();
            nWaitMs = static_cast<int>(std::max<int64_t>(1, nLeft));
        }
    }
    return 0;
}
