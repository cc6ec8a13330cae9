/*
 * Plays back queued frame indices as surface pairs or detect results, either from a push thread
 * that calls the data callback or from calls that pull. Tests fill the queues through the extern
 * "C" hooks, which find the script behind a device and answer -1 when there is none. Start sets
 * the time base that _WaitDue measures intervals from, and both delivery paths take pairs from the
 * same queue through it. One mutex guards the queues, flags, answers and counts, and one condition
 * variable wakes waiters when these change. Pair makers and data callbacks run with the mutex
 * released.
 */
#include "fake_capture_script.h"

#include "capture/data_capture.h"
#include "fake_detect_result.h"
#include "fake_entries.h"
#include "head/chain/eye_device_data_callback.h"
#include "kernel/mem_block.h"
#include "kernel/safe.h"
#include "kernel/surface.h"
#include "qxld/qxld_errors.h"

namespace {

using Clock = std::chrono::steady_clock;

// The cast gives null for a null device and for one that does not implement IQxFakeScripted, so
// the hooks need only one check.
CQxFakeCaptureScript* ScriptOf(IQxDevice* pIDevice)
{
    auto* pScripted = dynamic_cast<IQxFakeScripted*>(pIDevice);
    return pScripted != nullptr ? &pScripted->Script() : nullptr;
}

bool MakeSurface(uint64_t nIndex, IQxSurface** ppISurface)
{
    QxRef<IQxMemBlock> oBlock;
    // 16 bytes is exactly one 4 x 4 image at one byte per Mono8 pixel; a larger size in the
    // descriptor needs a larger block.
    if (!QxCreateCustomMemBlock(16, oBlock.Out())) {
        return false;
    }
    const SQxSurfaceDesc sDesc{4, 4, 0, keLdImage_Mono8, 0, 0};
    if (!QxCreateBlockSurface(oBlock.Get(), 0, sDesc, ppISurface)) {
        return false;
    }
    (*ppISurface)->SetFrameIndex(nIndex);
    (*ppISurface)->SetTimeStamp(nIndex * 1000);
    return true;
}

}  // namespace

bool QxFakeMakePair(uint64_t nIndex, IQxSurface** ppILeft, IQxSurface** ppIRight)
{
    if (!MakeSurface(nIndex, ppILeft)) {
        return false;
    }
    if (!MakeSurface(nIndex, ppIRight)) {
        // The left surface is already made here, and a caller that gets false is not expected to
        // release anything.
        SafeRelease(ppILeft);
        return false;
    }
    return true;
}

// Destroying a std::thread that is still joinable terminates the process, and the loop uses this
// object's members, so the thread must end first.
CQxFakeCaptureScript::~CQxFakeCaptureScript()
{
    _EndPushThread();
}

void CQxFakeCaptureScript::QueuePairs(int nCount, int nIntervalMs, uint64_t nFirstIndex)
{
    {
        // The inner block releases the mutex before the notify, so a woken waiter does not at once
        // block on it. For example, QueuePairs(3, 10, 5) appends indices 5, 6 and 7; a count of
        // zero or less appends nothing.
        std::lock_guard<std::mutex> guard(m_oLock);
        for (int i = 0; i < nCount; ++i) {
            m_dqPairs.push_back({nFirstIndex + static_cast<uint64_t>(i), std::chrono::milliseconds(nIntervalMs)});
        }
    }
    m_oCond.notify_all();
}

void CQxFakeCaptureScript::QueueResults(const uint64_t* pIndices, int nCount)
{
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        for (int i = 0; i < nCount; ++i) {
            // With a zero interval a result is due as soon as the device captures, because m_tLast
            // never moves past the present.
            m_dqResults.push_back({pIndices[i], std::chrono::milliseconds(0)});
        }
    }
    m_oCond.notify_all();
}

// Start reads this flag, so a change takes effect at the next start and leaves a running push
// thread alone.
void CQxFakeCaptureScript::SetPushMode(bool bPush)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    m_bPush = bPush;
}

bool CQxFakeCaptureScript::IsPushMode()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return m_bPush;
}

