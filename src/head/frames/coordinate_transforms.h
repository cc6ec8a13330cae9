// Per-point arithmetic of the point conversion: stereo projection of a head point into the
// left and right image pixels through the Q matrix, the 3x4 affine matrix transform and the
// after-processing (rotation and height) transform.
//
// Points are passed as a pointer to their first coordinate (x, y, z contiguous, float or
// double), so every record kind whose first three coordinates are adjacent uses the same code.
// Each output point type has its own precision (QxPointTypePrecision below); the functions are
// templates over it so the conversion loops stay free of branches, virtual calls and allocation.
// All functions are pure and thread-safe.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "qxld/qxld_types.h"

// How a point type holds its coordinates and computes its transforms.
enum class EQxTransformPrecision {
    Double,      // double point, double arithmetic throughout
    Float,       // float point, matrix entries rounded to float, float arithmetic
    FloatEntries // double point, entries rounded to float; sums in double (see each transform)
};

// Precision and pixel form of output point types 0..7.
template <int Type>
struct QxPointTypePrecision;
template <>
struct QxPointTypePrecision<0> {
    using Scalar = double;
    static constexpr EQxTransformPrecision kPrecision = EQxTransformPrecision::Double;
    static constexpr bool kFloatPixels = false;
};
template <int Type>
    requires(Type >= 1 && Type <= 5)
struct QxPointTypePrecision<Type> {
    using Scalar = float;
    static constexpr EQxTransformPrecision kPrecision = EQxTransformPrecision::Float;
    static constexpr bool kFloatPixels = false;
};
template <>
struct QxPointTypePrecision<6> {
    using Scalar = double;
    static constexpr EQxTransformPrecision kPrecision = EQxTransformPrecision::FloatEntries;
    static constexpr bool kFloatPixels = false;
};
template <>
struct QxPointTypePrecision<7> {
    using Scalar = double;
    static constexpr EQxTransformPrecision kPrecision = EQxTransformPrecision::Double;
    static constexpr bool kFloatPixels = true;
};

namespace QxTransformDetail {

// Left column u, left row v and disparity d of a point, in double. False when the projection
// is undefined (z = 0, q14 = 0, or a result that is not a finite number).
template <bool DoubledColumn, class T>
inline bool ProjectUVD(const double* pdQ, const T* pXYZ, double& u, double& v, double& d)
{
    const double x = static_cast<double>(pXYZ[0]);
    const double y = static_cast<double>(pXYZ[1]);
    const double z = static_cast<double>(pXYZ[2]);
    d = (pdQ[11] - z * pdQ[15]) / (z * pdQ[14]);
    const double w = d * pdQ[14] + pdQ[15];
    u = x * w - pdQ[3];
    if constexpr (DoubledColumn) {
        u = 2.0 * u;
    }
    v = y * w - pdQ[7];
    return std::isfinite(u) && std::isfinite(v) && std::isfinite(d) && std::isfinite(u - d);
}

// Adds 0.5 and truncates toward zero; false when the result does not fit an int32.
inline bool RoundHalfUpTrunc(double dValue, int64_t& nOut)
{
    const double t = std::trunc(dValue + 0.5);
    if (!(t >= static_cast<double>(INT32_MIN) && t <= static_cast<double>(INT32_MAX))) {
        return false;
    }
    nOut = static_cast<int64_t>(t);
    return true;
}

template <bool DoubledColumn, class T>
inline void ProjectInt(const double* pdQ, const T* pXYZ, SQxLd2DPoint& left, SQxLd2DPoint& right,
                       int32_t nRightOffset)
{
    double u = 0.0;
    double v = 0.0;
    double d = 0.0;
    int64_t nU = 0;
    int64_t nV = 0;
    int64_t nR = 0;
    if (ProjectUVD<DoubledColumn>(pdQ, pXYZ, u, v, d) && RoundHalfUpTrunc(u, nU) &&
        RoundHalfUpTrunc(v, nV) && RoundHalfUpTrunc(u - d, nR)) {
        nR += nRightOffset;
        if (nR >= INT32_MIN && nR <= INT32_MAX) {
            left.nX = static_cast<int32_t>(nU);
            left.nY = static_cast<int32_t>(nV);
            right.nX = static_cast<int32_t>(nR);
            right.nY = left.nY;
            return;
        }
    }
    // An undefined projection marks the pixel as outside every image; the point is kept.
    left.nX = left.nY = right.nX = right.nY = -1;
}

inline bool FitsFloat(double dValue)
{
    return dValue >= -static_cast<double>(FLT_MAX) && dValue <= static_cast<double>(FLT_MAX);
}

template <bool DoubledColumn, class T>
inline void ProjectFloat(const double* pdQ, const T* pXYZ, float* pfLeft, float* pfRight,
                         int32_t nRightOffset)
{
    double u = 0.0;
    double v = 0.0;
    double d = 0.0;
    if (ProjectUVD<DoubledColumn>(pdQ, pXYZ, u, v, d)) {
        const double r = u - d + static_cast<double>(nRightOffset);
        if (FitsFloat(u) && FitsFloat(v) && FitsFloat(r)) {
            pfLeft[0] = static_cast<float>(u);
            pfLeft[1] = static_cast<float>(v);
            pfRight[0] = static_cast<float>(r);
            pfRight[1] = pfLeft[1];
            return;
        }
    }
    pfLeft[0] = pfLeft[1] = pfRight[0] = pfRight[1] = -1.0f;
}

// Batch forms of ProjectInt and ProjectFloat over coordinate arrays, written without branches
// so the compiler vectorises them; their results are bit for bit the per-point ones. A value
// w = v + 0.5 has trunc(w) inside int32 exactly when -2^31 - 1 < w < 2^31, which also rules out
// NaN and infinities (so the finiteness tests of ProjectUVD need no separate step: d is finite
// whenever u and u - d are).
// The coordinate-array view both batch forms read: the Q entries they use and, per point, the
// left column u, row v and disparity d in the order of ProjectUVD.
struct SQxBatchQ {
    double q3;
    double q7;
    double q11;
    double q14;
    double q15;
    explicit SQxBatchQ(const double* pdQ) : q3(pdQ[3]), q7(pdQ[7]), q11(pdQ[11]), q14(pdQ[14]), q15(pdQ[15]) {}

