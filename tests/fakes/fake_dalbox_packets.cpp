/*
 * Builds circle and mark packets by appending to one byte vector, in the order header, count word,
 * records, image blocks. The scene functions supply the records and the packet functions serialise
 * them, so a test can compute expected values from the same scene. Integers and floats of the
 * circle packet pass through one little-endian writer, while mark records are copied whole.
 */
#include "fake_dalbox_packets.h"

#include <cmath>
#include <cstring>

#include "head/wire_bytes.h"

namespace {

// Remembers the old size as an index, since resize may move the storage.
void PutU32(std::vector<uint8_t>& vet, uint32_t n)
{
    const size_t k = vet.size();
    vet.resize(k + 4);
    QxWire::PutU32LE(vet.data() + k, n);
}
// Sends the float's bit pattern, not its converted value: 1.0f becomes 0x3F800000.
void PutF32(std::vector<uint8_t>& vet, float f)
{
    uint32_t n = 0;
    std::memcpy(&n, &f, 4);
    PutU32(vet, n);
}
// Any other header kind appends nothing, so the packet then starts at its count word.
void PutHeader(std::vector<uint8_t>& vet, EQxFakePacketHeader eHeader)
{
    if (eHeader == EQxFakePacketHeader::Short) {
        PutU32(vet, 0x01000005);
    } else if (eHeader == EQxFakePacketHeader::Long) {
        PutU32(vet, 0x01000000);
        PutU32(vet, 0xAAAA);
        PutU32(vet, 0xBBBB);
    }
}
// An empty image still takes a length word of 0.
void PutImages(std::vector<uint8_t>& vet, const std::vector<std::vector<uint8_t>>& vetImages)
{
    for (const std::vector<uint8_t>& img : vetImages) {
        PutU32(vet, static_cast<uint32_t>(img.size()));
        vet.insert(vet.end(), img.begin(), img.end());
    }
}

}  // namespace

void QxFakeDalboxQMatrix(double* pdQ)
{
    std::memset(pdQ, 0, 16 * sizeof(double));
    pdQ[3] = -320.0;
    pdQ[7] = -240.0;
    pdQ[11] = 1000.0;
    // At z 500 the disparity is 200, so the divisor is 0.01 x 200 = 2 and the depth 1000 / 2 =
    // 500.
    pdQ[14] = 0.01;
}

std::vector<SQxFakeCircleObject> QxFakeCircleScene()
{
    return {{7, {{10.0f, -5.0f, 500.0f, 20.0f, 8}}},
            {9, {{-30.0f, 12.0f, 800.0f, 10.0f, 6}, {-30.0f, 12.0f, 800.0f, 25.0f, 12}}}};
}

void QxFakeCirclePoint(const SQxFakeCircle& c, uint32_t k, float* pfXYZ)
{
    // nPoints must not be 0. Point 2 of 8 lies at a quarter turn, so the circle at (10, -5) of
    // radius 20 gives (10, 15).
    const double dAngle = 2.0 * M_PI * k / c.nPoints;
    pfXYZ[0] = static_cast<float>(c.fX + c.fR * std::cos(dAngle));
    pfXYZ[1] = static_cast<float>(c.fY + c.fR * std::sin(dAngle));
    pfXYZ[2] = c.fZ;
}

std::vector<uint8_t> QxFakeCirclePacket(EQxFakePacketHeader eHeader, const std::vector<SQxFakeCircleObject>& vetObjects,
                                        const std::vector<std::vector<uint8_t>>& vetImages)
{
    std::vector<uint8_t> vet;
    PutHeader(vet, eHeader);
    PutU32(vet, static_cast<uint32_t>(vetObjects.size()));
    for (const SQxFakeCircleObject& o : vetObjects) {
        PutU32(vet, static_cast<uint32_t>(o.nID));
        for (int i = 0; i < 16; ++i) {
            vet.push_back(static_cast<uint8_t>(o.nID + i));  // info block 1
        }
        for (int i = 0; i < 16; ++i) {
            vet.push_back(static_cast<uint8_t>(0xF0 - i));  // info block 2
        }
        PutU32(vet, static_cast<uint32_t>(o.vetCircles.size()));
        for (const SQxFakeCircle& c : o.vetCircles) {
            const float fValue = c.fR / 100.0f;
            for (float f : {fValue, c.fX, c.fY, c.fZ, c.fR, static_cast<float>(c.nPoints), 1.0f, 0.0f, 0.0f,
                            static_cast<float>(o.nID)}) {
                PutF32(vet, f);
            }
            // The count is also among the floats above; this integer copy directly precedes the
            // points, each of six floats, so 8 points take 192 bytes.
            PutU32(vet, c.nPoints);
            for (uint32_t k = 0; k < c.nPoints; ++k) {
                float xyz[3];
                QxFakeCirclePoint(c, k, xyz);
                for (float f : {xyz[0], xyz[1], xyz[2], static_cast<float>(k), c.fR, fValue}) {
                    PutF32(vet, f);
                }
            }
        }
    }
    PutImages(vet, vetImages);
    return vet;
}

std::vector<SQxCircleMarkPosInfo> QxFakeMarkScene()
{
    std::vector<SQxCircleMarkPosInfo> vet(3);
    const double adXY[3][2] = {{1, 2}, {5, 1}, {3, 1}};
    for (size_t i = 0; i < 3; ++i) {
        // Records are later copied whole, so fields not set here must be zero to keep the packet's
        // bytes defined.
        std::memset(&vet[i], 0, sizeof(vet[i]));
        vet[i].dX = adXY[i][0];
        vet[i].dY = adXY[i][1];
        vet[i].dZ = 700;
        vet[i].nMarkID = static_cast<int32_t>(11 + i);
    }
    return vet;
}

std::vector<uint8_t> QxFakeMarkPacket(EQxFakePacketHeader eHeader, const std::vector<SQxCircleMarkPosInfo>& vetMarks,
                                      int64_t nCountWord, const std::vector<std::vector<uint8_t>>& vetImages)
{
    std::vector<uint8_t> vet;
    PutHeader(vet, eHeader);
    // Three marks give 15 by default; a count of 0 or more is written as given, even if it
    // disagrees with the records.
    PutU32(vet, static_cast<uint32_t>(nCountWord >= 0 ? nCountWord : static_cast<int64_t>(5 * vetMarks.size())));
    const size_t k = vet.size();
    vet.resize(k + vetMarks.size() * sizeof(SQxCircleMarkPosInfo));
    // An empty vector's data may be null, which memcpy must not receive even for zero bytes.
    if (!vetMarks.empty()) {
        std::memcpy(vet.data() + k, vetMarks.data(), vetMarks.size() * sizeof(SQxCircleMarkPosInfo));
    }
    PutImages(vet, vetImages);
    return vet;
}
