// The run gate between a capture's start/stop calls and the loop that fetches its frames:
// a start opens it, a stop closes it and returns only once the loop has left fetching, so
// the device is never stopped under a fetch in progress. It also keeps the receiver the loop
// delivers to. A paused loop sleeps on the gate; nothing polls.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class IQxDataCaptureCallBack;
class IQxEvent;
class IQxThread;

class CQxCaptureLoopGate {
public:
    CQxCaptureLoopGate() = default;
    ~CQxCaptureLoopGate();
    CQxCaptureLoopGate(const CQxCaptureLoopGate&) = delete;
    CQxCaptureLoopGate& operator=(const CQxCaptureLoopGate&) = delete;

    // Creates the run event (closed) once; false when it cannot be made.
    bool Make();
    bool IsMade() const { return m_pIRunEvent != nullptr; }

    // Start side: lets the loop fetch. Made gates only.
    void Open();
    // Stop side: closes the gate and waits until the loop is not fetching. Made gates only. On
    // the loop's own thread (a receiver that stops its capture) it does not wait: the fetch in
    // progress is the caller's, and the loop pauses as soon as the receiver returns.
    void Pause();
    // Closes the gate as Pause, without waiting: true when the loop is not fetching (or this is
    // its own thread), so that the caller may stop the device now.
    bool TryPause();

    // The loop body of a capture thread, until its stop event: while the gate is open it
    // calls fnFetch again and again (fnFetch waits on the device itself); fnResume runs on
    // the first pass after each pause (and before the first fetch).
    unsigned Run(IQxEvent* pIStopEvent, const std::function<void()>& fnResume, const std::function<void()>& fnFetch);

    // Ends a loop thread running Run: stops it, wakes it when paused, and waits: 2000 ms,
    // then with a warning naming szWho, as long as it takes (the loop uses the capture).
    void Join(IQxThread* pIThread, const char* szWho);

    // The receiver: set takes a reference and releases the previous one; Receiver() answers
    // it with a reference for one call, or null; Drop releases it.
    void SetReceiver(IQxDataCaptureCallBack* pICallBack);
    IQxDataCaptureCallBack* Receiver();
    void DropReceiver();

private:
    enum ELoopState { keLoopNeverRan = 1, keLoopFetching = 2, keLoopPaused = 3 };

    // True when the loop may fetch; *pbResumed on the pass that leaves a pause.
    bool _EnterFetching(bool* pbResumed);
    bool _IsOpen();

    IQxEvent* m_pIRunEvent = nullptr;
    std::atomic<int> m_nLoopState{keLoopNeverRan};
    std::atomic<std::thread::id> m_idLoop{};  // the thread in Run
    std::mutex m_oStateLock;  // loop-state changes against the run event
    std::condition_variable m_oStateCond;

    std::mutex m_oReceiverLock;
    IQxDataCaptureCallBack* m_pIReceiver = nullptr;
};
