// Laser packets as a Dalbox head sends them, built from a scene of known geometry: a line of
// points across a flat belt whose height steps up in the middle, one line per frame.
//
//   point i of frame f: index i, x = f * 2.0, y = -20.0 + i * 0.5, z = 100.0 (first half) or
//   110.0 (second half).
//
// Header forms: none (the first word is N), a 4-byte version word (version 5) or the 12-byte
// header (version word 0x01000000 and two more words). Images: PNG data of nWidth x nHeight
// grey pictures whose pixel (x, y) is (x + y + f) & 0xFF.
#pragma once

#include <cstdint>
#include <vector>

#include "detect/detect_factory.h"
#include "qxld/qxld_types.h"

enum class EQxFakePacketHeader { None = 0, Short = 1, Long = 2 };

struct SQxFakeLaserFrame {
    EQxFakePacketHeader eHeader = EQxFakePacketHeader::None;
    int32_t nPoints = 8;
    uint64_t nFrameIndex = 0;
    bool bImages = false;
    int32_t nWidth = 16;
    int32_t nHeight = 8;
};

// The scene's points of one frame.
std::vector<SQxLd3DPosition> QxFakeLaserScene(int32_t nPoints, uint64_t nFrameIndex);
// One grey picture of the scene as PNG bytes.
std::vector<uint8_t> QxFakeScenePng(int32_t nWidth, int32_t nHeight, uint64_t nFrameIndex);
// The packet of one frame; pLeft/pRight override the images when not null (any bytes).
std::vector<uint8_t> QxFakeLaserPacket(const SQxFakeLaserFrame& f, const std::vector<uint8_t>* pLeft = nullptr,
                                       const std::vector<uint8_t>* pRight = nullptr);
// A packet from explicit points and image blocks.
std::vector<uint8_t> QxFakeLaserPacketOf(EQxFakePacketHeader eHeader, const std::vector<SQxLd3DPosition>& vetPoints,
                                         const std::vector<std::vector<uint8_t>>& vetImages);

// The frame data of the scene's packets: a pinhole pair (focal 1000, centre (8, 4), disparity
// 100000 / z), time stamp nIndex * 1000, frame index nIndex, images of 16 x 8.
SQxDetectFrameInfo QxFakeSceneFrame(uint64_t nIndex);

class IQxMemBlock;
// A stand-alone memory block holding the bytes (one reference for the caller); null for none.
IQxMemBlock* QxFakePacketBlock(const std::vector<uint8_t>& bytes);

// One peak or valley as the head reports it: image positions of both eyes and the 3D point.
struct SQxFakeSlotPoint {
    int32_t nIndex = 0;
    double dLeftX = 0, dLeftY = 0, dRightX = 0, dRightY = 0;
    double dX = 0, dY = 0, dZ = 0;
};

// A peak/valley packet: int32 P, P records of 104 bytes, int32 V, V records.
std::vector<uint8_t> QxFakePeakValleyPacket(const std::vector<SQxFakeSlotPoint>& vetPeaks,
                                            const std::vector<SQxFakeSlotPoint>& vetValleys);
