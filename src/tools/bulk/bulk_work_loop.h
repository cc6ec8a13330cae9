// What the aggregate and grain tools share: the bounded frame queue fed by the capture
// thread, the processing thread that takes the queue in one exchange, the travel of each
// frame from its time stamp and the run speed, and the four-state work machine of a load.
//
// Threads: the capture thread calls Intake; the processing thread runs the loop and the
// tool's _ProcessFrame; host threads start, stop and configure. m_oLock guards the queue and
// the wake-up flags; the loop sleeps on m_cvWake until it is started, stopped, quit or fed.
// Each start opens a new run; the loop looks between frames whether its run is still the live
// one, so a stop waits for one frame at most, however long the batch. A host callback may
// start or stop the tool on the processing thread itself: that call does not wait for the
// loop, which leaves the run as soon as the callback returns.
//
// The rule for every tool, this one among them: inside a host callback of a tool (the thread
// carries the result sink's delivery mark, sdk/delivery_mark.h) the tool is never ended, its
// device never closed and the SDK never destroyed; the exports refuse there with a log line and
// the tool goes on. Each would wait for the delivery the callback is part of (here: the
// destructor joins the loop, which still runs the frame the callback came from), or free what
// the stack under the callback still uses. A stop from there takes effect without waiting.
// The tool's destructor calls _QuitLoop before its own members go.
//
// The loop holds no reference to its tool, yet a callback may hold one: an export called from
// the callback keeps the tool over its call, and a host thread that ends the tool meanwhile
// leaves that reference the last. Its release on the processing thread (a kernel thread, marked
// as delivering) hands the destructor to the kernel's finisher (kernel/late_release.h), which
// joins the loop before the tool's members go; the loop delivers no further frame once the
// tool's count is 0.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "head/frames/laser_after_proc_param.h"

class IQxDetectLaserResult;
class IQxDetectResult;
class IQxEvent;
class IQxThread;

enum EQxWorkState : int32_t {
    keWorkState_Unknown = 0,
    keWorkState_BeginWork = 1,
    keWorkState_Work = 2,
    keWorkState_EndWork = 3,
};

const char* QxWorkStateText(int32_t nState);

// Consecutive detections open a load, consecutive misses close it; the counters carry over
// from one load to the next.
class CQxWorkStateMachine {
public:
    static constexpr int32_t kThreshold = 10;
    // The state after a frame; logs "Begin Work" when a load opens.
    int32_t Next(bool bDetected);
    void Restart()
    {
        m_nWorkState = keWorkState_Unknown;
        m_nDetectCount = 0;
        m_nMissCount = 0;
    }
    int32_t State() const { return m_nWorkState; }
    void SetState(int32_t nState) { m_nWorkState = nState; }

private:
    int32_t m_nWorkState = keWorkState_Unknown;
    int32_t m_nDetectCount = 0;
    int32_t m_nMissCount = 0;
};

struct SQxBulkLoopOptions {
    const char* szName;          // for log lines
    int32_t nInitialThreadState; // before the first pass
    bool bInitialResetStep;
};

class CQxBulkWorkLoop {
public:
    static constexpr size_t kQueueLimit = 500;
    // Processing-loop states.
    enum : int32_t { keLoopIdle = 1, keLoopRunning = 2, keLoopStopped = 3, keLoopEnded = 4 };

    explicit CQxBulkWorkLoop(const SQxBulkLoopOptions& sOptions);
    virtual ~CQxBulkWorkLoop();
    CQxBulkWorkLoop(const CQxBulkWorkLoop&) = delete;
    CQxBulkWorkLoop& operator=(const CQxBulkWorkLoop&) = delete;

    // Capture thread: queues a laser frame with a reference while frames are accepted.
    void Intake(IQxDetectResult* pIFrame);

