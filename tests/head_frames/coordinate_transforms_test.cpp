// Stereo projection, matrix transform and after-processing transform of head points.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "head/frames/coordinate_transforms.h"

namespace {

// Hides a value from constant folding, so the checks see the arithmetic a converted frame gets.
double Runtime(double dValue)
{
    // The volatile read has to happen at run time, so a product built on the result can't be
    // worked out in advance with different rounding.
    volatile double v = dValue;
    return v;
}

// Q with d = 50 and w = 0.5 for a point at z = 1000.
void MakeQ(double* q)
{
    // Indexes 0, 5, 10 and 15 are the diagonal of a row-major 4x4 matrix; the lines below then
    // replace entry 15.
    for (int i = 0; i < 16; ++i) {
        q[i] = i % 5 == 0 ? 1.0 : 0.0;
    }
    // Projection runs Q backwards: w = q11 / z = 500 / 1000 = 0.5 and d = (w - q15) / q14 = 0.5 /
    // 0.01 = 50. The centre (320, 240) is stored negated, so it is subtracted on the way back to
    // pixels.
    q[3] = -320.0;
    q[7] = -240.0;
    q[11] = 500.0;
    q[14] = 0.01;
    q[15] = 0.0;
}

struct IntCase {
    bool bDoubled;
    int32_t nOffset;
    SQxLd2DPoint left;
    SQxLd2DPoint right;
};

TEST(StereoProjection, IntegerPixelsOfAKnownPoint)
{
    double q[16];
    MakeQ(q);
    // Left is 10 * 0.5 + 320 = 325 and 20 * 0.5 + 240 = 250; right is 325 - 50 = 275. The doubled
    // form doubles the left column to 650 before the undoubled 50 comes off, giving 600. The
    // offset moves the right column alone: 275 - 20 = 255 and 600 + 7 = 607.
    const IntCase cases[] = {
        {false, 0, {325, 250}, {275, 250}},
        {true, 0, {650, 250}, {600, 250}},
        {false, -20, {325, 250}, {255, 250}},
        {true, 7, {650, 250}, {607, 250}},
    };
    const double dPoint[3] = {10.0, 20.0, 1000.0};
    const float fPoint[3] = {10.0f, 20.0f, 1000.0f};
    for (const IntCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "doubled " << c.bDoubled << " offset " << c.nOffset);
        SQxLd2DPoint l[2];
        SQxLd2DPoint r[2];
        // Slot 0 takes the double point and slot 1 the float one, so the loop below holds both
        // overloads to the same integers.
        if (c.bDoubled) {
            StereoProject3DTo2DDoubleColumn(q, dPoint, l[0], r[0], c.nOffset);
            StereoProject3DTo2DDoubleColumn(q, fPoint, l[1], r[1], c.nOffset);
        } else {
            StereoProject3DTo2D(q, dPoint, l[0], r[0], c.nOffset);
            StereoProject3DTo2D(q, fPoint, l[1], r[1], c.nOffset);
        }
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(l[k].nX, c.left.nX);
            EXPECT_EQ(l[k].nY, c.left.nY);
            EXPECT_EQ(r[k].nX, c.right.nX);
            EXPECT_EQ(r[k].nY, c.right.nY);
        }
    }
}

TEST(StereoProjection, FloatPixelsOfAKnownPoint)
{
    double q[16];
    MakeQ(q);
    const double dPoint[3] = {10.0, 20.0, 1000.0};
    float l[2];
    float r[2];
    StereoProject3DTo2D(q, dPoint, l, r, 0);
    EXPECT_FLOAT_EQ(l[0], 325.0f);
    EXPECT_FLOAT_EQ(l[1], 250.0f);
    EXPECT_FLOAT_EQ(r[0], 275.0f);
    EXPECT_FLOAT_EQ(r[1], 250.0f);
    // Offset -5 after doubling: 650 - 50 - 5 = 595 on the right, while the left column stays at
    // 650.
    StereoProject3DTo2DDoubleColumn(q, dPoint, l, r, -5);
    EXPECT_FLOAT_EQ(l[0], 650.0f);
    EXPECT_FLOAT_EQ(l[1], 250.0f);
    EXPECT_FLOAT_EQ(r[0], 595.0f);
    EXPECT_FLOAT_EQ(r[1], 250.0f);
    // Float pixels are not rounded.
    const double dOff[3] = {10.3, 20.0, 1000.0};
    // The column is 325.15, which the integer overload would bring down to 325.
    StereoProject3DTo2D(q, dOff, l, r, 0);
    EXPECT_FLOAT_EQ(l[0], static_cast<float>(10.3 * 0.5 + 320.0));
}

