/*
 * Builds binary shape packets by appending little-endian integers and doubles to a byte vector.
 * The small Put functions write values and records. QxFakeModelPacketOf strings them together as
 * header, 3D objects, 2D objects, optional lines and image, then patches a position into the
 * header. QxFakeModelScenePacket feeds it a row of cubes with known corners.
 */
#include "fake_shape_packet.h"

#include <cstring>

#include "fake_laser_packet.h"

void QxFakePutI32(std::vector<uint8_t>& v, int32_t n)
{
    for (int i = 0; i < 4; ++i) {
        // The cast to unsigned makes the shift well defined for negative values; 258 is written as
        // 02 01 00 00.
        v.push_back(static_cast<uint8_t>(static_cast<uint32_t>(n) >> (8 * i)));
    }
}

void QxFakePutF64(std::vector<uint8_t>& v, double d)
{
    uint64_t n = 0;
    std::memcpy(&n, &d, sizeof(n));
    for (int i = 0; i < 8; ++i) {
        v.push_back(static_cast<uint8_t>(n >> (8 * i)));
    }
}

namespace {

void PutU64(std::vector<uint8_t>& v, uint64_t n)
{
    for (int i = 0; i < 8; ++i) {
        v.push_back(static_cast<uint8_t>(n >> (8 * i)));
    }
}

// A panel count, then each panel's own length before its numbers: one panel {0, 1, 3, 2} takes six
// words, 24 bytes.
void PutPanels(std::vector<uint8_t>& v, const std::vector<std::vector<int32_t>>& vetPanel)
{
    QxFakePutI32(v, static_cast<int32_t>(vetPanel.size()));
    for (const auto& panel : vetPanel) {
        QxFakePutI32(v, static_cast<int32_t>(panel.size()));
        for (int32_t n : panel) {
            QxFakePutI32(v, n);
        }
    }
}

void PutEdges(std::vector<uint8_t>& v, const std::vector<uint64_t>& vetEdge)
{
    QxFakePutI32(v, static_cast<int32_t>(vetEdge.size()));
    for (uint64_t n : vetEdge) {
        PutU64(v, n);
    }
}

}  // namespace

// Appends exactly 104 bytes: the left pair at 8..23, the right pair at 32..47 and the 3D point at
// 56..79, counted from the record's start. The gaps keep the filler.
void QxFakePutShapePoint(std::vector<uint8_t>& v, const SQxFakeShapePoint& s)
{
    const size_t nStart = v.size();
    v.resize(nStart + 104, 0xEE);  // bytes the host does not read
    std::vector<uint8_t> fields;
    for (double d : {s.dLeftX, s.dLeftY}) {
        QxFakePutF64(fields, d);
    }
    std::memcpy(&v[nStart + 8], fields.data(), 16);
    fields.clear();
    for (double d : {s.dRightX, s.dRightY}) {
        QxFakePutF64(fields, d);
    }
    std::memcpy(&v[nStart + 32], fields.data(), 16);
    fields.clear();
    for (double d : {s.dX, s.dY, s.dZ}) {
        QxFakePutF64(fields, d);
    }
    std::memcpy(&v[nStart + 56], fields.data(), 24);
}

// Two point records and a double, 216 bytes.
void QxFakePutLine(std::vector<uint8_t>& v, const SQxFakeLine& s)
{
    QxFakePutShapePoint(v, s.sStart);
    QxFakePutShapePoint(v, s.sEnd);
    QxFakePutF64(v, s.dValue);
}

// nCount is written as given and not checked against vetRecords, so a test can announce more or
// fewer records than follow.
std::vector<uint8_t> QxFakeShapePacket(int32_t nCount, const std::vector<uint8_t>& vetRecords,
                                       const std::vector<uint8_t>& vetImage)
{
    std::vector<uint8_t> v;
    QxFakePutI32(v, nCount);
    v.insert(v.end(), vetRecords.begin(), vetRecords.end());
    v.insert(v.end(), vetImage.begin(), vetImage.end());
    return v;
}

