// Factory of detection objects by detect kind, owner of the result pools.
#pragma once

#include <cstddef>
#include <cstdint>

#include "detect/detect.h"

class IQxMemBlock;
class IQxSurfacePool;
class IQxRandomMemBlockPool;
class IQxTrellonResultBlock;

// Geometry of one side's image as the device reports it with a frame: the decoded image is
// nWidth x nHeight; the two other words are the device's own.
struct SQxDetectImageInfo {
    int32_t nWidth;
    int32_t nReserved1;
    int32_t nHeight;
    int32_t nReserved2;
};
static_assert(sizeof(SQxDetectImageInfo) == 16, "SQxDetectImageInfo is 16 bytes");

// What comes with a device packet and is copied into the result made from it.
struct SQxDetectFrameInfo {
    double dQMatrix[16];  // row order, as the point projection takes it
    uint64_t nTimeStamp;
    uint64_t nFrameIndex;
    SQxDetectImageInfo sLeftImageInfo;
    SQxDetectImageInfo sRightImageInfo;
    int32_t nRightOffsetX;
};

class IQxDetectFactory : public IQxUnknown {
public:
    virtual bool CreateDetect(int eDetectType, IQxDetect** ppIDetect) = 0;
    virtual bool CreateResult(int eDetectType, IQxMemBlock* pIPacket, IQxSurfacePool* pISurfacePool,
                              const SQxDetectFrameInfo* pFrameInfo, IQxDetectResult** ppIResult) = 0;
    virtual bool CreateDalboxLaserBlock(IQxMemBlock* pIPacket, IQxRandomMemBlockPool* pIMemPool,
                                        IQxSurfacePool* pISurfacePool, const SQxDetectFrameInfo* pFrameInfo,
                                        IQxTrellonResultBlock** ppIBlock) = 0;
};

class IQxDetectLaserObjectResult;

// Creates every detection object by kind and owns the pools of the pooled results. Its
// members do not change after Init and each pool serialises itself, so it may be called from
// several threads at once.
class CQxDetectFactory;

// An empty laser-object result from the factory's pool, one reference for the caller; false
// when the pool hands out nothing or the factory is not a CQxDetectFactory.
bool QxGetLaserObjectResult(IQxDetectFactory* pIFactory, IQxDetectLaserObjectResult** ppIResult);

// How many results of the kind's pool exist and how many of them are free (handed back), for
// watching a long run for results that are never released; false for a kind without a pool
// or a factory that is not a CQxDetectFactory.
bool QxGetDetectResultPoolCounts(IQxDetectFactory* pIFactory, int eDetectType, size_t* pnElements, size_t* pnFree);

// One factory with one reference for the caller; false for a null out-pointer.
bool CreateDetectFactory(IQxDetectFactory** ppIFactory);
