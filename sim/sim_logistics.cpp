/*
 * Turns a described scene of parcels on a belt into the byte messages a logistics head pushes, and
 * into the laser points such a head would measure. The two parcel messages are built by appending
 * fields in wire order, so the order of the Put calls is the format. The laser frame instead fills
 * fixed offsets in a zeroed prefix and then appends its points. Corners and top-face grid points
 * both pass through QxSimParcelPlace, so they turn together. Nothing is kept between calls.
 */
#include "sim/sim_logistics.h"

#include <bit>
#include <cmath>

#include "head/wire_bytes.h"

namespace {

// The vector grows before data() is taken, because resize may move the buffer. Pointers a caller
// took into the same vector can go stale here.
void PutU32(std::vector<uint8_t>& vet, uint32_t v)
{
    const size_t n = vet.size();
    vet.resize(n + 4);
    QxWire::PutU32LE(vet.data() + n, v);
}
void PutU16(std::vector<uint8_t>& vet, uint16_t v)
{
    const size_t n = vet.size();
    vet.resize(n + 2);
    QxWire::PutU16LE(vet.data() + n, v);
}
void PutF32(std::vector<uint8_t>& vet, float f) { PutU32(vet, std::bit_cast<uint32_t>(f)); }
void PutF64(std::vector<uint8_t>& vet, double d)
{
    const size_t n = vet.size();
    vet.resize(n + 8);
    QxWire::PutU64LE(vet.data() + n, std::bit_cast<uint64_t>(d));
}
// Rounds to the nearest 1/1024, halves away from zero: 1.5 becomes 1536. The int32 result limits
// the input to just under 2097152 in size.
int32_t Fixed(double d) { return static_cast<int32_t>(std::lround(d * 1024.0)); }

}  // namespace

// Rotates the offset from the outline's centre and adds the centre back. With the default 100 x 50
// outline and 90 degrees, corner (0, 0) has offset (-50, -25) and lands at (75, -25).
void QxSimParcelPlace(const SQxSimParcel& p, double dX, double dY, double* pdX, double* pdY)
{
    const double dCx = (p.dX0 + p.dX1) / 2;
    const double dCy = (p.dY0 + p.dY1) / 2;
    const double t = p.dAngle * 3.14159265358979323846 / 180.0;
    *pdX = dCx + (dX - dCx) * std::cos(t) - (dY - dCy) * std::sin(t);
    *pdY = dCy + (dX - dCx) * std::sin(t) + (dY - dCy) * std::cos(t);
}

std::vector<std::vector<double>> QxSimParcelTopPoints(const SQxSimParcel& sParcel, const SQxSimBelt& sBelt,
                                                      double dGridStep)
{
    std::vector<std::vector<double>> vetPoints;
    const double dTop = sBelt.dDistance - sParcel.dHeight;
    // The 1e-9 margin keeps the far edge when repeated addition overshoots slightly. The step must
    // be above zero for the loop to end. A 100 x 50 face with step 20 gives 6 x 3 points; y stops
    // at 40 because 50 is not a multiple of the step.
    for (double x = sParcel.dX0; x <= sParcel.dX1 + 1e-9; x += dGridStep) {
        for (double y = sParcel.dY0; y <= sParcel.dY1 + 1e-9; y += dGridStep) {
            double dX = x;
            double dY = y;
            QxSimParcelPlace(sParcel, x, y, &dX, &dY);
            vetPoints.push_back({dX, dY, dTop});
        }
    }
    return vetPoints;
}

std::vector<uint8_t> QxSimBoxRecordsMessage(int32_t nScanNo, const std::vector<SQxSimParcel>& vetParcels,
                                            const SQxSimBelt& sBelt, const SQxSimBoxRecordsOptions& sOptions)
{
    std::vector<uint8_t> vet;
    PutU32(vet, kSimPushBoxRecords);
    PutU32(vet, static_cast<uint32_t>(nScanNo));
    // An override changes this field alone, and the parcels that follow are still all written.
    // Zero is a valid override; negative values mean the real count.
    PutU32(vet, static_cast<uint32_t>(sOptions.nCountOverride >= 0 ? sOptions.nCountOverride : vetParcels.size()));
    bool bFirst = true;
    for (const SQxSimParcel& p : vetParcels) {
        PutF32(vet, static_cast<float>(p.dX1 - p.dX0));
        PutF32(vet, static_cast<float>(p.dY1 - p.dY0));
        PutF32(vet, static_cast<float>(p.dHeight));
        PutF32(vet, p.fConfidence);
        const double dTop = sBelt.dDistance - p.dHeight;
        const double dCorners[4][2] = {{p.dX0, p.dY0}, {p.dX1, p.dY0}, {p.dX1, p.dY1}, {p.dX0, p.dY1}};
        // Height is measured up from the belt while z grows downward, so distance 1000 and height
        // 30 put the top at 970. The eight corners take 192 bytes.
        for (double z : {dTop, sBelt.dDistance}) {
            for (const auto& c : dCorners) {
                double dX = c[0];
                double dY = c[1];
                QxSimParcelPlace(p, c[0], c[1], &dX, &dY);
                PutF64(vet, dX);
                PutF64(vet, dY);
                PutF64(vet, z);
            }
        }
        const std::vector<std::vector<double>> vetPoints = QxSimParcelTopPoints(p, sBelt, sOptions.dGridStep);
        const bool bOverride = bFirst && sOptions.nFirstPointsOverride >= 0;
        PutU32(vet, static_cast<uint32_t>(bOverride ? sOptions.nFirstPointsOverride : vetPoints.size()));
        bFirst = false;
        for (const std::vector<double>& pt : vetPoints) {
            for (double d : pt) {
                if (sOptions.bFloatPoints) {
                    PutF32(vet, static_cast<float>(d));
                } else {
                    // Going through int32_t keeps the two's complement bits of negative
                    // coordinates: -1.2 is sent as 0xFFFFFFFF.
                    PutU32(vet, static_cast<uint32_t>(static_cast<int32_t>(std::lround(d))));
                }
            }
            PutU32(vet, 0xFFFFFFFFu);  // the head's spare word
        }
    }
    return vet;
}

