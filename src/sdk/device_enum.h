// The SDK's view of the devices out there: combines the finders of the sibling libraries
// and of the built-in heads, and creates the device object for a found device.
#pragma once

#include <vector>

#include "kernel/unknown.h"

class IQxSurfacePool;
class IQxRandomMemBlockPool;

class CQxDeviceEnum final : public IQxUnknown {
public:
    CQxDeviceEnum() = default;
    ~CQxDeviceEnum() override;

    // Keeps the pools the finders and devices are made over. Always true.
    bool Init(IQxSurfacePool* pISurfacePool, IQxRandomMemBlockPool* pIMemPool);
    bool GetResearchFlag() const { return m_bResearchFlag; }

private:
    IQxSurfacePool* m_pISurfacePool = nullptr;     // one reference
    IQxRandomMemBlockPool* m_pIMemPool = nullptr;  // one reference
    bool m_bResearchFlag = true;
};

bool QxCreateDeviceEnum(IQxSurfacePool* pISurfacePool, IQxRandomMemBlockPool* pIMemPool, CQxDeviceEnum** ppIEnum);
