/*
 * Exercises the head's helper functions on small hand-made inputs: tables looked up by head
 * version, geometry such as plane and line fits, and reads of raw frame buffers. The geometry
 * cases use values that can be worked out by hand. The raw frame cases build a buffer with known
 * words at fixed offsets, optionally behind an image, and check both the decoded values and that
 * buffers too short for the word are refused.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "capture/head_inner_utils.h"
#include "support/log_capture.h"

namespace qxtest {
namespace {

using namespace QxHeadInnerUtils;

TEST(HeadInnerUtilsTest, VersionTables)
{
    struct Case {
        int nVersion;
        uint32_t nMask;
        double dTickNs;
        int nValue;
    };
    const Case cases[] = {
        {0, 0x7FFFFFFF, 8.5, 0},      {1, 0x7FFFFFFF, 10.0, 0},   {2, 0x7FFFFFFF, 10.0, 0},
        {3, 0x7FFFFF, 1000.0, 256},   {4, 0x7FFFF, 10000.0, 4096}, {6, 0x7FFFF, 10000.0, 4096},
        {7, 0x1FFFFFFF, 10000.0, 4096}, {8, 0x7FFFF, 10000.0, 4096},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TimeStampMaskOf(c.nVersion), c.nMask) << c.nVersion;
        EXPECT_DOUBLE_EQ(TimeStampTickNsOf(c.nVersion), c.dTickNs) << c.nVersion;
        EXPECT_EQ(VersionValueOf(c.nVersion), c.nValue) << c.nVersion;
    }
}

TEST(HeadInnerUtilsTest, VersionsBeyondTheTablesAreLoggedAndAnswerNeutralValues)
{
    for (int nVersion : {9, 10, 1000, -1}) {
        LogCapture oLog;
        // Neutral means that the mask keeps all bits while tick and value are 0. The three lookups
        // log once each, which gives the count of 3.
        EXPECT_EQ(TimeStampMaskOf(nVersion), 0xFFFFFFFFu);
        EXPECT_EQ(TimeStampTickNsOf(nVersion), 0.0);
        EXPECT_EQ(VersionValueOf(nVersion), 0);
        EXPECT_EQ(oLog.Count("beyond the tables"), 3) << nVersion;
    }
    // A null device reads as no version.
    EXPECT_EQ(GetTimeStampMask(nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(GetTimeStampTickNs(nullptr), 0.0);
}

TEST(HeadInnerUtilsTest, TransformPositionAppliesTheStandardMatrix)
{
    // A quarter turn about z, base height 50, scale 2.
    const double m[13] = {0, -1, 0, 1, 0, 0, 0, 0, 1, 7.0, 50.0, 2.0, 200.0};
    // The turn takes (1, 2) to (-2, 1). The height is measured down from the base and scaled: (50
    // - 10) * 2 = 80.
    SQxLd3DPosition in{3, 0, 1.0, 2.0, 10.0};
    SQxLd3DPosition out{99, 0, 0, 0, 0};
    TransformPosition(in, m, out);
    // The output keeps its own index; the input's 3 is not copied.
    EXPECT_EQ(out.nIndex, 99);
    EXPECT_DOUBLE_EQ(out.dX, -2.0);
    EXPECT_DOUBLE_EQ(out.dY, 1.0);
    EXPECT_DOUBLE_EQ(out.dZ, (50.0 - 10.0) * 2.0);
    TransformPosition(in, m, in);  // in place
    EXPECT_DOUBLE_EQ(in.dZ, 80.0);
}

TEST(HeadInnerUtilsTest, FitsAndGeometry)
{
    // Twelve grid points lying exactly on z = 0.5x - 0.25y + 3, so the fit has to return these
    // coefficients.
    std::vector<SQxLd3DPoint> vetPlane;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 3; ++j) {
            vetPlane.push_back({double(i), double(j), 0.5 * i - 0.25 * j + 3.0});
        }
    }
    double a = 0, b = 0, c = 0;
    ASSERT_TRUE(FitPlane(vetPlane.data(), int(vetPlane.size()), &a, &b, &c));
    EXPECT_NEAR(a, 0.5, 1e-9);
    EXPECT_NEAR(b, -0.25, 1e-9);
    EXPECT_NEAR(c, 3.0, 1e-9);
    // All on one line: singular, nothing written.
    const SQxLd3DPoint line[3] = {{0, 0, 1}, {1, 1, 2}, {2, 2, 3}};
    // A marker to show that a failed fit leaves the output as it was.
    a = 42;
    EXPECT_FALSE(FitPlane(line, 3, &a, &b, &c));
    EXPECT_EQ(a, 42);

    // The groups lie on y = 0.5x + 8 and y = 0.5x + 12. The fit returns the shared slope, the
    // middle intercept 10 and half the gap along y, which is 2.
    const SQxLd2DPointD g1[3] = {{0, 8}, {2, 9}, {4, 10}};
    const SQxLd2DPointD g2[2] = {{0, 12}, {4, 14}};
    double k = 0, bb = 0, d = 0;
    ASSERT_TRUE(FitParallelLines(g1, 3, g2, 2, &k, &bb, &d));
    EXPECT_NEAR(k, 0.5, 1e-9);
    EXPECT_NEAR(bb, 10.0, 1e-9);
    EXPECT_NEAR(d, 2.0, 1e-9);
    EXPECT_FALSE(FitParallelLines(g1, 3, g2, 0, &k, &bb, &d));

    // Inverted in place, so each diagonal entry turns into its reciprocal.
    double m[9] = {2, 0, 0, 0, 4, 0, 0, 0, 8};
    ASSERT_TRUE(Invert3x3(m));
    EXPECT_DOUBLE_EQ(m[0], 0.5);
    EXPECT_DOUBLE_EQ(m[4], 0.25);
    EXPECT_DOUBLE_EQ(m[8], 0.125);

    const double rot[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    const SQxLd3DPoint p[1] = {{1, 2, 3}};
    SQxLd3DPoint q[1];
    RotatePoints(p, q, rot, 1);
    EXPECT_DOUBLE_EQ(q[0].dX, -2);
    EXPECT_DOUBLE_EQ(q[0].dY, 1);
    EXPECT_DOUBLE_EQ(q[0].dZ, 3);

    double fx = 0, fy = 0;
    // The result is the foot of the perpendicular from the origin. The flag selects y = kx + b;
    // when false, the line is vertical and the last number is its x.
    ProjectPointToLine(0, 0, true, 1.0, 2.0, &fx, &fy);  // y = x + 2
    EXPECT_DOUBLE_EQ(fx, -1.0);
    EXPECT_DOUBLE_EQ(fy, 1.0);
    ProjectPointToLine(0, 0, false, 0.0, 3.0, &fx, &fy);  // x = 3
    EXPECT_DOUBLE_EQ(fx, 3.0);
    EXPECT_DOUBLE_EQ(fy, 0.0);
}

class RawFrameTest : public ::testing::Test {
protected:
    // A frame with an optional 16-bit image of roi, then the words at 32788 and 32796.
    std::vector<uint8_t> Frame(const SQxLdROIRect& roi, bool bImage, uint32_t nStamp, uint32_t nOffsets)
    {
        // The image takes width * height * 2 bytes in front of the words: 20 x 4 pixels move them
        // by 160.
        const size_t nSkip = bImage ? size_t(roi.nRight - roi.nLeft) * size_t(roi.nBottom - roi.nTop) * 2 : 0;
        // The buffer ends right after the word at 32796, and the 0xAB filler makes a read from a
        // wrong offset stand out.
        std::vector<uint8_t> v(nSkip + 32800, 0xAB);
        std::memcpy(&v[nSkip + 32788], &nStamp, 4);
        std::memcpy(&v[nSkip + 32796], &nOffsets, 4);
        return v;
    }
};

TEST_F(RawFrameTest, TimeStampByVersion)
{
    const SQxLdROIRect roi{10, 30, 5, 9};  // 20 x 4
    for (bool bImage : {false, true}) {
        // A stamp of all ones shows the mask that the read applies. It is not the table's mask in
        // each version: 0 and 2 come back whole, and 7 keeps 19 bits.
        const std::vector<uint8_t> v = Frame(roi, bImage, 0xFFFFFFFF, 0);
        const int n = int(v.size());
        EXPECT_EQ(ReadRawTimeStamp(v.data(), n, bImage, roi, 0), 0xFFFFFFFFu);
        EXPECT_EQ(ReadRawTimeStamp(v.data(), n, bImage, roi, 2), 0xFFFFFFFFu);
        EXPECT_EQ(ReadRawTimeStamp(v.data(), n, bImage, roi, 3), 0x7FFFFFu);
        EXPECT_EQ(ReadRawTimeStamp(v.data(), n, bImage, roi, 7), 0x7FFFFu);
        EXPECT_EQ(ReadRawTimeStamp(v.data(), n, bImage, roi, -1), 0u);
    }
}

TEST_F(RawFrameTest, ShortFramesGiveZeroAndChangeNothing)
{
    const SQxLdROIRect roi{10, 30, 5, 9};
    const std::vector<uint8_t> v = Frame(roi, true, 0x1234, (7u << 12) | 3u);
    // Without the image skip the word lies 160 bytes earlier, so the short lengths below
    // are short only for the skipping read.
    for (int nLength : {0, 100, 32788 + 160, 32788 + 160 + 3}) {
        EXPECT_EQ(ReadRawTimeStamp(v.data(), nLength, true, roi, 1), 0u) << nLength;
    }
    // 32952 bytes is the shortest length that holds the whole stamp behind the image.
    EXPECT_EQ(ReadRawTimeStamp(v.data(), 32788 + 160 + 4, true, roi, 1), 0x1234u);
    EXPECT_EQ(ReadRawTimeStamp(nullptr, 1 << 20, false, roi, 1), 0u);
    // Left and right swapped give a negative width, from which no image size can be derived, so
    // the answer is 0.
    const SQxLdROIRect inverted{30, 10, 5, 9};
    EXPECT_EQ(ReadRawTimeStamp(v.data(), int(v.size()), true, inverted, 1), 0u);

    // 32959 bytes is one short of the end of the offsets word. The ROI and the -5 markers have to
    // survive.
    for (int nLength : {0, 32796 + 160 + 3}) {
        SQxLdROIRect r = roi;
        int out[2] = {-5, -5};
        ReadRawROIOffsets(v.data(), nLength, true, 5, r, out);
        EXPECT_EQ(r.nLeft, 10);
        EXPECT_EQ(r.nRight, 30);
        EXPECT_EQ(out[0], -5);
    }
}

TEST_F(RawFrameTest, RoiOffsetsFromVersionFive)
{
    const SQxLdROIRect roi{10, 30, 5, 9};
    // The word packs two offsets: the low 12 bits, 0x045, are the new left edge and the bits
    // above, 0x123, go to out[0].
    const std::vector<uint8_t> v = Frame(roi, false, 0, (0x123u << 12) | 0x045u);
    SQxLdROIRect r = roi;
    int out[2] = {-5, -5};
    ReadRawROIOffsets(v.data(), int(v.size()), false, 4, r, out);  // too old: nothing
    EXPECT_EQ(r.nLeft, 10);
    EXPECT_EQ(out[0], -5);
    ReadRawROIOffsets(v.data(), int(v.size()), false, 5, r, out);
    EXPECT_EQ(r.nLeft, 0x45);
    // The width of 20 is kept, so the edges move from 10 and 30 to 69 and 89, and out becomes 291
    // and 311.
    EXPECT_EQ(r.nRight, 0x45 + 20);
    EXPECT_EQ(r.nTop, 5);
    EXPECT_EQ(out[0], 0x123);
    EXPECT_EQ(out[1], 0x123 + 20);
}

}  // namespace
}  // namespace qxtest
