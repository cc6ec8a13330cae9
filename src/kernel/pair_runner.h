// Two pieces of work at once: one on the caller's thread, the other on a thread the runner
// keeps for it (the two side images of a stereo frame are turned and converted side by side).
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

// Thread safety: RunBoth may be called from any thread; while one call has the runner's thread,
// another caller runs both pieces itself. The thread starts with the first call and sleeps
// until the next; it ends with the runner.
class CQxPairRunner {
public:
    CQxPairRunner() = default;
    CQxPairRunner(const CQxPairRunner&) = delete;
    CQxPairRunner& operator=(const CQxPairRunner&) = delete;
    ~CQxPairRunner();

    // Runs fnOther on the runner's thread and fnHere on the caller's; returns when both are
    // done. Both run on the caller's thread, one after the other, when the runner's thread is
    // busy or cannot be started. An exception of either comes out of RunBoth once both have
    // ended (the caller's own first), so the other piece never outlives the caller's frame.
    void RunBoth(const std::function<void()>& fnHere, const std::function<void()>& fnOther);

private:
    bool _Claim();  // the thread is started and handed to this caller
    void _Loop();

    std::mutex m_oLock;
    std::condition_variable m_cvWork;
    std::condition_variable m_cvDone;
    const std::function<void()>* m_pTask = nullptr;  // handed over, not yet done
    std::exception_ptr m_pTaskError;                 // what the handed-over piece threw
    bool m_bBusy = false;    // a caller holds the thread
    bool m_bStop = false;
    bool m_bFailed = false;  // the thread could not be started: every call runs inline
    std::thread m_oThread;
};
