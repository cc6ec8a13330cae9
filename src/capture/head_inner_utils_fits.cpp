// The laser standard fit and the peak/valley search over laser profiles.
#include <algorithm>
#include <cmath>
#include <vector>

#include "capture/head_inner_utils.h"
#include "detect/detect_laser_result.h"
#include "qxld/qxld_points.h"

namespace QxHeadInnerUtils {

namespace {

bool InsideAny(int32_t nX, int32_t nY, const SQxLdROIRect* pROI, int nROI)
{
    for (int i = 0; pROI != nullptr && i < nROI; ++i) {
        const SQxLdROIRect& r = pROI[i];
        // All four edges are inclusive, so a rectangle with equal left and right edges still takes
        // one column.
        if (nX >= r.nLeft && nX <= r.nRight && nY >= r.nTop && nY <= r.nBottom) {
            return true;
        }
    }
    return false;
}

// out must not be a or b, as their elements are still read while it is filled.
void Mul3x3(const double a[9], const double b[9], double out[9])
{
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            out[r * 3 + c] = a[r * 3] * b[c] + a[r * 3 + 1] * b[3 + c] + a[r * 3 + 2] * b[6 + c];
        }
    }
}

}  // namespace

// Fits one plane to all selected points, turns its normal onto the x axis, then fits two parallel
// lines to the rotated y and z, one per rectangle list. The plane gives two of the three rotations
// and the distance; the lines give the third rotation, the height and the scale.
bool CalcCalibMatrixFromROI(IQxDetectLaserResult* pILaserResult, const SQxLdROIRect* pROI1, int nROI1,
                            const SQxLdROIRect* pROI2, int nROI2, double dWidth, double* pMatrix)
{
    if (pILaserResult == nullptr || pMatrix == nullptr) {
        return false;
    }
    int32_t n3D = 0;
    int32_t n2D = 0;
    const auto* p3D = static_cast<const SQxLd3DPosition*>(pILaserResult->Get3DResult(keResultDataType_Position, &n3D));
    const auto* p2D = static_cast<const SQxLd2DPosition*>(pILaserResult->Get2DResult(keResultDataType_Position, &n2D));
    // Entry i of both arrays is taken as the same point, so only the common length is used.
    const int n = (p3D != nullptr && p2D != nullptr) ? std::min(n3D, n2D) : 0;
    std::vector<SQxLd3DPoint> vet3DPoint;
    vet3DPoint.reserve(static_cast<size_t>(std::max(n, 0)) * 2);
    for (int i = 0; i < n; ++i) {
        if (InsideAny(p2D[i].nLeftX, p2D[i].nLeftY, pROI1, nROI1)) {
            vet3DPoint.push_back({p3D[i].dX, p3D[i].dY, p3D[i].dZ});
        }
    }
    // Marks where list 2's points begin. The order of the two loops matters to the line fit, and a
    // point inside rectangles of both lists is stored twice, once for each group.
    const int m1 = static_cast<int>(vet3DPoint.size());
    for (int i = 0; i < n; ++i) {
        if (InsideAny(p2D[i].nLeftX, p2D[i].nLeftY, pROI2, nROI2)) {
            vet3DPoint.push_back({p3D[i].dX, p3D[i].dY, p3D[i].dZ});
        }
    }
    const int nSel = static_cast<int>(vet3DPoint.size());
    const int m2 = nSel - m1;
    double a = 0;
    double b = 0;
    double c = 0;
    if (!FitPlane(vet3DPoint.data(), nSel, &a, &b, &c)) {
        return false;
    }
    // The plane's normal is (a, b, -1). The z rotation brings it to (L, 0, -1) and the y rotation
    // to (M, 0, 0). For a = 3, b = 4, L is 5, cz 0.6 and sz -0.8. A level plane keeps the identity
    // z rotation, as a / L would be 0 / 0.
    const double L = std::sqrt(a * a + b * b);
    double cz = 1.0;
    double sz = 0.0;
    if (!(a == 0.0 && b == 0.0)) {
        cz = a / L;
        sz = -b / L;
    }
    const double zRotate[9] = {cz, -sz, 0, sz, cz, 0, 0, 0, 1};
    const double M = std::sqrt(L * L + 1.0);
    const double cy = L / M;
    const double sy = -1.0 / M;
    const double yRotate[9] = {cy, 0, sy, 0, 1, 0, -sy, 0, cy};
    double yzRotate[9];
    Mul3x3(yRotate, zRotate, yzRotate);
    std::vector<SQxLd3DPoint> vetZRotate(static_cast<size_t>(nSel));
    RotatePoints(vet3DPoint.data(), vetZRotate.data(), yzRotate, nSel);
    // After the rotation the plane is x = constant, at this distance from the origin; the mean x
    // of the points supplies the sign.
    double dist = std::fabs(c) / M;
    double dSumX = 0;
    for (const SQxLd3DPoint& p : vetZRotate) {
        dSumX += p.dX;
    }
    if (nSel > 0 && dSumX / nSel < 0) {
        dist = -dist;
    }
    std::vector<SQxLd2DPointD> vetProjectPt;
    vetProjectPt.reserve(vetZRotate.size());
    // x is now nearly constant over the plane, so y and z alone carry the shape and become the
    // abscissa and ordinate of the line fit.
    for (const SQxLd3DPoint& p : vetZRotate) {
        vetProjectPt.push_back({p.dY, p.dZ});
    }
    double k = 0;
    double lineB = 0;
    double d = 0;
    if (!FitParallelLines(vetProjectPt.data(), m1, vetProjectPt.data() + m1, m2, &k, &lineB, &d)) {
        return false;
    }
    const double N = std::sqrt(k * k + 1.0);
    double cx = -1.0 / N;
    const double sx = -k / N;
    double fx = 0;
    double fy = 0;
    ProjectPointToLine(0.0, 0.0, true, k, lineB, &fx, &fy);
    const double cross = fx * sx - fy * cx;
    if ((fy > 0 && cross < 0) || (fy < 0 && cross > 0)) {
        cx = -cx;
    }
    const double xRotate[9] = {1, 0, 0, 0, cx, -sx, 0, sx, -cx};
    double m[9];
    Mul3x3(xRotate, yzRotate, m);
    // Written only after both fits have succeeded, so a failure leaves the caller's matrix whole.
    for (int i = 0; i < 9; ++i) {
        pMatrix[i] = m[i];
    }
    pMatrix[9] = dist;
    // TransformPosition uses elements 10 and 11 as height and scale. With k = 0, b = 3, d = 2 and
    // dWidth = 10 they are 5 and 2.5, so group 1 at height 1 maps to 10 and group 2 at height 5
    // maps to 0.
    pMatrix[10] = lineB / N + d;
    pMatrix[11] = dWidth / (2.0 * d);
    pMatrix[12] = 200.0;
    return true;
}