std::vector<uint8_t> QxFakeModelPacketOf(const SQxFakeModelPacket& s)
{
    std::vector<uint8_t> v;
    // Five words, 20 bytes. The fourth, at byte 12, holds 0 until the final position is known; the
    // fifth is the object count.
    for (int32_t n : {7, 8, 9, 0, static_cast<int32_t>(s.vetObject.size())}) {
        QxFakePutI32(v, n);
    }
    for (const SQxFakeModelObject& o : s.vetObject) {
        QxFakePutI32(v, 1);
        QxFakePutI32(v, 2);
        QxFakePutI32(v, static_cast<int32_t>(o.vetGrab.size()));
        for (const SQxLd3DPoint& p : o.vetGrab) {
            QxFakePutF64(v, p.dX), QxFakePutF64(v, p.dY), QxFakePutF64(v, p.dZ);
        }
        QxFakePutI32(v, static_cast<int32_t>(o.vetPoint.size()));
        for (const SQxLd3DPoint& p : o.vetPoint) {
            QxFakePutF64(v, p.dX), QxFakePutF64(v, p.dY), QxFakePutF64(v, p.dZ);
        }
        PutEdges(v, o.vetEdge);
        PutPanels(v, o.vetPanel);
    }
    // A negative n2DCount means the real number. A larger one is written as it stands while the
    // loop stops at the last object: 5 with two objects announces five and holds two.
    const int32_t n2D = s.n2DCount >= 0 ? s.n2DCount : static_cast<int32_t>(s.vetObject.size());
    QxFakePutI32(v, n2D);
    for (int32_t k = 0; k < n2D && static_cast<size_t>(k) < s.vetObject.size(); ++k) {
        const SQxFakeModelObject& o = s.vetObject[static_cast<size_t>(k)];
        QxFakePutI32(v, 3);
        QxFakePutI32(v, o.nID);
        QxFakePutI32(v, o.bImageGrab ? 1 : 0);
        if (o.bImageGrab) {
            for (double d : o.arrImageGrab) {
                QxFakePutF64(v, d);
            }
        }
        QxFakePutI32(v, static_cast<int32_t>(o.vetImagePoint.size()));
        for (const auto& arr : o.vetImagePoint) {
            for (double d : arr) {
                QxFakePutF64(v, d);
            }
        }
        PutEdges(v, o.vet2DEdge);
        PutPanels(v, o.vet2DPanel);
    }
    // With a line section this is where its count starts, and the image comes after the lines.
    // Without one it is the packet's end, behind the image. With no objects, 24 bytes come first,
    // so the value is 24 with lines, or 124 without lines and with a 100-byte image.
    int32_t nH3 = 0;
    if (s.bLineSection) {
        nH3 = static_cast<int32_t>(v.size());
        QxFakePutI32(v, s.nLineCount >= 0 ? s.nLineCount : static_cast<int32_t>(s.vetLine.size()));
        for (const SQxFakeLine& l : s.vetLine) {
            QxFakePutLine(v, l);
        }
    }
    v.insert(v.end(), s.vetImage.begin(), s.vetImage.end());
    if (!s.bLineSection) {
        nH3 = static_cast<int32_t>(v.size());
    }
    std::vector<uint8_t> h3;
    QxFakePutI32(h3, nH3);
    // Overwrites four bytes in place, so no position already measured shifts.
    std::memcpy(&v[12], h3.data(), 4);
    return v;
}

std::vector<uint8_t> QxFakeModelScenePacket(int32_t nObjects, uint64_t nFrame)
{
    SQxFakeModelPacket s;
    for (int32_t k = 0; k < nObjects; ++k) {
        SQxFakeModelObject o;
        const double dX = 10.0 * k;
        o.vetGrab = {{dX, 20.0, 300.0}};
        for (int i = 0; i < 8; ++i) {
            // The bits of i pick the corner: bit 0 moves x, bit 1 y and bit 2 z, each by 5. Corner
            // 5 of the first cube is (5, 20, 305).
            o.vetPoint.push_back({dX + (i & 1) * 5.0, 20.0 + (i >> 1 & 1) * 5.0, 300.0 + (i >> 2) * 5.0});
            // The left x is 10 more than the right x for every corner, and both eyes share the
            // same y.
            o.vetImagePoint.push_back({100.0 + 10 * k + 0.5 * i, 50.25 + i, 90.0 + 10 * k + 0.5 * i, 50.25 + i});
        }
        for (uint64_t e = 0; e < 12; ++e) {
            // Two numbers in one word: e in the high 32 bits and (e + 1) % 8 in the low ones, so e
            // = 3 packs 3 and 4.
            o.vetEdge.push_back(e << 32 | (e + 1) % 8);
        }
        o.vet2DEdge = o.vetEdge;
        // Neighbouring corners in a panel differ in one bit, so each list walks round its face; 0,
        // 1, 2, 3 would cross it diagonally. The image points have the same order, so the 2D
        // panels can reuse the numbers.
        o.vetPanel = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
        o.vet2DPanel = o.vetPanel;
        o.nID = 100 + k;
        o.bImageGrab = true;
        o.arrImageGrab = {100.0 + 10 * k, 50.0, 90.0 + 10 * k, 50.0};
        s.vetObject.push_back(o);
        SQxFakeLine l;
        l.sStart = {100.0 + 10 * k, 50.0, 90.0 + 10 * k, 50.0, dX, 20.0, 300.0};
        l.sEnd = {105.0 + 10 * k, 50.0, 95.0 + 10 * k, 50.0, dX + 5.0, 20.0, 300.0};
        // Equals the line's length, as its ends lie 5 apart along x.
        l.dValue = 5.0;
        s.vetLine.push_back(l);
    }
    // The picture is the one part that depends on nFrame, and it is present even with no objects.
    s.vetImage = QxFakeScenePng(16, 8, nFrame);
    return QxFakeModelPacketOf(s);
}
