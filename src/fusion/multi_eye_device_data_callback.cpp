/*
 * Passes one head's frames from the thread that streams them to the thread that gathers them,
 * through a bounded first-in first-out queue. Surface pairs and laser blocks become the same kind
 * of record, which owns its references, and both go through _Append: it makes room, stores the
 * record, measures the frame period and wakes the gatherer. The gathering side then copies or
 * removes the front record, by position or by frame index. One lock guards the queue and the
 * period state, and records the queue discards are released after that lock is let go, so no
 * surface or block is freed under it.
 */
#include "fusion/multi_eye_device_data_callback.h"

#include <algorithm>
#include <cstring>

#include "capture/data_capture.h"
#include "head/frames/trellon_result_block.h"
#include "kernel/device.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "kernel/surface.h"

void QxReleaseRecvFrame(_SQxRecvFrameInfo* pFrame)
{
    SafeRelease(&pFrame->pILeftSurface);
    SafeRelease(&pFrame->pIRightSurface);
    SafeRelease(&pFrame->pIResultBlock);
}

// A null matrix or range leaves the members' zeros. The capacity must not be 0, because _Append
// would then take the front of an empty queue.
CQxMultiEyeDeviceDataCallBack::CQxMultiEyeDeviceDataCallBack(int32_t bUseConvertMatrix, const double* pdMatrix12,
                                                             const double* pdYRange2, int32_t nDeviceOrder,
                                                             IQxDevice* pIDevice, std::shared_ptr<SQxGatherWake> spWake,
                                                             uint32_t nCapacity)
    : m_bUseConvertMatrix(bUseConvertMatrix), m_nDeviceOrder(nDeviceOrder), m_pIDevice(pIDevice),
      m_spWake(std::move(spWake)), m_nCapacity(nCapacity == 0 ? kDefaultCapacity : nCapacity)
{
    if (pdMatrix12 != nullptr) {
        std::memcpy(m_dConvertMatrix, pdMatrix12, sizeof(m_dConvertMatrix));
    }
    if (pdYRange2 != nullptr) {
        std::memcpy(m_dYRange, pdYRange2, sizeof(m_dYRange));
    }
    SafeAddRef(m_pIDevice);
}

// Takes no lock, so the callback must be detached from its head, and no gather may still use it,
// before the last owner lets go.
CQxMultiEyeDeviceDataCallBack::~CQxMultiEyeDeviceDataCallBack()
{
    for (_SQxRecvFrameInfo& s : m_lstRecvFrameInfo) {
        QxReleaseRecvFrame(&s);
    }
    m_lstRecvFrameInfo.clear();
    SafeRelease(&m_pIDevice);
}

void CQxMultiEyeDeviceDataCallBack::OnSurfaceData(IQxSurface* pILeftSurface, IQxSurface* pIRightSurface,
                                                  SQxFrameProps* pProps)
{
    _SQxRecvFrameInfo s;
    // Without properties the frame is queued as index 0 at time 0, which teaches no period because
    // the index does not rise.
    if (pProps != nullptr) {
        s.nFrameIndex = pProps->nFrameIndex;
        s.nTimeStamp = pProps->nTimeStamp;
    }
    s.pILeftSurface = pILeftSurface;
    s.pIRightSurface = pIRightSurface;
    SafeAddRef(pILeftSurface);
    SafeAddRef(pIRightSurface);
    _Append(s);
}

void CQxMultiEyeDeviceDataCallBack::OnDataBlock(IQxDataBlock* pIDataBlock)
{
    auto* pIBlock = dynamic_cast<IQxTrellonResultBlock*>(pIDataBlock);
    if (pIBlock == nullptr) {
        // fetch_add gives the count before this block, so the first ignored block among all heads
        // sharing the wake is logged and later ones are just counted. A null block fails the cast
        // and counts too.
        if (m_spWake != nullptr && m_spWake->nIgnored.fetch_add(1) == 0) {
            QxLogUtils::PrintLog(QxLogUtils::keLogWarning,
                                 "CQxMultiEyeDeviceDataCallBack::OnDataBlock: a block that is no laser frame ignored");
        }
        return;
    }
    _SQxRecvFrameInfo s;
    s.nFrameIndex = pIBlock->GetFrameIndex();
    s.nTimeStamp = pIBlock->GetTimeStamp();
    pIBlock->AddRef();
    s.pIResultBlock = pIBlock;
    _Append(s);
}

