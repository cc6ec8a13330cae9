// Pseudo-colour pictures of point lists, the way back from pixels to points, and stereo points
// of a simulated head, through the C interface.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <qxld/qxld.h>

#include "capi/pointcloud_fixture.h"

namespace pseudo_color_test {

// Draws small hand-computed point lists through the C interface and compares sizes, pixels and
// return codes with known values. A draw call fills an image record and a conversion record, which
// holds the extent, pixel size and margin. The lookup tests hand both records back with the point
// list to turn pixels into points or to select a region, so the three have to match. A draw is
// paired with a release of its image, and selected lists have a release of their own. The stereo
// test stands apart, as it needs an open head.
constexpr uint32_t kTypeD = 0;  // SQxLd3DPosition
constexpr uint32_t kTypeF = 1;  // SQxLd3DPointF

std::vector<SQxLd3DPointF> Cloud(std::initializer_list<SQxLd3DPointF> l)
{
    return std::vector<SQxLd3DPointF>(l);
}

// Colour bytes at (column, row) of an RGB24 picture.
std::vector<int> PixelAt(const SQxLdImageData& s, uint32_t nCol, uint32_t nRow)
{
    // Rows follow each other without padding, so the offset is (row x width + column) x 3: in a
    // 16-wide picture, pixel (12, 7) starts at byte (112 + 12) x 3 = 372. Neither coordinate is
    // checked, so callers must stay inside the picture and pass a record whose pData is set.
    const uint8_t* p = s.pData + (static_cast<size_t>(nRow) * s.nWidth + nCol) * 3;
    return {p[0], p[1], p[2]};
}

// Counts pixels with at least one non-zero byte. That equals the number of drawn pixels because
// the background is black and the three sines of a hue are never at their minimum together; points
// sharing a pixel count once.
size_t LitPixels(const SQxLdImageData& s)
{
    size_t n = 0;
    for (uint32_t i = 0; i < s.nWidth * s.nHeight; ++i) {
        n += (s.pData[3 * i] | s.pData[3 * i + 1] | s.pData[3 * i + 2]) != 0 ? 1 : 0;
    }
    return n;
}

// The colour of one point at z drawn with gradient g: a one-point picture, margin 1.
std::vector<int> ColourOf(double z, uint32_t g)
{
    // A single point has no extent, so it lands at column 1, row 1, which is the margin itself.
    // The depth is rounded to float before the library sees it.
    const SQxLd3DPointF p{0.0f, 0.0f, static_cast<float>(z)};
    SQxLdImageData s{};
    EXPECT_EQ(QxLd_PointCloudTo2DFixedResolutionImage(kTypeF, 1, &p, 1.0f, g, 1, &s, nullptr), 0);
    // The bytes are copied out before the release clears the record. A failed draw leaves pData
    // null and gives an empty vector, which fails the caller's comparison instead of reading
    // through null.
    std::vector<int> c = s.pData != nullptr ? PixelAt(s, 1, 1) : std::vector<int>{};
    QxLd_PointCloudTo2DImageRelease(&s);
    return c;
}

// The hue is z x gradient cut to whole degrees, modulo 360, and the bytes are sines of hue - 120,
// hue + 120 and hue. Hue 0 gives 127 x (1 - 0.866) = 17, 127 x 1.866 = 236 and 127. A gradient of
// 0 gives hue 0 at depth 37, 45 x 2 matches 90 x 1, and -90 and 270 are the same angle. The cut
// goes toward zero, so -0.5 is hue 0 and not -1.
TEST(PseudoColorPicture, KnownColoursOfTheWheel)
{
    const struct {
        double z;
        uint32_t g;
        std::vector<int> bytes;
    } aCases[] = {
        {0.0, 1, {17, 236, 127}},   {37.0, 0, {17, 236, 127}},  {90.0, 1, {63, 63, 253}},
        {-90.0, 1, {190, 190, 0}},  {270.0, 1, {190, 190, 0}},  {45.0, 2, {63, 63, 253}},
        {3600.5, 1, {17, 236, 127}}, {-0.5, 1, {17, 236, 127}},
    };
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.z);
        EXPECT_EQ(ColourOf(c.z, c.g), c.bytes);
    }
}

