// Peaks and valleys of one laser line, computed on the host from its 3D points.
#pragma once

#include <vector>

#include "detect/detect_laser_peak_valley_result.h"

class IQxDetectLaserResult;

// Holds the line and the lists computed from it, so returned point pointers are good while this
// object lives and is not reset or initialised again.
class CQxTrellonDetectLaserPeakValleyResult final : public IQxDetectLaserPeakValleyResult {
public:
    CQxTrellonDetectLaserPeakValleyResult() = default;
    ~CQxTrellonDetectLaserPeakValleyResult() override;
    void Init(IQxDetectLaserResult* pILaserResult, double dMinSlotDeep);

    void Reset() override;
    int32_t GetType() override { return keDetectType_LaserPeakValleyType; }
    bool GetLRSurface(IQxSurface** ppILeft, IQxSurface** ppIRight) override;
    uint64_t GetTimeStamp() override;
    // Fixed at 0, unlike the time stamp, which comes from the line; use the time stamp to match a
    // result to its frame.
    uint64_t GetFrameIndex() override { return 0; }
    const SQxLd3DPosition* GetPeak3DResult(int32_t* pnCount) override;
    const SQxLd3DPosition* GetValley3DResult(int32_t* pnCount) override;
    const SQxLd2DPosition* GetPeak2DResult(int32_t* pnCount) override;
    const SQxLd2DPosition* GetValley2DResult(int32_t* pnCount) override;
    // Set and read by callers alone: the search does not touch it, and Reset leaves it as it is.
    void SetResultFlag(bool bFlag) { m_bResultFlag = bFlag; }
    bool GetResultFlag() const { return m_bResultFlag; }

private:
    static constexpr int32_t keDetectType_LaserPeakValleyType = 3;
    // One reference or null, taken in Init and given back in Reset or the destructor.
    IQxDetectLaserResult* m_pILaserResult = nullptr;
    std::vector<SQxLd3DPosition> m_vecPeak3D;
    std::vector<SQxLd3DPosition> m_vecValley3D;
    bool m_bResultFlag = false;
};

bool QxCreateTrellonDetectLaserPeakValleyResult(IQxDetectLaserResult* pILaserResult, double dMinSlotDeep,
                                                IQxDetectLaserPeakValleyResult** ppIResult);
