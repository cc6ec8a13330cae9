// After-processing parameters of laser points: defaults, equality, filters and the point order.
#include <gtest/gtest.h>

#include "head/frames/laser_after_proc_param.h"

namespace {

constexpr auto kD = EQxTransformPrecision::Double;
constexpr auto kF = EQxTransformPrecision::Float;

TEST(AfterProcParam, InitDefaultsIncludeAZeroXRange)
{
    // The fields are set to other values first, so the checks see what Init writes and not what
    // the constructor left.
    SQxLaserResultAfterProcParam p;
    p.sFilterXRange = {5.0, 6.0};
    p.nPointInterval = 7;
    p.bKeepFrontPoint = false;
    p.Init();
    EXPECT_FALSE(p.bEnableTransform);
    EXPECT_EQ(p.nFilterFlags, 0);
    EXPECT_EQ(p.nPointInterval, 1);
    EXPECT_TRUE(p.bKeepFrontPoint);
    EXPECT_FALSE(p.bFillPoint);
    // Both ends start at zero, so if the X keep-inside bit is set without a range, no value lies
    // strictly between the ends to be kept.
    EXPECT_EQ(p.sFilterXRange.dMin, 0.0);
    EXPECT_EQ(p.sFilterXRange.dMax, 0.0);
}

TEST(AfterProcParam, EqualityComparesEveryRangeInForce)
{
    SQxLaserResultAfterProcParam a;
    // These bits put the Y and Z ranges in force. Both X bits stay clear, which the check with the
    // changed X range relies on.
    a.nFilterFlags = keFilterY_KeepInside | keFilterZ_KeepInside;
    a.sFilterYRange = {-10.0, 10.0};
    a.sFilterZRange = {100.0, 200.0};
    SQxLaserResultAfterProcParam b = a;
    EXPECT_TRUE(a.IsEqual(b));
    b.bKeepFrontPoint = false;  // not part of the comparison
    EXPECT_TRUE(a.IsEqual(b));
    b.sFilterYRange.dMax += 1e-9;  // within the tolerance
    EXPECT_TRUE(a.IsEqual(b));
    // A change of the second range in force makes the record different; comparing only the
    // first pair would leave converted points stale.
    b = a;
    b.sFilterZRange.dMax = 250.0;
    EXPECT_FALSE(a.IsEqual(b));
    // A range whose bits are off takes no part.
    b = a;
    b.sFilterXRange = {1.0, 2.0};
    EXPECT_TRUE(a.IsEqual(b));

    // Each row changes a single field and must make the records differ. The lambdas capture
    // nothing, so they convert to plain function pointers. Against an element that starts at zero,
    // 1e-300 shows up in an exact comparison but not in one with a tolerance like that of the
    // ranges.
    struct Change {
        const char* pszName;
        void (*pfnApply)(SQxLaserResultAfterProcParam&);
    } const changes[] = {
        {"transform", [](SQxLaserResultAfterProcParam& r) { r.bEnableTransform = true; }},
        {"matrix", [](SQxLaserResultAfterProcParam& r) { r.dRotateMatrix[8] = 1e-300; }},
        {"centre", [](SQxLaserResultAfterProcParam& r) { r.dCenterX = 1e-7; }},
        {"base", [](SQxLaserResultAfterProcParam& r) { r.dBaseHeight = 1.0; }},
        {"scale", [](SQxLaserResultAfterProcParam& r) { r.dScaleZ = 1.0; }},
        {"deviation", [](SQxLaserResultAfterProcParam& r) { r.dLineMaxDeviation = 1.0; }},
        {"flags", [](SQxLaserResultAfterProcParam& r) { r.nFilterFlags |= keFilterX_DropInside; }},
        {"step", [](SQxLaserResultAfterProcParam& r) { r.dStep = 0.5; }},
        {"total", [](SQxLaserResultAfterProcParam& r) { r.dTotleStep = 0.5; }},
        {"flip", [](SQxLaserResultAfterProcParam& r) { r.nYFlipMode = 1; }},
        {"interval", [](SQxLaserResultAfterProcParam& r) { r.nPointInterval = 2; }},
        {"fill", [](SQxLaserResultAfterProcParam& r) { r.bFillPoint = true; }},
        {"begin", [](SQxLaserResultAfterProcParam& r) { r.nColumnBegin = 3; }},
        {"end", [](SQxLaserResultAfterProcParam& r) { r.nColumnEnd = 3; }},
    };
    for (const Change& c : changes) {
        // A fresh copy of a for each row keeps an earlier change from hiding a field that the
        // comparison misses.
        SQxLaserResultAfterProcParam d = a;
        c.pfnApply(d);
        EXPECT_FALSE(a.IsEqual(d)) << c.pszName;
    }
}

TEST(AfterProcParam, RangeFiltersDropByTheirBits)
{
    // A range end counts as inside when dropping and as outside when keeping, so y = 10 is dropped
    // under either bit. With both bits of an axis set, keep-inside has no say: y = 50 stays
    // although keep-inside alone would drop it. Bits on different axes must all be satisfied, so z
    // = 250 drops a point whose y passes.
    struct Case {
        int32_t nFlags;
        double p[3];
        bool bDropped;
    } const cases[] = {
        {0, {0, 99, 0}, false},
        {keFilterY_KeepInside, {0, 5, 0}, false},
        {keFilterY_KeepInside, {0, 10, 0}, true},   // on a bound
        {keFilterY_KeepInside, {0, -10, 0}, true},
        {keFilterY_DropInside, {0, 10, 0}, true},
        {keFilterY_DropInside, {0, 11, 0}, false},
        {keFilterY_KeepInside | keFilterY_DropInside, {0, 50, 0}, false},  // drop-inside wins
        {keFilterY_KeepInside | keFilterY_DropInside, {0, 0, 0}, true},
        {keFilterZ_KeepInside, {0, 0, 150}, false},
        {keFilterZ_KeepInside, {0, 0, 250}, true},
        {keFilterZ_DropInside, {0, 0, 150}, true},
        {keFilterX_KeepInside, {3, 0, 0}, false},
        {keFilterX_KeepInside, {4, 0, 0}, true},
        {keFilterX_DropInside, {1, 0, 0}, true},
        {keFilterY_KeepInside | keFilterZ_KeepInside, {0, 0, 250}, true},
    };
    SQxLaserResultAfterProcParam p;
    p.sFilterYRange = {-10.0, 10.0};
    p.sFilterZRange = {100.0, 200.0};
    p.sFilterXRange = {0.0, 4.0};
    for (const Case& c : cases) {
        p.nFilterFlags = c.nFlags;
        EXPECT_EQ(IsLaserPointFiltered<kD>(p, c.p), c.bDropped) << c.nFlags << " " << c.p[0] << "," << c.p[1] << "," << c.p[2];
        // The coordinates in the table are small whole numbers, exact in float, so both precisions
        // must agree even on the range ends.
        const float f[3] = {float(c.p[0]), float(c.p[1]), float(c.p[2])};
        EXPECT_EQ(IsLaserPointFiltered<kF>(p, f), c.bDropped);
    }
}

TEST(AfterProcParam, LineDeviationFollowsTheFloatLimit)
{
    SQxLaserResultAfterProcParam p;
    p.bEnableTransform = true;
    p.dCenterX = 0.0;
    p.dLineMaxDeviation = 0.1;  // float(0.1) is a little above 0.1
    // 0.1 + 1e-10 lies above the double 0.1 but below float(0.1), which is about 0.1000000015. It
    // passes because the limit is narrowed to float; 0.1000001 lies above both and is dropped.
    const double dInside[3] = {0.1 + 1e-10, 0.0, 0.0};
    EXPECT_FALSE(IsLaserPointFiltered<kD>(p, dInside));
    const double dOutside[3] = {0.1000001, 0.0, 0.0};
    EXPECT_TRUE(IsLaserPointFiltered<kD>(p, dOutside));
    // The deviation is a distance without sign: x = -0.2 is 0.2 away from the centre at 0.
    const double dLeft[3] = {-0.2, 0.0, 0.0};
    EXPECT_TRUE(IsLaserPointFiltered<kD>(p, dLeft));
    p.bEnableTransform = false;  // the deviation test belongs to the transform
    EXPECT_FALSE(IsLaserPointFiltered<kD>(p, dLeft));
}

TEST(AfterProcParam, PointOrderIsTransformTravelFilterFlip)
{
    SQxLaserResultAfterProcParam p;
    p.dTotleStep = 5.0;
    p.nYFlipMode = 1;
    double a[3] = {1.0, 2.0, 3.0};
    // The point is changed in place and true means it was kept. Here x becomes 1 + 5, y is
    // mirrored and z has nothing acting on it.
    EXPECT_TRUE(AfterProcessLaserPoint<kD>(p, a));
    EXPECT_EQ(a[0], 6.0);
    EXPECT_EQ(a[1], -2.0);
    EXPECT_EQ(a[2], 3.0);
    double zero[3] = {0.0, 0.0, 1.0};
    EXPECT_TRUE(AfterProcessLaserPoint<kD>(p, zero));
    // -0.0 compares equal to 0.0, so EXPECT_EQ could not tell whether the flip happened; the sign
    // bit can.
    EXPECT_TRUE(std::signbit(zero[1]));  // the flip also turns zero

    // The filter sees x after the travel: x = 1 + 5 is outside [0, 4].
    p.nFilterFlags = keFilterX_KeepInside;
    p.sFilterXRange = {0.0, 4.0};
    float f[3] = {1.0f, 2.0f, 3.0f};
    EXPECT_FALSE(AfterProcessLaserPoint<kF>(p, f));
    EXPECT_EQ(f[1], 2.0f);  // a dropped point is not flipped

    // The transform runs before the travel: identity rotation, base 10, scale 1.
    p.nFilterFlags = 0;
    p.bEnableTransform = true;
    // Turning the transform on also turns on the deviation test, so a wide limit is needed to keep
    // this point in.
    p.dLineMaxDeviation = 100.0;
    const double r[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) {
        p.dRotateMatrix[i] = r[i];
    }
    p.dBaseHeight = 10.0;
    p.dScaleZ = 1.0;
    double b[3] = {1.0, 2.0, 3.0};
    // z becomes (10 - 3) * 1 = 7. The identity rotation leaves x at 1 for the travel to make 6,
    // and y at 2 for the flip.
    EXPECT_TRUE(AfterProcessLaserPoint<kD>(p, b));
    EXPECT_EQ(b[0], 6.0);
    EXPECT_EQ(b[1], -2.0);
    EXPECT_EQ(b[2], 7.0);
}

}  // namespace
