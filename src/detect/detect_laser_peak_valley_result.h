// The peaks and valleys of one laser line: 3D points and their image positions.
#pragma once

#include <cstdint>

#include "detect/detect_result.h"
#include "qxld/qxld_types.h"

class IQxDetectLaserPeakValleyResult : public IQxDetectResult {
public:
    // Each writes the element count of its array and returns the first element (null when
    // empty); the arrays belong to the result.
    virtual const SQxLd3DPosition* GetPeak3DResult(int32_t* pnCount) = 0;
    virtual const SQxLd3DPosition* GetValley3DResult(int32_t* pnCount) = 0;
    virtual const SQxLd2DPosition* GetPeak2DResult(int32_t* pnCount) = 0;
    virtual const SQxLd2DPosition* GetValley2DResult(int32_t* pnCount) = 0;
};