TEST(PseudoColorPicture, EveryHueIsTheSineOfItsAngle)
{
    // The hue table against one sine per byte, single-precision pi, for every hue.
    const double dPi = static_cast<double>(3.1415925f);
    // A C++ remainder by 360 keeps the sign of its left side, so -359 to 359 are all the whole
    // hues it can give.
    for (int h = -359; h <= 359; ++h) {
        SCOPED_TRACE(h);
        // The casts truncate, so the last digit of pi matters: at hue 90 the sine of this slightly
        // short pi stays just under 1 and the byte is 253, where a double-precision pi would give
        // 254.
        const std::vector<int> expected = {
            static_cast<uint8_t>(127.0 * (std::sin((h - 120.0) * dPi / 180.0) + 1.0)),
            static_cast<uint8_t>(127.0 * (std::sin((h + 120.0) * dPi / 180.0) + 1.0)),
            static_cast<uint8_t>(127.0 * (std::sin(h * dPi / 180.0) + 1.0)),
        };
        // Stops at the first wrong hue, since a wrong table would otherwise report up to 719
        // failures.
        ASSERT_EQ(ColourOf(h, 1), expected);
    }
}

TEST(PseudoColorPicture, HugeDepthsGetADefinedHue)
{
    // z x gradient far beyond int32: reduced before the integer conversion.
    EXPECT_EQ(ColourOf(1e30, 7).size(), 3u);
    // -3.0e38 still fits a float, whose limit is about 3.4e38, but the product is about -1.2e48,
    // which is beyond float and within double. The check asks for three bytes and not for their
    // values.
    EXPECT_EQ(ColourOf(-3.0e38, 4000000000u).size(), 3u);
}

TEST(PseudoColorPicture, FixedResolutionSizesFromTheExtent)
{
    // A point lands at (coordinate - minimum) / resolution + margin, so with margin 2 the point
    // (10, 5) goes to column 12, row 7. The height, 5 + 4 = 9, is not rounded up as the width is.
    const auto pts = Cloud({{0, 0, 0}, {10, 5, 90}, {3, 2, 0}});
    SQxLdImageData s{};
    SQxLdPCTo2DImgConvertInfo sInfo{};
    ASSERT_EQ(QxLd_PointCloudTo2DFixedResolutionImage(kTypeF, 3, pts.data(), 1.0f, 1, 2, &s, &sInfo), 0);
    EXPECT_EQ(s.nWidth, 16u);  // 10 + 4 rounded up to a multiple of 4
    EXPECT_EQ(s.nHeight, 9u);
    EXPECT_EQ(s.nDataSize, 16u * 9 * 3);
    EXPECT_EQ(s.eImageType, 1u);
    EXPECT_EQ(s.nChannels, 3);
    EXPECT_EQ(s.nBitsPerChannel, 8);
    EXPECT_EQ(PixelAt(s, 12, 7), (std::vector<int>{63, 63, 253}));
    EXPECT_EQ(PixelAt(s, 2, 2), (std::vector<int>{17, 236, 127}));
    EXPECT_EQ(PixelAt(s, 5, 4), (std::vector<int>{17, 236, 127}));
    // Three points on three separate pixels; the two columns added by the rounding stay black.
    EXPECT_EQ(LitPixels(s), 3u);
    EXPECT_EQ(sInfo.nEdgeMargin, 2);
    EXPECT_EQ(sInfo.dXMax, 10.0);
    EXPECT_EQ(sInfo.dYMax, 5.0);
    EXPECT_EQ(sInfo.dPixelResolution, 1.0);
    EXPECT_EQ(QxLd_PointCloudTo2DImageRelease(&s), 0);
    EXPECT_EQ(s.pData, nullptr);
    EXPECT_EQ(s.nWidth, 0u);
}

TEST(PseudoColorPicture, EdgePointWithoutMarginIsNotDrawn)
{
    // Margin 0: (10, 5) falls on row 5 of a 5-row picture.
    const auto pts = Cloud({{0, 0, 0}, {10, 5, 0}});
    SQxLdImageData s{};
    ASSERT_EQ(QxLd_PointCloudTo2DFixedResolutionImage(kTypeF, 2, pts.data(), 1.0f, 1, 0, &s, nullptr), 0);
    // Column 10 exists because the width of 10 was rounded up to 12, but the rows run from 0 to 4,
    // so the far point is dropped while the call still succeeds.
    EXPECT_EQ(s.nWidth, 12u);
    EXPECT_EQ(s.nHeight, 5u);
    EXPECT_EQ(LitPixels(s), 1u);
    QxLd_PointCloudTo2DImageRelease(&s);
}

