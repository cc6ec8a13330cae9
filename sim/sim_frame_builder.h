// What a head measures and pushes, built from a synthetic scene of known geometry: one laser
// line over a plane with a raised step, seen by a stereo pair through a Q matrix. The builder
// writes the head's point encodings (16-byte records, 8-byte profile records, compressed
// stream) and whole pushed frames (offset table, frame tail with its section headers, side
// images of 8 or 16 bits, points, tear block), so tests can compare what the host makes of a
// frame with the scene it came from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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

enum class ESimPointEncoding { Full, Profile, Compressed };

// One side image as the head cuts it from its sensor.
struct SQxSimImage {
    uint16_t nWidth = 0;       // 0: the frame has no such image
    uint16_t nHeight = 0;
    uint16_t nOriX = 0;        // first pixel in the sensor frame
    uint16_t nOriY = 0;
    bool b16Bit = false;       // two bytes per pixel
    uint8_t nSeed = 1;         // pixel (c, r) = seed + 3c + 7r (16-bit: that value << 8 | 0x5A)
    uint8_t nTint[3] = {};     // R, G, B: when any is set, a flat RGGB colour mosaic instead
    // Rendered 8-bit pixels, row by row (width x height): when set, these instead of a pattern.
    std::shared_ptr<const std::vector<uint8_t>> pPixels = nullptr;
};

// A laser frame as the head pushes it.
struct SQxSimLaserFrame {
    uint32_t nKindWord = 0;            // 0: none (laser frame); else written first (typed push)
    uint32_t nHeaderLength = 256;
    uint32_t nSectionLength = 104;
    bool bLongLayout = false;          // project types 1..4
    uint32_t nFrameWord = 7;           // frame index (and scan number in the high half)
    uint32_t nFlagWord = 0;            // encoder number, last-line bit 16, extra bit 24
    uint32_t nTimeStamp = 1000;
    uint16_t nColorRegion[4] = {10, 640, 20, 480};  // minU, colorW, minV, colorH
    uint16_t nFlags3D = 0;             // bit 0 compressed, bit 1 swing position
    uint32_t nWord24 = 0;              // the word at offset 24 (bulk pulses of coal heads)
    float fBulkSum = 0.0f;
    uint32_t nBulkLines = 0;
    bool bWith3D = true;
    ESimPointEncoding eEncoding = ESimPointEncoding::Full;
    uint16_t nProfileSecondPart = 0;   // profile: the last points form the second part
    bool bTearBlock = false;
    uint32_t nTearCountA = 3;
    uint32_t nTearCountB = 1;
    SQxSimImage sLeft;
    SQxSimImage sRight;
    std::vector<SQxSimPoint> vetPoints;
};

// Where LaserFrame put things (counted from the block's first byte).
struct SQxSimFramePlaces {
    uint32_t nTail;
    uint32_t nLeftData;
    uint32_t nRightData;
    uint32_t n3DData;
    uint32_t nTearData;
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

// Pixel (c, r) of a simulated image (8-bit value).
uint8_t SimPixel(const SQxSimImage& sImage, uint32_t nColumn, uint32_t nRow);

// The bytes of the push: offset table, frame tail with section headers, pixels, points and
// tear block. Offsets in the table count from the frame tail.
std::vector<uint8_t> LaserFrame(const SQxSimLaserFrame& sFrame);

SQxSimFramePlaces LaserFramePlaces(const SQxSimLaserFrame& sFrame);

// Writes nFrameWord into every place LaserFrame(sFrame) put the frame word (3D and image
// headers) of the bytes at pFrame: a frame built once is sent again as another index.
void SetLaserFrameWord(uint8_t* pFrame, const SQxSimLaserFrame& sFrame, uint32_t nFrameWord);
// The same with the places worked out once (finding them encodes the frame's points).
void SetLaserFrameWord(uint8_t* pFrame, const SQxSimLaserFrame& sFrame, const SQxSimFramePlaces& sPlaces,
                       uint32_t nFrameWord);
// The same for the time stamp of every section header.
void SetLaserFrameTimeStamp(uint8_t* pFrame, const SQxSimLaserFrame& sFrame, const SQxSimFramePlaces& sPlaces,
                            uint32_t nTimeStamp);

// A colour push (kind 10 or 11): kind word, data offset, colour header at the push's frame
// tail (header length - section length - 20 from the first byte), pixels of nChannels bytes
// where pixel (c, r) channel k = seed + 3c + 7r + k.
struct SQxSimColorPush {
    uint32_t nKind = 10;
    uint32_t nHeaderLength = 256;
    uint32_t nSectionLength = 104;
    uint32_t nFrameWord = 0x00012345;
    uint32_t nTimeStamp = 4242;
    uint16_t nEncoder = 17;
    uint16_t nWidth = 8;
    uint16_t nHeight = 4;
    uint16_t nOriX = 10;
    uint16_t nOriY = 20;
    uint32_t nChannels = 3;
    uint8_t nSeed = 5;
};
std::vector<uint8_t> ColorPush(const SQxSimColorPush& sPush);

}  // namespace QxSimFrames
