// Results of Dalbox heads that find lines (kind 4), rectangles (5) and triangles (6): every
// shape of a frame in the left and right images and in space, and the frame's image.
#pragma once

#include <cstdint>

#include "detect/detect_result.h"
#include "qxld/qxld_shapes.h"

// The getters write the record count and answer the first record, null when there is none.
// The arrays belong to the result and stay valid until its next Reset or ParseData; the 2D
// and 3D arrays always hold the same number of records.
class IQxDetectLineResult : public IQxDetectResult {
public:
    virtual const SQxLd3DLineResult* Get3DResult(int32_t* pnCount) = 0;
    virtual const SQxLd2DLineResult* Get2DResult(int32_t* pnCount) = 0;
};

class IQxDetectRectResult : public IQxDetectResult {
public:
    virtual const SQxLd3DRectResult* Get3DResult(int32_t* pnCount) = 0;
    virtual const SQxLd2DRectResult* Get2DResult(int32_t* pnCount) = 0;
};

class IQxDetectTriangleResult : public IQxDetectResult {
public:
    virtual const SQxLd3DTriangleResult* Get3DResult(int32_t* pnCount) = 0;
    virtual const SQxLd2DTriangleResult* Get2DResult(int32_t* pnCount) = 0;
};
