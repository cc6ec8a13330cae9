// A line as the Dalbox detections hand it to the host: in the images (integer pixels of the
// start and end points, left then right) and in space, each with the head's line value.
#pragma once

#include <cstddef>
#include <cstdint>

struct SQxLd2DLineResult {
    int32_t nLeftStartX;
    int32_t nLeftStartY;
    int32_t nLeftEndX;
    int32_t nLeftEndY;
    int32_t nRightStartX;
    int32_t nRightStartY;
    int32_t nRightEndX;
    int32_t nRightEndY;
    double dLineValue;
};
static_assert(sizeof(SQxLd2DLineResult) == 40, "SQxLd2DLineResult is 40 bytes");

struct SQxLd3DLineResult {
    double dStartX;
    double dStartY;
    double dStartZ;
    double dEndX;
    double dEndY;
    double dEndZ;
    double dLineValue;
};
static_assert(sizeof(SQxLd3DLineResult) == 56, "SQxLd3DLineResult is 56 bytes");
