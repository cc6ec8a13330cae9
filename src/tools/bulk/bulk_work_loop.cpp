#include "tools/bulk/bulk_work_loop.h"

#include <chrono>
#include <functional>

#include "detect/detect_laser_result.h"
#include "detect/laser_result_list.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "kernel/thread.h"

namespace {

// The host waits this long for the loop to answer a start or a stop before it logs and goes on.
constexpr auto kHandshakeLimit = std::chrono::seconds(5);

}  // namespace

const char* QxWorkStateText(int32_t nState)
{
    switch (nState) {
    case keWorkState_BeginWork:
        return "Begin Work";
    case keWorkState_Work:
        return "Work";
    case keWorkState_EndWork:
        return "End Work";
    default:
        return "Unknown";
    }
}

int32_t CQxWorkStateMachine::Next(bool bDetected)
{
    switch (m_nWorkState) {
    case keWorkState_Unknown:
        m_nDetectCount = bDetected ? m_nDetectCount + 1 : 0;
        if (m_nDetectCount > kThreshold) {
            QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "Begin Work");
            return keWorkState_BeginWork;
        }
        return keWorkState_Unknown;
    case keWorkState_BeginWork:
    case keWorkState_Work:
        m_nMissCount = bDetected ? 0 : m_nMissCount + 1;
        return m_nMissCount > kThreshold ? keWorkState_EndWork : keWorkState_Work;
    default:
        return keWorkState_Unknown;
    }
}

CQxBulkWorkLoop::CQxBulkWorkLoop(const SQxBulkLoopOptions& sOptions)
    : m_bResetStep(sOptions.bInitialResetStep), m_sOptions(sOptions), m_nThreadState(sOptions.nInitialThreadState)
{
}

CQxBulkWorkLoop::~CQxBulkWorkLoop() { _QuitLoop(); }

bool CQxBulkWorkLoop::_StartLoop(const char* szThreadName)
{
    if (m_pIProcessThread != nullptr) {
        return true;
    }
    if (!QxKernel::QxCreateThread(&m_pIProcessThread, 0xFFFFFFFFu)) {
        return false;
    }
    m_pIProcessThread->SetThreadProc(
        std::bind(&CQxBulkWorkLoop::_OnProcessLoop, this, std::placeholders::_1, std::placeholders::_2), szThreadName,
        nullptr);
    m_pIProcessThread->SetLevel(4);
    return m_pIProcessThread->Start(0);
}

void CQxBulkWorkLoop::_QuitLoop()
{
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        m_bQuit = true;
        m_nLiveRun.store(0);
    }
    m_cvWake.notify_all();
    m_cvState.notify_all();
    if (m_pIProcessThread != nullptr) {
        m_pIProcessThread->Stop();
        // Never the processing thread: a last release there goes to the finisher.
        if (!m_pIProcessThread->Wait(2000)) {
            QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "%s: processing thread slow to end", m_sOptions.szName);
        }
        SafeRelease(&m_pIProcessThread);  // joins
    }
    std::unique_lock<std::mutex> lock(m_oLock);
    _DropWaiting(lock);
}

void CQxBulkWorkLoop::_SetThreadState(int32_t nState)
{
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        m_nThreadState.store(nState);
    }
    m_cvState.notify_all();
}

void CQxBulkWorkLoop::_SetStarted(bool bStarted, bool bWait)
{
    std::unique_lock<std::mutex> lock(m_oLock);
    m_bStarted = bStarted;
    const uint64_t nRun = bStarted ? ++m_nRun : m_nRun;
    if (!m_bQuit) {
        m_nLiveRun.store(bStarted ? nRun : 0);
    }
    if (bStarted) {
        m_bHasNewData = false;
    }
    m_cvWake.notify_all();
    // A host callback starting or stopping the tool runs on the loop's own thread: waiting there
    // would wait for itself. The loop looks at its run as soon as the callback returns.
    if ((bWait || !bStarted) && !OnLoopThread()) {
        // A stop waits for the frame in hand, also when the host's callback is slow on it: no
        // frame of a stopped run is handled after the stop answers.
        const auto fnDone = [&] {
            if (m_bQuit) {
                return true;
            }
            if (bStarted) {
                return m_nServedRun == nRun || m_nRun != nRun || !m_bStarted;
            }
            return m_nServedRun == 0 || m_nServedRun > nRun;
        };
        while (!m_cvState.wait_for(lock, kHandshakeLimit, fnDone)) {
            QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "%s: still waiting for the processing loop to take the %s",
                                 m_sOptions.szName, bStarted ? "start" : "stop");
        }
    }
    if (!bStarted) {
        _DropWaiting(lock);
        if (m_nDropCount.load() > 0) {
            QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "%s: %llu frames dropped in this run", m_sOptions.szName,
                                 static_cast<unsigned long long>(m_nDropCount.load()));
        }
    }
}

void CQxBulkWorkLoop::_DropWaiting(std::unique_lock<std::mutex>& lock)
{
    // Frames queued behind a stopped run belong to no run: the next one must not take them.
    std::vector<IQxDetectLaserResult*> vetTaken;
    vetTaken.swap(m_vetCaptureData);
    m_bHasNewData = false;
    lock.unlock();
    _CountDrop(vetTaken.size());
    ReleaseLaserResultList(&vetTaken);
}

