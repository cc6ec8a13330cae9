// The cow-nipple result: the points one Dalbox detection found, in space and in both images,
// and the frame's image.
//
// Packet (little-endian): int32 A record slots, int32 N valid records (0 <= N <= A), A slots
// of 128 bytes whose first N hold the points, then the compressed image to the end.
// Slot: int32 index at 0; doubles left x, y at 8, 16; right x, y at 32, 40; x, y, z at 56,
// 64, 72.
#pragma once

#include <cstdint>
#include <vector>

#include "detect/dalbox_image_result.h"
#include "detect/detect_dalbox_results.h"

class IQxSurfacePool;

class CQxDetectCowNippleResult final : public TQxDalboxImageResult<IQxDetectCowNippleResult> {
public:
    void Reset() override;
    void GetName(char* szName) override { _CopyName(szName, "Cow Nipple"); }

    const SQxLd3DPosition* Get3DResult(int32_t* pnCount) override;
    const SQxLd2DPosition* Get2DResult(int32_t* pnCount) override;

    // Fills the points (and the image, released first) from one packet. 0; -1, nothing
    // changed, for a null or short packet, negative counts, N > A or slots past the length.
    int ParseData(const void* pData, uint32_t nLength, IQxSurfacePool* pIPool);

private:
    std::vector<SQxLd2DPosition> m_vec2D;
    std::vector<SQxLd3DPosition> m_vec3D;
};