// With q11 = z, q14 = 1 and q15 = 0 the disparity and the scale are 1, so the left column is x.
TEST(StereoProjection, IntegerPixelsAddAHalfAndTruncateTowardZero)
{
    double q[16] = {};
    q[11] = 1.0;
    q[14] = 1.0;
    // The right column is x - 1. For -1.7 the sums are -1.2 and -2.2, cut to -1 and -2; for -0.4
    // they are 0.1 and -0.9, both cut to 0. Rounding down would give -2 on the left for -1.7, so
    // the negative rows tell the two rules apart.
    struct Case {
        double dX;
        int32_t nLeft;
        int32_t nRight;
    } const cases[] = {
        {2.5, 3, 2}, {-1.7, -1, -2}, {-0.4, 0, 0}, {0.49, 0, 0}, {-2.5, -2, -3},
    };
    for (const Case& c : cases) {
        // x and y are the same number, so the row must round just as the left column does.
        const double p[3] = {c.dX, c.dX, 1.0};
        SQxLd2DPoint l;
        SQxLd2DPoint r;
        StereoProject3DTo2D(q, p, l, r, 0);
        EXPECT_EQ(l.nX, c.nLeft) << c.dX;
        EXPECT_EQ(l.nY, c.nLeft) << c.dX;
        EXPECT_EQ(r.nX, c.nRight) << c.dX;
        EXPECT_EQ(r.nY, l.nY);
    }
}

