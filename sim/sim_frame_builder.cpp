/*
 * Turns a synthetic scene into the bytes a head pushes. Points are encoded in one of three
 * layouts, and LaserFrame then fills one zeroed buffer with offset table, section headers, pixels,
 * points and tear block. LaserFramePlaces supplies the positions both for building a frame and for
 * patching the frame word or time stamp of a finished one, so a patch needs the same frame
 * description the buffer was built from. ColorPush lays out its smaller block by itself. Integers
 * go out low byte first.
 */
#include "sim/sim_frame_builder.h"

#include <cmath>
#include <cstring>

std::vector<SQxSimPoint> SQxSimScene::LaserLine() const
{
    std::vector<SQxSimPoint> vetPoints;
    vetPoints.reserve(nPoints);
    for (uint32_t i = 0; i < nPoints; ++i) {
        // Dividing by nPoints - 1 puts samples on both ends: 5 points from -100 to 100 lie at
        // -100, -50, 0, 50 and 100. A single point would divide by zero, so it takes fMinX.
        const float fX = nPoints > 1 ? fMinX + (fMaxX - fMinX) * static_cast<float>(i) / static_cast<float>(nPoints - 1)
                                     : fMinX;
        // Only the low byte of the index is kept, so the grey value starts again at 0 at column
        // 256.
        vetPoints.push_back({fX, fLineY, HeightAt(fX), i & 0xFFu});
    }
    return vetPoints;
}