TEST(PseudoColorPicture, PointsThatAreNotNumbersAreSkipped)
{
    const float fNaN = std::numeric_limits<float>::quiet_NaN();
    const float fInf = std::numeric_limits<float>::infinity();
    // Bad points would show if they counted: the first would raise the Y maximum to 100 and the
    // last would pull the X minimum to minus infinity. The third has a usable x and y but an
    // infinite depth, which has no hue; the valid fourth point lies at the same place, so two
    // pixels are lit.
    const auto pts = Cloud({{fNaN, 100, 0}, {0, 0, 0}, {4, 4, fInf}, {4, 4, 0}, {-fInf, 0, 0}});
    SQxLdImageData s{};
    SQxLdPCTo2DImgConvertInfo sInfo{};
    ASSERT_EQ(QxLd_PointCloudTo2DFixedSizeImage(kTypeF, 5, pts.data(), 8, 8, 1, 1, &s, &sInfo), 0);
    EXPECT_EQ(sInfo.dXMin, 0.0);
    EXPECT_EQ(sInfo.dXMax, 4.0);
    EXPECT_EQ(sInfo.dYMax, 4.0);
    EXPECT_EQ(LitPixels(s), 2u);
    QxLd_PointCloudTo2DImageRelease(&s);
    // With no usable point left there is no extent, and the call ends as it does for an empty
    // list, with -99999 and no pixels.
    const auto none = Cloud({{fNaN, 0, 0}, {0, fInf, 0}});
    EXPECT_EQ(QxLd_PointCloudTo2DFixedSizeImage(kTypeF, 2, none.data(), 8, 8, 1, 0, &s, &sInfo), -99999);
    EXPECT_EQ(s.pData, nullptr);
}

TEST(PseudoColorPicture, FixedSizeTakesTheLargerPixelSize)
{
    // One pixel size serves both axes, so the shape is not stretched, and the larger candidate is
    // the one at which both axes fit. The far point then lands at 100 / 2 + 2 = 52 and 10 / 2 + 2
    // = 7.
    const auto pts = Cloud({{0, 0, 0}, {100, 10, 90}});
    SQxLdImageData s{};
    SQxLdPCTo2DImgConvertInfo sInfo{};
    ASSERT_EQ(QxLd_PointCloudTo2DFixedSizeImage(kTypeF, 2, pts.data(), 54, 30, 1, 2, &s, &sInfo), 0);
    EXPECT_EQ(s.nWidth, 54u);  // no rounding
    EXPECT_EQ(s.nHeight, 30u);
    EXPECT_DOUBLE_EQ(sInfo.dPixelResolution, 2.0);  // 100 / 50 beats 10 / 26
    EXPECT_EQ(PixelAt(s, 52, 7), (std::vector<int>{63, 63, 253}));
    QxLd_PointCloudTo2DImageRelease(&s);
}

TEST(PseudoColorPicture, FixedSizeAtOnePointDrawsAtTheMargin)
{
    const auto pts = Cloud({{7, 7, 0}, {7, 7, 90}});
    SQxLdImageData s{};
    SQxLdPCTo2DImgConvertInfo sInfo{};
    ASSERT_EQ(QxLd_PointCloudTo2DFixedSizeImage(kTypeF, 2, pts.data(), 16, 16, 1, 3, &s, &sInfo), 0);
    // No extent over 16 - 6 = 10 usable pixels gives a pixel size of 0, so the position cannot
    // come from dividing by it; both points fall on the margin pixel.
    EXPECT_EQ(sInfo.dPixelResolution, 0.0);
    EXPECT_EQ(PixelAt(s, 3, 3), (std::vector<int>{63, 63, 253}));  // the later point wins
    EXPECT_EQ(LitPixels(s), 1u);
    QxLd_PointCloudTo2DImageRelease(&s);
}

