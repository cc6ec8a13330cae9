// The stages around the overlap step: pairing through the convert matrices (to the bit),
// ordering of the heads, each head's Y range, and the post-processing of the fused points.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "fusion/fusion_test_util.h"

namespace fusion_stages_test {

using namespace qxfusiontest;

// NaN compares false with every number and with itself, so this Y fails both bounds of a range and
// never ranks below another key.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Equal lists, a NaN matching a NaN.
void ExpectYs(const std::vector<double>& vetGot, const std::vector<double>& vetWant)
{
    // An ASSERT returns from this helper only, not from the test that called it. It keeps the loop
    // from indexing past the end of the shorter list.
    ASSERT_EQ(vetGot.size(), vetWant.size());
    for (size_t i = 0; i < vetGot.size(); ++i) {
        // EXPECT_EQ would fail on two NaNs, so they are matched by isnan. The other values must be
        // equal without any tolerance.
        if (std::isnan(vetWant[i])) {
            EXPECT_TRUE(std::isnan(vetGot[i])) << i;
        } else {
            EXPECT_EQ(vetGot[i], vetWant[i]) << i;
        }
    }
}

class FusionStages : public CFusionFixture {};

TEST_F(FusionStages, PairingThroughTheMatrixIsExactAndKeepsTheOtherFields)
{
    // Three rows of four, each a rotation part followed by its offset, so m[3], m[7] and m[11]
    // move x, y and z by 5.5, 100.25 and -20.75.
    const double m[12] = {0.9993, -0.0371, 0.0123, 5.5, 0.0371, 0.9993, -0.0042, 100.25, -0.0125, 0.0046, 1.0012, -20.75};
    SHead h;
    h.vetPoints = {{1.1, 2.3, 999.7, 0}, {-47.25, 13.37, 1003.1, 1}, {123.456, -0.001, 800.5, 2}};
    h.bUseConvertMatrix = true;
    std::memcpy(h.dMatrix, m, sizeof(m));
    for (int t = 0; t <= 6; ++t) {
        SCOPED_TRACE(t);
        Make({h}, true, true, 0);
        int32_t n = 0;
        const auto* p3 = static_cast<const uint8_t*>(m_result->Get3DResult(t, &n));
        const auto* p2 = static_cast<const uint8_t*>(m_result->Get2DResult(t, &n));
        ASSERT_EQ(n, 3);
        const uint32_t s3 = Size3DOf(t);
        const bool bDouble = t == 0 || t == 6;
        // Type 0 has 8 bytes ahead of its three doubles, while the other records start with the
        // coordinates. Types 0 and 6 hold doubles (24 bytes), types 1 to 5 floats (12 bytes).
        const uint32_t nAt = t == 0 ? 8 : 0;
        const uint32_t nXYZ = bDouble ? 24 : 12;
        const std::vector<uint8_t>& src3 = Block(0)->Records3D(t);
        // The matrix applies to the 3D records alone, so the 2D records must come through byte for
        // byte.
        EXPECT_EQ(std::memcmp(p2, Block(0)->Records2D(t).data(), size_t(3) * Size2DOf(t)), 0);
        for (int i = 0; i < 3; ++i) {
            const uint8_t* r = p3 + size_t(i) * s3;
            const uint8_t* s = src3.data() + size_t(i) * s3;
            double x;
            double y;
            double z;
            if (bDouble) {
                double v[3];
                std::memcpy(v, s + nAt, sizeof(v));
                x = v[0], y = v[1], z = v[2];
            } else {
                float v[3];
                std::memcpy(v, s, sizeof(v));
                x = v[0], y = v[1], z = v[2];
            }
            // Float coordinates are widened first, so the sum is done in double for every type.
            // With 1.1, 2.3, 999.7 the new x is 1.09923 - 0.08533 + 12.29631 + 5.5, about 18.81.
            // The order of the terms matters, since another order may round differently in the
            // last bit.
            const double e[3] = {m[0] * x + m[1] * y + m[2] * z + m[3], m[4] * x + m[5] * y + m[6] * z + m[7],
                                 m[8] * x + m[9] * y + m[10] * z + m[11]};
            if (bDouble) {
                EXPECT_EQ(std::memcmp(r + nAt, e, sizeof(e)), 0) << i;
            } else {
                // Float records are narrowed once, after the whole sum. Rounding in between could
                // change the bits compared here.
                const float f[3] = {float(e[0]), float(e[1]), float(e[2])};
                EXPECT_EQ(std::memcmp(r, f, sizeof(f)), 0) << i;
            }
            // The leading word and padding of type 0, the attribute bytes of types 2 to 6.
            EXPECT_EQ(std::memcmp(r, s, nAt), 0) << i;
            // The length is what remains behind the coordinates, and it is zero for a record that
            // ends with them.
            EXPECT_EQ(std::memcmp(r + nAt + nXYZ, s + nAt + nXYZ, s3 - nAt - nXYZ), 0) << i;
        }
    }
}

TEST_F(FusionStages, HeadsAreOrderedByMatrixOffsetOrByTheirSmallerY)
{
    // The head is taken by value, so the caller's copy stays as it was. Only element 7, the Y
    // offset, differs from the identity, so the matrix just shifts Y.
    auto Offset = [](SHead h, double dOffset) {
        h.bUseConvertMatrix = true;
        h.dMatrix[7] = dOffset;
        return h;
    };
    // In the first case the offsets 10 and 5 put the second head first, although the shifted
    // points are -90, -89 against 5, 6. In the third, the descending head 9, 1 has the smaller Y
    // 1, which ranks before 3, and its points keep their descending order. In the last, the head
    // starting at 1 stays behind the one starting at 5, because the NaN head between them compares
    // with neither.
    struct Case {
        const char* pszName;
        bool bMatrices;
        std::vector<SHead> vetHeads;
        std::vector<double> vetY;
    } const cases[] = {
        {"matrix offsets decide against the points", true, {Offset(Head({-100, -99}), 10), Offset(Head({0, 1}), 5)},
         {5, 6, -90, -89}},
        {"smaller Y decides without matrices", false, {Offset(Head({5, 6}), 100), Offset(Head({1, 2}), 200)},
         {1, 2, 5, 6}},
        {"smaller Y of a descending head is its last", false, {Head({9, 1}), Head({3, 4})}, {9, 1, 3, 4}},
        {"equal keys keep the list order", true, {Head({5, 6}), Head({1, 2})}, {5, 6, 1, 2}},
        {"a key that does not compare never swaps", false, {Head({5, 6}), Head({kNaN, 7}), Head({1, 2})},
         {5, 6, kNaN, 7, 1, 2}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.pszName);
        // The Y values here are small whole numbers, exact in float as well, so one expected list
        // serves float and double records.
        for (int t : {0, 1, 6}) {
            Make(k.vetHeads, k.bMatrices, true, 0);
            ExpectYs(Ys(t), k.vetY);
        }
    }
    // Without the matrix switch the points stay as they are, yet the offset is still the head's.
    qxtest::LogCapture log;
    // The capture has to exist before the result is made, or lines logged early would be missed.
    Make({Offset(Head({5, 6}), 100)}, false, true, 0);
    ExpectYs(Ys(1), {5, 6});
    EXPECT_EQ(CountLines(log, "    ResultPair-0: dMatrixOffsetY: 100.000000 dMinY: 5.000000 dMaxY: 6.000000 nPointCnt: 2"), 1);
}

TEST_F(FusionStages, EachHeadIsCutToItsYRange)
{
    // The values lie on and around the bounds used below. A range reaching -kOff and kOff or
    // beyond filters nothing, so even 100000000 and NaN stay. Once one bound is tighter, both are
    // tested and both are exclusive: 0..kOff drops 0 and 99999999 themselves, and the NaN too.
    const std::vector<double> vetY = {-1, 0, 0.5, 99999998, 99999999, 100000000, kNaN};
    struct Case {
        double lo;
        double hi;
        std::vector<double> vetKept;
        bool bLogged;
    } const cases[] = {
        {-kOff, kOff, vetY, false},
        {-1e12, 1e12, vetY, false},
        {0, kOff, {0.5, 99999998}, true},
        {-kOff, 0.5, {-1, 0}, true},
        {-1, 0.5, {0}, true},
        {5, 6, {}, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.lo << ".." << k.hi);
        // Only the double types are used, because a float near 1e8 moves in steps of 8 and would
        // turn 99999998 and 99999999 into 100000000.
        for (int t : {0, 6}) {
            // A new capture for each run keeps the lines of one type from being counted for the
            // next.
            qxtest::LogCapture log;
            SHead h = Head(vetY);
            h.dYRange[0] = k.lo;
            h.dYRange[1] = k.hi;
            Make({h}, true, false, 2);
            ExpectYs(Ys(t), k.vetKept);
            EXPECT_EQ(CountLines(log, "_YRangeFilter: Res-0: PointCnt: 7"), k.bLogged ? 1 : 0);
            EXPECT_EQ(CountLines(log, "_YRangeFilter: Res-0: NewPointCnt:"), k.bLogged ? 1 : 0);
        }
    }
    // Float records are compared widened; a NaN is dropped there too.
    for (int t = 1; t <= 5; ++t) {
        // Against 0..kOff, -1 lies below the bound, 0 lies on it and NaN compares with nothing,
        // which leaves 0.5 and 2.
        SHead h = Head({-1, 0, 0.5, 2, kNaN});
        h.dYRange[0] = 0;
        h.dYRange[1] = kOff;
        Make({h}, true, false, 0);
        ExpectYs(Ys(t), {0.5, 2});
    }
}

TEST_F(FusionStages, PostProcessingRunsTransformTravelFiltersThenFlip)
{
    struct Case {
        const char* pszName;
        std::function<void(SQxLaserResultAfterProcParam&)> fnSet;
        std::vector<SFakePoint> vetIn;
        std::vector<SReadPoint> vetOut;
    };
    // Whole numbers small enough that the steps below give exact floats, so the results can be
    // compared without a tolerance.
    const std::vector<SFakePoint> vetLine = {{0, 0, 10, 0}, {4, 1, 10, 1}, {10, 2, 10, 2}};
    const Case cases[] = {
        {"reset parameters change nothing", [](SQxLaserResultAfterProcParam&) {}, vetLine,
         {{0, 0, 10}, {4, 1, 10}, {10, 2, 10}}},
        // y' = x + y from the old x, z' = (100 - z) * 2; the travel comes after the transform
        // and before the deviation test (|x - 10| > 5 drops).
        {"transform, travel, deviation",
         [](SQxLaserResultAfterProcParam& p) {
             // The point (4, 1, 10) becomes (4, 5, 180), and the travel of 8 moves its x to 12,
             // which is 2 from the center and stays. The last point reaches x 18, is 8 away and is
             // dropped. Tested before the travel, the first point at x 0 would have been dropped
             // instead.
             p.bEnableTransform = true;
             const double r[9] = {1, 0, 0, 1, 1, 0, 0, 0, 1};
             std::memcpy(p.dRotateMatrix, r, sizeof(r));
             p.dBaseHeight = 100;
             p.dScaleZ = 2;
             p.dCenterX = 10;
             p.dLineMaxDeviation = 5;
             p.dTotleStep = 8;
         },
         vetLine, {{8, 0, 180}, {12, 5, 180}}},
        {"X range on the shifted X",
         [](SQxLaserResultAfterProcParam& p) {
             // The travel of 10 makes the x values 10, 13 and 16, so the last one leaves the range
             // 5..15. On the unshifted 0, 3 and 6 only the last would have stayed.
             p.nFilterFlags = keFilterX_KeepInside;
             p.sFilterXRange = {5, 15};
             p.dTotleStep = 10;
         },
         {{0, 0, 1, 0}, {3, 1, 1, 1}, {6, 2, 1, 2}}, {{10, 0, 1}, {13, 1, 1}}},
        {"Y range before the flip",
         [](SQxLaserResultAfterProcParam& p) {
             // Y 1 and 2 pass the range and are then negated. Had the flip come first, 0, -1, -2
             // and -3 would all lie outside 0.5..2.5.
             p.nFilterFlags = keFilterY_KeepInside;
             p.sFilterYRange = {0.5, 2.5};
             p.nYFlipMode = 1;
         },
         {{0, 0, 1, 0}, {0, 1, 1, 1}, {0, 2, 1, 2}, {0, 3, 1, 3}}, {{0, -1, 1}, {0, -2, 1}}},
        {"flip without filters", [](SQxLaserResultAfterProcParam& p) { p.nYFlipMode = 1; }, vetLine,
         {{0, -0.0, 10}, {4, -1, 10}, {10, -2, 10}}},
        {"flip mode 2 leaves Y", [](SQxLaserResultAfterProcParam& p) { p.nYFlipMode = 2; }, vetLine,
         {{0, 0, 10}, {4, 1, 10}, {10, 2, 10}}},
        {"every point dropped",
         [](SQxLaserResultAfterProcParam& p) {
             // Y 0, 1 and 2 all lie inside the dropped range, which gives the empty result: a
             // count of 0 and a null pointer.
             p.nFilterFlags = keFilterY_DropInside;
             p.sFilterYRange = {-10, 10};
         },
         vetLine, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.pszName);
        for (int t : {0, 1, 5, 6}) {
            SCOPED_TRACE(t);
            SHead h;
            h.vetPoints = k.vetIn;
            Make({h}, true, false, 0);
            SQxLaserResultAfterProcParam p;
            // Each case changes only the fields it needs on a default parameter set, which is
            // handed over before the first read.
            k.fnSet(p);
            ASSERT_EQ(m_result->SetAfterProcParam(&p), 0);
            // Starting at -1 makes a count that is never written fail the size check, even where
            // no points are expected.
            int32_t n = -1;
            const void* p3 = m_result->Get3DResult(t, &n);
            ASSERT_EQ(size_t(n), k.vetOut.size());
            EXPECT_EQ(p3 == nullptr, n == 0);
            for (int i = 0; i < n; ++i) {
                const SReadPoint s = ReadPoint(t, p3, i);
                EXPECT_EQ(s.x, k.vetOut[size_t(i)].x) << i;
                // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign of a flipped zero is not
                // checked.
                EXPECT_EQ(s.y, k.vetOut[size_t(i)].y) << i;
                EXPECT_EQ(s.z, k.vetOut[size_t(i)].z) << i;
            }
        }
    }
}

}  // namespace fusion_stages_test
