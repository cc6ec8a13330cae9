/*
 * Builds the byte packets of synthetic laser and slot scenes, and the frame information for them.
 * A laser packet is an optional header, a counted point list and length-prefixed images; its
 * default points and pixels are computed from the frame index, so a test can work out what to
 * expect. Peak and valley packets take the caller's points instead. QxFakePacketBlock copies
 * finished bytes into a memory block.
 */
#include "fake_laser_packet.h"

#include <cstring>

#include "kernel/image_utils.h"
#include "kernel/mem_block.h"
#include "kernel/safe.h"
#include "kernel/surface.h"
#include "kernel/surface_pool.h"

namespace {

// Lowest byte first whatever the host's order: 0x01000005 goes out as 05 00 00 01.
void PutU32(std::vector<uint8_t>& v, uint32_t n)
{
    for (int i = 0; i < 4; ++i) {
        v.push_back(static_cast<uint8_t>(n >> (8 * i)));
    }
}

// The low half goes first, so the eight bytes come out in little-endian order as a whole.
void PutF64(std::vector<uint8_t>& v, double d)
{
    uint64_t n = 0;
    std::memcpy(&n, &d, sizeof(n));
    PutU32(v, static_cast<uint32_t>(n));
    PutU32(v, static_cast<uint32_t>(n >> 32));
}

}  // namespace

std::vector<SQxLd3DPosition> QxFakeLaserScene(int32_t nPoints, uint64_t nFrameIndex)
{
    std::vector<SQxLd3DPosition> v;
    for (int32_t i = 0; i < nPoints; ++i) {
        // For 3 points in frame 4, X is 8 throughout, Y is -20, -19.5, -19 and Z is 100, 110, 110,
        // because 3 / 2 is 1 and only point 0 lies before the step.
        v.push_back({i, 0, static_cast<double>(nFrameIndex) * 2.0, -20.0 + i * 0.5, i < nPoints / 2 ? 100.0 : 110.0});
    }
    return v;
}

std::vector<uint8_t> QxFakeScenePng(int32_t nWidth, int32_t nHeight, uint64_t nFrameIndex)
{
    std::vector<uint8_t> out;
    SQxSurfaceDesc d{static_cast<uint32_t>(nWidth), static_cast<uint32_t>(nHeight), 0, keLdImage_Mono8, 0, 0};
    QxRef<IQxSurface> s;
    if (QxRequestSurface(nullptr, d, s.Out()) != 0) {
        return out;
    }
    SQxSurfaceLock l{};
    if (s->Lock(&l)) {
        for (int32_t y = 0; y < nHeight; ++y) {
            for (int32_t x = 0; x < nWidth; ++x) {
                // Rows are nPitch bytes apart, which may exceed the width. Values wrap at 256: x
                // 10, y 5, frame 250 gives 265 & 0xFF = 9.
                l.pData[y * l.nPitch + x] = static_cast<uint8_t>((x + y + nFrameIndex) & 0xFF);
            }
        }
        s->Unlock();
    }
    QxImageUtils::CompressSurface2Data(s.Get(), &out);
    return out;
}

std::vector<uint8_t> QxFakeLaserPacketOf(EQxFakePacketHeader eHeader, const std::vector<SQxLd3DPosition>& vetPoints,
                                         const std::vector<std::vector<uint8_t>>& vetImages)
{
    std::vector<uint8_t> v;
    if (eHeader == EQxFakePacketHeader::Short) {
        PutU32(v, 0x01000005u);
    } else if (eHeader == EQxFakePacketHeader::Long) {
        PutU32(v, 0x01000000u);
        PutU32(v, 0xAAAAAAAAu);
        PutU32(v, 0x55555555u);
    }
    PutU32(v, static_cast<uint32_t>(vetPoints.size()));
    // Each point takes 32 bytes. A short header and 3 points without images make 4 + 4 + 96 = 104
    // bytes.
    for (const SQxLd3DPosition& p : vetPoints) {
        PutU32(v, static_cast<uint32_t>(p.nIndex));
        PutU32(v, 0);
        PutF64(v, p.dX);
        PutF64(v, p.dY);
        PutF64(v, p.dZ);
    }
    for (const std::vector<uint8_t>& img : vetImages) {
        PutU32(v, static_cast<uint32_t>(img.size()));
        v.insert(v.end(), img.begin(), img.end());
    }
    return v;
}