    template <bool DoubledColumn, class T>
    void UVD(const T* pX, const T* pY, const T* pZ, uint32_t i, double& u, double& v, double& d) const
    {
        const double x = static_cast<double>(pX[i]);
        const double y = static_cast<double>(pY[i]);
        const double z = static_cast<double>(pZ[i]);
        d = (q11 - z * q15) / (z * q14);
        const double w = d * q14 + q15;
        u = x * w - q3;
        if constexpr (DoubledColumn) {
            u = 2.0 * u;
        }
        v = y * w - q7;
    }
};

template <bool DoubledColumn, class T>
inline void ProjectIntBatch(const double* pdQ, const T* pX, const T* pY, const T* pZ, uint32_t nCount,
                            int32_t* pnLeftX, int32_t* pnLeftY, int32_t* pnRightX, int32_t nRightOffset)
{
    const SQxBatchQ sQ(pdQ);
    constexpr double kLow = -2147483649.0;
    constexpr double kHigh = 2147483648.0;
    constexpr double kMin32 = static_cast<double>(INT32_MIN);
    constexpr double kMax32 = static_cast<double>(INT32_MAX);
    const double dOffset = static_cast<double>(nRightOffset);
    for (uint32_t i = 0; i < nCount; ++i) {
        double u = 0.0;
        double v = 0.0;
        double d = 0.0;
        sQ.UVD<DoubledColumn>(pX, pY, pZ, i, u, v, d);
        const double wu = u + 0.5;
        const double wv = v + 0.5;
        const double wr = (u - d) + 0.5;
        // Plain & instead of &&: no branch for the vectoriser to trip over.
        const bool bU = (wu > kLow) & (wu < kHigh);
        const bool bV = (wv > kLow) & (wv < kHigh);
        const bool bR = (wr > kLow) & (wr < kHigh);
        const int32_t nU = static_cast<int32_t>(bU ? wu : 0.0);
        const int32_t nV = static_cast<int32_t>(bV ? wv : 0.0);
        // An int32 plus an int32 is exact in double.
        const double dR = static_cast<double>(static_cast<int32_t>(bR ? wr : 0.0)) + dOffset;
        const bool bOk = bU & bV & bR & (dR >= kMin32) & (dR <= kMax32);
        pnLeftX[i] = bOk ? nU : -1;
        pnLeftY[i] = bOk ? nV : -1;
        pnRightX[i] = bOk ? static_cast<int32_t>(bOk ? dR : 0.0) : -1;
    }
}

template <bool DoubledColumn, class T>
inline void ProjectFloatBatch(const double* pdQ, const T* pX, const T* pY, const T* pZ, uint32_t nCount,
                              float* pfLeftX, float* pfLeftY, float* pfRightX, int32_t nRightOffset)
{
    const SQxBatchQ sQ(pdQ);
    const double dOffset = static_cast<double>(nRightOffset);
    constexpr double kMax = static_cast<double>(FLT_MAX);
    for (uint32_t i = 0; i < nCount; ++i) {
        double u = 0.0;
        double v = 0.0;
        double d = 0.0;
        sQ.UVD<DoubledColumn>(pX, pY, pZ, i, u, v, d);
        const double r = u - d + dOffset;
        const bool bOk = (u >= -kMax) & (u <= kMax) & (v >= -kMax) & (v <= kMax) & (r >= -kMax) & (r <= kMax);
        pfLeftX[i] = bOk ? static_cast<float>(u) : -1.0f;
        pfLeftY[i] = bOk ? static_cast<float>(v) : -1.0f;
        pfRightX[i] = bOk ? static_cast<float>(r) : -1.0f;
    }
}

// Rounds a double to float. GCC 12's vectoriser drops the double-float-double round trip of
// two adjacent sums (wrong code at -O2); the empty asm keeps the rounded value in a register.
inline float RoundToFloat(double dValue)
{
    float f = static_cast<float>(dValue);
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    asm("" : "+x"(f));
#elif defined(__GNUC__)
    asm("" : "+m"(f));
#endif
    return f;
}

}  // namespace QxTransformDetail

