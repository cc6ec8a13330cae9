// Reference-counted byte blocks and the pools that lend them.
#pragma once

#include <chrono>
#include <cstdint>

#include "kernel/unknown.h"

struct SQxMemBlockInfo {
    uint8_t* pData;
    uint32_t nLength;
};

class IQxMemBlockPool;

// Data may only be touched between Lock and Unlock. A block made by an owning pool goes
// back to it when its count falls to 1 (the pool keeps that last reference).
class IQxMemBlock : public IQxUnknown {
public:
    int32_t Release() override;
    virtual bool Lock(SQxMemBlockInfo* pInfo) = 0;
    virtual void Unlock() = 0;
    virtual std::chrono::steady_clock::time_point GetTime() = 0;
    virtual void Detach() = 0;

protected:
    IQxMemBlockPool* m_pOwner = nullptr;
};

class IQxMemBlockPool : public IQxUnknown {
public:
    virtual bool ReturnBlock(IQxMemBlock* pIBlock) = 0;
    // Periodic housekeeping.
    virtual void Update() = 0;
    // Milliseconds until Update next has something to do (0: now); -1: never on its own.
    virtual int64_t UpdateDueInMs() { return -1; }
    // Bytes the pool holds (blocks lent out and kept for reuse).
    virtual uint32_t Query() = 0;
};

class IQxRandomMemBlockPool : public IQxMemBlockPool {
public:
    // A block of exactly nSize bytes with one reference for the caller; contents undefined.
    virtual bool RequestBlock(uint32_t nSize, IQxMemBlock** ppIBlock) = 0;
    // Idle processing asked for by the host; same as Update.
    virtual void SysIdleProc() { Update(); }
};

// fIdleSeconds: how long a returned buffer is kept for reuse before Update frees it.
bool QxCreateRandomMemPool(double fIdleSeconds, IQxRandomMemBlockPool** ppIPool);
// A stand-alone block of nSize bytes, zero-filled, owned by nobody.
bool QxCreateCustomMemBlock(uint32_t nSize, IQxMemBlock** ppIBlock);
