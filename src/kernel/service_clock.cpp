#include "kernel/service_clock.h"

#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;

struct SQxServiceClock {
    std::mutex oLock;
    std::condition_variable cv;
    uint64_t nGeneration = 0;
    // The planned wake in clock ticks; the highest value while the thread is awake, so every
    // DueAt then moves the generation on.
    std::atomic<int64_t> nPlanned{std::numeric_limits<int64_t>::max()};
};

// Never destroyed: the service threads may still sleep on it when a host leaves main without
// QxLd_Destroy, and destroying a condition variable a thread waits on blocks the exit.
SQxServiceClock& S()
{
    static SQxServiceClock* s_pClock = new SQxServiceClock();
    return *s_pClock;
}

void Bump()
{
    SQxServiceClock& s = S();
    {
        std::lock_guard<std::mutex> guard(s.oLock);
        ++s.nGeneration;
    }
    s.cv.notify_all();
}

}  // namespace

namespace QxServiceClock {

void DueAt(TimePoint tp)
{
    if (tp.time_since_epoch().count() < S().nPlanned.load(std::memory_order_acquire)) {
        Bump();
    }
}

void Wake() { Bump(); }

uint64_t Ticket()
{
    SQxServiceClock& s = S();
    std::lock_guard<std::mutex> guard(s.oLock);
    return s.nGeneration;
}

bool SleepUntil(TimePoint tpWake, uint64_t nTicket)
{
    SQxServiceClock& s = S();
    std::unique_lock<std::mutex> lock(s.oLock);
    s.nPlanned.store(tpWake.time_since_epoch().count(), std::memory_order_release);
    const bool bEarly = s.cv.wait_until(lock, tpWake, [&] { return s.nGeneration != nTicket; });
    s.nPlanned.store(std::numeric_limits<int64_t>::max(), std::memory_order_release);
    return bEarly;
}

bool Sleeping() { return S().nPlanned.load(std::memory_order_acquire) != std::numeric_limits<int64_t>::max(); }

}  // namespace QxServiceClock