// Projects a head point into integer left and right pixels through the Q matrix (16 doubles,
// row order). The right row equals the left row; nRightOffset is added to the right column.
// A projection that is undefined (z = 0, q14 = 0) or out of the int32 range gives (-1, -1)
// for both pixels.
template <class T>
inline void StereoProject3DTo2D(const double* pdQ, const T* pXYZ, SQxLd2DPoint& left,
                                SQxLd2DPoint& right, int32_t nRightOffset)
{
    QxTransformDetail::ProjectInt<false>(pdQ, pXYZ, left, right, nRightOffset);
}

// As above with the left column doubled (bin mode of heads with a C-mode calibration); the
// disparity and the row are not doubled.
template <class T>
inline void StereoProject3DTo2DDoubleColumn(const double* pdQ, const T* pXYZ, SQxLd2DPoint& left,
                                            SQxLd2DPoint& right, int32_t nRightOffset)
{
    QxTransformDetail::ProjectInt<true>(pdQ, pXYZ, left, right, nRightOffset);
}

// Float pixel form: pfLeft and pfRight each receive (column, row), computed in double and
// stored as float, without rounding. Undefined projections give (-1, -1).
template <class T>
inline void StereoProject3DTo2D(const double* pdQ, const T* pXYZ, float* pfLeft, float* pfRight,
                                int32_t nRightOffset)
{
    QxTransformDetail::ProjectFloat<false>(pdQ, pXYZ, pfLeft, pfRight, nRightOffset);
}

template <class T>
inline void StereoProject3DTo2DDoubleColumn(const double* pdQ, const T* pXYZ, float* pfLeft,
                                            float* pfRight, int32_t nRightOffset)
{
    QxTransformDetail::ProjectFloat<true>(pdQ, pXYZ, pfLeft, pfRight, nRightOffset);
}

