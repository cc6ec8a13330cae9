// Algorithm objects and the factory that reaches the algorithm modules.
#pragma once

#include "kernel/device.h"
#include "kernel/unknown.h"

// Base of every algorithm adapter.
class IQxEyeAlgo : public IQxUnknown {
public:
    // The wrapped module's version into a 64-character buffer (unchanged when it has none).
    virtual void GetVersion(char* szText) = 0;
    // The module's algorithm handle, without a reference; null when none is kept.
    virtual void* GetAlgoHandle() = 0;
};

class IQxEyeAlgoFactory : public IQxUnknown {
public:
    virtual int LoadAlgoModule(int nSlot, IQxDevice* pIDevice) = 0;
    virtual int CreateAlgoByName(const char* szName, IQxDevice* pIDevice, void** ppObject, char szVersion[64]) = 0;
    virtual int CreateAlgo(int nType, IQxDevice* pIDevice, IQxEyeAlgo** ppAlgo) = 0;
};

// A new factory on every call (the module table is process-wide).
bool QxGetEyeAlgoFactory(IQxEyeAlgoFactory** ppIFactory);
