// Colour-mark results (kind 13): the marks found in one frame.
#pragma once

#include "detect/detect_result.h"
#include "qxld/qxld_results.h"

class IQxDetectColorMarkResult : public IQxDetectResult {
public:
    int32_t GetType() override { return 13; }
    // The marks (owned by the result) and their number.
    virtual const SQxLdColorMarkResult* GetColorMarkResult(int32_t* pnCount) = 0;
};