// Applies the first three rows of a 4x4 matrix (16 doubles, row order) as an affine map:
// pOut = M * (x, y, z, 1). pOut must not alias pIn. Each sum is evaluated left to right.
template <EQxTransformPrecision P, class T>
inline void TransformPointByMatrix(const T* pIn, const double* pdM, T* pOut)
{
    if constexpr (P == EQxTransformPrecision::Float) {
        const float x = static_cast<float>(pIn[0]);
        const float y = static_cast<float>(pIn[1]);
        const float z = static_cast<float>(pIn[2]);
        float m[12];
        for (int i = 0; i < 12; ++i) {
            m[i] = static_cast<float>(pdM[i]);
        }
        pOut[0] = static_cast<T>(m[0] * x + m[1] * y + m[2] * z + m[3]);
        pOut[1] = static_cast<T>(m[4] * x + m[5] * y + m[6] * z + m[7]);
        pOut[2] = static_cast<T>(m[8] * x + m[9] * y + m[10] * z + m[11]);
    } else {
        const double x = static_cast<double>(pIn[0]);
        const double y = static_cast<double>(pIn[1]);
        const double z = static_cast<double>(pIn[2]);
        double m[12];
        for (int i = 0; i < 12; ++i) {
            if constexpr (P == EQxTransformPrecision::FloatEntries) {
                m[i] = static_cast<double>(QxTransformDetail::RoundToFloat(pdM[i]));
            } else {
                m[i] = pdM[i];
            }
        }
        pOut[0] = static_cast<T>(m[0] * x + m[1] * y + m[2] * z + m[3]);
        pOut[1] = static_cast<T>(m[4] * x + m[5] * y + m[6] * z + m[7]);
        pOut[2] = static_cast<T>(m[8] * x + m[9] * y + m[10] * z + m[11]);
    }
}

// Batch forms of the two transforms below over coordinate arrays, in place. Each point goes
// through the same operations in the same order as the per-point form, so the results are bit
// for bit the same; the loops carry no branch and the compiler vectorises them.
template <EQxTransformPrecision P, class T>
inline void TransformPointsByMatrix(T* pX, T* pY, T* pZ, uint32_t nCount, const double* pdM)
{
    using A = std::conditional_t<P == EQxTransformPrecision::Float, float, double>;
    A m[12];
    for (int i = 0; i < 12; ++i) {
        if constexpr (P == EQxTransformPrecision::FloatEntries) {
            m[i] = static_cast<double>(QxTransformDetail::RoundToFloat(pdM[i]));
        } else {
            m[i] = static_cast<A>(pdM[i]);
        }
    }
    for (uint32_t i = 0; i < nCount; ++i) {
        const A x = static_cast<A>(pX[i]);
        const A y = static_cast<A>(pY[i]);
        const A z = static_cast<A>(pZ[i]);
        pX[i] = static_cast<T>(m[0] * x + m[1] * y + m[2] * z + m[3]);
        pY[i] = static_cast<T>(m[4] * x + m[5] * y + m[6] * z + m[7]);
        pZ[i] = static_cast<T>(m[8] * x + m[9] * y + m[10] * z + m[11]);
    }
}

// After-processing transform in place: x' = R0.p, y' = R1.p, z' = (base + offset - R2.p) * scale,
// all from the old coordinates. pdRotate is the 3x3 rotation, row order.
template <EQxTransformPrecision P, class T>
inline void TransformLaserPoint(T* pXYZ, const double* pdRotate, double dBaseHeight, double dScaleZ,
                                double dHeightOffset)
{
    if constexpr (P == EQxTransformPrecision::Double) {
        const double x = static_cast<double>(pXYZ[0]);
        const double y = static_cast<double>(pXYZ[1]);
        const double z = static_cast<double>(pXYZ[2]);
        const double* r = pdRotate;
        pXYZ[0] = static_cast<T>(r[0] * x + r[1] * y + r[2] * z);
        pXYZ[1] = static_cast<T>(r[3] * x + r[4] * y + r[5] * z);
        pXYZ[2] = static_cast<T>((dBaseHeight + dHeightOffset - (r[6] * x + r[7] * y + r[8] * z)) * dScaleZ);
    } else {
        float r[9];
        for (int i = 0; i < 9; ++i) {
            r[i] = static_cast<float>(pdRotate[i]);
        }
        const float b = static_cast<float>(dBaseHeight);
        const float a = static_cast<float>(dHeightOffset);
        const float s = static_cast<float>(dScaleZ);
        if constexpr (P == EQxTransformPrecision::Float) {
            const float x = static_cast<float>(pXYZ[0]);
            const float y = static_cast<float>(pXYZ[1]);
            const float z = static_cast<float>(pXYZ[2]);
            pXYZ[0] = static_cast<T>(r[0] * x + r[1] * y + r[2] * z);
            pXYZ[1] = static_cast<T>(r[3] * x + r[4] * y + r[5] * z);
            pXYZ[2] = static_cast<T>((b + a - (r[6] * x + r[7] * y + r[8] * z)) * s);
        } else {
            // Row sums in double from float entries, each rounded to float; z' in float.
            const double x = static_cast<double>(pXYZ[0]);
            const double y = static_cast<double>(pXYZ[1]);
            const double z = static_cast<double>(pXYZ[2]);
            using QxTransformDetail::RoundToFloat;
            const float fX = RoundToFloat(double(r[0]) * x + double(r[1]) * y + double(r[2]) * z);
            const float fY = RoundToFloat(double(r[3]) * x + double(r[4]) * y + double(r[5]) * z);
            const float fH = RoundToFloat(double(r[6]) * x + double(r[7]) * y + double(r[8]) * z);
            pXYZ[0] = static_cast<T>(fX);
            pXYZ[1] = static_cast<T>(fY);
            pXYZ[2] = static_cast<T>((b + a - fH) * s);
        }
    }
}

