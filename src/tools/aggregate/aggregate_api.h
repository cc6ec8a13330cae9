// The aggregate algorithm module as the adapter sees it: its object's operations in the
// module's slot order, and the records passed across. The module owns its objects; they go
// back only through its "delQxAggregateAPIHandle" entry point, never by delete.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qxld/qxld_types.h"

// One frame of a load, chained through pNext; the array and the points stay the caller's.
struct SQxAggregateFrameRecord {
    int32_t nIndex;
    int32_t reserved1;
    const SQxLd3DPosition* pPoints;
    int32_t nPointCount;
    int32_t reserved2;
    uint64_t nTimeStamp;
    SQxAggregateFrameRecord* pNext;
};
static_assert(sizeof(SQxAggregateFrameRecord) == 40, "the module reads 40-byte frame records");
static_assert(offsetof(SQxAggregateFrameRecord, pPoints) == 8);
static_assert(offsetof(SQxAggregateFrameRecord, nPointCount) == 16);
static_assert(offsetof(SQxAggregateFrameRecord, nTimeStamp) == 24);
static_assert(offsetof(SQxAggregateFrameRecord, pNext) == 32);

// The module's particle record: SQxLdAggregateFeature's layout for 344 bytes, then its own.
struct SQxAggregateModuleFeature {
    uint8_t bytes[384];
};

// The module's grading level.
struct SQxAggregateModuleLevel {
    int32_t nValue1;
    int32_t nValue2;
    float fValues[3];
};
static_assert(sizeof(SQxAggregateModuleLevel) == 20);

class IQxAggregateAPI {
public:
    virtual int32_t Calc(SQxAggregateFrameRecord* pFirst, int32_t nFlag) = 0;
    virtual int32_t GetCount() = 0;
    virtual int32_t GetInfoFromIndex(int32_t nIndex, SQxAggregateModuleFeature* pFeature) = 0;
    virtual void Placeholder4() = 0;
    virtual int32_t GetInfoFromPosition(int32_t nX, int32_t nY, SQxAggregateModuleFeature* pFeature) = 0;
    virtual int32_t SaveImage(int32_t nValue, void* pParam, float fA, float fB, float fC) = 0;
    virtual void SetBaseInfo1(const char* szText) = 0;
    virtual const char* GetBaseInfo1() = 0;
    virtual void SetBaseInfo2(const char* szText) = 0;
    virtual const char* GetBaseInfo2() = 0;
    virtual float GetMeanValue1() = 0;
    virtual float GetMeanValue2() = 0;
    virtual float GetMeanValue3() = 0;
    virtual float GetMeanValue4() = 0;
    virtual void Placeholder15() = 0;
    // The buffer stays the module's until ReleaseResultImage.
    virtual int32_t GetResultImage(SQxLdImageData* pImage) = 0;
    virtual void ReleaseResultImage(SQxLdImageData* pImage) = 0;
    virtual void GetLevel(SQxAggregateModuleLevel* pLevel, int32_t nIndex) = 0;
    virtual void GetVersion(int32_t* pnMajor, int32_t* pnMinor, int32_t* pnSubMinor) = 0;

protected:
    ~IQxAggregateAPI() = default;
};

using FnGetQxAggregateAPIHandle = IQxAggregateAPI* (*)();
using FnDelQxAggregateAPIHandle = void (*)(IQxAggregateAPI*);
