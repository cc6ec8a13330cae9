/*
 * Keeps one process-wide timing record behind a mutex: readers get a copy and writers replace the
 * whole record, so no caller sees a half-changed one.
 */
#include "head/head_timing.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace {
std::mutex& TimingLock()
{
    static std::mutex s_oLock;
    return s_oLock;
}
SQxHeadTiming& TimingRecord()
{
    static SQxHeadTiming s_sTiming;
    return s_sTiming;
}
}  // namespace

namespace QxHeadTiming {

SQxHeadTiming Get()
{
    std::lock_guard<std::mutex> guard(TimingLock());
    return TimingRecord();
}

void SetForTest(const SQxHeadTiming& sTiming)
{
    std::lock_guard<std::mutex> guard(TimingLock());
    TimingRecord() = sTiming;
}

void ResetForTest()
{
    std::lock_guard<std::mutex> guard(TimingLock());
    TimingRecord() = SQxHeadTiming{};
}

void SleepMs(uint32_t nMs)
{
    // Get releases the lock before the wait starts, so a long sleep or the hook blocks no other
    // user of the record.
    const SQxHeadTiming sTiming = Get();
    if (sTiming.pfnSleepMs != nullptr) {
        sTiming.pfnSleepMs(nMs);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(nMs));
}

}  // namespace QxHeadTiming
