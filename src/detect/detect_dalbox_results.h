// Results of the Dalbox work-piece slot (kind 7) and agricultural (kinds 8 to 10) detections.
#pragma once

#include <cstdint>

#include "detect/detect_result.h"
#include "detect/line_result_records.h"
#include "qxld/qxld_types.h"

class IQxDetectWorkPieceSlotResult : public IQxDetectResult {
public:
    int32_t GetType() override { return 7; }
    // Slot lines and single points, each with their count (null when none); valid until the
    // next Reset or ParseData. The 3D and 2D counts are equal.
    virtual const SQxLd3DLineResult* GetLine3DResult(int32_t* pnCount) = 0;
    virtual const SQxLd2DLineResult* GetLine2DResult(int32_t* pnCount) = 0;
    virtual const SQxLd3DPosition* Get3DResult(int32_t* pnCount) = 0;
    virtual const SQxLd2DPosition* Get2DResult(int32_t* pnCount) = 0;
};

class IQxDetectCowNippleResult : public IQxDetectResult {
public:
    int32_t GetType() override { return 8; }
    virtual const SQxLd3DPosition* Get3DResult(int32_t* pnCount) = 0;
    virtual const SQxLd2DPosition* Get2DResult(int32_t* pnCount) = 0;
};

class IQxDetectRedResult : public IQxDetectResult {
public:
    int32_t GetType() override { return 9; }
    virtual double GetDateValue() = 0;
    virtual void GetDateTriple(double* pdFirst, double* pdSecond, double* pdThird) = 0;
    // Copies the 16-byte date block.
    virtual void GetDateBlock(uint8_t* pBlock16) = 0;
};

class IQxDetectAsparagusResult : public IQxDetectResult {
public:
    int32_t GetType() override { return 10; }
    virtual void GetAsparagusIntegers(int32_t* pnFirst, int32_t* pnSecond) = 0;
    virtual double GetAsparagusValue() = 0;
};
