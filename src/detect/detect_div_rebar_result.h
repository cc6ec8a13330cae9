// Divided-rebar results (kind 23): the laser lines of one block.
#pragma once

#include "detect/detect_result.h"

class IQxDetectDivRebarResult : public IQxDetectResult {
public:
    int32_t GetType() override { return 23; }
    // The block's line records (owned by the result) and their number.
    virtual const void* GetBlockData(int32_t* pnCount) = 0;
};
