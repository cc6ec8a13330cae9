// Distance range <-> detection ROI pair; the geometry is written down in detect_utils.h.
#include <algorithm>
#include <cmath>

#include "kernel/detect_utils.h"

namespace QxDetectUtils {

namespace {

// k of the reprojection matrix; 0 when it is not a usable number.
double DisparityFactor(const double* pdQMatrix)
{
    const double k = pdQMatrix[11] * (1.0 / pdQMatrix[14]);
    return std::isfinite(k) ? k : 0.0;
}

// Half away from zero, kept well inside int32 so that sums of a few of them cannot overflow.
int32_t Round(double v)
{
    const double r = std::trunc(v > 0.0 ? v + 0.5 : v - 0.5);
    return static_cast<int32_t>(std::clamp(r, -1.0e8, 1.0e8));
}

double DistanceOf(double k, double dDisparity)
{
    if (dDisparity == 0.0 || (dDisparity > 0.0) != (k > 0.0)) {
        return 0.0;
    }
    return k / dDisparity;
}

}  // namespace

void QueryROIFromDistance(double dNear, double dFar, const double* pdQMatrix, int32_t nOffset,
                          const SQxVideoResolution* pResolution, SQxLdROIRect* pLeft, SQxLdROIRect* pRight)
{
    if (pdQMatrix == nullptr || pResolution == nullptr || pLeft == nullptr || pRight == nullptr) {
        return;
    }
    const double k = DisparityFactor(pdQMatrix);
    if (k == 0.0 || !(dNear > 0.0) || !(dFar > 0.0) || !std::isfinite(dNear) || !std::isfinite(dFar)) {
        return;
    }
    const double dA = k / dNear;
    const double dB = k / dFar;
    const int32_t nLo = Round(std::min(dA, dB) / 2.0);
    const int32_t nHi = Round(std::max(dA, dB) / 2.0);
    const int32_t nCentre = pResolution->nWidth / 2;
    const int32_t nShift = std::clamp(nOffset, -100000000, 100000000);
    pLeft->nLeft = nCentre + nLo - kDistanceMargin;
    pLeft->nRight = nCentre + nHi + kDistanceMargin;
    pRight->nLeft = nCentre - nHi + nShift - kDistanceMargin;
    pRight->nRight = nCentre - nLo + nShift + kDistanceMargin;
}

void QueryDistanceFromROI(const SQxLdROIRect* pLeft, const SQxLdROIRect* pRight, const double* pdQMatrix,
                          int32_t nOffset, double* pdNear, double* pdFar)
{
    if (pLeft == nullptr || pRight == nullptr || pdQMatrix == nullptr || pdNear == nullptr || pdFar == nullptr) {
        return;
    }
    const double k = DisparityFactor(pdQMatrix);
    if (k == 0.0) {
        *pdNear = 0.0;
        *pdFar = 0.0;
        return;
    }
    // In doubles: the rectangles come from callers and heads and may hold any int.
    const double dShift = static_cast<double>(pLeft->nLeft) - pRight->nLeft + nOffset;
    const double dHalfSpan = static_cast<double>(pLeft->nRight) - pLeft->nLeft - 2.0 * kDistanceMargin;
    const double dA = DistanceOf(k, dShift - dHalfSpan);
    const double dB = DistanceOf(k, dShift + dHalfSpan);
    *pdNear = std::min(dA, dB);
    *pdFar = std::max(dA, dB);
}

}  // namespace QxDetectUtils
