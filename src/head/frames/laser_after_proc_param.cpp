/*
 * Resets an after-processing record to neutral values and decides whether two records are
 * equivalent. The comparison settles switches, matrix, scalar values and filter flags first, then
 * the ranges those flags put in force, and last the travel, flip and column settings.
 * Floating-point values get a small tolerance, except the matrix, which is compared byte for byte.
 */
#include "head/frames/laser_after_proc_param.h"

#include <cstring>

namespace {

// The tolerance is absolute: 5.0 and 5.000000001 match, 5.0 and 5.0000001 do not. A NaN on either
// side never matches.
bool Near(double a, double b)
{
    return std::fabs(a - b) <= 1e-8;
}

bool NearRange(const SQxLaserFilterRange& a, const SQxLaserFilterRange& b)
{
    return Near(a.dMin, b.dMin) && Near(a.dMax, b.dMax);
}

}  // namespace

// Not virtual and run from the constructor, so a derived record has to reset its own added fields.
void SQxLaserResultAfterProcParam::Init()
{
    bEnableTransform = false;
    std::memset(dRotateMatrix, 0, sizeof(dRotateMatrix));
    dCenterX = 0.0;
    dBaseHeight = 0.0;
    dScaleZ = 0.0;
    dLineMaxDeviation = 0.0;
    nFilterFlags = 0;
    sFilterZRange = {0.0, 0.0};
    sFilterYRange = {0.0, 0.0};
    sFilterXRange = {0.0, 0.0};
    dStep = 0.0;
    dTotleStep = 0.0;
    nYFlipMode = 0;
    nPointInterval = 1;
    bFillPoint = false;
    nColumnBegin = 0;
    nColumnEnd = 0;
    bKeepFrontPoint = true;
}

bool SQxLaserResultAfterProcParam::IsEqual(const SQxLaserResultAfterProcParam& other) const
{
    if (bEnableTransform != other.bEnableTransform ||
        std::memcmp(dRotateMatrix, other.dRotateMatrix, sizeof(dRotateMatrix)) != 0 ||
        !Near(dCenterX, other.dCenterX) || !Near(dBaseHeight, other.dBaseHeight) ||
        !Near(dScaleZ, other.dScaleZ) || !Near(dLineMaxDeviation, other.dLineMaxDeviation) ||
        nFilterFlags != other.nFilterFlags) {
        return false;
    }
    // Every range in force is compared; a changed second range must make points stale.
    if ((nFilterFlags & (keFilterY_KeepInside | keFilterY_DropInside)) &&
        !NearRange(sFilterYRange, other.sFilterYRange)) {
        return false;
    }
    // Both flag words are known to be equal here, so testing this record's bits covers the other's
    // too.
    if ((nFilterFlags & (keFilterZ_KeepInside | keFilterZ_DropInside)) &&
        !NearRange(sFilterZRange, other.sFilterZRange)) {
        return false;
    }
    if ((nFilterFlags & (keFilterX_KeepInside | keFilterX_DropInside)) &&
        !NearRange(sFilterXRange, other.sFilterXRange)) {
        return false;
    }
    return Near(dStep, other.dStep) && Near(dTotleStep, other.dTotleStep) &&
           nYFlipMode == other.nYFlipMode && nPointInterval == other.nPointInterval &&
           bFillPoint == other.bFillPoint && nColumnBegin == other.nColumnBegin &&
           nColumnEnd == other.nColumnEnd;
}