template <EQxTransformPrecision P, class T>
inline void TransformLaserPoints(T* pX, T* pY, T* pZ, uint32_t nCount, const double* pdRotate, double dBaseHeight,
                                 double dScaleZ, double dHeightOffset)
{
    if constexpr (P == EQxTransformPrecision::FloatEntries) {
        // Its float rounding between double sums stays per point (see RoundToFloat).
        for (uint32_t i = 0; i < nCount; ++i) {
            T p[3] = {pX[i], pY[i], pZ[i]};
            TransformLaserPoint<P>(p, pdRotate, dBaseHeight, dScaleZ, dHeightOffset);
            pX[i] = p[0];
            pY[i] = p[1];
            pZ[i] = p[2];
        }
    } else {
        using A = std::conditional_t<P == EQxTransformPrecision::Float, float, double>;
        A r[9];
        for (int i = 0; i < 9; ++i) {
            r[i] = static_cast<A>(pdRotate[i]);
        }
        const A b = static_cast<A>(dBaseHeight);
        const A a = static_cast<A>(dHeightOffset);
        const A s = static_cast<A>(dScaleZ);
        for (uint32_t i = 0; i < nCount; ++i) {
            const A x = static_cast<A>(pX[i]);
            const A y = static_cast<A>(pY[i]);
            const A z = static_cast<A>(pZ[i]);
            pX[i] = static_cast<T>(r[0] * x + r[1] * y + r[2] * z);
            pY[i] = static_cast<T>(r[3] * x + r[4] * y + r[5] * z);
            pZ[i] = static_cast<T>((b + a - (r[6] * x + r[7] * y + r[8] * z)) * s);
        }
    }
}

// Back-projects a matched pixel pair through the Q matrix (16 doubles, row order): the
// disparity d = left column + nFixDisparity - right column is signed (a right pixel to the
// right of the left one gives a negative disparity, not a huge one), w = d * Q[14] + Q[15],
// X = (left column + Q[3]) / w, Y = (left row + Q[7]) / w, Z = Q[11] / w. Only the right
// pixel's column is read. A w of 0 gives the floating-point infinities or NaN.
inline void StereoProject2DTo3D(const double* pdQ, const SQxLd2DPoint& left, const SQxLd2DPoint& right,
                                SQxLd3DPoint& out, int32_t nFixDisparity)
{
    // In 64 bits: three int32 terms cannot overflow there, and the value is exact in double.
    const int64_t nDisparity = int64_t{left.nX} + int64_t{nFixDisparity} - int64_t{right.nX};
    const double w = static_cast<double>(nDisparity) * pdQ[14] + pdQ[15];
    out.dX = (static_cast<double>(left.nX) + pdQ[3]) / w;
    out.dY = (static_cast<double>(left.nY) + pdQ[7]) / w;
    out.dZ = pdQ[11] / w;
}