std::vector<uint8_t> QxFakeLaserPacket(const SQxFakeLaserFrame& f, const std::vector<uint8_t>* pLeft,
                                       const std::vector<uint8_t>* pRight)
{
    std::vector<std::vector<uint8_t>> vetImages;
    // One given image brings both, the other being drawn from the scene. The drawn right image
    // uses the next frame index, so its pixels differ from a drawn left one.
    if (f.bImages || pLeft != nullptr || pRight != nullptr) {
        vetImages.push_back(pLeft != nullptr ? *pLeft : QxFakeScenePng(f.nWidth, f.nHeight, f.nFrameIndex));
        vetImages.push_back(pRight != nullptr ? *pRight : QxFakeScenePng(f.nWidth, f.nHeight, f.nFrameIndex + 1));
    }
    return QxFakeLaserPacketOf(f.eHeader, QxFakeLaserScene(f.nPoints, f.nFrameIndex), vetImages);
}

namespace {

// Values are copied in the host's byte order, unlike in PutU32. Bytes 4 to 7 and 80 to 103 stay
// zero.
void PutSlotRecord(std::vector<uint8_t>& vet, const SQxFakeSlotPoint& s)
{
    uint8_t rec[104] = {};
    const double dFill = -1.0;  // fields the host does not read
    std::memcpy(rec + 0, &s.nIndex, 4);
    std::memcpy(rec + 8, &s.dLeftX, 8);
    std::memcpy(rec + 16, &s.dLeftY, 8);
    std::memcpy(rec + 24, &dFill, 8);
    std::memcpy(rec + 32, &s.dRightX, 8);
    std::memcpy(rec + 40, &s.dRightY, 8);
    std::memcpy(rec + 48, &dFill, 8);
    std::memcpy(rec + 56, &s.dX, 8);
    std::memcpy(rec + 64, &s.dY, 8);
    std::memcpy(rec + 72, &s.dZ, 8);
    vet.insert(vet.end(), rec, rec + sizeof(rec));
}

// The count is written even for an empty group, so a reader can find the next one. 2 peaks and 1
// valley make 4 + 208 + 4 + 104 = 320 bytes.
void PutSlotGroup(std::vector<uint8_t>& vet, const std::vector<SQxFakeSlotPoint>& vetPoints)
{
    const auto n = static_cast<int32_t>(vetPoints.size());
    const auto* p = reinterpret_cast<const uint8_t*>(&n);
    vet.insert(vet.end(), p, p + 4);
    for (const SQxFakeSlotPoint& s : vetPoints) {
        PutSlotRecord(vet, s);
    }
}

}  // namespace

std::vector<uint8_t> QxFakePeakValleyPacket(const std::vector<SQxFakeSlotPoint>& vetPeaks,
                                            const std::vector<SQxFakeSlotPoint>& vetValleys)
{
    std::vector<uint8_t> vet;
    PutSlotGroup(vet, vetPeaks);
    PutSlotGroup(vet, vetValleys);
    return vet;
}

IQxMemBlock* QxFakePacketBlock(const std::vector<uint8_t>& bytes)
{
    IQxMemBlock* pIBlock = nullptr;
    // Empty input gives null, as a failed creation does. Otherwise the caller takes over the
    // block, which is not released here.
    if (bytes.empty() || !QxCreateCustomMemBlock(static_cast<uint32_t>(bytes.size()), &pIBlock)) {
        return nullptr;
    }
    SQxMemBlockInfo info{};
    pIBlock->Lock(&info);
    std::memcpy(info.pData, bytes.data(), bytes.size());
    pIBlock->Unlock();
    return pIBlock;
}

SQxDetectFrameInfo QxFakeSceneFrame(uint64_t nIndex)
{
    SQxDetectFrameInfo f{};
    // Depth comes back as 1000 / (0.01 x disparity): a point at z 100 has disparity 100000 / 100 =
    // 1000, and 1000 / 10 gives 100 again.
    f.dQMatrix[3] = -8.0;
    f.dQMatrix[7] = -4.0;
    f.dQMatrix[11] = 1000.0;
    f.dQMatrix[14] = 0.01;
    f.nTimeStamp = nIndex * 1000;
    f.nFrameIndex = nIndex;
    f.sLeftImageInfo = {16, 0, 8, 0};
    f.sRightImageInfo = {16, 0, 8, 0};
    return f;
}
