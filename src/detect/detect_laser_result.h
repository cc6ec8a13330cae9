// A laser-line result: the points of one profile in the output point types.
#pragma once

#include <cstdint>

#include "detect/detect_result.h"

class IQxDetectLaserResult : public IQxDetectResult {
public:
    // The 3D and the 2D records of one output point type (converted on demand), with the
    // count of both; the arrays belong to the result and stay valid while it is held. Null
    // when there are no points.
    virtual const void* Get3DResult(int32_t eDataType, int32_t* pnCount) = 0;
    virtual const void* Get2DResult(int32_t eDataType, int32_t* pnCount) = 0;
};
