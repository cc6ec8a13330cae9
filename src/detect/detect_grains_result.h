// Grain results (kind 14): the grains of one frame with the laser points they came from.
#pragma once

#include "detect/detect_result.h"

class IQxDetectGrainsResult : public IQxDetectResult {
public:
    int32_t GetType() override { return 14; }
    // 0 unknown, 1 begin work, 2 work, 3 end work.
    virtual int32_t GetWorkState() = 0;
    // Each list belongs to the result: the first element and the number of elements.
    virtual const void* GetGrainsResult(int32_t* pnCount) = 0;
    // The frame's laser points.
    virtual const void* GetLaserResult(int32_t* pnCount) = 0;
    // The points kept for the grains, x along the travel.
    virtual const void* GetProcLaserResult(int32_t* pnCount) = 0;
};
