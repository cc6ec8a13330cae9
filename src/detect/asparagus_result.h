// The asparagus result: the values one Dalbox detection reported, and the frame's image.
//
// Packet (little-endian, at least 104 bytes): a double at 0, cut toward zero into the second
// integer; the asparagus value (double) at 8; the first integer (int32) at 16; the compressed
// image from 104 to the end.
#pragma once

#include <cstdint>

#include "detect/dalbox_image_result.h"
#include "detect/detect_dalbox_results.h"

class IQxSurfacePool;

class CQxDetectAsparagusResult final : public TQxDalboxImageResult<IQxDetectAsparagusResult> {
public:
    // Releases the image; the values stay until the next packet.
    void Reset() override { _ReleaseImage(); }
    void GetName(char* szName) override { _CopyName(szName, "Asparagus"); }

    void GetAsparagusIntegers(int32_t* pnFirst, int32_t* pnSecond) override;
    double GetAsparagusValue() override { return m_dValue; }

    // 0; -1, nothing changed, for a null packet or one under 104 bytes.
    int ParseData(const void* pData, uint32_t nLength, IQxSurfacePool* pIPool);

private:
    int32_t m_nFirst = 0;
    int32_t m_nSecond = 0;
    double m_dValue = 0.0;
};
