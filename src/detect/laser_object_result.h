// Assembles one object from the laser lines of a stream: a line with a point above the
// threshold opens or continues the object, the first line that stays below closes it (and
// belongs to it). A closed object of at least five lines is handed out as line records; the
// next line discards it. At most 8000 lines are held.
//
// Thread safety: used by one thread at a time; reference counting and the pool hand-back are
// thread-safe.
#pragma once

#include <cstdint>
#include <vector>

#include "detect/detect_laser_object_result.h"

constexpr size_t kLaserObjectMaxLines = 8000;
constexpr size_t kLaserObjectMinLines = 5;

class CQxDetectLaserObjectResult final : public IQxDetectLaserObjectResult {
public:
    CQxDetectLaserObjectResult() = default;
    ~CQxDetectLaserObjectResult() override;

    // Releases the held lines; the threshold stays.
    void Reset() override;

    bool GetLRSurface(IQxSurface**, IQxSurface**) override { return false; }
    uint64_t GetTimeStamp() override { return static_cast<uint64_t>(static_cast<int64_t>(m_nTimeStamp)); }
    uint64_t GetFrameIndex() override { return 0; }
    void GetName(char* szName) override;

    int AddLaserResult(IQxDetectLaserResult* pILaserResult) override;
    const SQxLaserLineInfo* GetLaserLineList(int32_t* pnCount) override;
    void SetObjectThreshold(double dThreshold) override { m_dObjectThreshold = dThreshold; }

    void SetTimeStamp(int32_t nTimeStamp) { m_nTimeStamp = nTimeStamp; }
    void SetResultFlag(bool bFlag) { m_bResultFlag = bFlag; }
    bool GetResultFlag() const { return m_bResultFlag; }
    size_t LineCount() const { return m_listLaserResult.size(); }

private:
    std::vector<IQxDetectLaserResult*> m_listLaserResult;  // one reference each, arrival order
    std::vector<SQxLaserLineInfo> m_vecLineInfo;
    int32_t m_nTimeStamp = 0;
    bool m_bResultFlag = true;
    bool m_bObjectInProgress = false;
    double m_dObjectThreshold = 0.0;
};