void CQxBulkWorkLoop::_ResetDropCount()
{
    m_nDropCount.store(0);
    m_bDropLogged.store(false);
}

void CQxBulkWorkLoop::_CountDrop(size_t nFrames)
{
    if (nFrames == 0) {
        return;
    }
    m_nDropCount.fetch_add(nFrames);
    m_nFramesDone.fetch_add(nFrames);
    if (!m_bDropLogged.exchange(true)) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning,
                             "%s: frames dropped (queue full, load being counted or run stopped)", m_sOptions.szName);
    }
}

void CQxBulkWorkLoop::Intake(IQxDetectResult* pIFrame)
{
    if (!m_bHasSink.load()) {
        return;
    }
    auto* pILaser = dynamic_cast<IQxDetectLaserResult*>(pIFrame);
    if (pILaser == nullptr) {
        return;
    }
    if (!m_bAcceptData.load()) {
        // The load is being counted: what waits and what arrives is dropped.
        std::unique_lock<std::mutex> lock(m_oLock);
        _DropWaiting(lock);
        _CountDrop(1);
        return;
    }
    bool bQueued = false;
    bool bWake = false;
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        if (m_vetCaptureData.size() < kQueueLimit) {
            pILaser->AddRef();
            m_vetCaptureData.push_back(pILaser);
            // The loop was woken by the first frame of the queue and takes it whole.
            bWake = !m_bHasNewData;
            m_bHasNewData = true;
            bQueued = true;
        }
    }
    if (bWake) {
        m_cvWake.notify_one();
    } else if (!bQueued) {
        _CountDrop(1);
    }
}

void CQxBulkWorkLoop::_StepTravel(IQxDetectLaserResult* pIFrame)
{
    if (m_bResetStep.exchange(false)) {
        m_sAfterProcParam.dTotleStep = 0;
        m_sAfterProcParam.dStep = 0;
        m_bHasPreTimeStamp = false;
    }
    const uint64_t nTimeStamp = pIFrame->GetTimeStamp();
    if (m_bHasPreTimeStamp) {
        if (nTimeStamp < m_nPreTimeStamp && !m_bBackwardsLogged) {
            m_bBackwardsLogged = true;
            QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "%s: time stamp %llu below the previous %llu",
                                 m_sOptions.szName, static_cast<unsigned long long>(nTimeStamp),
                                 static_cast<unsigned long long>(m_nPreTimeStamp));
        }
        // Unsigned on purpose: a stamp below the previous one wraps, as the heads count.
        m_sAfterProcParam.dStep = static_cast<double>(nTimeStamp - m_nPreTimeStamp) * m_dRunSpeed.load() * 0.000001;
        m_sAfterProcParam.dTotleStep += m_sAfterProcParam.dStep;
    }
    m_nPreTimeStamp = nTimeStamp;
    m_bHasPreTimeStamp = true;
    m_sAfterProcParam.nYFlipMode = m_nYFlipMode.load();
    pIFrame->SetAfterProcParam(&m_sAfterProcParam);
}

unsigned CQxBulkWorkLoop::_OnProcessLoop(void* /*pParam*/, IQxEvent* /*pIStopEvent: _QuitLoop sets m_bQuit first*/)
{
    m_idLoop.store(std::this_thread::get_id());
    std::vector<IQxDetectLaserResult*> vetLocal;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_oLock);
            m_cvWake.wait(lock, [&] {
                return m_bQuit || (m_bStarted ? (m_nServedRun != m_nRun || m_bHasNewData) : m_nServedRun != 0);
            });
            if (m_bQuit) {
                break;
            }
            if (!m_bStarted) {
                m_nServedRun = 0;
                m_nLoopRun = 0;
                m_nThreadState.store(keLoopStopped);
                m_cvState.notify_all();
                continue;
            }
            if (m_nServedRun != m_nRun) {
                // A new run: its travel starts at its first frame.
                m_sAfterProcParam.dTotleStep = 0;
                m_sAfterProcParam.dStep = 0;
                m_bHasPreTimeStamp = false;
                m_bBackwardsLogged = false;
                m_nServedRun = m_nRun;
                m_nLoopRun = m_nRun;
                m_nThreadState.store(keLoopRunning);
                m_cvState.notify_all();
            }
            vetLocal.swap(m_vetCaptureData);
            m_bHasNewData = false;
        }
        size_t nTaken = 0;
        // Between frames the loop looks at its run: a stop, the quit or the tool's last
        // reference going ends the batch.
        while (nTaken < vetLocal.size() && !_LeavingRun() && !_Unreferenced()) {
            IQxDetectLaserResult* pIFrame = vetLocal[nTaken++];
            _StepTravel(pIFrame);
            if (_ProcessFrame(pIFrame) == keWorkState_EndWork) {
                break;  // the rest of the batch belongs to no load
            }
        }
        _CountDrop(vetLocal.size() - nTaken);
        m_nFramesDone.fetch_add(nTaken);
        ReleaseLaserResultList(&vetLocal);
    }
    ReleaseLaserResultList(&vetLocal);
    m_idLoop.store(std::thread::id());  // a later thread may be given the same id
    _SetThreadState(keLoopEnded);
    return 0;
}