TEST(PseudoColorPicture, RefusalsAndWhatTheyLeave)
{
    const auto pts = Cloud({{0, 0, 0}, {1, 1, 1}});
    SQxLdImageData s{};
    SQxLdPCTo2DImgConvertInfo sInfo{};
    // Early refusals leave the records as they were.
    s.nWidth = 77;
    // The margin must be below a quarter of the width in whole numbers: 3 / 4 is 0, which even a
    // margin of 0 does not stay below, and in the next call 16 / 4 = 4 is not above a margin of 4.
    EXPECT_EQ(QxLd_PointCloudTo2DFixedSizeImage(kTypeF, 2, pts.data(), 3, 100, 1, 0, &s, &sInfo), -99997);
    EXPECT_EQ(QxLd_PointCloudTo2DFixedSizeImage(kTypeF, 2, pts.data(), 16, 16, 1, 4, &s, &sInfo), -99997);
    EXPECT_EQ(QxLd_PointCloudTo2DFixedSizeImage(kTypeF, 2, nullptr, 16, 16, 1, 0, &s, &sInfo), -99999);
    EXPECT_EQ(QxLd_PointCloudTo2DFixedSizeImage(kTypeF, 2, pts.data(), 0, 16, 1, 0, &s, &sInfo), -99999);
    EXPECT_EQ(QxLd_PointCloudTo2DFixedResolutionImage(kTypeF, 2, pts.data(), 0.0f, 1, 0, &s, &sInfo), -99993);
    EXPECT_EQ(QxLd_PointCloudTo2DFixedResolutionImage(kTypeF, 2, pts.data(), -1.0f, 1, 0, &s, &sInfo), -99993);
    // A value that is not a number fails every ordering comparison, so a plain test for <= 0 would
    // let it through.
    EXPECT_EQ(QxLd_PointCloudTo2DFixedResolutionImage(kTypeF, 2, pts.data(), std::nanf(""), 1, 0, &s, &sInfo),
              -99993);
    EXPECT_EQ(QxLd_PointCloudTo2DFixedResolutionImage(kTypeF, 2, pts.data(), 1.0f, 1, 0, nullptr, &sInfo), -99999);
    EXPECT_EQ(s.nWidth, 77u);
    // A margin of exactly a quarter of the height is taken.
    ASSERT_EQ(QxLd_PointCloudTo2DFixedSizeImage(kTypeF, 2, pts.data(), 20, 16, 1, 4, &s, &sInfo), 0);
    QxLd_PointCloudTo2DImageRelease(&s);
    // Later failures leave both records zeroed.
    s.nWidth = 77;
    sInfo.dXMax = 5;
    // A count of 0 is noticed after the records have been cleared, unlike the null list above,
    // which is refused before that.
    EXPECT_EQ(QxLd_PointCloudTo2DFixedSizeImage(kTypeF, 0, pts.data(), 16, 16, 1, 0, &s, &sInfo), -99999);
    EXPECT_EQ(s.nWidth, 0u);
    EXPECT_EQ(sInfo.dXMax, 0.0);
    EXPECT_EQ(QxLd_PointCloudTo2DFixedSizeImage(9, 2, pts.data(), 16, 16, 1, 0, &s, &sInfo), -99994);
    EXPECT_EQ(QxLd_PointCloudTo2DImageRelease(&s), 0);  // a zeroed record
    EXPECT_EQ(QxLd_PointCloudTo2DImageRelease(nullptr), -99999);
}

TEST(PseudoColorPicture, ImagesBeyondTheirByteLengthAreRefused)
{
    const auto pts = Cloud({{0, 0, 0}, {1000, 1000, 1}});
    SQxLdImageData s{};
    s.nWidth = 77;
    // 1000 / 0.000001 is about 1e9 pixels on each side, far more bytes than 32 bits can count.
    EXPECT_EQ(QxLd_PointCloudTo2DFixedResolutionImage(kTypeF, 2, pts.data(), 1e-6f, 1, 0, &s, nullptr), -99995);
    EXPECT_EQ(s.nWidth, 0u);
    EXPECT_EQ(s.pData, nullptr);
    // Twice this margin is 0xFFFFFFE0, and adding the extent of 1000 in 32 bits would wrap to a
    // width of 968. The size has to be worked out in a wider type for the refusal to come.
    EXPECT_EQ(QxLd_PointCloudTo2DFixedResolutionImage(kTypeF, 2, pts.data(), 1.0f, 1, 0x7FFFFFF0u, &s, nullptr),
              -99995);
    // 40000 x 40000 = 1600000000 pixels still fits 32 bits; three bytes per pixel make it
    // 4800000000, past the limit of 4294967295.
    EXPECT_EQ(QxLd_PointCloudTo2DFixedSizeImage(kTypeF, 2, pts.data(), 40000, 40000, 1, 0, &s, nullptr), -99995);
    EXPECT_EQ(s.pData, nullptr);
}

