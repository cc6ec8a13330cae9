/*
 * Lets start and stop calls steer a fetching thread through one run event and a loop state. The
 * stop side resets the event under m_oStateLock and waits for the state to leave fetching; the
 * loop checks the event and enters fetching under that same lock, so a pause cannot slip in
 * between. The receiver has a lock of its own, so swapping it does not wait on the loop state.
 * Make must have succeeded before Open, Pause, TryPause or Run.
 */
#include "capture/capture_loop_gate.h"

#include "capture/data_capture.h"
#include "kernel/event.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "kernel/thread.h"

CQxCaptureLoopGate::~CQxCaptureLoopGate()
{
    SafeRelease(&m_pIReceiver);
    SafeRelease(&m_pIRunEvent);
}

bool CQxCaptureLoopGate::Make()
{
    return m_pIRunEvent != nullptr || QxKernel::QxCreateEvent(true, false, &m_pIRunEvent);
}

void CQxCaptureLoopGate::Open() { m_pIRunEvent->Set(); }

void CQxCaptureLoopGate::Pause()
{
    std::unique_lock<std::mutex> lock(m_oStateLock);
    m_pIRunEvent->Reset();
    // Waiting here on the loop's own thread would be a deadlock, as this thread is the one that
    // has to leave the fetching state.
    if (m_idLoop.load() == std::this_thread::get_id()) {
        return;
    }
    m_oStateCond.wait(lock, [this] { return m_nLoopState.load() != keLoopFetching; });
}

bool CQxCaptureLoopGate::TryPause()
{
    const std::lock_guard<std::mutex> lock(m_oStateLock);
    m_pIRunEvent->Reset();
    return m_idLoop.load() == std::this_thread::get_id() || m_nLoopState.load() != keLoopFetching;
}

bool CQxCaptureLoopGate::_IsOpen() { return m_pIRunEvent->Wait(0); }

bool CQxCaptureLoopGate::_EnterFetching(bool* pbResumed)
{
    std::lock_guard<std::mutex> lock(m_oStateLock);
    if (!_IsOpen()) {
        // exchange gives the old state, so waiters are woken just on the change from fetching to
        // paused.
        if (m_nLoopState.exchange(keLoopPaused) == keLoopFetching) {
            m_oStateCond.notify_all();
        }
        return false;
    }
    *pbResumed = m_nLoopState.exchange(keLoopFetching) != keLoopFetching;
    return true;
}

unsigned CQxCaptureLoopGate::Run(IQxEvent* pIStopEvent, const std::function<void()>& fnResume,
                                 const std::function<void()>& fnFetch)
{
    m_idLoop = std::this_thread::get_id();
    while (!pIStopEvent->Wait(0)) {
        bool bResumed = false;
        if (!_EnterFetching(&bResumed)) {
            // Woken by the next start, or by Join after the stop event was set.
            m_pIRunEvent->Wait(-1);
            continue;
        }
        if (bResumed) {
            fnResume();
        }
        // Closing the gate does not cut a fetch short: the pass in hand ends first, then
        // _EnterFetching records the pause.
        while (_IsOpen() && !pIStopEvent->Wait(0)) {
            fnFetch();
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_oStateLock);
        m_nLoopState = keLoopPaused;
    }
    m_idLoop = std::thread::id{};
    m_oStateCond.notify_all();
    return 0;
}

void CQxCaptureLoopGate::Join(IQxThread* pIThread, const char* szWho)
{
    pIThread->Stop();
    // A paused loop waits on the run event: wake it so it sees the stop.
    if (m_pIRunEvent != nullptr) {
        m_pIRunEvent->Set();
    }
    if (!pIThread->Wait(2000)) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "%s: capture loop still busy, waiting", szWho);
        pIThread->Wait(-1);
    }
}

void CQxCaptureLoopGate::SetReceiver(IQxDataCaptureCallBack* pICallBack)
{
    SafeAddRef(pICallBack);
    IQxDataCaptureCallBack* pIOld = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_oReceiverLock);
        pIOld = m_pIReceiver;
        m_pIReceiver = pICallBack;
    }
    // Released outside the lock, since a last release may run the receiver's own cleanup.
    SafeRelease(&pIOld);
}

IQxDataCaptureCallBack* CQxCaptureLoopGate::Receiver()
{
    std::lock_guard<std::mutex> guard(m_oReceiverLock);
    // The reference is taken under the lock; otherwise SetReceiver could release the object first.
    SafeAddRef(m_pIReceiver);
    return m_pIReceiver;
}

void CQxCaptureLoopGate::DropReceiver() { SetReceiver(nullptr); }
