// A laser-line result: the points of one profile in the output point types.
#pragma once

#include <cstdint>

#include "detect/detect_result.h"

struct SQxLaserResultAfterProcParam;

class IQxDetectLaserResult : public IQxDetectResult, public IQxDetectResultDebug {
public:
    // Parameters for the next conversion of the points; 0.
    virtual int SetAfterProcParam(const SQxLaserResultAfterProcParam* pParam)
    {
        (void)pParam;
        return 0;
    }
    // The colour (centre) image with a reference; results without one leave the pointer as it was.
    virtual void GetColorSurface(IQxSurface** ppIColor) { (void)ppIColor; }
    // The 3D and the 2D records of one output point type (converted on demand), with the
    // count of both; the arrays belong to the result and stay valid while it is held. Null
    // when there are no points.
    virtual const void* Get3DResult(int32_t eDataType, int32_t* pnCount) = 0;
    virtual const void* Get2DResult(int32_t eDataType, int32_t* pnCount) = 0;
    // Total travel and the travel of this frame.
    virtual int GetStep(double* pdTotal, double* pdStep)
    {
        (void)pdTotal;
        (void)pdStep;
        return 0;
    }
    virtual uint64_t GetEncoderValue() { return 0; }
    virtual float GetSwingAngle(bool* pbValid)
    {
        if (pbValid != nullptr) {
            *pbValid = false;
        }
        return 0.0f;
    }
    virtual bool IsSwingTurn() { return false; }
    // Reserved slots.
    virtual void ReservedA() {}
    virtual void NotifyMemBlock(void* pParam) { (void)pParam; }
};