// One point (x, y, z) in the record of each data type.
std::vector<uint8_t> Record(uint32_t eType, double x, double y, double z)
{
    // Record sizes indexed by type code, so eType must be 0 to 6. The 0xA5 filler gives wrong
    // coordinates to a reader that uses the wrong offset or stride.
    const size_t aSizes[] = {32, 12, 16, 16, 16, 32, 32};
    std::vector<uint8_t> vet(aSizes[eType], 0xA5);
    // Types 0 and 6 hold doubles and the others floats. In type 0 the coordinates start after 8
    // bytes, behind the index word.
    if (eType == 0 || eType == 6) {
        const double d[3] = {x, y, z};
        std::memcpy(vet.data() + (eType == 0 ? 8 : 0), d, sizeof(d));
    } else {
        const float f[3] = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
        std::memcpy(vet.data(), f, sizeof(f));
    }
    return vet;
}

TEST(PseudoColorPicture, EveryDataTypeReadsItsOwnLayout)
{
    for (uint32_t eType = 0; eType <= 6; ++eType) {
        SCOPED_TRACE(eType);
        std::vector<uint8_t> vet = Record(eType, -2, 3, 0);
        const std::vector<uint8_t> b = Record(eType, 6, 9, 90);
        // The second record follows directly, so its place depends on the record size; a wrong
        // stride would spoil the maxima below.
        vet.insert(vet.end(), b.begin(), b.end());
        SQxLdImageData s{};
        SQxLdPCTo2DImgConvertInfo sInfo{};
        ASSERT_EQ(QxLd_PointCloudTo2DFixedResolutionImage(eType, 2, vet.data(), 1.0f, 1, 1, &s, &sInfo), 0);
        EXPECT_EQ(sInfo.dXMin, -2.0);
        EXPECT_EQ(sInfo.dXMax, 6.0);
        EXPECT_EQ(sInfo.dYMin, 3.0);
        EXPECT_EQ(sInfo.dYMax, 9.0);
        // Column 6 + 2 + 1 = 9 and row 9 - 3 + 1 = 7, the last row of an 8-row picture, which also
        // shows that the minimum is subtracted when it is negative.
        EXPECT_EQ(PixelAt(s, 9, 7), (std::vector<int>{63, 63, 253}));
        QxLd_PointCloudTo2DImageRelease(&s);
    }
}

// ---- lookups -------------------------------------------------------------------------------

class PseudoColorLookup : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The extent is 0 to 10 on both axes at one unit per pixel, so a pixel is the coordinate
        // plus 2 and the picture is 16 x 14. The depths 1 to 7 number the points in list order,
        // which tells the two at (5, 5) apart.
        m_vetPoints = Cloud({{0, 0, 1}, {10, 0, 2}, {10, 10, 3}, {0, 10, 4}, {5, 5, 5}, {5, 5, 6}, {2, 8, 7}});
        ASSERT_EQ(QxLd_PointCloudTo2DFixedResolutionImage(kTypeF, Count(), m_vetPoints.data(), 1.0f, 1, 2, &m_sImage,
                                                          &m_sInfo),
                  0);
    }
    void TearDown() override { QxLd_PointCloudTo2DImageRelease(&m_sImage); }
    uint32_t Count() const { return static_cast<uint32_t>(m_vetPoints.size()); }
    // Looks up one pixel with the records and list from SetUp. Method 0 gives back a point of the
    // list; method 1 gives the pixel's own position, with the depth of the nearest point or 0.
    int Pick(int32_t eMethod, SQxLd2DPoint sPixel, double dDis, SQxLd3DPoint* pOut)
    {
        return QxLd_Get3DPointsFrom2DPseudoColorImagePoints(&m_sImage, kTypeF, Count(), m_vetPoints.data(), &m_sInfo,
                                                            eMethod, 1, &sPixel, dDis, pOut);
    }

    std::vector<SQxLd3DPointF> m_vetPoints;
    // Starts zeroed, so TearDown releases a valid record even when the draw in SetUp fails.
    SQxLdImageData m_sImage{};
    SQxLdPCTo2DImgConvertInfo m_sInfo{};
};

