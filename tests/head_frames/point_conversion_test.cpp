// Raw head points into output point types: scene geometry through every type and encoding,
// row ordering, decimation, compensation, colours, and the limits of bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "head/frames/point_conversion.h"
#include "sim/sim_frame_builder.h"

namespace {

// Holds everything one conversion needs, with identity matrices so that points pass unchanged
// until a test alters param, after, comp or in. The inputs point at this object's own members, so
// a copy would still refer to the original's parameters.
struct Converter {
    SQxPointConvertParam param{};
    SQxLaserResultAfterProcParam after;
    std::vector<SQxHeightCompensation> comp;
    SQxPointConvertInputs in{};
    std::vector<uint8_t> buf3;
    std::vector<uint8_t> buf2;
    SQxPointConvertOutputs out{};

    explicit Converter(const SQxSimScene& scene)
    {
        param.ResetPointConvertParam();
        param.SetQMatrix(scene.dQ);
        double dId[16];
        QxSetIdentityMatrix4(dId);
        param.SetPreMatrix(dId);
        param.SetConvertMatrix(dId);
        param.SetPostMatrix(dId);
        in.pParam = &param;
        in.pAfterProc = &after;
    }

    // Takes the compensation pointer again on each run, because tests fill the vector after
    // construction and its storage may move. Both outputs are refilled with 0xEE first, so bytes
    // that the conversion left alone can be recognised. The buffers have room for 32 and 20 bytes
    // a record, with 64 to spare.
    int32_t Run(int32_t nType, const SQxRawPoints& raw, uint32_t nCapacity = 4096)
    {
        in.pCompensation = comp.data();
        in.nCompensationCount = static_cast<int32_t>(comp.size());
        buf3.assign(size_t(nCapacity) * 32 + 64, 0xEE);
        buf2.assign(size_t(nCapacity) * 20 + 64, 0xEE);
        out = {buf3.data(), buf2.data(), nCapacity, 0, 0};
        return QxConvertRawPoints(nType, raw, in, out);
    }
    // T must be the record of the type last passed to Run, since its size is also the step between
    // records.
    template <class T>
    const T& At3(int i) const { return reinterpret_cast<const T*>(buf3.data())[i]; }
    template <class T>
    const T& At2(int i) const { return reinterpret_cast<const T*>(buf2.data())[i]; }
};

// Describes plain full records: no profile, no second part and compression type 0. The result
// points into v, which must therefore outlive it.
SQxRawPoints Full(const std::vector<uint8_t>& v, uint32_t n)
{
    return {v.data(), v.size(), n, false, 0, 0};
}

// xyz of record i of any type, as double.
void Xyz(const Converter& c, int32_t nType, int i, double* p)
{
    // Types 0 and 7 share the indexed record of doubles and type 6 has doubles with a colour. The
    // other types begin with three floats, so their record size is enough to find them.
    switch (nType) {
    case 0:
    case 7: {
        const auto& r = c.At3<SQxLd3DPosition>(i);
        p[0] = r.dX, p[1] = r.dY, p[2] = r.dZ;
        break;
    }
    case 6: {
        const auto& r = c.At3<SQxLd3DPointDColor>(i);
        p[0] = r.dX, p[1] = r.dY, p[2] = r.dZ;
        break;
    }
    default: {
        const uint8_t* b = c.buf3.data() + size_t(i) * QxPoint3DRecordSize(nType);
        float f[3];
        // Copying the bytes avoids naming a record type for each remaining number.
        std::memcpy(f, b, sizeof(f));
        p[0] = f[0], p[1] = f[1], p[2] = f[2];
        break;
    }
    }
}

// Left pixel of record i.
void LeftPixel(const Converter& c, int32_t nType, int i, double& u, double& v)
{
    // Type 0 stores whole pixels with an index, type 7 float pixels with an index, and the rest
    // pairs of whole pixels.
    if (nType == 0) {
        u = c.At2<SQxLd2DPosition>(i).nLeftX, v = c.At2<SQxLd2DPosition>(i).nLeftY;
    } else if (nType == 7) {
        u = c.At2<SQxLd2DPositionF>(i).fLeftX, v = c.At2<SQxLd2DPositionF>(i).fLeftY;
    } else {
        u = c.At2<SQxLd2DPointPair>(i).sLeft.nX, v = c.At2<SQxLd2DPointPair>(i).sLeft.nY;
    }
}

// Every type and encoding gives the scene's points and their pixels (u = 0.5 x + 320,
// v = 0.5 y + 240 and disparity 50 at z = 1000; w = 0.625 at z = 800).
TEST(PointConversion, EveryTypeAndEncodingReproducesTheScene)
{
    SQxSimScene scene;
    const std::vector<SQxSimPoint> pts = scene.LaserLine();
    // Compression rounds the coordinates, so the encoder also returns the points it really stored,
    // and those are the ones to expect.
    std::vector<SQxSimPoint> quant;
    const std::vector<uint8_t> full = QxSimFrames::FullRecords(pts);
    const std::vector<uint8_t> profile = QxSimFrames::ProfileRecords(pts);
    const std::vector<uint8_t> packed = QxSimFrames::CompressedStream(pts, &quant);
    // bProfile marks the encoding whose records carry no x; its points are expected at x = 0, and
    // their pixels follow from that x.
    struct Enc {
        const char* pszName;
        SQxRawPoints raw;
        const std::vector<SQxSimPoint>* pExpect;
        bool bProfile;
    } const encs[] = {
        {"full", Full(full, scene.nPoints), &pts, false},
        {"profile", {profile.data(), profile.size(), scene.nPoints, true, scene.nPoints, 0}, &pts, true},
        {"compressed", {packed.data(), packed.size(), scene.nPoints, false, 0, 1}, &quant, false},
    };
    for (const Enc& e : encs) {
        for (int32_t nType = 0; nType < 8; ++nType) {
            SCOPED_TRACE(testing::Message() << e.pszName << " type " << nType);
            // A new converter for each combination keeps buffers and settings of one type from
            // reaching the next.
            Converter c(scene);
            ASSERT_EQ(c.Run(nType, e.raw), int32_t(scene.nPoints));
            for (uint32_t i = 0; i < scene.nPoints; ++i) {
                const SQxSimPoint& s = (*e.pExpect)[i];
                double p[3];
                Xyz(c, nType, int(i), p);
                const double dX = e.bProfile ? 0.0 : s.fX;
                EXPECT_NEAR(p[0], dX, 1e-4);
                EXPECT_NEAR(p[1], s.fY, 1e-4);
                EXPECT_NEAR(p[2], s.fZ, 1e-4);
                const double w = 500.0 / s.fZ;  // d * q14 with q15 = 0
                double u;
                double v;
                LeftPixel(c, nType, int(i), u, v);
                const double du = dX * w + 320.0;
                const double dv = s.fY * w + 240.0;
                if (nType == 7) {
                    EXPECT_NEAR(u, du, 1e-3);
                    EXPECT_NEAR(v, dv, 1e-3);
                    EXPECT_EQ(c.At2<SQxLd2DPositionF>(int(i)).nIndex, int32_t(i));
                } else {
                    // Whole pixels are made by adding a half and cutting towards zero: 325.5 gives
                    // 326. Below zero this is not rounding to the nearest, as -0.7 gives 0.
                    EXPECT_EQ(u, std::trunc(du + 0.5));
                    EXPECT_EQ(v, std::trunc(dv + 0.5));
                }
                if (nType == 0) {
                    EXPECT_EQ(c.At3<SQxLd3DPosition>(int(i)).nIndex, int32_t(i));
                    EXPECT_EQ(c.At2<SQxLd2DPosition>(int(i)).nIndex, int32_t(i));
                }
            }
        }
    }
}

TEST(PointConversion, PointsAtOrBelowTheMinimumHeightAreDropped)
{
    SQxSimScene scene;
    // A positive height of 5e-8 is dropped along with zero and negative ones, so the limit is
    // slightly above zero. The valid point comes last and has to move up to record 0.
    std::vector<SQxSimPoint> pts = {{1, 2, 5e-8f, 0}, {1, 2, -5, 0}, {1, 2, 0, 0}, {3, 4, 500, 0}};
    const std::vector<uint8_t> full = QxSimFrames::FullRecords(pts);
    for (int32_t nType : {0, 1, 6, 7}) {
        Converter c(scene);
        ASSERT_EQ(c.Run(nType, Full(full, 4)), 1) << nType;
        double p[3];
        Xyz(c, nType, 0, p);
        EXPECT_EQ(p[0], 3.0);
        if (nType == 0) {
            // The index counts kept points; the place in the raw data would be 3.
            EXPECT_EQ(c.At3<SQxLd3DPosition>(0).nIndex, 0);
        }
    }
}

TEST(PointConversion, ColourWordAndIntensityFollowTheGreyFlag)
{
    SQxSimScene scene;
    const std::vector<SQxSimPoint> pts = {{1, 2, 900, 0xA0112233u}};
    const std::vector<uint8_t> full = QxSimFrames::FullRecords(pts);
    // With the grey flag the low byte serves twice, as colour 0x33 and as intensity 51. Without it
    // the low three bytes are the colour and the top byte, 0xA0, is the intensity 160.
    struct Case {
        bool bGrey;
        uint32_t nColor;
        float fIntensity;
    } const cases[] = {{true, 0x33u, 51.0f}, {false, 0x112233u, 160.0f}};
    for (const Case& k : cases) {
        Converter c(scene);
        c.in.bGreyColor = k.bGrey;
        ASSERT_EQ(c.Run(5, Full(full, 1)), 1);
        EXPECT_EQ(c.At3<SQxLd3DPointFColorIntensity>(0).nColor, k.nColor);
        EXPECT_EQ(c.At3<SQxLd3DPointFColorIntensity>(0).fIntensity, k.fIntensity);
        for (int32_t nType : {3, 4}) {
            ASSERT_EQ(c.Run(nType, Full(full, 1)), 1);
            EXPECT_EQ(c.At3<SQxLd3DPointFColor>(0).nColor, k.nColor);
        }
        ASSERT_EQ(c.Run(6, Full(full, 1)), 1);
        EXPECT_EQ(c.At3<SQxLd3DPointDColor>(0).nColor, k.nColor);
        // Reserved words are never written.
        EXPECT_EQ(c.At3<SQxLd3DPointDColor>(0).reserved, 0xEEEEEEEEu);
    }
}

// At z = 1000 the left row is 0.5 y + 240, so y = 2 (row - 240) puts a point on a row.
SQxSimPoint OnRow(int nRow, float fZ, float fX = 0.0f)
{
    // Keep the row while z changes: v = y * 500 / z + 240.
    return {fX, (static_cast<float>(nRow) - 240.0f) * fZ / 500.0f, fZ, 0};
}

TEST(PointConversion, RowOrderingFillsOneRecordPerRow)
{
    SQxSimScene scene;
    // The points are out of row order on purpose. Rows 120 and 150 fall into the range; 90 lies
    // before it and 200 is its end, which no longer belongs to it.
    const std::vector<SQxSimPoint> pts = {OnRow(120, 1000, 1), OnRow(90, 1000, 9), OnRow(150, 1000, 2),
                                          OnRow(200, 1000, 3)};
    const std::vector<uint8_t> full = QxSimFrames::FullRecords(pts);
    for (int32_t nType : {0, 1, 7}) {
        SCOPED_TRACE(nType);
        Converter c(scene);
        c.after.bFillPoint = true;
        c.after.nColumnBegin = 100;
        c.after.nColumnEnd = 200;
        // The result is the number of rows, 200 - 100, and not the number of points that found a
        // place.
        ASSERT_EQ(c.Run(nType, Full(full, 4)), 100);
        for (int i = 0; i < 100; ++i) {
            double p[3];
            Xyz(c, nType, i, p);
            // A point's slot is its row minus the first row, so rows 120 and 150 land in slots 20
            // and 50. Rows without a point are written as zeros and do not keep the 0xEE fill.
            const double dExpect = i == 20 ? 1.0 : (i == 50 ? 2.0 : 0.0);
            EXPECT_EQ(p[0], dExpect) << i;
        }
        if (nType == 0) {
            // A filled slot has its own number as index, while an empty one has 0, so index 0
            // alone does not tell whether slot 0 is filled.
            EXPECT_EQ(c.At3<SQxLd3DPosition>(20).nIndex, 20);
            EXPECT_EQ(c.At3<SQxLd3DPosition>(21).nIndex, 0);
            EXPECT_EQ(c.At3<SQxLd3DPosition>(50).nIndex, 50);
            EXPECT_EQ(c.At2<SQxLd2DPosition>(30).nLeftY, 0);
        }
    }
}

TEST(PointConversion, RowOrderingKeepsTheNearerOrFartherPoint)
{
    SQxSimScene scene;
    // The first point on the row has z = 1000 and x = 1, the second x = 2, so the expected x names
    // the winner. The second must be strictly nearer, or strictly farther when the front point is
    // not kept, to replace the first.
    struct Case {
        bool bKeepFront;
        float fSecondZ;
        double dExpectX;
    } const cases[] = {
        {true, 900.0f, 2.0},   // nearer second point replaces
        {true, 1100.0f, 1.0},  // farther second point does not
        {true, 1000.0f, 1.0},  // equal z keeps the first
        {false, 1100.0f, 2.0},
        {false, 900.0f, 1.0},
    };
    for (const Case& k : cases) {
        // Rows 101 and 105 go to slots 1 and 5, so the first point stays out of the contest
        // between the other two.
        const std::vector<SQxSimPoint> pts = {OnRow(101, 1000, 0.5f), OnRow(105, 1000, 1),
                                              OnRow(105, k.fSecondZ, 2)};
        const std::vector<uint8_t> full = QxSimFrames::FullRecords(pts);
        Converter c(scene);
        c.after.bFillPoint = true;
        c.after.nColumnBegin = 100;
        c.after.nColumnEnd = 110;
        c.after.bKeepFrontPoint = k.bKeepFront;
        ASSERT_EQ(c.Run(0, Full(full, 3)), 10);
        EXPECT_EQ(c.At3<SQxLd3DPosition>(5).dX, k.dExpectX) << k.bKeepFront << " " << k.fSecondZ;
        // The index is that of the slot in both arrays, whichever point won it.
        EXPECT_EQ(c.At3<SQxLd3DPosition>(5).nIndex, 5);
        EXPECT_EQ(c.At2<SQxLd2DPosition>(5).nIndex, 5);
    }
}

TEST(PointConversion, DecimationKeepsEveryNthRecordWithItsIndex)
{
    SQxSimScene scene;
    scene.nPoints = 10;
    const std::vector<uint8_t> full = QxSimFrames::FullRecords(scene.LaserLine());
    // Step 3 over ten points keeps records 0, 3, 6 and 9, which makes four. A step beyond the end
    // keeps the first one, and zero or a negative step acts like 1.
    struct Case {
        int32_t nStep;
        int32_t nCount;
    } const cases[] = {{3, 4}, {1, 10}, {0, 10}, {-4, 10}, {20, 1}};
    for (const Case& k : cases) {
        Converter c(scene);
        c.after.nPointInterval = k.nStep;
        ASSERT_EQ(c.Run(0, Full(full, 10)), k.nCount) << k.nStep;
        if (k.nStep == 3) {
            for (int i = 0; i < 4; ++i) {
                // The index still tells the place before thinning, so record 1 carries 3. Both
                // arrays must agree on it.
                EXPECT_EQ(c.At3<SQxLd3DPosition>(i).nIndex, 3 * i);
                EXPECT_EQ(c.At2<SQxLd2DPosition>(i).nIndex, 3 * i);
            }
        }
    }
}

TEST(PointConversion, CompressedStreamDecodesAbsoluteThenDeltas)
{
    std::vector<uint8_t> s;
    // The flag true writes an absolute record and false a difference from the point before it. All
    // values are in steps of 1/256, so 256000 means z = 1000.
    size_t nBit = QxSimFrames::PutCompressedRecord(s, 0, true, -256, 512, 256000);
    nBit = QxSimFrames::PutCompressedRecord(s, nBit, false, 10, -20, 300);
    nBit = QxSimFrames::PutCompressedRecord(s, nBit, false, -1024, 1023, -4096);
    EXPECT_EQ(nBit, 144u);  // the fourth record starts on a byte boundary again
    nBit = QxSimFrames::PutCompressedRecord(s, nBit, true, 0, 0, 256);
    // The last record may end inside a byte, so the length is rounded up to whole bytes.
    s.resize((nBit + 7) / 8);
    float xyz[12];
    ASSERT_EQ(QxDecodeCompressedPoints(s.data(), s.size(), 4, xyz), 4u);
    // Differences add up from point to point: x goes from -256 to -246 and then to -1270. The
    // fourth record is absolute and starts afresh, without the sum so far.
    const float expect[12] = {-1.0f, 2.0f, 1000.0f,
                              -246.0f / 256, 492.0f / 256, 256300.0f / 256,
                              -1270.0f / 256, 1515.0f / 256, 252204.0f / 256,
                              0.0f, 0.0f, 1.0f};
    for (int i = 0; i < 12; ++i) {
        EXPECT_FLOAT_EQ(xyz[i], expect[i]) << i;
    }
    // A stream cut inside a record ends there; nothing past the bytes is read.
    EXPECT_EQ(QxDecodeCompressedPoints(s.data(), s.size() - 1, 4, xyz), 3u);
    // Two records end between bit 104 and bit 112, so 14 bytes hold both and 13 bytes hold just
    // the first.
    EXPECT_EQ(QxDecodeCompressedPoints(s.data(), 14, 4, xyz), 2u);
    EXPECT_EQ(QxDecodeCompressedPoints(s.data(), 13, 4, xyz), 1u);
    EXPECT_EQ(QxDecodeCompressedPoints(s.data(), 0, 4, xyz), 0u);
}

TEST(PointConversion, ProfilePartsCountKeptPointsByRawPosition)
{
    SQxSimScene scene;
    scene.nPoints = 320;
    std::vector<SQxSimPoint> pts = scene.LaserLine();
    pts[10].fZ = 0.0f;   // dropped in part 1
    pts[305].fZ = 0.0f;  // dropped in part 2
    const std::vector<uint8_t> profile = QxSimFrames::ProfileRecords(pts);
    Converter c(scene);
    // The first part is the first 300 raw points and the second the remaining 20. Each loses one
    // point, which leaves 299 + 19 = 318. If the split went by kept points, it would come out as
    // 300 and 18.
    ASSERT_EQ(c.Run(2, {profile.data(), profile.size(), 320, true, 300, 0}), 318);
    EXPECT_EQ(c.out.nPart1Kept, 299);
    EXPECT_EQ(c.out.nPart2Kept, 19);
}

TEST(PointConversion, BinModeDoublesTheRowNotThePoint)
{
    SQxSimScene scene;
    const std::vector<SQxSimPoint> pts = {{10, 20, 1000, 0}};
    const std::vector<uint8_t> full = QxSimFrames::FullRecords(pts);
    Converter c(scene);
    // The doubled y goes into the projection alone; the output point must still have y = 20.
    c.in.bBin = true;
    ASSERT_EQ(c.Run(1, Full(full, 1)), 1);
    EXPECT_EQ(c.At3<SQxLd3DPointF>(0).fY, 20.0f);
    EXPECT_EQ(c.At2<SQxLd2DPointPair>(0).sLeft.nY, 260);  // 0.5 * 40 + 240
    // In this mode the column is unaffected: 0.5 * 10 + 320 = 325.
    EXPECT_EQ(c.At2<SQxLd2DPointPair>(0).sLeft.nX, 325);
    c.in.bCMode = true;  // C-mode heads double the column as well
    ASSERT_EQ(c.Run(1, Full(full, 1)), 1);
    EXPECT_EQ(c.At2<SQxLd2DPointPair>(0).sLeft.nX, 650);
    // The left column is doubled first and the disparity of 50 is taken off afterwards: 2 * 325 -
    // 50 = 600. Doubling the right column itself would give 550.
    EXPECT_EQ(c.At2<SQxLd2DPointPair>(0).sRight.nX, 600);
}

TEST(PointConversion, ColourFromImageLooksUpThePixel)
{
    SQxSimScene scene;
    // The point (10, 20, 1000) projects to left pixel (325, 250).
    const std::vector<SQxSimPoint> pts = {{10, 20, 1000, 0x77u}};
    const std::vector<uint8_t> full = QxSimFrames::FullRecords(pts);
    std::vector<uint8_t> img(8 * 4 * 3, 0);
    const int nOriX = 320;
    const int nOriY = 248;
    // The image starts at (320, 248), so the pixel lies in its column 5 and row 2, at byte 2 * 24
    // + 3 * 5 = 63. The first of the three bytes becomes the highest part of the colour word.
    uint8_t* px = img.data() + (250 - nOriY) * 24 + 3 * (325 - nOriX);
    px[0] = 0x12, px[1] = 0x34, px[2] = 0x56;
    SQxPointColorImage image{img.data(), 8, 4, 24, nOriX, nOriY, true};
    // A pixel outside the image gives colour 0, not the point's own colour. The point's colour
    // 0x77 is used when the image cannot be consulted at all, because its pixels are not three
    // bytes or a pre-matrix is set.
    struct Case {
        const char* pszName;
        SQxPointColorImage img;
        bool bPreMatrix;
        uint32_t nColor;
    } const cases[] = {
        {"inside", image, false, 0x123456u},
        {"outside", {img.data(), 8, 4, 24, 400, nOriY, true}, false, 0u},
        {"not three bytes", {img.data(), 8, 4, 24, nOriX, nOriY, false}, false, 0x77u},
        {"pre-matrix turns it off", image, true, 0x77u},
    };
    for (const Case& k : cases) {
        Converter c(scene);
        // The grey flag is on in each case, and the image colour still comes through with all
        // three bytes.
        c.in.bGreyColor = true;
        c.in.bColorFromImage = true;
        c.in.pColorImage = &k.img;
        if (k.bPreMatrix) {
            double m[16];
            QxSetIdentityMatrix4(m);
            // Shifting x by 1 is enough to make the pre-matrix differ from the identity.
            m[3] = 1.0;
            c.param.SetPreMatrix(m);
        }
        ASSERT_EQ(c.Run(3, Full(full, 1)), 1);
        EXPECT_EQ(c.At3<SQxLd3DPointFColor>(0).nColor, k.nColor) << k.pszName;
    }
}

TEST(PointConversion, ColourFromImageThroughAPointConvertor)
{
    SQxSimScene scene;
    const std::vector<SQxSimPoint> pts = {{10, 20, 1000, 0x77u}};
    const std::vector<uint8_t> full = QxSimFrames::FullRecords(pts);
    std::vector<uint8_t> img(27, 0);  // 3 x 3 pixels: pixel (1, 1) lies at byte 12
    img[12] = 0xAB, img[13] = 0xCD, img[14] = 0xEF;
    const SQxPointColorImage image{img.data(), 3, 3, 9, 0, 0, true};
    Converter c(scene);
    c.in.bColorFromImage = true;
    c.in.pColorImage = &image;
    // The callback supplies the pixel in place of the projection, which would give (325, 250) and
    // miss this 3 by 3 image. It captures nothing, so it converts to a function pointer.
    c.in.pfnColorPixel = [](void*, const float*, SQxLd2DPoint& pixel) { pixel = {1, 1}; };
    ASSERT_EQ(c.Run(6, Full(full, 1)), 1);
    EXPECT_EQ(c.At3<SQxLd3DPointDColor>(0).nColor, 0xABCDEFu);
    // The supplied pixel is also written out as the left pixel, and the right one is set to zero
    // because the callback has none to give.
    EXPECT_EQ(c.At2<SQxLd2DPointPair>(0).sLeft.nX, 1);
    EXPECT_EQ(c.At2<SQxLd2DPointPair>(0).sRight.nX, 0);
    EXPECT_EQ(c.At2<SQxLd2DPointPair>(0).sRight.nY, 0);
}

TEST(PointConversion, MatricesCompensationAndFlipApplyInOrder)
{
    SQxSimScene scene;
    const std::vector<SQxSimPoint> pts = {{1, 2, 1000, 0}, {1, 2, 500, 0}};
    const std::vector<uint8_t> full = QxSimFrames::FullRecords(pts);
    Converter c(scene);
    double m[16];
    QxSetIdentityMatrix4(m);
    // The matrices are stored by rows, so elements 3, 7 and 11 are the shifts in x, y and z.
    m[11] = -100.0;  // convert: z - 100
    c.param.SetConvertMatrix(m);
    QxSetIdentityMatrix4(m);
    m[3] = 10.0;  // post: x + 10
    // The post-matrix has to be enabled as well as set; the convert matrix needs no such call.
    c.param.EnablePostMatrix(true);
    c.param.SetPostMatrix(m);
    c.after.dTotleStep = 0.5;
    c.after.nYFlipMode = 1;
    // Each entry is a lower end, an upper end and an amount to add to z. The ranges are matched
    // after the convert matrix: raw 500 lies in none of them, but 400 falls into the first and
    // becomes 407. 900 fits the second and third entries, and the second wins.
    c.comp = {{0.0f, 450.0f, 7.0f}, {850.0f, 950.0f, 1.0f}, {800.0f, 1000.0f, 99.0f}};
    ASSERT_EQ(c.Run(0, Full(full, 2)), 2);
    const SQxLd3DPosition& a = c.At3<SQxLd3DPosition>(0);
    // x is 1 + 10 from the post-matrix + 0.5 travel.
    EXPECT_EQ(a.dX, 11.5);
    EXPECT_EQ(a.dY, -2.0);
    EXPECT_EQ(a.dZ, 901.0);  // first matching entry only
    EXPECT_EQ(c.At3<SQxLd3DPosition>(1).dZ, 407.0);
    // The pixels come from the point before the matrices.
    EXPECT_EQ(c.At2<SQxLd2DPosition>(0).nLeftX, 321);
}

// A pre-matrix can move a point to z = 0, where the projection is undefined: the pixel is
// (-1, -1) and the point is kept.
TEST(PointConversion, UndefinedProjectionKeepsThePoint)
{
    SQxSimScene scene;
    const std::vector<SQxSimPoint> pts = {{10, 20, 1000, 0}};
    const std::vector<uint8_t> full = QxSimFrames::FullRecords(pts);
    for (int32_t nType : {0, 1, 6, 7}) {
        Converter c(scene);
        double m[16];
        QxSetIdentityMatrix4(m);
        // The shift takes z from 1000 to exactly 0 for the projection.
        m[11] = -1000.0;
        c.param.SetPreMatrix(m);
        ASSERT_EQ(c.Run(nType, Full(full, 1)), 1) << nType;
        double p[3];
        Xyz(c, nType, 0, p);
        // The pre-matrix feeds the projection alone, so the output point keeps its height.
        EXPECT_EQ(p[2], 1000.0);
        double u;
        double v;
        LeftPixel(c, nType, 0, u, v);
        EXPECT_EQ(u, -1.0);
        EXPECT_EQ(v, -1.0);
    }
}

TEST(PointConversion, ImpossibleLimitsConvertNothing)
{
    SQxSimScene scene;
    scene.nPoints = 16;
    const std::vector<uint8_t> full = QxSimFrames::FullRecords(scene.LaserLine());
    {
        Converter c(scene);
        c.after.bFillPoint = true;
        c.after.nColumnBegin = 300;
        // The row count would be -100 here, which must be refused before it is used as a size or a
        // loop limit.
        c.after.nColumnEnd = 200;  // first row after the end row
        EXPECT_EQ(c.Run(0, Full(full, 16)), 0);
    }
    {
        Converter c(scene);
        c.after.bFillPoint = true;
        c.after.nColumnBegin = 0;
        c.after.nColumnEnd = 5000;  // more rows than the arrays hold
        EXPECT_EQ(c.Run(1, Full(full, 16), 4096), 0);
        // The fill is still there, so the refusal came before anything was written, including the
        // zeros for empty rows.
        EXPECT_EQ(c.buf3[0], 0xEE);
    }
    {
        Converter c(scene);
        // Room for 8 records and 16 raw points gives nothing at all, not the first 8.
        EXPECT_EQ(c.Run(1, Full(full, 16), 8), 0);  // raw points beyond the capacity
        EXPECT_EQ(c.Run(8, Full(full, 16)), 0);     // no such type
        SQxRawPoints raw = Full(full, 16);
        // The encodings used elsewhere are 0 for full records and 1 for the compressed stream; an
        // unknown one must not be read as either.
        raw.eCompressType = 2;
        EXPECT_EQ(c.Run(1, raw), 0);
    }
    {
        // A point count beyond the data converts only what is there.
        Converter c(scene);
        SQxRawPoints raw = Full(full, 16);
        // A full record takes 16 bytes, so 87 bytes hold five records and 7 bytes too few to make
        // a sixth.
        raw.nDataBytes = 16 * 5 + 7;
        EXPECT_EQ(c.Run(1, raw), 5);
    }
}

}  // namespace
