// The peaks and valleys of one laser line as a pooled result: filled from the device's
// peak/valley packet or by a producer through the setters.
//
// Packet (little-endian): int32 P, P records of 104 bytes, int32 V, V records of 104 bytes.
// Record: int32 point index at 0; doubles left pixel x, y at 8 and 16, right pixel x, y at 32
// and 40, x, y, z at 56, 64 and 72; the rest is not read. Pixels are truncated toward zero.
//
// Thread safety: used by one thread at a time; reference counting and the pool hand-back are
// thread-safe.
#pragma once

#include <cstdint>
#include <vector>

#include "detect/detect_laser_peak_valley_result.h"

class IQxSurface;

constexpr uint32_t kPeakValleyRecordSize = 104;

class CQxDetectLaserPeakValleyResult final : public IQxDetectLaserPeakValleyResult {
public:
    CQxDetectLaserPeakValleyResult() = default;
    ~CQxDetectLaserPeakValleyResult() override;

    // Fills the four arrays from a packet. 0; -59998 for a null packet or length 0; -79993
    // when a count is negative or its records run past the length (nothing read past it;
    // the arrays stay empty).
    int SetPeakValleyData(const void* pData, uint32_t nLength);

    // Clears the four arrays; the image, time stamp and flag stay.
    void Reset() override;

    int32_t GetType() override { return 3; }
    // The image goes to the first out-pointer only; the second is left as it is.
    bool GetLRSurface(IQxSurface** ppILeft, IQxSurface** ppIRight) override;
    uint64_t GetTimeStamp() override { return m_nTimeStamp; }
    uint64_t GetFrameIndex() override { return 0; }
    void GetName(char* szName) override;

    const SQxLd3DPosition* GetPeak3DResult(int32_t* pnCount) override;
    const SQxLd3DPosition* GetValley3DResult(int32_t* pnCount) override;
    const SQxLd2DPosition* GetPeak2DResult(int32_t* pnCount) override;
    const SQxLd2DPosition* GetValley2DResult(int32_t* pnCount) override;

    // Keeps the image with a reference, releasing the one held; null allowed.
    void SetResultSurface(IQxSurface* pISurface);
    void SetTimeStamp(int32_t nTimeStamp) { m_nTimeStamp = static_cast<uint32_t>(nTimeStamp); }
    void SetResultFlag(bool bFlag) { m_bResultFlag = bFlag; }
    bool GetResultFlag() const { return m_bResultFlag; }

private:
    std::vector<SQxLd2DPosition> m_vecPeak2D;
    std::vector<SQxLd3DPosition> m_vecPeak3D;
    std::vector<SQxLd2DPosition> m_vecValley2D;
    std::vector<SQxLd3DPosition> m_vecValley3D;
    IQxSurface* m_pResultSurface = nullptr;
    uint32_t m_nTimeStamp = 0;
    bool m_bResultFlag = true;
};