// dDis is in world units and bounds each axis separately: pixel (8, 8) is (6, 6), 1.41 away from
// (5, 5) but within 1 on both axes. Pixel (4, 11) is (2, 9), one unit from (2, 8). Valid columns
// run from the margin to width - margin, 2 to 14; as the width was padded from 14 to 16, column 14
// gives x = 12, past the extent of 10.
TEST_F(PseudoColorLookup, PickedPixelsBecomePoints)
{
    const struct {
        const char* szName;
        int32_t eMethod;
        SQxLd2DPoint sPixel;
        double dDis;
        int nCode;
        SQxLd3DPoint sExpected;
    } aCases[] = {
        {"margin pixel is the extent's corner", 1, {2, 2}, 0.0, 0, {0, 0, 0}},
        {"method 1 without search: no point needed", 1, {5, 4}, 0.0, 0, {3, 2, 0}},
        {"method 1 takes the nearest point's z", 1, {4, 10}, 1.5, 0, {2, 8, 7}},
        {"method 0: the nearest point itself", 0, {4, 11}, 1.5, 0, {2, 8, 7}},
        {"method 0 at distance 0: exact only", 0, {12, 12}, 0.0, 0, {10, 10, 3}},
        {"method 0 at distance 0: nothing there", 0, {5, 4}, 0.0, -99991, {}},
        {"equal distances: the earlier point", 0, {7, 7}, 0.5, 0, {5, 5, 5}},
        {"square window, not a circle", 0, {8, 8}, 1.0, 0, {5, 5, 5}},
        {"left of the drawn area", 1, {1, 5}, 0.0, -99991, {}},
        {"negative column counts as outside", 1, {-3, 5}, 0.0, -99991, {}},
        {"last valid column", 1, {14, 12}, 0.0, 0, {12, 10, 0}},
        {"beyond width - margin", 1, {15, 12}, 0.0, -99991, {}},
    };
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.szName);
        // No expected point is (-1, -1, -1), so an output the call left alone cannot pass as a
        // result.
        SQxLd3DPoint sOut{-1, -1, -1};
        ASSERT_EQ(Pick(c.eMethod, c.sPixel, c.dDis, &sOut), c.nCode);
        if (c.nCode == 0) {
            EXPECT_DOUBLE_EQ(sOut.dX, c.sExpected.dX);
            EXPECT_DOUBLE_EQ(sOut.dY, c.sExpected.dY);
            EXPECT_DOUBLE_EQ(sOut.dZ, c.sExpected.dZ);
        }
    }
}

TEST_F(PseudoColorLookup, AFarCandidateGivesTheOrigin)
{
    // Both points lie 50000 units from the picked pixel's world position, inside a 60000 window,
    // but their squared distance is above the 999999999 the search starts from: (0, 0, 0), and
    // the call succeeds.
    const auto vet = Cloud({{0, 0, 1}, {100000, 0, 2}});
    SQxLdImageData sImage{};
    SQxLdPCTo2DImgConvertInfo sInfo{};
    ASSERT_EQ(QxLd_PointCloudTo2DFixedSizeImage(kTypeF, 2, vet.data(), 1000, 40, 1, 0, &sImage, &sInfo), 0);
    // 100000 / 1000 columns is 100 units per pixel, so column 500 is x = 50000, whose square is
    // 2500000000.
    ASSERT_EQ(sInfo.dPixelResolution, 100.0);
    const SQxLd2DPoint sMiddle{500, 0};
    SQxLd3DPoint sOut{-1, -1, -1};
    ASSERT_EQ(QxLd_Get3DPointsFrom2DPseudoColorImagePoints(&sImage, kTypeF, 2, vet.data(), &sInfo, 0, 1, &sMiddle,
                                                           60000.0, &sOut),
              0);
    EXPECT_EQ(sOut.dX, 0.0);
    EXPECT_EQ(sOut.dY, 0.0);
    EXPECT_EQ(sOut.dZ, 0.0);
    // Nearer than that, the point is found.
    const SQxLd2DPoint sNear{900, 0};
    ASSERT_EQ(QxLd_Get3DPointsFrom2DPseudoColorImagePoints(&sImage, kTypeF, 2, vet.data(), &sInfo, 0, 1, &sNear,
                                                           60000.0, &sOut),
              0);
    EXPECT_EQ(sOut.dZ, 2.0);
    QxLd_PointCloudTo2DImageRelease(&sImage);
}

