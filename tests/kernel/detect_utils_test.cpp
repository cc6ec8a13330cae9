// The written-down ROI rules: validity of one rectangle and of a pair, and the formatting
// that brings any pair into a valid one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>

#include "kernel/detect_utils.h"

namespace {

// Rectangles are written left, right, top, bottom, with right and bottom one past the last pixel:
// {0, 1280, 0, 1024} covers this whole sensor. Its centre column, 640, is the base of the expected
// columns in the distance tests.
constexpr SQxVideoResolution kSensor{1280, 1024};

TEST(DetectUtils, SingleRectangleRules)
{
    struct SCase {
        const char* szName;
        SQxLdROIRect sROI;
        uint32_t nFlags;
        uint32_t nMinWidth;
        int nExpected;
    };
    // Flag 0x1000 wants the left edge and the width to be multiples of 4: {4, 68} has width 64 and
    // passes, {2, 66} fails on its left edge and {4, 70} on its width of 66. Flag 0x2000 wants an
    // even top and an even height: 2..259 is 257 rows and fails.
    const SCase cases[] = {
        {"whole sensor", {0, 1280, 0, 1024}, 0, 0, 0},
        {"narrow strip", {0, 64, 0, 256}, 0, 64, 0},
        {"empty", {0, 0, 0, 256}, 0, 0, -79924},
        {"reversed", {100, 50, 0, 256}, 0, 0, -79924},
        {"negative left", {-1, 64, 0, 256}, 0, 0, -79924},
        {"beyond width", {1200, 1281, 0, 256}, 0, 0, -79924},
        {"beyond height", {0, 64, 900, 1025}, 0, 0, -79924},
        {"empty height", {0, 64, 10, 10}, 0, 0, -79924},
        {"below minimum width", {0, 63, 0, 256}, 0, 64, -79924},
        {"aligned by 4", {4, 68, 0, 256}, 0x1000, 0, 0},
        {"left not aligned", {2, 66, 0, 256}, 0x1000, 0, -79924},
        {"width not aligned", {4, 70, 0, 256}, 0x1000, 0, -79924},
        {"even rows", {0, 64, 2, 258}, 0x2000, 0, 0},
        {"odd top", {0, 64, 1, 257}, 0x2000, 0, -79924},
        {"odd height", {0, 64, 2, 259}, 0x2000, 0, -79924},
    };
    for (const SCase& c : cases) {
        // A copy, because the check takes the minimum by pointer and may lower it.
        uint32_t nMin = c.nMinWidth;
        EXPECT_EQ(QxDetectUtils::IsValidDetectROI(&c.sROI, &kSensor, c.nFlags, &nMin), c.nExpected) << c.szName;
    }
    // A missing rectangle has its own error code, distinct from that of an invalid one.
    EXPECT_EQ(QxDetectUtils::IsValidDetectROI(nullptr, &kSensor, 0, nullptr), -79993);
}

TEST(DetectUtils, MinimumWidthAboveTheSensorIsLowered)
{
    const SQxVideoResolution sSmall{48, 100};
    const SQxLdROIRect sWhole{0, 48, 0, 100};
    uint32_t nMin = 64;
    // No rectangle on a sensor 48 wide could reach a minimum of 64, so the check lowers it to 48
    // and writes that back to the caller.
    EXPECT_EQ(QxDetectUtils::IsValidDetectROI(&sWhole, &sSmall, 0, &nMin), 0);
    EXPECT_EQ(nMin, 48u);
}

TEST(DetectUtils, PairNeedsEqualSizes)
{
    uint32_t nMin = 64;
    const SQxLdROIRect sLeft{0, 64, 0, 256};
    const SQxLdROIRect sShifted{100, 164, 10, 266};
    const SQxLdROIRect sWider{0, 128, 0, 256};
    const SQxLdROIRect sTaller{0, 64, 0, 300};
    // Only the sizes have to match, not the positions: both rectangles are 64 by 256, though the
    // second lies 100 columns and 10 rows further on.
    EXPECT_EQ(QxDetectUtils::IsValidDetectROIEx(&sLeft, &sShifted, &kSensor, 12578, 1, &nMin), 0);
    EXPECT_EQ(QxDetectUtils::IsValidDetectROIEx(&sLeft, &sWider, &kSensor, 12578, 1, &nMin), -79924);
    EXPECT_EQ(QxDetectUtils::IsValidDetectROIEx(&sLeft, &sTaller, &kSensor, 12578, 1, &nMin), -79924);
    const SQxLdROIRect sEmpty{0, 0, 0, 256};
    // Equal sizes are not enough: each rectangle must also be valid by itself.
    EXPECT_EQ(QxDetectUtils::IsValidDetectROIEx(&sEmpty, &sEmpty, &kSensor, 12578, 1, &nMin), -79924);
}

TEST(DetectUtils, FormatGivesAValidPair)
{
    struct SCase {
        const char* szName;
        SQxLdROIRect sLeft, sRight;
        uint32_t nMinWidth;
        SQxLdROIRect sWantLeft, sWantRight;
    };
    // Both rectangles get the larger width and height, counted from their own left and top: 100 by
    // 200 and 70 by 300 become 100 by 300, so the right one ends at 150. A rectangle that then
    // passes the edge is shifted, not cut: 1250 plus 64 would be 1314, so it becomes 1216..1280.
    // Reversed ends are swapped before clipping: 200..-5 becomes 0..200, then widens to 205 to
    // match its partner. A minimum of 2000 is held to the sensor's 1280.
    const SCase cases[] = {
        {"equal pair unchanged", {10, 110, 20, 300}, {30, 130, 20, 300}, 64, {10, 110, 20, 300}, {30, 130, 20, 300}},
        {"larger width and height win", {0, 100, 0, 200}, {50, 120, 10, 310}, 0, {0, 100, 0, 300}, {50, 150, 10, 310}},
        {"minimum width", {0, 10, 0, 10}, {20, 30, 0, 10}, 64, {0, 64, 0, 10}, {20, 84, 0, 10}},
        {"moved back inside", {1250, 1270, 1000, 1020}, {0, 20, 0, 20}, 64, {1216, 1280, 1000, 1020}, {0, 64, 0, 20}},
        {"reversed and clipped", {200, -5, 2000, 900}, {0, 205, 900, 1024}, 0, {0, 205, 900, 1024}, {0, 205, 900, 1024}},
        {"empty grows to one", {5, 5, 7, 7}, {5, 5, 7, 7}, 0, {5, 6, 7, 8}, {5, 6, 7, 8}},
        {"wider than the sensor", {0, 1280, 0, 10}, {0, 10, 0, 10}, 2000, {0, 1280, 0, 10}, {0, 1280, 0, 10}},
    };
    for (const SCase& c : cases) {
        // The pair is formatted in place, so the table's rectangles are copied first.
        SQxLdROIRect sLeft = c.sLeft;
        SQxLdROIRect sRight = c.sRight;
        uint32_t nMin = c.nMinWidth;
        QxDetectUtils::FormatDetectROI(&kSensor, &sLeft, &sRight, 0, 0, false, &nMin);
        EXPECT_EQ(std::make_tuple(sLeft.nLeft, sLeft.nRight, sLeft.nTop, sLeft.nBottom),
                  std::make_tuple(c.sWantLeft.nLeft, c.sWantLeft.nRight, c.sWantLeft.nTop, c.sWantLeft.nBottom))
            << c.szName;
        EXPECT_EQ(std::make_tuple(sRight.nLeft, sRight.nRight, sRight.nTop, sRight.nBottom),
                  std::make_tuple(c.sWantRight.nLeft, c.sWantRight.nRight, c.sWantRight.nTop, c.sWantRight.nBottom))
            << c.szName;
        // A fresh minimum of 0 leaves the check to the bounds and the equal sizes; the minimum
        // width is already covered by the expected rectangles.
        uint32_t nNoMin = 0;
        EXPECT_EQ(QxDetectUtils::IsValidDetectROIEx(&sLeft, &sRight, &kSensor, 0, 0, &nNoMin), 0) << c.szName;
    }
}

// A distance range gives a pair of one width whose range comes back; a disparity is off by at
// most one pixel (the half-disparity columns are whole pixels).
TEST(DetectUtils, DistanceRangeAndPairAreInverse)
{
    struct SCase {
        double dQ11, dQ14;
        int32_t nOffset;
        double dNear, dFar;
    } cases[] = {
        {1000.0, 1.0 / 60.0, 0, 300, 600},     // k = 60000
        {-1000.0, 1.0 / 60.0, 24, 300, 600},   // k = -60000: negative disparities
        {1000.0, 1.0 / 60.0, -40, 250, 2000},
        {500.0, 0.01, 7, 1000, 1001},          // a thin range: the margins alone
        {1000.0, 1.0 / 60.0, 0, 600, 300},     // ends given the other way round
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.dNear);
        double dQ[16] = {};
        dQ[11] = c.dQ11;
        dQ[14] = c.dQ14;
        // Disparity is k divided by distance, so with k = 60000 a distance of 300 is 200 pixels
        // and 600 is 100.
        const double k = c.dQ11 / c.dQ14;
        // The conversion sets columns only. The two rectangles start with different rows so that
        // the check below shows each keeping its own.
        SQxLdROIRect sLeft{0, 0, 10, 20};
        SQxLdROIRect sRight{0, 0, 30, 40};
        QxDetectUtils::QueryROIFromDistance(c.dNear, c.dFar, dQ, c.nOffset, &kSensor, &sLeft, &sRight);
        EXPECT_EQ(sLeft.nRight - sLeft.nLeft, sRight.nRight - sRight.nLeft);
        EXPECT_EQ(std::make_tuple(sLeft.nTop, sLeft.nBottom, sRight.nTop, sRight.nBottom), std::make_tuple(10, 20, 30, 40));
        double dNear = -1;
        double dFar = -1;
        QxDetectUtils::QueryDistanceFromROI(&sLeft, &sRight, dQ, c.nOffset, &dNear, &dFar);
        EXPECT_LE(dNear, dFar);
        // Compared as disparities, because there the rounding has a fixed bound. The same pixel
        // weighs more at long range: 199 instead of 200 moves 300 to about 301.5, but 99 instead
        // of 100 moves 600 to about 606.
        EXPECT_NEAR(k / dNear, k / std::min(c.dNear, c.dFar), 1.0);
        EXPECT_NEAR(k / dFar, k / std::max(c.dNear, c.dFar), 1.0);
    }
    // The pair of k = 60000, offset 0, range 300..600: disparities 100..200 around the centre.
    double dQ[16] = {};
    dQ[11] = 1000.0;
    dQ[14] = 1.0 / 60.0;
    SQxLdROIRect sLeft{};
    SQxLdROIRect sRight{};
    QxDetectUtils::QueryROIFromDistance(300, 600, dQ, 0, &kSensor, &sLeft, &sRight);
    // Each side takes half the disparity, 50 to 100 columns, the left rectangle to the right of
    // the centre and the right one to the left. A margin of 16 on both ends then gives 674..756
    // and 524..606, both 82 wide.
    EXPECT_EQ(std::make_tuple(sLeft.nLeft, sLeft.nRight), std::make_tuple(640 + 50 - 16, 640 + 100 + 16));
    EXPECT_EQ(std::make_tuple(sRight.nLeft, sRight.nRight), std::make_tuple(640 - 100 - 16, 640 - 50 + 16));
}

