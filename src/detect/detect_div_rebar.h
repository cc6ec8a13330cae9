// The divided-rebar tool (detect kind 23) of a Kestrin head that divides its scan into blocks
// itself: the division parameters live in the head, the tool mirrors them and delivers the
// lines of each block as one result. Getters answer -79993 for a null out-pointer.
#pragma once

#include <cstdint>

#include "detect/detect.h"

class IQxDetectDivRebar : public IQxDetect {
public:
    // Each bound is sent and kept when the head accepted it; the first refusal is answered.
    virtual int SetFilterZRange(float fFirst, float fSecond) = 0;
    virtual int GetFilterZRange(float* pfFirst, float* pfSecond) = 0;
    virtual int SetFilterYRange(float fFirst, float fSecond) = 0;
    virtual int GetFilterYRange(float* pfFirst, float* pfSecond) = 0;
    // X of the next line after the next block boundary the tool sees; nothing goes to the head.
    virtual int ResetBeginOffsetValue(double dOffset) = 0;
    // 1 time stamps x speed, 2 encoder counts, 3 the encode distance per line. Kept even when
    // the head refuses it (the host's step source follows it).
    virtual int SetRunMode(int32_t nMode) = 0;
    // The mode itself.
    virtual int32_t GetRunMode() = 0;
    // Kept when the head accepts; always 0.
    virtual int SetSpeed(double dSpeed) = 0;
    virtual int GetSpeed(double* pdSpeed) = 0;
    virtual int SetEncodeDistance(float fDistance) = 0;
    virtual int GetEncodeDistance(float* pfDistance) = 0;
    virtual int SetValidLines(int32_t nLines) = 0;
    virtual int GetValidLines(int32_t* pnLines) = 0;
    virtual int SetBlockMinLines(int32_t nLines) = 0;
    virtual int GetBlockMinLines(int32_t* pnLines) = 0;
    virtual int SetScanDelay(int32_t nDelay) = 0;
    virtual int GetScanDelay(int32_t* pnDelay) = 0;
    virtual int SetScanMaxLine(int32_t nLines) = 0;
    virtual int GetScanMaxLine(int32_t* pnLines) = 0;
};
