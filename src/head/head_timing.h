// Time-outs of the head channel and discovery, gathered in one record. The values are the
// real ones; tests shorten them through SetForTest (internal, not exported).
#pragma once

#include <cstdint>

struct SQxHeadTiming {
    uint32_t nCommandTimeoutMs = 5000;      // every request and every acknowledged command
    uint32_t nConnectTries = 6;             // connect attempts when a transport is made
    uint32_t nConnectRetrySleepMs = 1000;   // sleep after each failed attempt
    uint32_t nOneWayPrevWaitMs = 3000;      // one-way packets wait this long for the previous command
    uint32_t nSearchWindowMs = 800;         // broadcast search and query collect answers this long
    uint32_t nSearchPollMs = 5;
    uint32_t nHeartBeatMs = 3000;           // heartbeat period, and how long an acknowledgement may take
    uint32_t nStopSignalWaitMs = 5000;      // WaitStopSignal
    uint32_t nStopDetectWaitMs = 50000;     // WaitStopDetectSignal with a swing motor
    uint32_t nSwingReadyWaitMs = 8000;      // a swing board's motor must become idle within this
    uint32_t nSwingReadyPollMs = 100;       // pause between two status reads of that wait
    uint32_t nSnapshotScanWaitMs = 600000;  // a point-cloud snapshot waits this long for its scan to end
    uint32_t nSnapshotPollMs = 100;         // pause between two capture-state checks of that wait
    // Tests: replaces the sleep of the colour exposure settle wait (null: a real sleep).
    void (*pfnSleepMs)(uint32_t nMs) = nullptr;
};

namespace QxHeadTiming {
// A copy of the record in force; thread-safe.
SQxHeadTiming Get();
void SetForTest(const SQxHeadTiming& sTiming);
void ResetForTest();
// Sleeps nMs milliseconds, or hands them to the record's sleep hook when one is set.
void SleepMs(uint32_t nMs);
}  // namespace QxHeadTiming