int FindPeakValleyPoints(const SQxLd3DPosition* pPoints, int nCount, double dThreshold,
                         std::vector<SQxLd3DPosition>& vetPeakPoint, std::vector<SQxLd3DPosition>& vetValleyPoint)
{
    if (pPoints == nullptr || nCount <= 0) {
        return 0;
    }
    std::vector<double> s(static_cast<size_t>(nCount));
    for (int i = 0; i < nCount; ++i) {
        double dSum = 0;
        for (int j = i - 2; j <= i + 2; ++j) {
            // Indices are clamped at the ends, so the first sum counts point 0 three times. These
            // are sums, not means: a uniform rise of 1 in height changes them by 5, and dThreshold
            // is on that scale.
            const int k = j < 0 ? 0 : (j >= nCount ? nCount - 1 : j);
            dSum += pPoints[k].dZ;
        }
        s[static_cast<size_t>(i)] = dSum;
    }
    // State 0 is undecided, 1 climbing and -1 falling. dAcc restarts at each new extreme, so it
    // measures the move away from it. With a threshold of 3, sums 0, 5, 9, 4 start a climb at
    // index 1, move the maximum to 2 and store point 2 as a peak at the final drop.
    int nState = 0;
    double dAcc = 0;
    double dMax = 0;
    double dMin = 0;
    int nMaxIdx = 0;
    int nMinIdx = 0;
    const double T = dThreshold;
    for (int k = 0; k < nCount - 1; ++k) {
        const double sNext = s[static_cast<size_t>(k + 1)];
        const double d = sNext - s[static_cast<size_t>(k)];
        dAcc += d;
        if (nState == 0) {
            if (dAcc > T || d > T) {
                nState = 1, dMax = sNext, nMaxIdx = k + 1, dAcc = 0;
            } else if (dAcc < -T || d < -T) {
                nState = -1, dMin = sNext, nMinIdx = k + 1, dAcc = 0;
            }
        } else if (nState == 1) {
            if (dAcc < -T || d < -T) {
                vetPeakPoint.push_back(pPoints[nMaxIdx]);
                nState = -1, dMin = sNext, nMinIdx = k + 1, dAcc = 0;
            } else if (sNext > dMax) {
                dMax = sNext, nMaxIdx = k + 1, dAcc = 0;
            }
        } else {
            if (dAcc > T || d > T) {
                vetValleyPoint.push_back(pPoints[nMinIdx]);
                nState = 1, dMax = sNext, nMaxIdx = k + 1, dAcc = 0;
            } else if (sNext < dMin) {
                dMin = sNext, nMinIdx = k + 1, dAcc = 0;
            }
        }
    }
    // The lists are appended to, so entries already in them count here. An extreme not yet
    // followed by a large enough turn is not stored.
    return (!vetPeakPoint.empty() && !vetValleyPoint.empty()) ? 0 : -1;
}

}  // namespace QxHeadInnerUtils