TEST_F(PseudoColorLookup, ListMustBeTheOneDrawn)
{
    SQxLd2DPoint sPixel{2, 2};
    SQxLd3DPoint sOut{};
    // The extent of the given list is compared with the record, so a copy with a shifted minimum
    // acts as the record of a different list. A difference of 0.001 is already refused.
    SQxLdPCTo2DImgConvertInfo sInfo = m_sInfo;
    sInfo.dXMin = 0.001;
    EXPECT_EQ(QxLd_Get3DPointsFrom2DPseudoColorImagePoints(&m_sImage, kTypeF, Count(), m_vetPoints.data(), &sInfo, 1,
                                                           1, &sPixel, 0.0, &sOut),
              -99992);
    sInfo.dXMin = 0.0009;
    EXPECT_EQ(QxLd_Get3DPointsFrom2DPseudoColorImagePoints(&m_sImage, kTypeF, Count(), m_vetPoints.data(), &sInfo, 1,
                                                           1, &sPixel, 0.0, &sOut),
              0);
    // The copy is reset so that the extent matches again and the margin alone can cause the
    // refusal.
    sInfo = m_sInfo;
    sInfo.nEdgeMargin = 4;  // width 16 / 4
    EXPECT_EQ(QxLd_Get3DPointsFrom2DPseudoColorImagePoints(&m_sImage, kTypeF, Count(), m_vetPoints.data(), &sInfo, 1,
                                                           1, &sPixel, 0.0, &sOut),
              -99997);
    EXPECT_EQ(QxLd_Get3DPointsFrom2DPseudoColorImagePoints(&m_sImage, kTypeF, Count(), m_vetPoints.data(), nullptr, 1,
                                                           1, &sPixel, 0.0, &sOut),
              -99999);
    EXPECT_EQ(QxLd_Get3DPointsFrom2DPseudoColorImagePoints(&m_sImage, 8, Count(), m_vetPoints.data(), &m_sInfo, 1, 1,
                                                           &sPixel, 0.0, &sOut),
              -99994);
}

TEST_F(PseudoColorLookup, RegionSelectsTheRecordsInside)
{
    // A diamond around (5, 5): its bounding box holds (2, 8), the diamond does not.
    const SQxLd2DPoint aDiamond[4] = {{7, 2}, {12, 7}, {7, 12}, {2, 7}};
    uint32_t nCount = 99;
    void* pList = nullptr;
    ASSERT_EQ(QxLd_Get3DPointListFrom2DPseudoColorImageRect(&m_sImage, kTypeF, Count(), m_vetPoints.data(), &m_sInfo,
                                                            aDiamond, &nCount, &pList),
              0);
    ASSERT_EQ(nCount, 2u);
    const auto* pSel = static_cast<const SQxLd3DPointF*>(pList);
    EXPECT_EQ(pSel[0].fZ, 5.0f);
    EXPECT_EQ(pSel[1].fZ, 6.0f);
    // The count may be null on release; the address of the list may not, as the last check of this
    // test shows.
    EXPECT_EQ(QxLd_2DPseudoColorImage3DPointListRelease(nullptr, &pList), 0);
    EXPECT_EQ(pList, nullptr);

    // The whole drawn area: its corners are the bounding box, and points on it drop out.
    const SQxLd2DPoint aAll[4] = {{2, 2}, {12, 2}, {12, 12}, {2, 12}};
    ASSERT_EQ(QxLd_Get3DPointListFrom2DPseudoColorImageRect(&m_sImage, kTypeF, Count(), m_vetPoints.data(), &m_sInfo,
                                                            aAll, &nCount, &pList),
              0);
    EXPECT_EQ(nCount, 3u);  // (5, 5) twice and (2, 8)
    EXPECT_EQ(QxLd_2DPseudoColorImage3DPointListRelease(&nCount, &pList), 0);
    EXPECT_EQ(nCount, 0u);

    // One image row: nothing, but still a list to release.
    const SQxLd2DPoint aRow[4] = {{2, 7}, {5, 7}, {9, 7}, {12, 7}};
    ASSERT_EQ(QxLd_Get3DPointListFrom2DPseudoColorImageRect(&m_sImage, kTypeF, Count(), m_vetPoints.data(), &m_sInfo,
                                                            aRow, &nCount, &pList),
              0);
    EXPECT_EQ(nCount, 0u);
    EXPECT_NE(pList, nullptr);
    EXPECT_EQ(QxLd_2DPseudoColorImage3DPointListRelease(&nCount, &pList), 0);

    // Row 15 is beyond height - margin = 12, and one such corner refuses the whole region.
    const SQxLd2DPoint aOut[4] = {{2, 2}, {12, 2}, {12, 15}, {2, 12}};
    EXPECT_EQ(QxLd_Get3DPointListFrom2DPseudoColorImageRect(&m_sImage, kTypeF, Count(), m_vetPoints.data(), &m_sInfo,
                                                            aOut, &nCount, &pList),
              -99991);
    EXPECT_EQ(QxLd_Get3DPointListFrom2DPseudoColorImageRect(&m_sImage, kTypeF, Count(), m_vetPoints.data(), &m_sInfo,
                                                            aAll, nullptr, &pList),
              -99999);
    EXPECT_EQ(QxLd_2DPseudoColorImage3DPointListRelease(&nCount, nullptr), -99999);
}

