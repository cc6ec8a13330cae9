#include "sdk/tool_retire.h"

#include "kernel/late_release.h"
#include "kernel/safe.h"
#include "sdk/delivery_gate.h"

bool CloseToolGates(IQxDetect* pITool, const void* hOwner, int eDetectType, const char* szWho)
{
    if (CQxDeliveryGate::CloseFor(hOwner, eDetectType, szWho)) {
        return true;
    }
    // The finisher waits for the callback instead, once this thread's callback has returned.
    if (pITool != nullptr) {
        pITool->AddRef();
        QxKernel::RunLate([pITool, hOwner, eDetectType, szWho]() mutable {
            StopTool(pITool, hOwner, eDetectType, szWho);
            SafeRelease(&pITool);
        });
    }
    return false;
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
    if (!CloseToolGates(pITool, hOwner, eDetectType, szWho)) {
        return false;
    }
    if (pITool->IsAutoDetecting()) {
        pITool->StartAutoDetect(false);
    }
    pITool->ClearResultSink();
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
