// The result a fake Dalbox device hands out: a frame index and nothing else.
#pragma once

#include "detect/detect_result.h"

class CQxFakeDetectResult final : public IQxDetectResult {
public:
    explicit CQxFakeDetectResult(uint64_t nFrameIndex) : m_nFrameIndex(nFrameIndex) {}

    int32_t GetType() override { return 0; }
    bool GetLRSurface(IQxSurface** ppILeft, IQxSurface** ppIRight) override
    {
        *ppILeft = nullptr;
        *ppIRight = nullptr;
        return false;
    }
    uint64_t GetTimeStamp() override { return m_nFrameIndex * 1000; }
    uint64_t GetFrameIndex() override { return m_nFrameIndex; }
    bool GetAdditionData(IQxUnknown**) override { return false; }
    void Reset() override {}

private:
    const uint64_t m_nFrameIndex;
};
