// Circle results (kind 12): the circle objects of one frame in space and in the images.
#pragma once

#include "detect/detect_result.h"
#include "qxld/qxld_results.h"

class IQxDetectCircleResult : public IQxDetectResult {
public:
    int32_t GetType() override { return 12; }
    virtual int32_t GetResultCount() = 0;
    // The objects (owned by the result) and their number; the 2D list is the projection of
    // the 3D one, the same length and order.
    virtual const SQxLd3DCircleObjectResult* Get3DResult(int32_t* pnCount) = 0;
    virtual const SQxLd2DCircleObjectResult* Get2DResult(int32_t* pnCount) = 0;
};
