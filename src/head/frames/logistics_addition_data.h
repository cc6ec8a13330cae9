// Box records a logistics head attaches to the last laser frame of a scan.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/unknown.h"
#include "qxld/qxld_types.h"

class IQxSurface;

struct SQxLogisticsCodeInfo {
    char szText[256];
    bool bHasImage;
    SQxLdImageData sImage;
    IQxSurface* pISurface;  // one reference held by the entry
};
static_assert(sizeof(SQxLogisticsCodeInfo) == 312, "SQxLogisticsCodeInfo is 312 bytes");
static_assert(offsetof(SQxLogisticsCodeInfo, sImage) == 264, "SQxLogisticsCodeInfo.sImage");

// One box; handed to the host as it stands.
struct SQxLogisticsObjInfo {
    float fBoxValue3;
    float fBoxValue0;
    float fBoxValue1;
    float fBoxValue2;
    SQxLd3DPoint sCorner[8];
    SQxLd3DPoint* pPoints;  // nPointCount points, owned by the record; null when none
    uint32_t nPointCount;
    SQxLogisticsCodeInfo* pCodeInfoA;
    uint32_t nCodeInfoACount;
    SQxLogisticsCodeInfo* pCodeInfoB;
    uint32_t nCodeInfoBCount;
    bool bHasClipImage;
    SQxLdImageData sClipImage;
    IQxSurface* pIClipSurface;  // one reference held by the record
};
static_assert(sizeof(SQxLogisticsObjInfo) == 304, "SQxLogisticsObjInfo is 304 bytes");
static_assert(offsetof(SQxLogisticsObjInfo, pPoints) == 208, "SQxLogisticsObjInfo.pPoints");
static_assert(offsetof(SQxLogisticsObjInfo, nPointCount) == 216, "SQxLogisticsObjInfo.nPointCount");
static_assert(offsetof(SQxLogisticsObjInfo, bHasClipImage) == 252, "SQxLogisticsObjInfo.bHasClipImage");
static_assert(offsetof(SQxLogisticsObjInfo, pIClipSurface) == 296, "SQxLogisticsObjInfo.pIClipSurface");

// One thread at a time uses an object.
class IQxLogisticsAdditionData : public IQxUnknown {
public:
    // 1 first line of a scan, 2 inner line, 3 last line (box records attached).
    virtual int GetState() = 0;
    virtual bool IsBeginOffsetReset() = 0;
    virtual void SetBeginOffsetReset() = 0;
    // Added to every x at the next GetBoxRecords.
    virtual void SetBeginOffset(double dOffset) = 0;
    // The records and their count; null when there are none. Valid until the next parse.
    virtual const SQxLogisticsObjInfo* GetBoxRecords(int32_t* pnCount) = 0;
};