// Zero accepts the call; any other value is returned to the caller as the refusal.
void CQxFakeCaptureScript::SetAnswers(int nStart, int nStop)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    m_nStartAnswer = nStart;
    m_nStopAnswer = nStop;
}

void CQxFakeCaptureScript::SetCapturing(bool bCapturing)
{
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        m_bCapturing = bCapturing;
    }
    // Stream waiters test the capturing flag as well as the queue, so they must be woken to look
    // again.
    m_oCond.notify_all();
}

bool CQxFakeCaptureScript::DeliverNow(uint64_t nIndex)
{
    IQxEyeDeviceDataCallBack* pICallBack = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        // The pointer is copied so that the callback runs unlocked; _MakePair also takes this
        // mutex, which is not recursive.
        pICallBack = m_pICallBack;
    }
    IQxSurface* pILeft = nullptr;
    IQxSurface* pIRight = nullptr;
    if (pICallBack == nullptr || !_MakePair(nIndex, &pILeft, &pIRight)) {
        return false;
    }
    SQxFrameProps sProps{nIndex, nIndex * 1000};
    pICallBack->OnSurfaceData(pILeft, pIRight, &sProps);
    // These drop the references made for the delivery, so a callback that keeps a surface must
    // hold its own.
    SafeRelease(&pILeft);
    SafeRelease(&pIRight);
    return true;
}

CQxFakeCaptureScript::SCounts CQxFakeCaptureScript::Counts()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return m_sCounts;
}

int CQxFakeCaptureScript::Start(IQxEyeDeviceDataCallBack* pICallBack, bool bLocked, int nDetectType)
{
    bool bPushThread = false;
    int nAnswer = 0;
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        // Refused starts are counted too, and their callback is stored, so DeliverNow can reach
        // it.
        ++m_sCounts.nStarts;
        m_sCounts.nLockedStarts += bLocked ? 1 : 0;
        m_sCounts.nLastDetectType = nDetectType;
        m_pICallBack = pICallBack;
        nAnswer = m_nStartAnswer;
        if (nAnswer == 0) {
            m_bCapturing = true;
            // The first queued pair becomes due its interval after this moment, even if it was
            // queued long before.
            m_tLast = Clock::now();
            bPushThread = m_bPush && pICallBack != nullptr;
        }
    }
    m_oCond.notify_all();
    if (bPushThread) {
        // An earlier push thread must be gone before the member is assigned, since assigning over
        // a joinable std::thread terminates the process. The stop flag it leaves set is then
        // cleared, or the new loop would return at once.
        _EndPushThread();
        {
            std::lock_guard<std::mutex> guard(m_oLock);
            m_bStopPush = false;
        }
        m_oPushThread = std::thread([this] { _PushLoop(); });
    }
    return nAnswer;
}

int CQxFakeCaptureScript::Stop(bool bLocked)
{
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        ++m_sCounts.nStops;
        m_sCounts.nLockedStops += bLocked ? 1 : 0;
        if (m_nStopAnswer != 0) {
            // A refused stop returns before the flag and the push thread are touched, so capture
            // goes on.
            return m_nStopAnswer;
        }
        m_bCapturing = false;
    }
    // No pushed pair arrives after a successful stop.
    _EndPushThread();
    return 0;
}

bool CQxFakeCaptureScript::IsCapturing()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return m_bCapturing;
}

// Call with the lock held; it is held again on return, so the caller can pop the front item it was
// told is due. The loop rechecks everything after a wake, which may be spurious or meant for
// another waiter.
bool CQxFakeCaptureScript::_WaitDue(std::unique_lock<std::mutex>& lock, std::deque<SItem>& dq, Clock::time_point tEnd,
                                    bool bPushThread, bool bStream)
{
    for (;;) {
        if (bPushThread && m_bStopPush) {
            return false;
        }
        const Clock::time_point tNow = Clock::now();
        if (!dq.empty() && (m_bCapturing || !bStream) && tNow >= m_tLast + dq.front().tInterval) {
            return true;
        }
        // Checked after the due test, so a timeout of 0 still gets an item that is already due.
        if (tNow >= tEnd) {
            return false;
        }
        const Clock::time_point tWake = dq.empty() ? tEnd : std::min(tEnd, m_tLast + dq.front().tInterval);
        m_oCond.wait_until(lock, tWake);
    }
}

