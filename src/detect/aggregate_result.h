// The aggregate tool's result of one frame: the points under the height threshold, the
// frame's time stamp and index, the travel and the work state. Made with new, in no pool.
#pragma once

#include <cstdint>
#include <vector>

#include "detect/detect_aggregate_result.h"

class CQxDetectAggregateResult final : public IQxDetectAggregateResult {
public:
    // IQxPoolElement: the work state stays.
    void Reset() override;

    // IQxDetectResult
    bool GetLRSurface(IQxSurface**, IQxSurface**) override { return false; }
    uint64_t GetTimeStamp() override { return m_nTimeStamp; }
    uint64_t GetFrameIndex() override { return m_nFrameIndex; }

    // IQxDetectAggregateResult
    int32_t GetWorkState() override { return m_nWorkState; }
    const SQxLd3DPosition* Get3DResult(int32_t* pnCount) override;

    virtual const SQxLd2DPosition* Get2DResult(int32_t* pnCount);
    // Accumulated travel, then the frame's own.
    virtual void GetStep(double* pdTotleStep, double* pdStep);
    virtual void SetTimeStamp(uint32_t nTimeStamp) { m_nTimeStamp = nTimeStamp; }

    void SetWorkState(int32_t nWorkState) { m_nWorkState = nWorkState; }
    // Copies nCount points (and as many 2D points when given) and keeps the four values.
    void SetResultData(const SQxLd3DPosition* p3D, const SQxLd2DPosition* p2D, int32_t nCount, uint64_t nTimeStamp,
                       uint64_t nFrameIndex, double dTotleStep, double dStep);
    // Takes the points over without a copy.
    void SetResultData(std::vector<SQxLd3DPosition>&& vet3D, uint64_t nTimeStamp, uint64_t nFrameIndex,
                       double dTotleStep, double dStep);

private:
    std::vector<SQxLd3DPosition> m_vec3DPosition;
    std::vector<SQxLd2DPosition> m_vec2DPosition;
    uint64_t m_nTimeStamp = 0;
    uint64_t m_nFrameIndex = 0;
    double m_dTotleStep = 0;
    double m_dStep = 0;
    int32_t m_nWorkState = 0;
};
