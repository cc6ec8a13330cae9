// Laser-object results (kind 2): one object assembled from consecutive laser lines while it
// passes under the head.
#pragma once

#include <cstdint>

#include "detect/detect_result.h"
#include "qxld/qxld_types.h"

class IQxDetectLaserResult;

// One line of an object: its points (owned by the line's laser result), their count and the
// line's time stamp.
struct SQxLaserLineInfo {
    const SQxLd3DPosition* pPoints;
    int32_t nPointCount;
    uint64_t nTimeStamp;
};

class IQxDetectLaserObjectResult : public IQxDetectResult {
public:
    int32_t GetType() override { return 2; }
    // Feeds the next line of the stream; 0.
    virtual int AddLaserResult(IQxDetectLaserResult* pILaserResult) = 0;
    // The records of the closed object (null when none of at least five lines is held), their
    // number into *pnCount when not null; valid until the next AddLaserResult or Reset.
    virtual const SQxLaserLineInfo* GetLaserLineList(int32_t* pnCount) = 0;
    // Height a point must exceed (strictly) for its line to belong to an object.
    virtual void SetObjectThreshold(double dThreshold) = 0;
};
