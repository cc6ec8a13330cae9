#include "sdk/exit_guard.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "kernel/late_release.h"
#include "sdk/delivery_mark.h"
#include "sdk/sdk_app.h"

namespace {

// Long enough for a destroy with heads capturing, short beside what a host would call a hang.
constexpr auto kExitBound = std::chrono::seconds(2);

// The process that armed the handler: a forked child inherits the handler, not the SDK's threads.
pid_t g_nArmedPid = 0;

struct SDestroyDone {
    std::mutex oLock;
    std::condition_variable cv;
    bool bDone = false;
};

void OnExit()
{
    if (getpid() != g_nArmedPid || GetApplication() == nullptr) {
        return;  // destroyed already, or not this process's SDK
    }
    if (CQxDeliveryThread::Here() || CQxDeliveryMark::Any()) {
        return;  // exit() inside a callback: a destroy would wait for this very call
    }
    // Shared with the destroying thread, which may outlive this wait.
    auto pDone = std::make_shared<SDestroyDone>();
    try {
        std::thread([pDone] {
            try {
                SDKDestroy();
            } catch (...) {
            }
            std::lock_guard<std::mutex> guard(pDone->oLock);
            pDone->bDone = true;
            pDone->cv.notify_all();
        }).detach();
    } catch (...) {
        return;  // no thread to destroy on: the process goes as it is
    }
    std::unique_lock<std::mutex> lock(pDone->oLock);
    pDone->cv.wait_for(lock, kExitBound, [&] { return pDone->bDone; });
}

}  // namespace

namespace QxExitGuard {

void Arm()
{
    static const bool s_bArmed = [] {
        g_nArmedPid = getpid();
        return std::atexit(&OnExit) == 0;
    }();
    (void)s_bArmed;
}

}  // namespace QxExitGuard
