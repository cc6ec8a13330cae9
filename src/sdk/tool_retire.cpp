/*
 * Ends a tool's run in a fixed order: take its control, claim the wait for its callbacks, stop
 * auto detection, then close the gates and clear the sink. A refused control or wait sends the
 * whole stop to StopToolLate. RetireTool adds the release of the caller's reference.
 */
#include "sdk/tool_retire.h"

#include "kernel/late_release.h"
#include "kernel/safe.h"
#include "sdk/delivery_gate.h"
#include "sdk/tool_control.h"

void StopToolLate(IQxDetect* pITool, const void* hOwner, int eDetectType, const char* szWho)
{
    CQxDeliveryGate::ShutFor(hOwner, eDetectType);
    // This reference keeps the tool alive until the late stop has run, even when RetireTool drops
    // the caller's own right afterwards. szWho is captured as a bare pointer, so its text must
    // outlive that run.
    pITool->AddRef();
    QxKernel::RunLate([pITool, hOwner, eDetectType, szWho]() mutable {
        StopTool(pITool, hOwner, eDetectType, szWho);
        SafeRelease(&pITool);
    });
}

bool DetachToolSink(IQxDetect* pITool, const void* hOwner, int eDetectType, const char* szWho)
{
    const bool bWaited = CQxDeliveryGate::CloseFor(hOwner, eDetectType, szWho);
    if (pITool != nullptr) {
        pITool->ClearResultSink();
    }
    return bWaited;
}

bool StopTool(IQxDetect* pITool, const void* hOwner, int eDetectType, const char* szWho)
{
    const CQxToolControl control(hOwner, eDetectType, szWho);
    if (control.Refused()) {
        StopToolLate(pITool, hOwner, eDetectType, szWho);
        return false;
    }
    const CQxDeliveryGate::CWaitFor wait(hOwner, eDetectType, szWho);
    if (!wait) {
        StopToolLate(pITool, hOwner, eDetectType, szWho);
        return false;
    }
    if (pITool->IsAutoDetecting()) {
        pITool->StartAutoDetect(false);
    }
    DetachToolSink(pITool, hOwner, eDetectType, szWho);
    return true;
}

bool RetireTool(IQxDetect** ppITool, const void* hOwner, int eDetectType, const char* szWho)
{
    if (ppITool == nullptr || *ppITool == nullptr) {
        return true;
    }
    const bool bStopped = StopTool(*ppITool, hOwner, eDetectType, szWho);
    SafeRelease(ppITool);
    return bStopped;
}
