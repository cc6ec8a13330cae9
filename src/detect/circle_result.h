// The circle tool's result of one frame: the circle objects a Dalbox head found, each in space
// and projected into the left and right images, and the frame's two images. Filled once by
// ParseData from the head's packet; the records and their arrays live until Reset.
#pragma once

#include <cstdint>
#include <vector>

#include "detect/detect_circle_result.h"
#include "detect/detect_factory.h"

class IQxSurface;
class IQxSurfacePool;

class CQxDetectCircleResult final : public IQxDetectCircleResult {
public:
    CQxDetectCircleResult() = default;
    ~CQxDetectCircleResult() override;

    void Reset() override;
    // False with nothing written for a null left out-pointer; else each given out-pointer takes
    // its image with a reference (null when absent); true when there is a left image.
    bool GetLRSurface(IQxSurface** ppILeft, IQxSurface** ppIRight) override;
    uint64_t GetTimeStamp() override { return m_nTimeStamp; }
    uint64_t GetFrameIndex() override { return m_nFrameIndex; }

    int32_t GetResultCount() override { return static_cast<int32_t>(m_vet3DCircleObj.size()); }
    const SQxLd3DCircleObjectResult* Get3DResult(int32_t* pnCount) override;
    const SQxLd2DCircleObjectResult* Get2DResult(int32_t* pnCount) override;

    void SetTimeStamp(uint32_t nTimeStamp) { m_nTimeStamp = nTimeStamp; }
    void SetResultFlag(bool bFlag) { m_bResultFlag = bFlag; }
    bool GetResultFlag() const { return m_bResultFlag; }

    // Decodes a head packet: optional header, the circle list, then the two images. Every
    // count is checked against the bytes left before anything is allocated or read. 0;
    // -59998 for no data (nothing changed); -79982 for a packet that ends inside its list
    // (the whole objects before the cut stay, no images; logged).
    int ParseData(const void* pData, uint32_t nLength, IQxSurfacePool* pIPool, const SQxDetectImageInfo& sLeftImageInfo,
                  const SQxDetectImageInfo& sRightImageInfo, uint64_t nTimeStamp, uint64_t nFrameIndex,
                  const SQxDetectFrameInfo& sFrameInfo);

private:
    // The arrays behind one object's records.
    struct SQxObjectStore {
        std::vector<SQxLd3DCircleResult> vet3D;
        std::vector<SQxLd2DCircleResult> vet2D;
        std::vector<std::vector<SQxLd3DPointF>> vetPoints;
        std::vector<std::vector<SQxLd3DPointF>> vetExtras;
        std::vector<std::vector<SQxLd2DPoint>> vetLeft;
        std::vector<std::vector<SQxLd2DPoint>> vetRight;
    };
    class CQxReader;
    bool _ReadObject(CQxReader& r);

    IQxSurface* m_pILeftSurface = nullptr;
    IQxSurface* m_pIRightSurface = nullptr;
    uint64_t m_nTimeStamp = 0;
    uint64_t m_nFrameIndex = 0;
    bool m_bResultFlag = true;
    std::vector<SQxLd3DCircleObjectResult> m_vet3DCircleObj;
    std::vector<SQxLd2DCircleObjectResult> m_vet2DCircleObj;
    std::vector<SQxObjectStore> m_vetStore;
    double m_dQMatrix[16] = {};
};