std::vector<uint8_t> QxSimObjInfoMessage(const std::vector<SQxSimParcel>& vetParcels)
{
    std::vector<uint8_t> vet;
    PutU32(vet, kSimPushObjInfo);
    // Count and index are both 16 bits wide, which bounds the message at 65535 parcels. Its length
    // is 6 bytes plus 14 per parcel.
    PutU16(vet, static_cast<uint16_t>(vetParcels.size()));
    uint16_t nIndex = 0;
    for (const SQxSimParcel& p : vetParcels) {
        PutU16(vet, nIndex++);
        PutF32(vet, static_cast<float>(p.dX1 - p.dX0));
        PutF32(vet, static_cast<float>(p.dY1 - p.dY0));
        PutF32(vet, static_cast<float>(p.dHeight));
    }
    return vet;
}

std::vector<SQxSimLaserPoint> QxSimProfileAt(double dX, const std::vector<SQxSimParcel>& vetParcels,
                                             const SQxSimBelt& sBelt)
{
    std::vector<SQxSimLaserPoint> vetPoints;
    for (double y = sBelt.dYMin; y <= sBelt.dYMax + 1e-9; y += sBelt.dYStep) {
        SQxSimLaserPoint sPoint{dX, y, sBelt.dDistance, 100};
        for (const SQxSimParcel& p : vetParcels) {
            // Both ends of the outline count as inside. Where parcels overlap, the last one in the
            // list sets the height.
            if (dX >= p.dX0 && dX <= p.dX1 && y >= p.dY0 && y <= p.dY1) {
                sPoint.dZ = sBelt.dDistance - p.dHeight;
                sPoint.nValue = 200;
            }
        }
        vetPoints.push_back(sPoint);
    }
    return vetPoints;
}

std::vector<uint8_t> QxSimLogisticsLaserFrame(const SQxSimLogisticsLine& sLine, const SQxSimFrameLayout& sLayout)
{
    // The default layout gives 256 - 104 - 20 = 132, so points start at byte 164. The header
    // length must exceed the section length by enough that this unsigned result does not wrap and
    // leaves room for the offset table.
    const uint32_t nTail = sLayout.nHeaderLength - sLayout.nSectionLength - 20;  // from the block start
    constexpr uint32_t kHeader3D = 32;
    const uint32_t nPoints = static_cast<uint32_t>(sLine.vetPoints.size());
    std::vector<uint8_t> vet(nTail + kHeader3D, 0);
    uint8_t* p = vet.data();
    QxWire::PutU32LE(p, kSimPushLogisticsLaser);
    const uint32_t nOffset3D = sLine.nPointOffsetOverride >= 0 ? static_cast<uint32_t>(sLine.nPointOffsetOverride)
                                                               : kHeader3D;
    // The offset counts from the tail's start, so 32 points just behind the 3D header. An override
    // moves only this field, not the points.
    QxWire::PutU32LE(p + 4 + 8, nOffset3D);

    uint32_t nFrameWord = sLine.nFrameIndex;
    uint32_t nFlagWord = 0;
    // The version decides where the scan number travels. For frame index 0x12345 and scan 7, the
    // frame word is 0x12345 in version 0, 0x2345 in version 1 and 0x72345 above that, where the
    // encode number takes the scan number's place in the flag word.
    if (sLayout.nFrameHeaderVersion == 0) {
        nFlagWord = sLine.nScanNo | (sLine.bLastLine ? 0x10000u : 0u);
    } else if (sLayout.nFrameHeaderVersion == 1) {
        nFrameWord = sLine.nFrameIndex & 0xFFFF;
        nFlagWord = sLine.nScanNo | (sLine.bLastLine ? 0x10000u : 0u);
    } else {
        nFrameWord = (sLine.nFrameIndex & 0xFFFF) | (static_cast<uint32_t>(sLine.nScanNo) << 16);
        nFlagWord = sLine.nEncodeNo | (sLine.bLastLine ? 0x10000u : 0u) | (sLine.bExtFlag ? 0x1000000u : 0u);
    }
    // p and pTail point into vet, so all header writes must come before the point loop, whose
    // appends may reallocate the buffer.
    uint8_t* pTail = p + nTail;
    QxWire::PutU32LE(pTail, nFrameWord);
    QxWire::PutU32LE(pTail + 4, 4);
    QxWire::PutU32LE(pTail + 8, nFlagWord);
    QxWire::PutU32LE(pTail + 12, sLine.nTimeStamp);
    QxWire::PutU16LE(pTail + 28,
                     static_cast<uint16_t>(sLine.nCountOverride >= 0 ? sLine.nCountOverride : nPoints));
    for (const SQxSimLaserPoint& s : sLine.vetPoints) {
        PutU32(vet, static_cast<uint32_t>(Fixed(s.dX)));
        PutU32(vet, static_cast<uint32_t>(Fixed(s.dY)));
        PutU32(vet, static_cast<uint32_t>(Fixed(s.dZ)));
        PutU32(vet, 0xA5A50000u | s.nValue);
    }
    return vet;
}
