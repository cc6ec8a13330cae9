// A laser frame built on the host from given points: what the bulk tools take from a capture.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "detect/detect_laser_result.h"
#include "head/frames/laser_after_proc_param.h"
#include "qxld/qxld_points.h"
#include "qxld/qxld_types.h"

namespace qxbulk {

// Serves a fixed set of raw points as a laser frame and shifts them by whatever travel was last
// set. SetAfterProcParam stores the travel, and Get3DResult then builds the shifted copy from it.
// The raw points and the time stamp are const, while the travel, the set flag and the output copy
// share one mutex. The time stamp doubles as the frame index.
class FakeLaserFrame final : public IQxDetectLaserResult {
public:
    explicit FakeLaserFrame(uint64_t nTimeStamp, std::vector<SQxLd3DPosition> vetPoints = {})
        : m_nTimeStamp(nTimeStamp), m_vetRaw(std::move(vetPoints))
    {
    }
    void Reset() override {}
    int32_t GetType() override { return 0; }
    bool GetLRSurface(IQxSurface**, IQxSurface**) override { return false; }
    uint64_t GetTimeStamp() override { return m_nTimeStamp; }
    uint64_t GetFrameIndex() override { return m_nTimeStamp; }
    int SetAfterProcParam(const SQxLaserResultAfterProcParam* pParam) override
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        m_dTotal = pParam->dTotleStep;
        m_dStep = pParam->dStep;
        m_bParamSet = true;
        return 0;
    }
    // The points with the travel in x, as the after-processing gives them.
    const void* Get3DResult(int32_t eDataType, int32_t* pnCount) override
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        // Starting again from the raw points keeps repeated calls from adding the travel twice: x
        // 2 with travel 7 gives 9 each time.
        m_vetOut = m_vetRaw;
        for (SQxLd3DPosition& s : m_vetOut) {
            s.dX += m_dTotal;
        }
        *pnCount = eDataType == keResultDataType_Position ? static_cast<int32_t>(m_vetOut.size()) : 0;
        // The pointer leads into m_vetOut and outlives the guard, so the next Get3DResult call
        // rewrites what it shows. An empty frame or another data type gives null with count 0.
        return *pnCount > 0 ? m_vetOut.data() : nullptr;
    }
    const void* Get2DResult(int32_t, int32_t* pnCount) override
    {
        *pnCount = 0;
        return nullptr;
    }
    int GetStep(double* pdTotal, double* pdStep) override
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        *pdTotal = m_dTotal;
        *pdStep = m_dStep;
        return 0;
    }
    bool ParamSet()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_bParamSet;
    }

private:
    std::mutex m_oLock;
    const uint64_t m_nTimeStamp;
    const std::vector<SQxLd3DPosition> m_vetRaw;
    std::vector<SQxLd3DPosition> m_vetOut;
    double m_dTotal = 0;
    double m_dStep = 0;
    bool m_bParamSet = false;
};

}  // namespace qxbulk