TEST(DetectUtils, DistanceConversionsRefuseWhatIsNoRange)
{
    double dQ[16] = {};
    dQ[11] = 1000.0;
    dQ[14] = 1.0 / 60.0;
    // Element 14 stays 0, so k, which divides by it, has no value.
    double dNoQ14[16] = {};
    dNoQ14[11] = 1000.0;
    // Each row has one fault: an end that is zero, negative, not a number or infinite, or the
    // matrix without element 14.
    const struct {
        const double* pdQ;
        double dNear, dFar;
    } cases[] = {{dQ, 0, 600}, {dQ, -300, 600}, {dQ, 300, 0}, {dQ, 300, NAN}, {dQ, 300, INFINITY}, {dNoQ14, 300, 600}};
    for (const auto& c : cases) {
        // Eight different numbers, so that a column written despite the refusal would show.
        SQxLdROIRect sLeft{1, 2, 3, 4};
        SQxLdROIRect sRight{5, 6, 7, 8};
        QxDetectUtils::QueryROIFromDistance(c.dNear, c.dFar, c.pdQ, 0, &kSensor, &sLeft, &sRight);
        EXPECT_EQ(std::make_tuple(sLeft.nLeft, sLeft.nRight, sRight.nLeft, sRight.nRight), std::make_tuple(1, 2, 5, 6));
    }
    // Back: no matrix gives 0 and 0; a pair standing for disparities through 0 has no near end.
    SQxLdROIRect sLeft{600, 700, 0, 10};
    SQxLdROIRect sRight{600, 700, 0, 10};
    // Neither -1 is a possible result, so the zeros expected below prove that both outputs were
    // written.
    double dNear = -1;
    double dFar = -1;
    QxDetectUtils::QueryDistanceFromROI(&sLeft, &sRight, dNoQ14, 0, &dNear, &dFar);
    EXPECT_EQ(std::make_tuple(dNear, dFar), std::make_tuple(0.0, 0.0));
    // Taking the margins of 16 off 600..700 leaves 616..684 on both sides, so the disparity runs
    // from 616 - 684 = -68 to 68. Distance grows without limit towards disparity 0, so only 68
    // gives a usable end: 60000 / 68, about 882.
    QxDetectUtils::QueryDistanceFromROI(&sLeft, &sRight, dQ, 0, &dNear, &dFar);  // disparities -68..68
    EXPECT_EQ(dNear, 0.0);
    EXPECT_NEAR(dFar, 60000.0 / 68.0, 1e-9);
    // Rectangles at the ends of int32 stay finite.
    SQxLdROIRect sWide{INT32_MIN, INT32_MAX, 0, 1};
    // The width of this rectangle does not fit in an int32, and the offset is at its maximum as
    // well, so the differences need a wider type.
    QxDetectUtils::QueryDistanceFromROI(&sWide, &sRight, dQ, INT32_MAX, &dNear, &dFar);
    EXPECT_TRUE(std::isfinite(dNear) && std::isfinite(dFar));
}

}  // namespace
