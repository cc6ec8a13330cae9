// 3D model object results (kind 11): every object found in one frame, in space and in the
// left and right images.
#pragma once

#include <cstdint>
#include <vector>

#include "detect/detect_result.h"
#include "qxld/qxld_shapes.h"
#include "qxld/qxld_types.h"

// Edge records are carried unchanged from the head; panels are lists of 32-bit values.
struct SQx3DObject3DInfo {
    SQxLd3DPoint sGrabPoint{};
    std::vector<SQxLd3DPoint> vetPoint;
    std::vector<uint64_t> vetEdge;
    std::vector<std::vector<int32_t>> vetPanel;
};

struct SQx3DObject2DInfo {
    SQxLd2DPoint sLeftGrabPoint{};
    SQxLd2DPoint sRightGrabPoint{};
    std::vector<SQxLd2DPoint> vetLeftPoint;  // the same length as vetRightPoint
    std::vector<SQxLd2DPoint> vetRightPoint;
    std::vector<uint64_t> vetEdge;
    std::vector<std::vector<int32_t>> vetPanel;
};

class IQxDetect3DObjectResult : public IQxDetectResult {
public:
    int32_t GetType() override { return 11; }
    virtual int32_t GetResultCount() = 0;
    // Object nIndex, owned by the result; null out of range.
    virtual const SQx3DObject3DInfo* Get3DResult(int32_t nIndex) = 0;
    virtual const SQx3DObject2DInfo* Get2DResult(int32_t nIndex) = 0;
    // The object's id; -1 out of range.
    virtual int32_t GetResultID(int32_t nIndex)
    {
        (void)nIndex;
        return -1;
    }
    // The object's grab point in space (the start of its 3D part); null out of range.
    const SQxLd3DPoint* GetGrabPoint(int32_t nIndex)
    {
        const SQx3DObject3DInfo* p = Get3DResult(nIndex);
        return p != nullptr ? &p->sGrabPoint : nullptr;
    }
    // The frame's line results: the count written, the first record answered (null for none).
    // Owned by the result.
    virtual const SQxLd3DLineResult* GetLine3DResult(int32_t* pnCount)
    {
        if (pnCount != nullptr) {
            *pnCount = 0;
        }
        return nullptr;
    }
    virtual const SQxLd2DLineResult* GetLine2DResult(int32_t* pnCount)
    {
        if (pnCount != nullptr) {
            *pnCount = 0;
        }
        return nullptr;
    }
};
