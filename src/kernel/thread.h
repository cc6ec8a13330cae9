// Worker threads that loop until their stop event is set.
#pragma once

#include <functional>

#include "kernel/event.h"

// The procedure receives its parameter and the stop event, and returns when the event is set.
using QxThreadProc = std::function<unsigned(void* pParam, IQxEvent* pIStopEvent)>;

class IQxThread : public IQxUnknown {
public:
    virtual void SetThreadProc(QxThreadProc fnProc, const char* szDescription, void* pParam) = 0;
    // Starts the procedure; false when there is none or it already runs.
    virtual bool Start(int nFlags) = 0;
    // Sets the stop event; does not wait.
    virtual void Stop() = 0;
    // True when the procedure has ended within nMilliseconds (-1: no limit).
    virtual bool Wait(int nMilliseconds) = 0;
    // Scheduling hint: 0 normal, higher values ask for more priority where the system allows.
    virtual void SetLevel(int nLevel) = 0;
    virtual bool IsRunning() = 0;
};

namespace QxKernel {
// nAffinityMask: processors the thread may run on; all bits set means any.
// The thread object joins its thread on destruction (after setting the stop event); released
// from its own procedure, it lets the thread end on its own when the procedure returns.
bool QxCreateThread(IQxThread** ppIThread, uint32_t nAffinityMask);
}  // namespace QxKernel
