// The infrared circle-mark tool (detect kinds 18 and 19): mark size and saturation, mark
// tracing and the sequence numbers the head gives to traced marks. Every setting lives in the
// head; the operations answer -80000 when the tool's device cannot take them.
#pragma once

#include <cstdint>

#include "detect/detect.h"

class IQxDetectInfraredMark : public IQxDetect {
public:
    virtual int SetMarkDiameter(int32_t nDiameter) = 0;
    virtual int SetMarkSatureate(int32_t nSaturation) = 0;
    virtual int GetMarkSatureate(int32_t* pnSaturation) = 0;
    virtual int EnableTraceMark(bool bEnable) = 0;
    virtual int IsEnableTraceMark(bool* pbEnable) = 0;
    virtual int SetMarkTraceDistance(float fDistance) = 0;
    virtual int GetMarkTraceDistance(float* pfDistance) = 0;
    virtual int ResetMarkSequenceID(const uint32_t* pIDs, uint32_t nCount) = 0;
    // *pnCount receives the number of ids the head holds. With pIDs given, *pnCount holds the
    // array's capacity on entry and at most that many ids are written; with pIDs null only the
    // number is asked.
    virtual int GetMarkSequenceID(uint32_t* pIDs, uint32_t* pnCount) = 0;
};