int CQxFakeCaptureScript::NextPair(IQxSurface** ppILeft, IQxSurface** ppIRight, SQxFrameProps* pProps, int nTimeOut,
                                   bool bStream)
{
    uint64_t nIndex = 0;
    {
        std::unique_lock<std::mutex> lock(m_oLock);
        if (!_WaitDue(lock, m_dqPairs, Clock::now() + std::chrono::milliseconds(nTimeOut), false, bStream)) {
            return QXLD_E_TIMEOUT;
        }
        nIndex = m_dqPairs.front().nIndex;
        // Advances by the interval, not to the present. With start T and intervals of 10 ms, a
        // first pair taken at T+25 sets the base to T+10, so the second was due at T+20 and goes
        // out at once.
        m_tLast += m_dqPairs.front().tInterval;
        m_dqPairs.pop_front();
    }
    // The pair has already left the queue, so a failed make loses that index.
    if (!_MakePair(nIndex, ppILeft, ppIRight)) {
        return QXLD_E_NO_MEMORY;
    }
    if (pProps != nullptr) {
        *pProps = SQxFrameProps{nIndex, nIndex * 1000};
    }
    return 0;
}

void CQxFakeCaptureScript::SetPairMaker(PairMaker fnMaker)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    m_fnMakePair = std::move(fnMaker);
}

int CQxFakeCaptureScript::PendingPairs()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return static_cast<int>(m_dqPairs.size());
}

int CQxFakeCaptureScript::PendingResults()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return static_cast<int>(m_dqResults.size());
}

bool CQxFakeCaptureScript::_MakePair(uint64_t nIndex, IQxSurface** ppILeft, IQxSurface** ppIRight)
{
    PairMaker fnMaker;
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        // Copying the maker lets it run unlocked, even if a test replaces it meanwhile.
        fnMaker = m_fnMakePair;
    }
    return fnMaker ? fnMaker(nIndex, ppILeft, ppIRight) : QxFakeMakePair(nIndex, ppILeft, ppIRight);
}

void CQxFakeCaptureScript::SetResultMaker(std::function<IQxDetectResult*(uint64_t)> fnMaker)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    m_fnMakeResult = std::move(fnMaker);
}

int CQxFakeCaptureScript::NextResult(IQxDetectResult** ppIResult, int nTimeOut)
{
    // Unlike a pair maker, the result maker runs with this lock held, so it must not call back
    // into the script.
    std::unique_lock<std::mutex> lock(m_oLock);
    if (!_WaitDue(lock, m_dqResults, Clock::now() + std::chrono::milliseconds(nTimeOut), false, true)) {
        return QXLD_E_TIMEOUT;
    }
    const uint64_t nIndex = m_dqResults.front().nIndex;
    *ppIResult = m_fnMakeResult ? m_fnMakeResult(nIndex) : new CQxFakeDetectResult(nIndex);
    m_dqResults.pop_front();
    return 0;
}

void CQxFakeCaptureScript::_PushLoop()
{
    for (;;) {
        uint64_t nIndex = 0;
        IQxEyeDeviceDataCallBack* pICallBack = nullptr;
        {
            std::unique_lock<std::mutex> lock(m_oLock);
            // There is no deadline here; the loop ends only when m_bStopPush is set.
            if (!_WaitDue(lock, m_dqPairs, Clock::time_point::max(), true, true)) {
                return;
            }
            nIndex = m_dqPairs.front().nIndex;
            m_tLast += m_dqPairs.front().tInterval;
            m_dqPairs.pop_front();
            // Read anew for each pair, so a later start's callback is the one used.
            pICallBack = m_pICallBack;
        }
        IQxSurface* pILeft = nullptr;
        IQxSurface* pIRight = nullptr;
        if (_MakePair(nIndex, &pILeft, &pIRight)) {
            SQxFrameProps sProps{nIndex, nIndex * 1000};
            pICallBack->OnSurfaceData(pILeft, pIRight, &sProps);
        }
        SafeRelease(&pILeft);
        SafeRelease(&pIRight);
    }
}

