// Aggregate results (kind 16): the points of one frame and where the load stands.
#pragma once

#include "detect/detect_result.h"
#include "qxld/qxld_types.h"

class IQxDetectAggregateResult : public IQxDetectResult {
public:
    int32_t GetType() override { return 16; }
    // 0 unknown, 1 begin work, 2 work, 3 end work.
    virtual int32_t GetWorkState() = 0;
    // The frame's points (owned by the result) and their number; null with 0 when none.
    virtual const SQxLd3DPosition* Get3DResult(int32_t* pnCount) = 0;
};
