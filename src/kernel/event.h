// Events and signals of the kernel layer.
#pragma once

#include <cstdint>
#include <functional>

#include "kernel/unknown.h"

// Lets a thread that waits on its own condition hear an event or a signal too: fnWake runs on
// the thread that sets, raises or cancels, after the state changed (also at once when it
// already is set or settled). Once RemoveWaker returns, fnWake runs no more. fnWake must not
// add or remove wakers.
class IQxWakeSource {
public:
    virtual uint64_t AddWaker(std::function<void()> fnWake) = 0;
    virtual void RemoveWaker(uint64_t nId) = 0;

protected:
    ~IQxWakeSource() = default;
};

// A manual- or auto-reset event. Wait(-1) waits without limit; Wait(0) only tests.
class IQxEvent : public IQxUnknown, public IQxWakeSource {
public:
    virtual void Set() = 0;
    virtual void Reset() = 0;
    // True when the event is (or becomes) set within nMilliseconds; an auto-reset event
    // is reset by the wait that sees it.
    virtual bool Wait(int nMilliseconds) = 0;
};

// A one-shot outcome: pending until raised or cancelled.
class IQxSignal : public IQxUnknown, public IQxWakeSource {
public:
    enum EState { keRaised = 1, keCancelled = 2, kePending = 3 };
    virtual void Raise() = 0;
    virtual void Cancel() = 0;
    // Back to pending.
    virtual void Reset() = 0;
    // Waits up to nMilliseconds (-1: no limit) for the signal to leave pending; returns its state.
    virtual int GetState(int nMilliseconds) = 0;
};

namespace QxKernel {
bool QxCreateEvent(bool bManualReset, bool bInitialState, IQxEvent** ppIEvent);
bool QxCreateSignal(IQxSignal** ppISignal);
}  // namespace QxKernel
