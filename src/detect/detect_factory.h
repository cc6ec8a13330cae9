// Factory of detection objects by detect kind, owner of the result pools.
#pragma once

#include "detect/detect.h"

class IQxMemBlock;
class IQxSurfacePool;
class IQxRandomMemBlockPool;
class IQxTrellonResultBlock;
struct SQxDetectFrameInfo;

class IQxDetectFactory : public IQxUnknown {
public:
    virtual bool CreateDetect(int eDetectType, IQxDetect** ppIDetect) = 0;
    virtual bool CreateResult(int eDetectType, IQxMemBlock* pIPacket, IQxSurfacePool* pISurfacePool,
                              const SQxDetectFrameInfo* pFrameInfo, IQxDetectResult** ppIResult) = 0;
    virtual bool CreateDalboxLaserBlock(IQxMemBlock* pIPacket, IQxRandomMemBlockPool* pIMemPool,
                                        IQxSurfacePool* pISurfacePool, const SQxDetectFrameInfo* pFrameInfo,
                                        IQxTrellonResultBlock** ppIBlock) = 0;
};

// One factory with one reference for the caller; false for a null out-pointer.
bool CreateDetectFactory(IQxDetectFactory** ppIFactory);
