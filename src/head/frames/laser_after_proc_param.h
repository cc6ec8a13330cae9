// After-processing of laser points: the parameter record a detection tool hands to every result
// it produces, and the point operations (line deviation, range filters, the rotation and height
// transform) applied to each raw point in a fixed order:
//   image pixels from the raw point; transform (when enabled); x += total travel;
//   filter (a dropped point takes no output position); y flip (mode 1).
// The point operations are templates over the precision of the point type (see
// coordinate_transforms.h) and take the point as a pointer to x, y, z. All are thread-safe.
#pragma once

#include <cmath>
#include <cstdint>

#include "head/frames/coordinate_transforms.h"

struct SQxLaserFilterRange {
    double dMin;
    double dMax;
};

enum EQxLaserFilterFlag : int32_t {
    keFilterY_KeepInside = 0x1,
    keFilterY_DropInside = 0x2,
    keFilterZ_KeepInside = 0x10,
    keFilterZ_DropInside = 0x20,
    keFilterX_KeepInside = 0x100,
    keFilterX_DropInside = 0x200,
};

struct SQxLaserResultAfterProcParam {
    bool bEnableTransform;
    double dRotateMatrix[9];   // rows R0, R1, R2
    double dCenterX;           // centre of the line-deviation test
    double dBaseHeight;
    double dScaleZ;
    double dLineMaxDeviation;
    int32_t nFilterFlags;      // EQxLaserFilterFlag bits
    SQxLaserFilterRange sFilterZRange;
    SQxLaserFilterRange sFilterYRange;
    SQxLaserFilterRange sFilterXRange;
    double dStep;              // travel since the previous frame
    double dTotleStep;         // accumulated travel, added to every x
    int32_t nYFlipMode;        // 1: negate y of kept points
    int32_t nPointInterval;    // decimation step of the head result block
    bool bFillPoint;           // row-ordered output of the head result block
    int32_t nColumnBegin;
    int32_t nColumnEnd;        // exclusive
    bool bKeepFrontPoint;      // of two points on one row, keep the nearer (smaller z)

    SQxLaserResultAfterProcParam() { Init(); }
    virtual ~SQxLaserResultAfterProcParam() = default;
    SQxLaserResultAfterProcParam(const SQxLaserResultAfterProcParam&) = default;
    SQxLaserResultAfterProcParam& operator=(const SQxLaserResultAfterProcParam&) = default;

    // Transform off, no filters, zero matrix and values, decimation 1, keep-nearer on.
    // Also zeroes the X range, so a record never carries an undefined range.
    void Init();
    // True when both records would convert points the same way: every range whose filter bits
    // are set is compared (not only the first pair); bKeepFrontPoint takes no part.
    virtual bool IsEqual(const SQxLaserResultAfterProcParam& other) const;
};

// True when |x - dCenter| > dLimit; centre and limit are rounded to float first.
template <EQxTransformPrecision P, class T>
inline bool IsLineDeviationExceeded(const T* pXYZ, double dCenter, double dLimit)
{
    const float fCenter = static_cast<float>(dCenter);
    const float fLimit = static_cast<float>(dLimit);
    if constexpr (P == EQxTransformPrecision::Float) {
        return std::fabs(static_cast<float>(pXYZ[0]) - fCenter) > fLimit;
    } else {
        return std::fabs(static_cast<double>(pXYZ[0]) - static_cast<double>(fCenter)) >
               static_cast<double>(fLimit);
    }
}

namespace QxAfterProcDetail {

// Applies one pair of filter bits to a coordinate; true drops the point.
inline bool RangeDrops(int32_t nFlags, int32_t nKeep, int32_t nDrop, double v,
                       const SQxLaserFilterRange& r)
{
    if (nFlags & nDrop) {
        return v >= r.dMin && v <= r.dMax;
    }
    if (nFlags & nKeep) {
        return v >= r.dMax || v <= r.dMin;
    }
    return false;
}

}  // namespace QxAfterProcDetail

// True when the point is dropped: line deviation (when the transform is on), then the Y, Z
// and X range pairs.
template <EQxTransformPrecision P, class T>
inline bool IsLaserPointFiltered(const SQxLaserResultAfterProcParam& p, const T* pXYZ)
{
    using QxAfterProcDetail::RangeDrops;
    if (p.bEnableTransform &&
        IsLineDeviationExceeded<P>(pXYZ, p.dCenterX, p.dLineMaxDeviation)) {
        return true;
    }
    const int32_t f = p.nFilterFlags;
    if (f == 0) {
        return false;
    }
    return RangeDrops(f, keFilterY_KeepInside, keFilterY_DropInside, double(pXYZ[1]), p.sFilterYRange) ||
           RangeDrops(f, keFilterZ_KeepInside, keFilterZ_DropInside, double(pXYZ[2]), p.sFilterZRange) ||
           RangeDrops(f, keFilterX_KeepInside, keFilterX_DropInside, double(pXYZ[0]), p.sFilterXRange);
}

// The after-processing transform with the record's rotation, base height and scale.
template <EQxTransformPrecision P, class T>
inline void TransformLaserPoint(T* pXYZ, const SQxLaserResultAfterProcParam& p, double dHeightOffset)
{
    TransformLaserPoint<P>(pXYZ, p.dRotateMatrix, p.dBaseHeight, p.dScaleZ, dHeightOffset);
}

// The whole after-processing of one point in the fixed order (image pixels are the caller's,
// taken before). Returns false when the point is dropped; a kept point is changed in place.
template <EQxTransformPrecision P, class T>
inline bool AfterProcessLaserPoint(const SQxLaserResultAfterProcParam& p, T* pXYZ)
{
    if (p.bEnableTransform) {
        TransformLaserPoint<P>(pXYZ, p, 0.0);
    }
    pXYZ[0] = static_cast<T>(pXYZ[0] + static_cast<T>(p.dTotleStep));
    if (IsLaserPointFiltered<P>(p, pXYZ)) {
        return false;
    }
    if (p.nYFlipMode == 1) {
        pXYZ[1] = -pXYZ[1];
    }
    return true;
}
