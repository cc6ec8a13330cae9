// Infrared-mark results (kind 18): the marks a head found, 176-byte records each.
#pragma once

#include "detect/detect_result.h"
#include "qxld/qxld_circle_mark.h"

class IQxDetectInfraredMarkResult : public IQxDetectResult {
public:
    int32_t GetType() override { return 18; }
    // The first mark record and the number of records; null with 0 when there are none.
    virtual const SQxCircleMarkPosInfo* Get3DResult(int* pnCount) = 0;
    virtual void SaveToFolder(const char* szPath) = 0;
};
