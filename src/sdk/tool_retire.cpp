#include "sdk/tool_retire.h"

#include "kernel/safe.h"
#include "sdk/delivery_gate.h"
#include "sdk/tool_control.h"

void DetachToolSink(IQxDetect* pITool, const void* hOwner, int eDetectType)
{
    CQxDeliveryGate::CloseFor(hOwner, eDetectType);
    if (pITool != nullptr) {
        pITool->ClearResultSink();
    }
}

void StopTool(IQxDetect* pITool, const void* hOwner, int eDetectType)
{
    const CQxToolControl control(hOwner, eDetectType);
    if (pITool->IsAutoDetecting()) {
        pITool->StartAutoDetect(false);
    }
    DetachToolSink(pITool, hOwner, eDetectType);
}

void RetireTool(IQxDetect** ppITool, const void* hOwner, int eDetectType)
{
    if (ppITool == nullptr || *ppITool == nullptr) {
        return;
    }
    StopTool(*ppITool, hOwner, eDetectType);
    SafeRelease(ppITool);
}
