/*
 * Turns the fixed-size shape records of a packet into the 2D and 3D structures given to the host,
 * and hands the trailing image bytes to the decompressor. The record decoders share ReadPoint, so
 * the point layout is known in one place, and rectangles and triangles share one template. The
 * record decoders check no lengths: the caller must have made sure that the whole record lies
 * inside the packet.
 */
#include "detect/shape_records.h"

#include "detect/packet_reader.h"
#include "kernel/image_utils.h"

namespace {

struct SShapePoint {
    SQxLd2DPoint sLeft;
    SQxLd2DPoint sRight;
    SQxLd3DPoint sSpace;
};

SShapePoint ReadPoint(const uint8_t* p)
{
    SShapePoint s{};
    s.sLeft = {QxPixelFromReal(QxPacketDouble(p + 8)), QxPixelFromReal(QxPacketDouble(p + 16))};
    s.sRight = {QxPixelFromReal(QxPacketDouble(p + 32)), QxPixelFromReal(QxPacketDouble(p + 40))};
    s.sSpace = {QxPacketDouble(p + 56), QxPacketDouble(p + 64), QxPacketDouble(p + 72)};
    return s;
}

// Corners or vertices: points at 104-byte steps, then one value each.
template <int N, class T2D, class T3D>
void DecodePolygon(const uint8_t* p, T2D* p2D, T3D* p3D, SQxLd3DPoint (&arrSpace)[N])
{
    // For N = 4 the values begin at 4 * 104 = 416, so corner 2 takes its point from 208 and its
    // value from 416 + 16 = 432.
    for (int i = 0; i < N; ++i) {
        const SShapePoint s = ReadPoint(p + i * kQxShapePointSize);
        p2D->sLeft[i] = s.sLeft;
        p2D->sRight[i] = s.sRight;
        arrSpace[i] = s.sSpace;
        p2D->dValue[i] = p3D->dValue[i] = QxPacketDouble(p + N * kQxShapePointSize + i * 8);
    }
}

}  // namespace

void QxDecodeLineRecord(const uint8_t* p, SQxLd2DLineResult* p2D, SQxLd3DLineResult* p3D)
{
    const SShapePoint a = ReadPoint(p);
    const SShapePoint b = ReadPoint(p + kQxShapePointSize);
    const double dValue = QxPacketDouble(p + 2 * kQxShapePointSize);
    *p2D = {a.sLeft.nX, a.sLeft.nY, b.sLeft.nX, b.sLeft.nY, a.sRight.nX, a.sRight.nY, b.sRight.nX, b.sRight.nY, dValue};
    *p3D = {a.sSpace, b.sSpace, dValue};
}

void QxDecodeRectRecord(const uint8_t* p, SQxLd2DRectResult* p2D, SQxLd3DRectResult* p3D)
{
    // The array is passed apart from p3D because its member name differs per shape; its reference
    // type ties N to the array's real length.
    DecodePolygon<4>(p, p2D, p3D, p3D->sCorner);
}

void QxDecodeTriangleRecord(const uint8_t* p, SQxLd2DTriangleResult* p2D, SQxLd3DTriangleResult* p3D)
{
    DecodePolygon<3>(p, p2D, p3D, p3D->sVertex);
}

void QxDecodePacketImage(const uint8_t* pData, uint32_t nLength, IQxSurfacePool* pIPool, IQxSurface** ppISurface)
{
    // An early return leaves *ppISurface as it was, so the caller must have nulled it beforehand.
    if (nLength == 0 || pIPool == nullptr || ppISurface == nullptr) {
        return;
    }
    QxImageUtils::CompressData2Surface(pData, nLength, SQxLd2DPoint{0, 0}, pIPool, ppISurface);
}
