#include "sdk/tool_retire.h"

#include "kernel/safe.h"
#include "sdk/delivery_gate.h"

void DetachToolSink(IQxDetect* pITool, const void* hOwner, int eDetectType)
{
    CQxDeliveryGate::CloseFor(hOwner, eDetectType);
    if (pITool != nullptr) {
        pITool->ClearResultSink();
    }
}

void RetireTool(IQxDetect** ppITool, const void* hOwner, int eDetectType)
{
    if (ppITool == nullptr || *ppITool == nullptr) {
        return;
    }
    IQxDetect* pITool = *ppITool;
    if (pITool->IsAutoDetecting()) {
        pITool->StartAutoDetect(false);
    }
    DetachToolSink(pITool, hOwner, eDetectType);
    SafeRelease(ppITool);
}
