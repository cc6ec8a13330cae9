/*
 * Stateless geometry on row-major 4 x 4 matrices and arrays of points. The inverse GetInverseRT
 * writes has the layout GetRectFromPoints reads, with the translation in elements 3, 7 and 11.
 * GetRectFromPoints projects each outline point to a pixel and widens one rectangle over the
 * points it keeps, so a dropped point does not fail the call. The ellipse fit stands apart and
 * uses x and y only.
 */
#include "kernel/matrix_utils.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace QxMatrixUtils {

namespace {
// A forward-map entry that sends its pixel nowhere.
constexpr int64_t kNoMapPixel = 0xFFFF;
}  // namespace

void GetInverseRT(const double* pdRT, double* pdInverse)
{
    if (pdRT == nullptr || pdInverse == nullptr) {
        return;
    }
    // Built in a local array so that pdInverse may be the same array as pdRT; writing in place
    // would overwrite elements that later rows still read.
    double dOut[16];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            dOut[r * 4 + c] = pdRT[c * 4 + r];
        }
        // Minus the dot product of column r of R with t. R rows (0, -1, 0), (1, 0, 0), (0, 0, 1)
        // with t = (5, 0, 0) give (0, 5, 0).
        dOut[r * 4 + 3] = -(pdRT[0 * 4 + r] * pdRT[3] + pdRT[1 * 4 + r] * pdRT[7] + pdRT[2 * 4 + r] * pdRT[11]);
    }
    dOut[12] = 0.0;
    dOut[13] = 0.0;
    dOut[14] = 0.0;
    dOut[15] = 1.0;
    std::copy(dOut, dOut + 16, pdInverse);
}

bool CalcEllipseLimitPoint(const SQxLd3DPoint* pPoints, uint32_t nCount, SQxLd2DPointD* pLimits)
{
    if (pPoints == nullptr || pLimits == nullptr || nCount < 5) {
        return false;
    }
    std::vector<cv::Point2f> vetPoints;
    vetPoints.reserve(nCount);
    for (uint32_t i = 0; i < nCount; ++i) {
        vetPoints.emplace_back(static_cast<float>(pPoints[i].dX), static_cast<float>(pPoints[i].dY));
    }
    cv::RotatedRect sBox;
    try {
        sBox = cv::fitEllipse(vetPoints);
    } catch (const cv::Exception&) {
        return false;
    }
    const double dAngle = sBox.angle * CV_PI / 180.0;
    const double dCos = std::cos(dAngle);
    const double dSin = std::sin(dAngle);
    const double dA = sBox.size.width / 2.0;
    const double dB = sBox.size.height / 2.0;
    const double dCx = sBox.center.x;
    const double dCy = sBox.center.y;
    if (!std::isfinite(dA) || !std::isfinite(dB) || !std::isfinite(dCx) || !std::isfinite(dCy)) {
        return false;
    }
    // The box holds full axis lengths, hence the halves. Centre (10, 20), size 8 x 4 and angle 0
    // give (14, 20), (6, 20), (10, 22), (10, 18).
    pLimits[0] = {dCx + dA * dCos, dCy + dA * dSin};
    pLimits[1] = {dCx - dA * dCos, dCy - dA * dSin};
    pLimits[2] = {dCx - dB * dSin, dCy + dB * dCos};
    pLimits[3] = {dCx + dB * dSin, dCy - dB * dCos};
    return true;
}

bool GetRectFromPoints(const SQxLd3DPoint* pPoints, uint32_t nCount, double dTravel, const double* pdInverseRT,
                       const double* pdQMatrix, float fTu, float fTv, const uint8_t* pMap, int32_t nMapHeight,
                       int32_t nMapWidth, bool bForwardMap, int32_t* pnRect)
{
    if (pnRect == nullptr) {
        return false;
    }
    // Cleared before the other checks, so every later false return leaves zeros.
    std::fill(pnRect, pnRect + 4, 0);
    if (pPoints == nullptr || pdInverseRT == nullptr || pdQMatrix == nullptr) {
        return false;
    }
    const bool bMap = bForwardMap && pMap != nullptr && nMapHeight > 0 && nMapWidth > 0;
    const double* m = pdInverseRT;
    const double dF = pdQMatrix[11];
    const double dCx = -pdQMatrix[3];
    const double dCy = -pdQMatrix[7];
    int64_t nLeft = INT64_MAX;
    int64_t nRight = INT64_MIN;
    int64_t nTop = INT64_MAX;
    int64_t nBottom = INT64_MIN;
    for (uint32_t i = 0; i < nCount; ++i) {
        const double x = pPoints[i].dX - dTravel;
        const double y = pPoints[i].dY;
        const double z = pPoints[i].dZ;
        const double hx = m[0] * x + m[1] * y + m[2] * z + m[3];
        const double hy = m[4] * x + m[5] * y + m[6] * z + m[7];
        const double hz = m[8] * x + m[9] * y + m[10] * z + m[11];
        // Negated so that a NaN depth is skipped too.
        if (!(hz > 0.0)) {
            continue;
        }
        const double dU = dF * (hx + fTu) / hz + dCx;
        const double dV = dF * (hy + fTv) / hz + dCy;
        // Checked before rounding, since llround has no defined result for a value that does not
        // fit.
        if (!std::isfinite(dU) || !std::isfinite(dV) || std::fabs(dU) > 1e9 || std::fabs(dV) > 1e9) {
            continue;
        }
        int64_t nU = std::llround(dU);
        int64_t nV = std::llround(dV);
        if (bMap) {
            if (nU < 0 || nV < 0 || nU >= nMapWidth || nV >= nMapHeight) {
                continue;
            }
            // The map runs column by column: with nMapHeight 480, pixel (2, 5) is entry 965, at
            // byte 3860.
            const uint8_t* pEntry = pMap + (static_cast<size_t>(nU) * static_cast<size_t>(nMapHeight) +
                                            static_cast<size_t>(nV)) * 4;
            nU = pEntry[0] | (pEntry[1] << 8);
            nV = pEntry[2] | (pEntry[3] << 8);
            if (nU == kNoMapPixel || nV == kNoMapPixel) {
                continue;
            }
        }
        nLeft = std::min(nLeft, nU);
        // A single kept point at (7, 9) ends as {7, 8, 9, 10}.
        nRight = std::max(nRight, nU + 1);
        nTop = std::min(nTop, nV);
        nBottom = std::max(nBottom, nV + 1);
    }
    // nLeft keeps its start value only when no point was kept.
    if (nLeft == INT64_MAX) {
        return false;
    }
    const auto Clamp = [](int64_t n) { return static_cast<int32_t>(std::clamp<int64_t>(n, INT32_MIN, INT32_MAX)); };
    pnRect[0] = Clamp(nLeft);
    pnRect[1] = Clamp(nRight);
    pnRect[2] = Clamp(nTop);
    pnRect[3] = Clamp(nBottom);
    return true;
}

}  // namespace QxMatrixUtils