void CQxFakeCaptureScript::_EndPushThread()
{
    // Nothing to end if no thread was started or it was already joined or detached.
    if (!m_oPushThread.joinable()) {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        m_bStopPush = true;
    }
    // The loop may be waiting without a deadline, so the flag alone would not wake it and the join
    // would hang.
    m_oCond.notify_all();
    // A callback may call Stop from the push thread itself, and a thread cannot join itself. It is
    // detached instead, and the loop returns at its next check of the flag.
    if (m_oPushThread.get_id() != std::this_thread::get_id()) {
        m_oPushThread.join();
    } else {
        m_oPushThread.detach();
    }
}

extern "C" {

int QxFakeSetPushMode(IQxDevice* pIDevice, int bPush)
{
    CQxFakeCaptureScript* pScript = ScriptOf(pIDevice);
    if (pScript == nullptr) {
        return -1;
    }
    pScript->SetPushMode(bPush != 0);
    return 0;
}

int QxFakeQueuePairs(IQxDevice* pIDevice, int nCount, int nIntervalMs, uint64_t nFirstIndex)
{
    CQxFakeCaptureScript* pScript = ScriptOf(pIDevice);
    if (pScript == nullptr) {
        return -1;
    }
    pScript->QueuePairs(nCount, nIntervalMs, nFirstIndex);
    return 0;
}

int QxFakeQueueResults(IQxDevice* pIDevice, const uint64_t* pIndices, int nCount)
{
    CQxFakeCaptureScript* pScript = ScriptOf(pIDevice);
    // A null array is accepted when the count is 0, which queues nothing.
    if (pScript == nullptr || (pIndices == nullptr && nCount != 0)) {
        return -1;
    }
    pScript->QueueResults(pIndices, nCount);
    return 0;
}

int QxFakeSetCaptureAnswers(IQxDevice* pIDevice, int nStart, int nStop)
{
    CQxFakeCaptureScript* pScript = ScriptOf(pIDevice);
    if (pScript == nullptr) {
        return -1;
    }
    pScript->SetAnswers(nStart, nStop);
    return 0;
}

int QxFakeSetCapturing(IQxDevice* pIDevice, int bCapturing)
{
    CQxFakeCaptureScript* pScript = ScriptOf(pIDevice);
    if (pScript == nullptr) {
        return -1;
    }
    pScript->SetCapturing(bCapturing != 0);
    return 0;
}

int QxFakeDeliverPair(IQxDevice* pIDevice, uint64_t nIndex)
{
    CQxFakeCaptureScript* pScript = ScriptOf(pIDevice);
    // Answers -1 also when no callback is stored or the pair cannot be made.
    return pScript != nullptr && pScript->DeliverNow(nIndex) ? 0 : -1;
}

int QxFakePendingPairs(IQxDevice* pIDevice)
{
    CQxFakeCaptureScript* pScript = ScriptOf(pIDevice);
    // -1 keeps an unscripted device apart from an empty queue, which gives 0.
    return pScript != nullptr ? pScript->PendingPairs() : -1;
}

int QxFakePendingResults(IQxDevice* pIDevice)
{
    CQxFakeCaptureScript* pScript = ScriptOf(pIDevice);
    return pScript != nullptr ? pScript->PendingResults() : -1;
}

// The array needs room for seven ints. The first five come from one locked snapshot; the lock and
// unlock counts are read from the device afterwards.
int QxFakeCaptureCounts(IQxDevice* pIDevice, int* pnCounts7)
{
    auto* pScripted = dynamic_cast<IQxFakeScripted*>(pIDevice);
    if (pScripted == nullptr || pnCounts7 == nullptr) {
        return -1;
    }
    const CQxFakeCaptureScript::SCounts s = pScripted->Script().Counts();
    pnCounts7[0] = s.nStarts;
    pnCounts7[1] = s.nStops;
    pnCounts7[2] = s.nLockedStarts;
    pnCounts7[3] = s.nLockedStops;
    pnCounts7[4] = s.nLastDetectType;
    pnCounts7[5] = pScripted->LockCalls();
    pnCounts7[6] = pScripted->UnlockCalls();
    return 0;
}

}  // extern "C"
