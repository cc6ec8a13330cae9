// The work-piece slot result: slot lines and single points of one Dalbox detection, each in
// space and in the left image, and the frame's image.
//
// Packet (little-endian): 4 bytes not read; uint32 L; L line records of 96 bytes; uint32 P;
// P point records of 40 bytes; the compressed image to the end (may be empty).
// Line record (doubles): line value at 8; start x, y, z at 16, 24, 32; start pixel x, y at
// 40, 48; end x, y, z at 56, 64, 72; end pixel x, y at 80, 88.
// Point record (doubles): pixel x, y at 0, 8; x, y, z at 16, 24, 32.
// The right-image fields of the 2D records are 0.
#pragma once

#include <cstdint>
#include <vector>

#include "detect/dalbox_image_result.h"
#include "detect/detect_dalbox_results.h"

class IQxSurfacePool;

class CQxDetectWorkPieceSlotResult final : public TQxDalboxImageResult<IQxDetectWorkPieceSlotResult> {
public:
    void Reset() override;
    void GetName(char* szName) override { _CopyName(szName, "WorkPiece Slot"); }

    const SQxLd3DLineResult* GetLine3DResult(int32_t* pnCount) override;
    const SQxLd2DLineResult* GetLine2DResult(int32_t* pnCount) override;
    const SQxLd3DPosition* Get3DResult(int32_t* pnCount) override;
    const SQxLd2DPosition* Get2DResult(int32_t* pnCount) override;

    // Resets, then fills from one packet. 0; -1 for a null packet or length 0; -79982 when
    // the counts ask for more bytes than the packet holds (logged; the result stays reset).
    int ParseData(const void* pData, int32_t nLength, IQxSurfacePool* pIPool);

private:
    std::vector<SQxLd3DLineResult> m_vecLine3D;
    std::vector<SQxLd2DLineResult> m_vecLine2D;
    std::vector<SQxLd3DPosition> m_vecPoint3D;
    std::vector<SQxLd2DPosition> m_vecPoint2D;
};
