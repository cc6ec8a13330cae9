#include "head/head_timing.h"

#include <mutex>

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

}  // namespace QxHeadTiming
