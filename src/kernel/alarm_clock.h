// A one-shot timer that a thread can wait on.
#pragma once

#include <cstdint>

#include "kernel/unknown.h"

// States: idle until the first Start; running; then ran out (its time passed) or stopped
// (Stop came first). The first outcome stays until the next Start: a Stop after the clock
// ran out does not change it, so a late waiter still learns what happened.
// Thread safety: every call may be made from any thread at once; any number of threads may
// wait. No thread runs behind the clock: waits sleep on a condition variable until the
// deadline or a Stop/Start/Refresh wakes them.
class IQxAlarmClock : public IQxUnknown {
public:
    enum EState { keIdle = 0, keRunning = 1, keRanOut = 2, keStopped = 3 };

    // (Re)starts the count of nMilliseconds from now; 0 runs out at once.
    virtual void Start(uint32_t nMilliseconds) = 0;
    // Ends a running count as stopped and wakes the waiters. An idle clock becomes stopped
    // too; a clock that ran out stays ran out.
    virtual void Stop() = 0;
    // Restarts a running count with its last time from now (a sign of life pushes the
    // deadline back). True when it did; a clock that is not running is left alone.
    virtual bool Refresh() = 0;
    // Waits until the clock is no longer running, at most nMilliseconds (-1: no limit), and
    // returns the state then: keRunning means this wait timed out first.
    virtual int Wait(int nMilliseconds) = 0;
    // The state now, without waiting.
    virtual int Query() = 0;
};

bool QxCreateAlarmClock(IQxAlarmClock** ppIClock);
