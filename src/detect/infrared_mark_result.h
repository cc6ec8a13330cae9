// The infrared-mark result of a Dalbox head (kinds 18 and 19): the head's mark records sorted by
// y, x, z of their position, and the frame's two images (kept inside: GetLRSurface answers
// false). Filled once by ParseData from the head's packet.
#pragma once

#include <cstdint>
#include <vector>

#include "detect/detect_factory.h"
#include "detect/detect_infrared_mark_result.h"

class IQxSurface;
class IQxSurfacePool;

class CQxDetectInfraredMarkResult final : public IQxDetectInfraredMarkResult {
public:
    CQxDetectInfraredMarkResult() = default;
    ~CQxDetectInfraredMarkResult() override;

    // Images and records go, the time stamp is 0; the frame index stays.
    void Reset() override;
    bool GetLRSurface(IQxSurface**, IQxSurface**) override { return false; }
    uint64_t GetTimeStamp() override { return m_nTimeStamp; }
    uint64_t GetFrameIndex() override { return m_nFrameIndex; }
    const SQxCircleMarkPosInfo* Get3DResult(int* pnCount) override;
    void SaveToFolder(const char*) override {}

    void SetResultFlag(bool) {}
    bool GetResultFlag() const { return true; }

    // Decodes a head packet: optional header, the count word W, W / 5 records of 176 bytes,
    // then the two images. 0; -79993 for no data; -79982 for a negative W or records beyond
    // the packet (the whole records before the cut stay, sorted, no images; logged).
    int ParseData(const void* pData, uint32_t nLength, IQxSurfacePool* pIPool, const SQxDetectImageInfo& sLeftImageInfo,
                  const SQxDetectImageInfo& sRightImageInfo, uint64_t nTimeStamp, uint64_t nFrameIndex);

    // The decoded images (the result keeps them; tests and debug dumps look at them).
    IQxSurface* LeftSurface() const { return m_pILeftSurface; }
    IQxSurface* RightSurface() const { return m_pIRightSurface; }

private:
    std::vector<SQxCircleMarkPosInfo> m_vetMarkPos;
    uint64_t m_nTimeStamp = 0;
    uint64_t m_nFrameIndex = 0;
    IQxSurface* m_pILeftSurface = nullptr;
    IQxSurface* m_pIRightSurface = nullptr;
};