    int32_t ThreadState() const { return m_nThreadState.load(); }
    // Frames dropped at the queue bound, while a load was counted or at the stop, since the
    // last start.
    uint64_t DropCount() const { return m_nDropCount.load(); }
    // True on the processing thread, where the host's result callback runs.
    bool OnLoopThread() const { return m_idLoop.load() == std::this_thread::get_id(); }
    // Frames taken in and since handled or dropped, over the tool's life: a feeder that waits
    // for this to reach what it sent hands the next frame to a tool ready for it.
    uint64_t FramesDone() const { return m_nFramesDone.load(); }

protected:
    // Creates and starts the processing thread; false when it cannot be made.
    bool _StartLoop(const char* szThreadName);
    // Ends the processing thread and releases every waiting frame.
    void _QuitLoop();
    // Lets the loop take frames in a new run (bWait: returns once it does) or stops it: returns
    // once the loop left the run, so no frame of it is handled after this answers, and drops the
    // frames still waiting. Neither waits when called on the processing thread.
    void _SetStarted(bool bStarted, bool bWait);
    // Processing thread: true once a stop or the quit asked the loop to leave the run it serves.
    bool _LeavingRun() const { return m_nLiveRun.load() != m_nLoopRun; }
    // Processing thread: true once the tool's last reference went; its destructor is on the way.
    virtual bool _Unreferenced() const { return false; }
    void _ResetDropCount();
    void _SetAcceptData(bool bAccept) { m_bAcceptData.store(bAccept); }
    bool _HasSink() const { return m_bHasSink.load(); }
    void _SetHasSink(bool bHas) { m_bHasSink.store(bHas); }

    // One frame on the processing thread, its travel already handed to it; the new state.
    virtual int32_t _ProcessFrame(IQxDetectLaserResult* pIFrame) = 0;

    CQxWorkStateMachine m_oStates;  // processing thread, or host thread while stopped
    std::atomic<bool> m_bResetStep;
    std::atomic<double> m_dRunSpeed{0};
    std::atomic<int32_t> m_nYFlipMode{0};
    // Processing thread only: handed to every frame.
    SQxLaserResultAfterProcParam m_sAfterProcParam;

private:
    unsigned _OnProcessLoop(void* pParam, IQxEvent* pIStopEvent);
    void _StepTravel(IQxDetectLaserResult* pIFrame);
    // Drops the waiting frames (the lock held; released on return).
    void _DropWaiting(std::unique_lock<std::mutex>& lock);
    void _CountDrop(size_t nFrames);
    void _SetThreadState(int32_t nState);

    const SQxBulkLoopOptions m_sOptions;
    IQxThread* m_pIProcessThread = nullptr;
    std::atomic<int32_t> m_nThreadState;
    std::atomic<bool> m_bAcceptData{true};
    std::atomic<bool> m_bHasSink{false};
    std::atomic<uint64_t> m_nDropCount{0};
    std::atomic<uint64_t> m_nFramesDone{0};
    std::atomic<bool> m_bDropLogged{false};

    std::mutex m_oLock;
    std::condition_variable m_cvWake;   // the loop: started, stopped, quit, fed
    std::condition_variable m_cvState;  // the host: the loop changed state
    std::vector<IQxDetectLaserResult*> m_vetCaptureData;  // one reference each, oldest first
    bool m_bHasNewData = false;
    bool m_bStarted = false;
    bool m_bQuit = false;
    uint64_t m_nRun = 0;        // the latest run started
    uint64_t m_nServedRun = 0;  // the run the loop serves, 0 when none
    // The run frames may still be handled for, read between frames without the lock: m_nRun
    // while started, 0 after a stop or the quit.
    std::atomic<uint64_t> m_nLiveRun{0};
    std::atomic<std::thread::id> m_idLoop{};

    // Processing thread only.
    uint64_t m_nLoopRun = 0;  // m_nServedRun as the loop last set it
    uint64_t m_nPreTimeStamp = 0;
    bool m_bHasPreTimeStamp = false;
    bool m_bBackwardsLogged = false;
};