// Takes over the references in sFrame; the caller must not release them.
void CQxMultiEyeDeviceDataCallBack::_Append(_SQxRecvFrameInfo& sFrame)
{
    _SQxRecvFrameInfo sOldest;
    bool bDropped = false;
    bool bLog = false;
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        // One frame out for one in keeps the size at the capacity: with 64 queued, the oldest
        // leaves and the new one makes 64 again.
        if (m_lstRecvFrameInfo.size() >= m_nCapacity) {
            // Nobody gathers fast enough: the oldest frame goes rather than the head's memory.
            sOldest = m_lstRecvFrameInfo.front();
            m_lstRecvFrameInfo.pop_front();
            bDropped = true;
            bLog = !m_bDropLogged;
            m_bDropLogged = true;
        }
        m_lstRecvFrameInfo.push_back(sFrame);
        _LearnPeriodLocked(sFrame.nFrameIndex, sFrame.nTimeStamp);
    }
    if (bDropped) {
        QxReleaseRecvFrame(&sOldest);
        m_nDropped.fetch_add(1);
        if (m_spWake != nullptr) {
            m_spWake->nDropped.fetch_add(1);
        }
        if (bLog) {
            QxLogUtils::PrintLog(QxLogUtils::keLogWarning,
                                 "CQxMultiEyeDeviceDataCallBack: queue of %u frames full, oldest frames dropped",
                                 m_nCapacity);
        }
    }
    if (m_spWake != nullptr) {
        // Woken after the frame is stored and m_oLock is free, so the gatherer finds the frame and
        // the two locks are not nested.
        m_spWake->Wake();
    }
}

bool CQxMultiEyeDeviceDataCallBack::PeekFrameInfo(_SQxRecvFrameInfo* pFrame)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    if (m_lstRecvFrameInfo.empty()) {
        return false;
    }
    *pFrame = m_lstRecvFrameInfo.front();
    // Added while the lock is held; otherwise a full queue could drop and free this frame before
    // the caller owns it.
    SafeAddRef(pFrame->pILeftSurface);
    SafeAddRef(pFrame->pIRightSurface);
    SafeAddRef(pFrame->pIResultBlock);
    return true;
}

bool CQxMultiEyeDeviceDataCallBack::PopFrameInfo()
{
    _SQxRecvFrameInfo s;
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        if (m_lstRecvFrameInfo.empty()) {
            return false;
        }
        s = _TakeFrontLocked();
    }
    QxReleaseRecvFrame(&s);
    return true;
}

_SQxRecvFrameInfo CQxMultiEyeDeviceDataCallBack::_TakeFrontLocked()
{
    // Copying the record without AddRef moves its references, since pop_front destroys plain
    // pointers and releases nothing.
    _SQxRecvFrameInfo s = m_lstRecvFrameInfo.front();
    m_lstRecvFrameInfo.pop_front();
    return s;
}

bool CQxMultiEyeDeviceDataCallBack::TakeFrameInfo(_SQxRecvFrameInfo* pFrame)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    if (m_lstRecvFrameInfo.empty()) {
        return false;
    }
    *pFrame = _TakeFrontLocked();
    return true;
}

bool CQxMultiEyeDeviceDataCallBack::TakeFrameOfIndex(uint64_t nIndex, _SQxRecvFrameInfo* pFrame)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    // Looks at the front alone: with 5, 6, 7 queued, asking for 6 fails until 5 is gone.
    if (m_lstRecvFrameInfo.empty() || m_lstRecvFrameInfo.front().nFrameIndex != nIndex) {
        return false;
    }
    *pFrame = _TakeFrontLocked();
    return true;
}