// z = 0, q14 = 0 or a result beyond int32 would turn inf/NaN into an integer: the pixel is
// (-1, -1) instead.
TEST(StereoProjection, UndefinedProjectionGivesMinusOnePixels)
{
    double q[16];
    MakeQ(q);
    double qFlat[16];
    MakeQ(qFlat);
    qFlat[14] = 0.0;
    double qNaN[16];
    MakeQ(qNaN);
    // The NaN enters the column sum alone, yet the rows must be -1 too: one undefined coordinate
    // voids the whole pair.
    qNaN[3] = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* pszName;
        const double* pdQ;
        double p[3];
    } const cases[] = {
        {"z = 0", q, {10.0, 20.0, 0.0}},
        {"q14 = 0", qFlat, {10.0, 20.0, 1000.0}},
        {"NaN in Q", qNaN, {10.0, 20.0, 1000.0}},
        {"tiny z overflows int32", q, {10.0, 20.0, 1e-300}},
        {"infinite x", q, {std::numeric_limits<double>::infinity(), 20.0, 1000.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        SQxLd2DPoint l{5, 5};
        SQxLd2DPoint r{5, 5};
        // With offset 3, a right column of -1 rather than 2 shows that the offset isn't added to
        // the marker.
        StereoProject3DTo2D(c.pdQ, c.p, l, r, 3);
        EXPECT_EQ(l.nX, -1);
        EXPECT_EQ(l.nY, -1);
        EXPECT_EQ(r.nX, -1);
        EXPECT_EQ(r.nY, -1);
        StereoProject3DTo2DDoubleColumn(c.pdQ, c.p, l, r, 3);
        EXPECT_EQ(l.nX, -1);
        EXPECT_EQ(r.nY, -1);
        // 1e-300 is below the smallest float and becomes 0, so that row repeats z = 0 in float
        // form; infinity stays infinite.
        const float fp[3] = {static_cast<float>(c.p[0]), static_cast<float>(c.p[1]),
                             static_cast<float>(c.p[2])};
        StereoProject3DTo2D(c.pdQ, fp, l, r, 3);
        EXPECT_EQ(l.nX, -1);
        EXPECT_EQ(r.nX, -1);
        float fl[2] = {5.0f, 5.0f};
        float fr[2] = {5.0f, 5.0f};
        StereoProject3DTo2D(c.pdQ, c.p, fl, fr, 3);
        EXPECT_EQ(fl[0], -1.0f);
        EXPECT_EQ(fl[1], -1.0f);
        EXPECT_EQ(fr[0], -1.0f);
        EXPECT_EQ(fr[1], -1.0f);
    }
}

TEST(MatrixTransform, IdentityRowsKeepAndTranslationAdds)
{
    double m[16];
    for (int i = 0; i < 16; ++i) {
        m[i] = i % 5 == 0 ? 1.0 : 0.0;
    }
    m[15] = 9.0;  // the fourth row is ignored
    // If the fourth row took part, w would be 4 * 1.25 + 9 = 14 and the point would be divided by
    // it.
    m[12] = 4.0;
    const double p[3] = {1.25, -2.5, 300.0};
    double out[3];
    TransformPointByMatrix<EQxTransformPrecision::Double>(p, m, out);
    EXPECT_EQ(out[0], 1.25);
    EXPECT_EQ(out[1], -2.5);
    EXPECT_EQ(out[2], 300.0);
    // Entries 3, 7 and 11 are the translation column. These values have exact binary forms in both
    // precisions, which is why the checks can ask for equality.
    m[3] = 10.0;
    m[7] = -1.0;
    m[11] = 0.5;
    const float fp[3] = {1.25f, -2.5f, 300.0f};
    float fout[3];
    TransformPointByMatrix<EQxTransformPrecision::Float>(fp, m, fout);
    EXPECT_EQ(fout[0], 11.25f);
    EXPECT_EQ(fout[1], -3.5f);
    EXPECT_EQ(fout[2], 300.5f);
    TransformPointByMatrix<EQxTransformPrecision::FloatEntries>(p, m, out);
    EXPECT_EQ(out[0], 11.25);
    EXPECT_EQ(out[1], -3.5);
    EXPECT_EQ(out[2], 300.5);
}

// 0.1 is not a float: each precision gives its own, exactly predictable result.
TEST(MatrixTransform, PrecisionFollowsThePointType)
{
    double m[16] = {};
    m[0] = 0.1;
    m[5] = 1.0;
    m[10] = 1.0;
    m[3] = 0.3;
    const double x = Runtime(3.7);
    const double p[3] = {x, 0.0, 1.0};
    double out[3];
    TransformPointByMatrix<QxPointTypePrecision<0>::kPrecision>(p, m, out);
    EXPECT_EQ(out[0], 0.1 * x + 0.0 * 0.0 + 0.0 * 1.0 + 0.3);
    // Type 6 takes the matrix entries as float but multiplies and adds in double, so the rounding
    // of 0.1f and 0.3f shows in the result, about 1.7e-8 here.
    TransformPointByMatrix<QxPointTypePrecision<6>::kPrecision>(p, m, out);
    EXPECT_EQ(out[0], double(0.1f) * x + double(0.3f));
    // Shows that the chosen numbers really separate the two precisions; otherwise the line above
    // would prove nothing.
    EXPECT_NE(out[0], 0.1 * x + 0.3);
    TransformPointByMatrix<QxPointTypePrecision<7>::kPrecision>(p, m, out);
    EXPECT_EQ(out[0], 0.1 * x + 0.3);
    const float fp[3] = {3.7f, 0.0f, 1.0f};
    float fout[3];
    TransformPointByMatrix<QxPointTypePrecision<3>::kPrecision>(fp, m, fout);
    EXPECT_EQ(fout[0], 0.1f * 3.7f + 0.3f);
    // Type 6 stores doubles although its matrix entries are floats, so the scalar type alone
    // doesn't tell the precision.
    static_assert(std::is_same_v<QxPointTypePrecision<5>::Scalar, float>);
    static_assert(std::is_same_v<QxPointTypePrecision<6>::Scalar, double>);
    static_assert(QxPointTypePrecision<7>::kFloatPixels && !QxPointTypePrecision<0>::kFloatPixels);
}

TEST(LaserPointTransform, RotatesAndTurnsHeightIntoDistanceFromTheBase)
{
    // A quarter turn about z: x' = -y, y' = x; height measured down from 100, scaled by 2.
    const double r[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    // The point is changed in place: y' must use the old x, 3, not the -4 that replaces it. The
    // height becomes (100 - 30) * 2 = 140.
    double p[3] = {3.0, 4.0, 30.0};
    TransformLaserPoint<EQxTransformPrecision::Double>(p, r, 100.0, 2.0, 0.0);
    EXPECT_EQ(p[0], -4.0);
    EXPECT_EQ(p[1], 3.0);
    EXPECT_EQ(p[2], 140.0);
    double q[3] = {3.0, 4.0, 30.0};
    TransformLaserPoint<EQxTransformPrecision::Double>(q, r, 100.0, 2.0, 5.0);
    EXPECT_EQ(q[2], 150.0);  // the height offset adds to the base
    float f[3] = {3.0f, 4.0f, 30.0f};
    TransformLaserPoint<EQxTransformPrecision::Float>(f, r, 100.0, 2.0, 0.0);
    EXPECT_EQ(f[0], -4.0f);
    EXPECT_EQ(f[1], 3.0f);
    EXPECT_EQ(f[2], 140.0f);
}

TEST(LaserPointTransform, PrecisionFollowsThePointType)
{
    const double r[9] = {0.1, 0, 0, 0, 1, 0, 0, 0, 0.3};
    // Neither 10.1 nor 0.7 is exact in binary, so a base or scale narrowed to float gives a
    // different height.
    const double b = 10.1;
    const double s = 0.7;
    const double x = Runtime(3.7);
    const double z = Runtime(2.9);
    double p0[3] = {x, 0.0, z};
    TransformLaserPoint<QxPointTypePrecision<0>::kPrecision>(p0, r, b, s, 0.0);
    EXPECT_EQ(p0[0], 0.1 * x + 0.0 * 0.0 + 0.0 * z);
    EXPECT_EQ(p0[2], (b + 0.0 - (0.0 * x + 0.0 * 0.0 + 0.3 * z)) * s);

    double p6[3] = {x, 0.0, z};
    TransformLaserPoint<QxPointTypePrecision<6>::kPrecision>(p6, r, b, s, 0.0);
    // Type 6 rotates in double with float entries, narrows the rotated values to float, then does
    // the height sum and the scale in float. The order of these narrowings decides the last digits
    // that the checks compare.
    const float fX = static_cast<float>(double(0.1f) * x);
    const float fH = static_cast<float>(double(0.3f) * z);
    EXPECT_EQ(p6[0], double(fX));
    EXPECT_EQ(p6[2], double((float(b) + 0.0f - fH) * float(s)));

    float p1[3] = {3.7f, 0.0f, 2.9f};
    TransformLaserPoint<QxPointTypePrecision<1>::kPrecision>(p1, r, b, s, 0.0);
    EXPECT_EQ(p1[0], 0.1f * 3.7f);
    EXPECT_EQ(p1[2], (float(b) + 0.0f - 0.3f * 2.9f) * float(s));
}

// The head's example matrix: (0, 0, 1000) is seen at left (640, 512), right (540, 512).
TEST(StereoBackProjection, PixelPairGivesThePointAndASignedDisparity)
{
    double q[16] = {};
    q[0] = q[5] = 1.0;
    q[3] = -640.0;
    q[7] = -512.0;
    q[11] = 1000.0;
    q[14] = 0.01;
    SQxLd3DPoint p{};
    // d = 640 - 540 = 100 gives w = 0.01 * 100 = 1, so z = 1000 / 1. The right row 9999 must have
    // no effect.
    StereoProject2DTo3D(q, SQxLd2DPoint{640, 512}, SQxLd2DPoint{540, 9999}, p, 0);
    EXPECT_DOUBLE_EQ(p.dX, 0.0);
    EXPECT_DOUBLE_EQ(p.dY, 0.0);
    EXPECT_DOUBLE_EQ(p.dZ, 1000.0);
    // The fixed disparity adds to the pixel difference: 90 + 10 is the same 100.
    StereoProject2DTo3D(q, SQxLd2DPoint{740, 612}, SQxLd2DPoint{650, 0}, p, 10);
    EXPECT_DOUBLE_EQ(p.dX, 100.0);
    EXPECT_DOUBLE_EQ(p.dY, 100.0);
    EXPECT_DOUBLE_EQ(p.dZ, 1000.0);
    // A right pixel right of the left one: disparity -100 puts the point behind the head,
    // not near z = 0 as an unsigned disparity of about 2^32 would.
    StereoProject2DTo3D(q, SQxLd2DPoint{640, 512}, SQxLd2DPoint{740, 512}, p, 0);
    EXPECT_DOUBLE_EQ(p.dZ, -1000.0);
    // Zero disparity: w = 0, the floating-point answer.
    StereoProject2DTo3D(q, SQxLd2DPoint{640, 512}, SQxLd2DPoint{640, 512}, p, 0);
    // z is 1000 / 0, while x and y would be 0 / 0 and are left unchecked. Callers must expect
    // values that aren't finite.
    EXPECT_TRUE(std::isinf(p.dZ));
}

}  // namespace