namespace QxSimFrames {

namespace {

void PutF32(std::vector<uint8_t>& v, float f)
{
    uint32_t n;
    // Copying the bytes gets the float's bit pattern without breaking the aliasing rules.
    std::memcpy(&n, &f, 4);
    for (int i = 0; i < 4; ++i) {
        v.push_back(static_cast<uint8_t>(n >> (8 * i)));
    }
}

void PutU32(std::vector<uint8_t>& v, uint32_t n)
{
    for (int i = 0; i < 4; ++i) {
        v.push_back(static_cast<uint8_t>(n >> (8 * i)));
    }
}

// Writes the lowest bit first and grows the stream with zeros as needed. Bits are only ever set,
// not cleared, so a record has to go onto bits not yet written. The value 3 in two bits at bit 7
// sets the top bit of byte 0 and the lowest bit of byte 1.
void PutBits(std::vector<uint8_t>& v, size_t nBit, uint32_t nValue, int nCount)
{
    for (int i = 0; i < nCount; ++i) {
        const size_t b = nBit + static_cast<size_t>(i);
        if (v.size() <= b / 8) {
            v.resize(b / 8 + 1, 0);
        }
        if ((nValue >> i) & 1u) {
            v[b / 8] = static_cast<uint8_t>(v[b / 8] | (1u << (b % 8)));
        }
    }
}

bool Fits(int32_t n, int nBits)
{
    // The two's complement range of nBits: 11 bits take -1024 to 1023, 13 bits -4096 to 4095.
    const int32_t nHalf = 1 << (nBits - 1);
    return n >= -nHalf && n < nHalf;
}

}  // namespace

std::vector<uint8_t> FullRecords(const std::vector<SQxSimPoint>& vetPoints)
{
    std::vector<uint8_t> v;
    v.reserve(vetPoints.size() * 16);
    for (const SQxSimPoint& p : vetPoints) {
        PutF32(v, p.fX);
        PutF32(v, p.fY);
        PutF32(v, p.fZ);
        PutU32(v, p.nColor);
    }
    return v;
}

std::vector<uint8_t> ProfileRecords(const std::vector<SQxSimPoint>& vetPoints)
{
    std::vector<uint8_t> v;
    v.reserve(vetPoints.size() * 8);
    for (const SQxSimPoint& p : vetPoints) {
        PutF32(v, p.fY);
        PutF32(v, p.fZ);
    }
    return v;
}

// The first bit tells the two kinds apart. An absolute record takes 1 + 23 + 24 + 24 = 72 bits, a
// delta record 1 + 11 + 11 + 13 = 36. The masks keep the low bits of a negative number in two's
// complement, so an x delta of -1 is written as 0x7FF.
size_t PutCompressedRecord(std::vector<uint8_t>& v, size_t nBit, bool bAbsolute, int32_t nX, int32_t nY, int32_t nZ)
{
    if (bAbsolute) {
        PutBits(v, nBit, 1, 1);
        PutBits(v, nBit + 1, static_cast<uint32_t>(nX) & 0x7FFFFFu, 23);
        PutBits(v, nBit + 24, static_cast<uint32_t>(nY) & 0xFFFFFFu, 24);
        PutBits(v, nBit + 48, static_cast<uint32_t>(nZ) & 0xFFFFFFu, 24);
        return nBit + 72;
    }
    PutBits(v, nBit, 0, 1);
    PutBits(v, nBit + 1, static_cast<uint32_t>(nX) & 0x7FFu, 11);
    PutBits(v, nBit + 12, static_cast<uint32_t>(nY) & 0x7FFu, 11);
    PutBits(v, nBit + 23, static_cast<uint32_t>(nZ) & 0x1FFFu, 13);
    return nBit + 36;
}

std::vector<uint8_t> CompressedStream(const std::vector<SQxSimPoint>& vetPoints,
                                      std::vector<SQxSimPoint>* pvetQuantised)
{
    std::vector<uint8_t> v;
    size_t nBit = 0;
    int32_t nPrev[3] = {0, 0, 0};
    bool bFirst = true;
    if (pvetQuantised != nullptr) {
        pvetQuantised->clear();
    }
    for (const SQxSimPoint& p : vetPoints) {
        const int32_t q[3] = {static_cast<int32_t>(std::lround(p.fX * 256.0f)),
                              static_cast<int32_t>(std::lround(p.fY * 256.0f)),
                              static_cast<int32_t>(std::lround(p.fZ * 256.0f))};
        // Differences are taken between quantised values, not between the floats, so rounding
        // errors do not add up along the line.
        const int32_t d[3] = {q[0] - nPrev[0], q[1] - nPrev[1], q[2] - nPrev[2]};
        // In 1/256 units a delta spans from -4 to just under 4 in x and y, and from -16 to just
        // under 16 in z. A height step from 1000 to 800 is -51200 units and forces an absolute
        // record.
        const bool bAbsolute = bFirst || !Fits(d[0], 11) || !Fits(d[1], 11) || !Fits(d[2], 13);
        nBit = bAbsolute ? PutCompressedRecord(v, nBit, true, q[0], q[1], q[2])
                         : PutCompressedRecord(v, nBit, false, d[0], d[1], d[2]);
        std::memcpy(nPrev, q, sizeof(nPrev));
        bFirst = false;
        if (pvetQuantised != nullptr) {
            // The colour is 0 because the stream carries none.
            pvetQuantised->push_back({static_cast<float>(q[0]) / 256.0f, static_cast<float>(q[1]) / 256.0f,
                                      static_cast<float>(q[2]) / 256.0f, 0});
        }
    }
    // Delta records may end in the middle of a byte: one absolute and one delta make 108 bits,
    // sent as 14 bytes with the last four bits zero.
    v.resize((nBit + 7) / 8, 0);
    return v;
}

uint8_t SimPixel(const SQxSimImage& sImage, uint32_t nColumn, uint32_t nRow)
{
    // Rendered pixels win over the tint, and the tint over the seed pattern. Positions past the
    // end of a short pixel buffer read as 0.
    if (sImage.pPixels != nullptr) {
        const size_t nAt = size_t(nRow) * sImage.nWidth + nColumn;
        return nAt < sImage.pPixels->size() ? (*sImage.pPixels)[nAt] : 0;
    }
    if (sImage.nTint[0] != 0 || sImage.nTint[1] != 0 || sImage.nTint[2] != 0) {
        // The mosaic's parity counts from the image's own first pixel; nOriX and nOriY do not
        // shift it.
        const bool bEvenRow = nRow % 2 == 0;
        const bool bEvenColumn = nColumn % 2 == 0;
        return bEvenRow && bEvenColumn ? sImage.nTint[0] : (!bEvenRow && !bEvenColumn ? sImage.nTint[2] : sImage.nTint[1]);
    }
    // The cast wraps the pattern: seed 1 at column 100, row 0 gives 301, stored as 45.
    return static_cast<uint8_t>(sImage.nSeed + 3 * nColumn + 7 * nRow);
}

namespace {

void SetU16(std::vector<uint8_t>& v, size_t nAt, uint16_t n)
{
    v[nAt] = static_cast<uint8_t>(n);
    v[nAt + 1] = static_cast<uint8_t>(n >> 8);
}

void SetU32(std::vector<uint8_t>& v, size_t nAt, uint32_t n)
{
    for (int i = 0; i < 4; ++i) {
        v[nAt + i] = static_cast<uint8_t>(n >> (8 * i));
    }
}

uint32_t ImageBytes(const SQxSimImage& s)
{
    return uint32_t(s.nWidth) * s.nHeight * (s.b16Bit ? 2 : 1);
}

// The encoding alone picks the layout. nFlags3D goes into the header as given, so whoever asks for
// compressed points has to set its bit too.
std::vector<uint8_t> PointBytes(const SQxSimLaserFrame& f)
{
    switch (f.eEncoding) {
    case ESimPointEncoding::Profile: return ProfileRecords(f.vetPoints);
    case ESimPointEncoding::Compressed: return CompressedStream(f.vetPoints);
    default: return FullRecords(f.vetPoints);
    }
}

}  // namespace

SQxSimFramePlaces LaserFramePlaces(const SQxSimLaserFrame& f)
{
    SQxSimFramePlaces p{};
    // With the default lengths the tail starts at 256 - 104 - 20 = 132 in the long layout and at
    // 256 - 116 = 140 in the short one.
    p.nTail = f.bLongLayout ? f.nHeaderLength - f.nSectionLength - 20 : f.nHeaderLength - 116;
    // The section data follows the four headers of the tail.
    uint32_t nAt = p.nTail + (f.bLongLayout ? 136 : 128);
    p.nLeftData = nAt;
    // Sections lie back to back and an absent image adds nothing. In the short default layout left
    // pixels start at 268, and an 8 x 4 image of 8 bits puts the right ones at 300.
    nAt += ImageBytes(f.sLeft);
    p.nRightData = nAt;
    nAt += ImageBytes(f.sRight);
    p.n3DData = nAt;
    nAt += static_cast<uint32_t>(PointBytes(f).size());
    p.nTearData = nAt;
    return p;
}

void SetLaserFrameWord(uint8_t* pFrame, const SQxSimLaserFrame& f, uint32_t nFrameWord)
{
    SetLaserFrameWord(pFrame, f, LaserFramePlaces(f), nFrameWord);
}

namespace {

// Writes the word at nOffset of the 3D header and of every image header.
void PutInSectionHeaders(uint8_t* pFrame, const SQxSimLaserFrame& f, const SQxSimFramePlaces& p, uint32_t nOffset,
                         uint32_t nWord)
{
    const auto PutWord = [&](size_t nAt) {
        for (int i = 0; i < 4; ++i) {
            pFrame[nAt + i] = static_cast<uint8_t>(nWord >> (8 * i));
        }
    };
    PutWord(p.nTail + nOffset);
    const SQxSimImage* images[2] = {&f.sLeft, &f.sRight};
    // These must stay equal to the header positions in LaserFrame, or a patch lands in other
    // fields.
    const uint32_t nHeaderPos[2] = {f.bLongLayout ? 40u : 32u, f.bLongLayout ? 72u : 64u};
    for (int k = 0; k < 2; ++k) {
        // An absent image has no header; its bytes stay zero as LaserFrame left them.
        if (images[k]->nWidth != 0) {
            PutWord(p.nTail + nHeaderPos[k] + nOffset);
        }
    }
}

}  // namespace

void SetLaserFrameWord(uint8_t* pFrame, const SQxSimLaserFrame& f, const SQxSimFramePlaces& p, uint32_t nFrameWord)
{
    PutInSectionHeaders(pFrame, f, p, 0, nFrameWord);
}

void SetLaserFrameTimeStamp(uint8_t* pFrame, const SQxSimLaserFrame& f, const SQxSimFramePlaces& p,
                            uint32_t nTimeStamp)
{
    // The stamp sits 12 bytes into the 3D header and the image headers alike, which lets one
    // helper serve both.
    PutInSectionHeaders(pFrame, f, p, 12, nTimeStamp);
}

std::vector<uint8_t> LaserFrame(const SQxSimLaserFrame& f)
{
    const SQxSimFramePlaces p = LaserFramePlaces(f);
    const std::vector<uint8_t> points = PointBytes(f);
    std::vector<uint8_t> v(p.nTearData + (f.bTearBlock ? 520 : 0), 0);
    // A kind word moves the offset table on by four bytes, while the frame tail stays where the
    // header length puts it.
    const uint32_t nTable = f.nKindWord != 0 ? 4 : 0;
    if (f.nKindWord != 0) {
        SetU32(v, 0, f.nKindWord);
    }
    // Offset 0 marks an absent section. It cannot be mistaken for a real one, since section data
    // starts at least 128 bytes after the tail.
    SetU32(v, nTable, f.sLeft.nWidth != 0 ? p.nLeftData - p.nTail : 0);
    SetU32(v, nTable + 4, f.sRight.nWidth != 0 ? p.nRightData - p.nTail : 0);
    // Clearing bWith3D only zeroes this offset; the 3D header and the points are still written.
    SetU32(v, nTable + 8, f.bWith3D ? p.n3DData - p.nTail : 0);
    SetU32(v, nTable + 12, f.bTearBlock ? p.nTearData - p.nTail : 0);

    // 3D section header.
    const size_t h = p.nTail;
    SetU32(v, h, f.nFrameWord);
    SetU32(v, h + 4, 4);
    SetU32(v, h + 8, f.nFlagWord);
    SetU32(v, h + 12, f.nTimeStamp);
    for (int i = 0; i < 4; ++i) {
        SetU16(v, h + 16 + 2 * i, f.nColorRegion[i]);
    }
    const uint32_t nCount = static_cast<uint32_t>(f.vetPoints.size());
    if (f.eEncoding == ESimPointEncoding::Profile) {
        // The two parts add up to all points: 100 points with a second part of 30 give 30 here and
        // 70 in the next field.
        SetU16(v, h + 24, f.nProfileSecondPart);
        SetU16(v, h + 28, static_cast<uint16_t>(nCount - f.nProfileSecondPart));
    } else {
        SetU32(v, h + 24, f.nWord24);
        SetU16(v, h + 28, static_cast<uint16_t>(nCount));
    }
    SetU16(v, h + 30, f.nFlags3D);
    if (f.bLongLayout) {
        uint32_t nSum;
        std::memcpy(&nSum, &f.fBulkSum, 4);
        SetU32(v, h + 32, nSum);
        SetU32(v, h + 36, f.nBulkLines);
    }
    // Image headers and pixels.
    const SQxSimImage* images[2] = {&f.sLeft, &f.sRight};
    const uint32_t nHeaderPos[2] = {f.bLongLayout ? 40u : 32u, f.bLongLayout ? 72u : 64u};
    const uint32_t nDataPos[2] = {p.nLeftData, p.nRightData};
    for (int k = 0; k < 2; ++k) {
        const SQxSimImage& im = *images[k];
        if (im.nWidth == 0) {
            continue;
        }
        const size_t ih = p.nTail + nHeaderPos[k];
        SetU32(v, ih, f.nFrameWord);
        SetU32(v, ih + 4, static_cast<uint32_t>(k + 1));
        SetU16(v, ih + 8, im.nHeight);
        SetU16(v, ih + 10, im.nWidth);
        SetU32(v, ih + 12, f.nTimeStamp);
        SetU16(v, ih + 20, im.nOriY);
        SetU16(v, ih + 22, im.nOriX);
        size_t nAt = nDataPos[k];
        // Rendered pixels that cover the whole image are copied in one go. Short buffers and
        // 16-bit images take the loop below, where SimPixel supplies each value.
        if (!im.b16Bit && im.pPixels != nullptr && im.pPixels->size() >= size_t(im.nWidth) * im.nHeight) {
            std::memcpy(v.data() + nAt, im.pPixels->data(), size_t(im.nWidth) * im.nHeight);
            continue;
        }
        for (uint32_t r = 0; r < im.nHeight; ++r) {
            for (uint32_t c = 0; c < im.nWidth; ++c) {
                const uint8_t px = SimPixel(im, c, r);
                if (im.b16Bit) {
                    // The pixel becomes the high byte: 0x12 gives 0x125A, stored as 5A 12.
                    SetU16(v, nAt, static_cast<uint16_t>((px << 8) | 0x5A));
                    nAt += 2;
                } else {
                    v[nAt++] = px;
                }
            }
        }
    }
    // An empty vector may hand out a null pointer, which memcpy must not get even for zero bytes.
    if (!points.empty()) {
        std::memcpy(v.data() + p.n3DData, points.data(), points.size());
    }
    if (f.bTearBlock) {
        const size_t t = p.nTearData;
        SetU32(v, t, f.nTearCountA);
        SetU32(v, t + 4, f.nTearCountB);
        // After the 8 bytes of counts come two sets of 32 pairs at 8 bytes each, starting at 8 and
        // 264 and ending at 520. All pairs are written, whatever the two counts say.
        for (uint32_t k = 0; k < 32; ++k) {
            const float fYa = 100.0f + float(k);
            const float fZa = 900.0f - float(k);
            std::memcpy(v.data() + t + 8 + 8 * k, &fYa, 4);
            std::memcpy(v.data() + t + 12 + 8 * k, &fZa, 4);
            const float fYb = -100.0f - float(k);
            const float fZb = 700.0f + float(k);
            std::memcpy(v.data() + t + 264 + 8 * k, &fYb, 4);
            std::memcpy(v.data() + t + 268 + 8 * k, &fZb, 4);
        }
    }
    return v;
}

std::vector<uint8_t> ColorPush(const SQxSimColorPush& c)
{
    const uint32_t nTail = c.nHeaderLength - c.nSectionLength - 20;
    // By default the tail is at 132 and the pixels at 164; 8 x 4 pixels of 3 channels then make a
    // block of 260 bytes.
    const uint32_t nData = nTail + 32;
    const uint32_t nBytes = uint32_t(c.nWidth) * c.nHeight * c.nChannels;
    std::vector<uint8_t> v(nData + nBytes, 0);
    SetU32(v, 0, c.nKind);
    SetU32(v, 4, nData - nTail);
    SetU32(v, nTail, c.nFrameWord);
    SetU32(v, nTail + 4, 8);
    SetU16(v, nTail + 8, c.nHeight);
    SetU16(v, nTail + 10, c.nWidth);
    SetU32(v, nTail + 12, c.nTimeStamp);
    SetU16(v, nTail + 16, c.nEncoder);
    SetU16(v, nTail + 20, c.nOriY);
    SetU16(v, nTail + 22, c.nOriX);
    size_t nAt = nData;
    for (uint32_t r = 0; r < c.nHeight; ++r) {
        for (uint32_t col = 0; col < c.nWidth; ++col) {
            for (uint32_t k = 0; k < c.nChannels; ++k) {
                v[nAt++] = static_cast<uint8_t>(c.nSeed + 3 * col + 7 * r + k);
            }
        }
    }
    return v;
}

}  // namespace QxSimFrames