TEST_F(PseudoColorLookup, RegionCopiesRecordsOfTheirOwnType)
{
    // Type 0 records keep their index word through the selection.
    std::vector<SQxLd3DPosition> vet(m_vetPoints.size());
    for (size_t i = 0; i < vet.size(); ++i) {
        // The picture was drawn from float records, but the coordinates are the same, so the
        // extent check accepts this list too.
        vet[i] = {static_cast<int32_t>(i), 0, m_vetPoints[i].fX, m_vetPoints[i].fY, m_vetPoints[i].fZ};
    }
    const SQxLd2DPoint aDiamond[4] = {{7, 2}, {12, 7}, {7, 12}, {2, 7}};
    uint32_t nCount = 0;
    void* pList = nullptr;
    ASSERT_EQ(QxLd_Get3DPointListFrom2DPseudoColorImageRect(&m_sImage, kTypeD, Count(), vet.data(), &m_sInfo,
                                                            aDiamond, &nCount, &pList),
              0);
    ASSERT_EQ(nCount, 2u);
    EXPECT_EQ(static_cast<SQxLd3DPosition*>(pList)[1].nIndex, 5);
    QxLd_2DPseudoColorImage3DPointListRelease(&nCount, &pList);
}

// ---- stereo points -------------------------------------------------------------------------

class StereoPoints : public qxpctest::PointCloudHeadTest {};

TEST_F(StereoPoints, PixelPairsBecomePointsThroughTheHeadsMatrix)
{
    // A pair is the left pixel, then the right one. The disparity 640 - 540 = 100 gives depth
    // 1000, and -100 gives -1000. The second pair has right row 0 against left row 612 and still
    // gives its point, so the right row does not affect the result.
    const SQxLdStereo2DPoint aPairs[3] = {{{640, 512}, {540, 512}}, {{740, 612}, {640, 0}}, {{640, 512}, {740, 512}}};
    SQxLd3DPoint aOut[3] = {};
    ASSERT_EQ(QxLd_Cal3DPointsFromStereo2DPoints(m_hHead, 3, aPairs, aOut), 0);
    EXPECT_DOUBLE_EQ(aOut[0].dX, 0.0);
    EXPECT_DOUBLE_EQ(aOut[0].dY, 0.0);
    EXPECT_DOUBLE_EQ(aOut[0].dZ, 1000.0);
    EXPECT_DOUBLE_EQ(aOut[1].dX, 100.0);
    EXPECT_DOUBLE_EQ(aOut[1].dY, 100.0);
    // A right pixel right of the left one: negative disparity, behind the head.
    EXPECT_DOUBLE_EQ(aOut[2].dZ, -1000.0);
    EXPECT_EQ(QxLd_Cal3DPointsFromStereo2DPoints(m_hHead, 1, nullptr, aOut), -79995);
    EXPECT_EQ(QxLd_Cal3DPointsFromStereo2DPoints(nullptr, 1, aPairs, aOut), -79995);
    QxLd_Destroy();
    // The old handle now gets the same code as a null one.
    EXPECT_EQ(QxLd_Cal3DPointsFromStereo2DPoints(m_hHead, 1, aPairs, aOut), -79995);
}

}  // namespace pseudo_color_test
