// Which tool's result (or which capture's frame, which notifier's status) the host's callback
// is being handed on this thread. Every gated call into the host marks the thread around it. The exports that would wait for that very
// delivery to end, or free what its caller still uses (ending the tool, closing its device,
// QxLd_Destroy), ask the mark and refuse from inside the callback instead of hanging.
//
// Thread safety: the mark is the calling thread's own; a delivery inside a delivery stacks.
#pragma once

#include "kernel/late_release.h"
#include "sdk/delivery_gate.h"

class CQxDeliveryMark {
public:
    // Marks the thread as delivering for the tool of kind eDetectType of the handle.
    CQxDeliveryMark(const void* hDevice, int eDetectType);
    ~CQxDeliveryMark();
    CQxDeliveryMark(const CQxDeliveryMark&) = delete;
    CQxDeliveryMark& operator=(const CQxDeliveryMark&) = delete;

    // True inside a host callback of that tool, of any tool of that handle, of any tool.
    static bool ForTool(const void* hDevice, int eDetectType);
    static bool ForDevice(const void* hDevice);
    static bool Any();

private:
    const void* m_hDevice;
    int m_eDetectType;
    const CQxDeliveryMark* m_pOuter;  // the delivery this one runs inside, or null
    CQxDeliveryThread m_oThread;       // a tool's last release here goes to the finisher
};

// One call into the host through a gate (null: none) with the thread marked for its owner and
// kind: nothing is called once the gate is closed.
template <typename Fn>
void DeliverThrough(CQxDeliveryGate* pGate, const void* hOwner, int eKind, Fn&& fnCall)
{
    const CQxDeliveryGate::CPass pass(pGate);
    if (!pass) {
        return;
    }
    const CQxDeliveryMark mark(hOwner, eKind);
    fnCall();
}
