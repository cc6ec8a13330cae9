// Events and signals of the kernel layer.
#pragma once

#include "kernel/unknown.h"

// A manual- or auto-reset event. Wait(-1) waits without limit; Wait(0) only tests.
class IQxEvent : public IQxUnknown {
public:
    virtual void Set() = 0;
    virtual void Reset() = 0;
    // True when the event is (or becomes) set within nMilliseconds; an auto-reset event
    // is reset by the wait that sees it.
    virtual bool Wait(int nMilliseconds) = 0;
};

// A one-shot outcome: pending until raised or cancelled.
class IQxSignal : public IQxUnknown {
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
