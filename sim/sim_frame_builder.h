// What a head measures and pushes, built from a synthetic scene of known geometry: one laser
// line over a plane with a raised step, seen by a stereo pair through a Q matrix. The builder
// writes the head's point encodings (16-byte records, 8-byte profile records, compressed
// stream) and whole pushed frames (offset table, frame tail with its section headers, side
// images of 8 or 16 bits, points, tear block), so tests can compare what the host makes of a
// frame with the scene it came from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct SQxSimPoint {
    float fX;
    float fY;
    float fZ;
    uint32_t nColor;  // grey value in the low byte, or 0x00RRGGBB with intensity in the top byte
};

// A plane at fPlaneZ with a step to fStepZ for x >= fStepX; the laser line lies at y = fLineY
// and is sampled at nPoints columns from fMinX to fMaxX. Q is the head's reprojection matrix
// (d = 50, w = 0.5 at z = 1000 by default).
struct SQxSimScene {
    float fPlaneZ = 1000.0f;
    float fStepZ = 800.0f;
    float fStepX = 0.0f;
    float fMinX = -100.0f;
    float fMaxX = 100.0f;
    float fLineY = 20.0f;
    uint32_t nPoints = 64;
    double dQ[16] = {1, 0, 0, -320, 0, 1, 0, -240, 0, 0, 0, 500, 0, 0, 0.01, 0};

    // Height of the scene at x.
    float HeightAt(float fX) const { return fX >= fStepX ? fStepZ : fPlaneZ; }
    // The laser line's points; colour words carry the column index as grey value.
    std::vector<SQxSimPoint> LaserLine() const;
};

namespace QxSimFrames {

// 16-byte records: f32 x, y, z, u32 colour word.
std::vector<uint8_t> FullRecords(const std::vector<SQxSimPoint>& vetPoints);
// 8-byte profile records: f32 y, z.
std::vector<uint8_t> ProfileRecords(const std::vector<SQxSimPoint>& vetPoints);
// Compressed stream in 1/256 units: an absolute record for the first point and wherever a
// difference does not fit a delta record. vetQuantised receives the points as the stream
// carries them.
std::vector<uint8_t> CompressedStream(const std::vector<SQxSimPoint>& vetPoints,
                                      std::vector<SQxSimPoint>* pvetQuantised = nullptr);
// Writes one absolute (bAbsolute) or delta record at bit nBit; returns the next bit.
size_t PutCompressedRecord(std::vector<uint8_t>& vetStream, size_t nBit, bool bAbsolute,
                           int32_t nX, int32_t nY, int32_t nZ);

}  // namespace QxSimFrames
