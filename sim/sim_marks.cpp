/*
 * Serialises marks into the two push payloads, as little-endian byte vectors, without keeping any
 * state. The message is a plain run of appended words. The frame starts as a zeroed block whose
 * offsets are worked out first; pixels and mark records are then appended in the order its offset
 * table announces. In both, a count override changes only the written count, never the number of
 * records that follow.
 */
#include "sim/sim_marks.h"

#include <bit>

#include "head/wire_bytes.h"

namespace {

// The pointer is formed after the resize, which may move the storage.
void PutU32(std::vector<uint8_t>& vet, uint32_t v)
{
    const size_t n = vet.size();
    vet.resize(n + 4);
    QxWire::PutU32LE(vet.data() + n, v);
}
// Sends the bit pattern of the float; a plain conversion to u32 would turn 1.5 into 1.
void PutF32(std::vector<uint8_t>& vet, float f) { PutU32(vet, std::bit_cast<uint32_t>(f)); }

// Fills 16 bytes of a 32-byte header, height before width; the rest keeps the zeros of the buffer.
void PutImageHeader(uint8_t* p, const SQxSimMarkFrame& sFrame, uint32_t nLabel)
{
    QxWire::PutU32LE(p, sFrame.nFrameIndex);
    QxWire::PutU32LE(p + 4, nLabel);
    QxWire::PutU16LE(p + 8, sFrame.nHeight);
    QxWire::PutU16LE(p + 10, sFrame.nWidth);
    QxWire::PutU32LE(p + 12, sFrame.nTimeStamp);
}

}  // namespace

std::vector<uint8_t> QxSimMarkMessage(const std::vector<SQxSimMark>& vetMarks, const SQxSimMarkMessageOptions& sOptions)
{
    std::vector<uint8_t> vet;
    PutU32(vet, kSimPushInfraredMark);
    PutU32(vet, sOptions.nFrameIndex);
    PutU32(vet, sOptions.nTimeStamp);
    PutU32(vet, static_cast<uint32_t>(sOptions.nCountOverride >= 0 ? sOptions.nCountOverride : vetMarks.size()));
    for (const SQxSimMark& m : vetMarks) {
        PutU32(vet, static_cast<uint32_t>(m.nId));
        PutF32(vet, m.fX);
        PutF32(vet, m.fY);
        PutF32(vet, m.fZ);
    }
    return vet;
}

std::vector<uint8_t> QxSimMarkFrame(const SQxSimMarkFrame& sFrame, const SQxSimFrameLayout& sLayout)
{
    // The layout must leave at least 16 bytes here, since the kind and three offsets come before
    // the tail. The subtraction is unsigned and would wrap for a header length below the section
    // length plus 20.
    const uint32_t nTail = sLayout.nHeaderLength - sLayout.nSectionLength - 20;
    constexpr uint32_t kHeaders = 104;  // 3D header (40) and two image headers (32 each)
    const uint32_t nPixels = static_cast<uint32_t>(sFrame.nWidth) * sFrame.nHeight;
    std::vector<uint8_t> vet(nTail + kHeaders, 0);
    uint8_t* p = vet.data();
    QxWire::PutU32LE(p, kSimPushCircleMark);
    // The offsets count from pTail, not from the start of the message. The default 16 x 8 image
    // has 128 pixels, which gives 104, 232 and 360.
    QxWire::PutU32LE(p + 4, kHeaders);                 // left pixels, from the tail
    QxWire::PutU32LE(p + 8, kHeaders + nPixels);       // right pixels
    QxWire::PutU32LE(p + 12, kHeaders + 2 * nPixels);  // detection-line section
    uint8_t* pTail = p + nTail;
    QxWire::PutU32LE(pTail, sFrame.nFrameIndex);
    QxWire::PutU32LE(pTail + 4, 4);
    QxWire::PutU32LE(pTail + 12, sFrame.nTimeStamp);
    const size_t nCount = sFrame.vetMarks.size();
    QxWire::PutU16LE(pTail + 28, static_cast<uint16_t>(sFrame.nCountOverride >= 0 ? sFrame.nCountOverride : nCount));
    PutImageHeader(pTail + 40, sFrame, 1);
    PutImageHeader(pTail + 72, sFrame, 2);
    // The vector grows from here on and may move, so p and pTail must not be used after this
    // point.
    for (int nSide = 0; nSide < 2; ++nSide) {
        for (uint32_t y = 0; y < sFrame.nHeight; ++y) {
            for (uint32_t x = 0; x < sFrame.nWidth; ++x) {
                const uint8_t v = static_cast<uint8_t>((x + 3 * y) & 0xFF);
                vet.push_back(nSide == 0 ? v : static_cast<uint8_t>(~v));
            }
        }
    }
    for (const SQxSimMark& m : sFrame.vetMarks) {
        PutF32(vet, m.fX);
        PutF32(vet, m.fY);
        PutF32(vet, m.fZ);
        // Row 3 with number 258 gives 3 * 1024 + 2 = 3074: only the low byte of the number
        // survives, and bits 8 and 9 stay zero.
        PutU32(vet, static_cast<uint32_t>(m.nRow) * 1024u + (static_cast<uint32_t>(m.nId) & 0xFFu));
    }
    return vet;
}
