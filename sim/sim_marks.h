// What an infrared-mark head pushes (typed push, command 17), built from the marks it sees:
// the mark message (kind 10005) and the detection frame (kind 5) with its two side images.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/sim_logistics.h"

constexpr uint32_t kSimPushCircleMark = 5;
constexpr uint32_t kSimPushInfraredMark = 10005;

struct SQxSimMark {
    int32_t nId = 0;
    float fX = 0, fY = 0, fZ = 0;
    uint16_t nRow = 0;  // left-image row where the head found it
};

struct SQxSimMarkMessageOptions {
    uint32_t nFrameIndex = 0;
    uint32_t nTimeStamp = 0;
    int64_t nCountOverride = -1;  // claim another mark count
};

// u32 kind 10005, then what the host reads behind it: frame index, time stamp, u32 count,
// and per mark i32 number, f32 x, y, z.
std::vector<uint8_t> QxSimMarkMessage(const std::vector<SQxSimMark>& vetMarks, const SQxSimMarkMessageOptions& sOptions = {});

struct SQxSimMarkFrame {
    uint32_t nFrameIndex = 0;
    uint32_t nTimeStamp = 0;
    uint16_t nWidth = 16;        // side images, Mono8
    uint16_t nHeight = 8;
    std::vector<SQxSimMark> vetMarks;
    int64_t nCountOverride = -1;
};

// u32 kind 5, the offset table (left, right, detection-line section), the frame tail at
// header length - section length - 20 with the 3D header (count at +28) and the left and
// right image headers at +40 and +72, then the left pixels, the right pixels and the
// section: per mark f32 x, y, z and the mark word row x 1024 + (number & 0xFF). Left pixel
// (x, y) is (x + 3y) & 0xFF, right pixel its complement.
std::vector<uint8_t> QxSimMarkFrame(const SQxSimMarkFrame& sFrame, const SQxSimFrameLayout& sLayout);
