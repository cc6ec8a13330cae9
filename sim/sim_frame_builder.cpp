#include "sim/sim_frame_builder.h"

#include <cmath>
#include <cstring>

std::vector<SQxSimPoint> SQxSimScene::LaserLine() const
{
    std::vector<SQxSimPoint> vetPoints;
    vetPoints.reserve(nPoints);
    for (uint32_t i = 0; i < nPoints; ++i) {
        const float fX = nPoints > 1 ? fMinX + (fMaxX - fMinX) * static_cast<float>(i) / static_cast<float>(nPoints - 1)
                                     : fMinX;
        vetPoints.push_back({fX, fLineY, HeightAt(fX), i & 0xFFu});
    }
    return vetPoints;
}

namespace QxSimFrames {

namespace {

void PutF32(std::vector<uint8_t>& v, float f)
{
    uint32_t n;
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
        const int32_t d[3] = {q[0] - nPrev[0], q[1] - nPrev[1], q[2] - nPrev[2]};
        const bool bAbsolute = bFirst || !Fits(d[0], 11) || !Fits(d[1], 11) || !Fits(d[2], 13);
        nBit = bAbsolute ? PutCompressedRecord(v, nBit, true, q[0], q[1], q[2])
                         : PutCompressedRecord(v, nBit, false, d[0], d[1], d[2]);
        std::memcpy(nPrev, q, sizeof(nPrev));
        bFirst = false;
        if (pvetQuantised != nullptr) {
            pvetQuantised->push_back({static_cast<float>(q[0]) / 256.0f, static_cast<float>(q[1]) / 256.0f,
                                      static_cast<float>(q[2]) / 256.0f, 0});
        }
    }
    v.resize((nBit + 7) / 8, 0);
    return v;
}

}  // namespace QxSimFrames
