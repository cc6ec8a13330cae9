// The grain tool's result of one frame: the frame's points with the travel taken out, the
// points under the height threshold, whether the frame is a detection, the work state and,
// at End Work, the counted grains. Made with new, in no pool.
#pragma once

#include <cstdint>
#include <vector>

#include "detect/detect_grains_result.h"
#include "qxld/qxld_bulk.h"
#include "qxld/qxld_points.h"
#include "qxld/qxld_types.h"

class IQxDetectLaserResult;

class CQxTrellonDetectGrainsResult final : public IQxDetectGrainsResult {
public:
    // IQxPoolElement: lists emptied, work state 0, detected; the time stamp stays.
    void Reset() override;

    // IQxDetectResult
    bool GetLRSurface(IQxSurface**, IQxSurface**) override { return false; }
    uint64_t GetTimeStamp() override { return m_nTimeStamp; }

    // IQxDetectGrainsResult
    int32_t GetWorkState() override { return m_nWorkState; }
    const void* GetGrainsResult(int32_t* pnCount) override;
    const void* GetLaserResult(int32_t* pnCount) override;
    const void* GetProcLaserResult(int32_t* pnCount) override;

    virtual void SetTimeStamp(uint32_t nTimeStamp) { m_nTimeStamp = nTimeStamp; }

    void SetWorkState(int32_t nWorkState) { m_nWorkState = nWorkState; }
    // Fills the lists from a frame whose points carry the travel in x; dFilterHeight is H.
    void SetLaserResult(IQxDetectLaserResult* pIFrame, double dFilterHeight);
    bool IsDetected() const { return m_bDetected; }
    void SetGrainsResult(const std::vector<SQxLdGrainInfo>& vetGrains) { m_vecGrainInfo = vetGrains; }

private:
    std::vector<SQxLd3DPosition> m_vecProcLaserResult;
    std::vector<SQxLd3DPosition> m_vecLaserResult;
    std::vector<SQxLdGrainInfo> m_vecGrainInfo;
    uint32_t m_nTimeStamp = 0;
    int32_t m_nWorkState = 0;
    bool m_bDetected = false;
};
