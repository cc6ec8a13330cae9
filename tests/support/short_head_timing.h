// Shortened head time-outs for tests that make a head go silent, die or come back: the command
// time-out also bounds the waits around it (a one-way command's wait for the one before, a
// stop's wait for its signal), so a silent head costs a test that long, not the real 5 s.
#pragma once

#include <cstdint>

#include "head/head_timing.h"

namespace qxtest {

inline void UseShortHeadTiming(uint32_t nCommandTimeoutMs, uint32_t nHeartBeatMs, uint32_t nConnectRetrySleepMs = 20)
{
    SQxHeadTiming s;
    s.nCommandTimeoutMs = nCommandTimeoutMs;
    s.nOneWayPrevWaitMs = nCommandTimeoutMs;
    s.nHeartBeatMs = nHeartBeatMs;
    s.nStopSignalWaitMs = nCommandTimeoutMs;
    s.nConnectTries = 2;
    s.nConnectRetrySleepMs = nConnectRetrySleepMs;
    QxHeadTiming::SetForTest(s);
}

}  // namespace qxtest