bool CQxMultiEyeDeviceDataCallBack::OldestFrameFrom(uint64_t nIndex, uint64_t* pnOldest, uint64_t* pnDropped,
                                                    uint64_t* pnTimeStamp)
{
    std::deque<_SQxRecvFrameInfo> dqStale;
    bool bLeft = false;
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        // With 4, 5, 8 queued and nIndex 6, frames 4 and 5 go, *pnDropped grows by 2 and *pnOldest
        // becomes 8.
        while (!m_lstRecvFrameInfo.empty() && m_lstRecvFrameInfo.front().nFrameIndex < nIndex) {
            dqStale.push_back(_TakeFrontLocked());
        }
        if (!m_lstRecvFrameInfo.empty()) {
            bLeft = true;
            *pnOldest = m_lstRecvFrameInfo.front().nFrameIndex;
            if (pnTimeStamp != nullptr) {
                *pnTimeStamp = m_lstRecvFrameInfo.front().nTimeStamp;
            }
        }
    }
    *pnDropped += dqStale.size();
    for (_SQxRecvFrameInfo& s : dqStale) {
        QxReleaseRecvFrame(&s);
    }
    return bLeft;
}

int32_t CQxMultiEyeDeviceDataCallBack::GetConvertInfo(double* pdMatrix12, double* pdYRange2) const
{
    // Needs no lock, as matrix, range and flag are written in the constructor alone.
    if (pdMatrix12 != nullptr) {
        std::memcpy(pdMatrix12, m_dConvertMatrix, sizeof(m_dConvertMatrix));
    }
    if (pdYRange2 != nullptr) {
        std::memcpy(pdYRange2, m_dYRange, sizeof(m_dYRange));
    }
    return m_bUseConvertMatrix;
}

size_t CQxMultiEyeDeviceDataCallBack::QueuedFrames()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return m_lstRecvFrameInfo.size();
}

bool CQxMultiEyeDeviceDataCallBack::DropFrameOfIndex(uint64_t nIndex)
{
    _SQxRecvFrameInfo s;
    if (!TakeFrameOfIndex(nIndex, &s)) {
        return false;
    }
    QxReleaseRecvFrame(&s);
    return true;
}

// Under m_oLock. Steps back or without time (a head that stamps nothing, frames out of order)
// teach nothing; a stall is one long step the median passes over.
void CQxMultiEyeDeviceDataCallBack::_LearnPeriodLocked(uint64_t nIndex, uint64_t nTimeStamp)
{
    if (m_bHasLastStamp && nIndex > m_nLastIndex && nTimeStamp > m_nLastStamp) {
        // Index 10 at 1000000 and index 12 at 1020000 give 20000 / 2 = 10000, so a lost frame does
        // not lengthen the period.
        m_nPeriodSteps[m_nPeriodStepNext] = (nTimeStamp - m_nLastStamp) / (nIndex - m_nLastIndex);
        m_nPeriodStepNext = (m_nPeriodStepNext + 1) % kPeriodSteps;
        m_nPeriodStepCount = std::min(m_nPeriodStepCount + 1, kPeriodSteps);
    }
    // The base moves with a rising index even when the time stamp did not rise; a late frame never
    // moves it back.
    if (!m_bHasLastStamp || nIndex > m_nLastIndex) {
        m_bHasLastStamp = true;
        m_nLastIndex = nIndex;
        m_nLastStamp = nTimeStamp;
    }
}

uint64_t CQxMultiEyeDeviceDataCallBack::FramePeriod()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    if (m_nPeriodStepCount == 0) {
        return 0;
    }
    uint64_t nSteps[kPeriodSteps] = {};
    // Until the ring is full its steps fill the first slots, so this prefix is all of them.
    // nth_element reorders, hence the copy.
    std::copy(m_nPeriodSteps, m_nPeriodSteps + m_nPeriodStepCount, nSteps);
    // With an even count this is the lower middle: 4 steps give position 1, 15 give position 7.
    uint64_t* pMiddle = nSteps + (m_nPeriodStepCount - 1) / 2;
    std::nth_element(nSteps, pMiddle, nSteps + m_nPeriodStepCount);
    return *pMiddle;
}
