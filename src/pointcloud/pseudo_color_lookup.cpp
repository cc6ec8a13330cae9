/*
 * Turns picked pixels into X and Y from the extent minimum, the margin and the pixel size, then
 * scans the converted point list for the nearest point around that position. Before any pixel is
 * looked up, the extent of the list is compared with the one in the convert info, so the info must
 * come from drawing the same list. The region lookup sends its four corners through the pixel
 * lookup without a search, then selects records by bounding box and crossing test. The selected
 * records are copied to a new byte array, which the caller hands back to ReleaseSelectedPointList.
 */
#include "pointcloud/pseudo_color_lookup.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "kernel/log.h"
#include "pointcloud/point_records.h"

namespace QxPointCloud {
namespace {

using QxLogUtils::keLogError;
using QxLogUtils::keLogInfo;
using QxLogUtils::PrintLog;

// Where the distance search starts: a candidate at this squared distance or farther is never
// taken, and a pixel whose candidates all are gives (0, 0, 0).
constexpr double kFarthest = 999999999.0;
// In the units of X and Y: each of the four bounds may differ by less than this.
constexpr double kExtentTolerance = 0.001;

// A NaN bound fails its comparison, so it counts as a mismatch.
bool ExtentMatches(const SQxLdPCTo2DImgConvertInfo& sInfo, double dXMin, double dXMax, double dYMin, double dYMax)
{
    return std::fabs(dXMin - sInfo.dXMin) < kExtentTolerance && std::fabs(dXMax - sInfo.dXMax) < kExtentTolerance &&
           std::fabs(dYMin - sInfo.dYMin) < kExtentTolerance && std::fabs(dYMax - sInfo.dYMax) < kExtentTolerance;
}

// One picked pixel; 0 or kPixelNotFound (logged).
int LookUpPixel(const SQxLdImageData& sImage, const SQxLdPCTo2DImgConvertInfo& sInfo, const SQxLd3DPoint* pPoints,
                uint32_t nPointCnt, int32_t eConvertMethod, double dSearchDis, uint32_t i, const SQxLd2DPoint& sPixel,
                SQxLd3DPoint* pOut)
{
    // The caller has already held the margin below a quarter of the width and height, so the
    // subtractions below cannot wrap. A negative margin becomes a huge unsigned value and fails
    // that earlier check.
    const uint32_t m = static_cast<uint32_t>(sInfo.nEdgeMargin);
    // A negative coordinate turns into a huge unsigned value, -1 into 4294967295, and is refused
    // by the upper bounds.
    const uint32_t px = static_cast<uint32_t>(sPixel.nX);
    const uint32_t py = static_cast<uint32_t>(sPixel.nY);
    // Both ends belong to the valid area: with width 400 and margin 10, columns 10 to 390 pass.
    if (px < m || py < m || px > sImage.nWidth - m || py > sImage.nHeight - m) {
        PrintLog(keLogError, "  p2DPointListIn[%d] is not in In Valid Image Area: 2DPoint: {%d, %d}",
                 static_cast<int>(i), sPixel.nX, sPixel.nY);
        return kPixelNotFound;
    }
    // The drawing step backwards: column 110 with margin 10, pixel size 0.5 and dXMin -20 gives
    // (110 - 10) x 0.5 - 20 = 30.
    const double x = (static_cast<double>(px) - m) * sInfo.dPixelResolution + sInfo.dXMin;
    const double y = (static_cast<double>(py) - m) * sInfo.dPixelResolution + sInfo.dYMin;
    // Method 1 without a search distance answers from the geometry alone, with Z 0, whether or not
    // a point lies there. The region lookup depends on this for its corners.
    if (eConvertMethod == 1 && std::fabs(dSearchDis) < 1e-6) {
        *pOut = SQxLd3DPoint{x, y, 0.0};
        return 0;
    }
    // Kept apart from dBest: no point in the window is an error, while candidates that are all too
    // far still return 0.
    bool bCandidate = false;
    double dBest = kFarthest;
    SQxLd3DPoint sResult{0.0, 0.0, 0.0};
    for (uint32_t k = 0; k < nPointCnt; ++k) {
        const SQxLd3DPoint& p = pPoints[k];
        const double dx = p.dX - x;
        const double dy = p.dY - y;
        // The window is a square, not a circle: at distance 1, offsets of 0.9 and 0.9 are accepted
        // although the point is about 1.27 away. Written negated so that a NaN offset is skipped
        // too.
        if (!(std::fabs(dx) <= dSearchDis && std::fabs(dy) <= dSearchDis)) {
            continue;
        }
        bCandidate = true;
        const double d2 = dx * dx + dy * dy;
        // Strictly less, so of two equally near points the earlier in the list wins.
        if (d2 < dBest) {
            dBest = d2;
            // Method 0 returns the stored point; other methods keep the pixel's own X and Y and
            // borrow Z from the nearest point.
            sResult = eConvertMethod == 0 ? p : SQxLd3DPoint{x, y, p.dZ};
        }
    }
    if (!bCandidate) {
        PrintLog(keLogError, "  p2DPointListIn[%d] did not find the Matched 3D Point in PointCloud: 2DPoint: {%d, %d}",
                 static_cast<int>(i), sPixel.nX, sPixel.nY);
        return kPixelNotFound;
    }
    *pOut = sResult;
    return 0;
}

}  // namespace

int Get3DPointsFrom2DPseudoColorImagePoints(const SQxLdImageData* pImage, uint32_t eDataType, uint32_t nPointCntIn,
                                            const void* pPointList, const SQxLdPCTo2DImgConvertInfo* pConvertInfo,
                                            int32_t eConvertMethod, uint32_t n2DPointCntIn,
                                            const SQxLd2DPoint* p2DPointListIn, double dSearchDis,
                                            SQxLd3DPoint* p3DPoints)
{
    PrintLog(keLogInfo,
             "QxLd_Get3DPointsFrom2DPseudoColorImagePoints: Enter: eDataType: %d nPointCntIn: %d eConvertMethod: %d "
             "n2DPointCntIn: %d dSearchDis: %f",
             static_cast<int>(eDataType), static_cast<int>(nPointCntIn), eConvertMethod,
             static_cast<int>(n2DPointCntIn), dSearchDis);
    if (pImage == nullptr || pPointList == nullptr || p2DPointListIn == nullptr || p3DPoints == nullptr ||
        pConvertInfo == nullptr) {
        return kBadArgument;
    }
    const SQxLdPCTo2DImgConvertInfo& sInfo = *pConvertInfo;
    PrintLog(keLogInfo, "  pImage: width: %d, height: %d, channel: %d", static_cast<int>(pImage->nWidth),
             static_cast<int>(pImage->nHeight), static_cast<int>(pImage->nChannels));
    PrintLog(keLogInfo, "  pConvertInfo: nEdgeMargin: %d dXMin: %f dXMax: %f dYMin: %f dYMax: %f dPixelResolution: %f",
             sInfo.nEdgeMargin, sInfo.dXMin, sInfo.dXMax, sInfo.dYMin, sInfo.dYMax, sInfo.dPixelResolution);
    const uint32_t nMargin = static_cast<uint32_t>(sInfo.nEdgeMargin);
    // Integer division: a width of 403 gives 100, so margin 99 passes and 100 does not. An image
    // under 4 pixels wide or high fails with any margin.
    if (!(nMargin < pImage->nWidth / 4 && nMargin < pImage->nHeight / 4)) {
        return kMarginTooLarge;
    }
    PointArray points;
    int nResult = ConvertResultDataToXYZ(eDataType, nPointCntIn, pPointList, &points);
    double dXMin = 0.0;
    double dXMax = 0.0;
    double dYMin = 0.0;
    double dYMax = 0.0;
    // From here each step runs only while nResult is 0, so failures reach the closing log line as
    // well.
    if (nResult == 0) {
        nResult = GetPointCloudXYRange(nPointCntIn, points.get(), dXMin, dXMax, dYMin, dYMax);
    }
    if (nResult == 0 && !ExtentMatches(sInfo, dXMin, dXMax, dYMin, dYMax)) {
        PrintLog(keLogError, "QxLd_Get3DPointsFrom2DPseudoColorImagePoints: XYMinMax is Not Match!");
        nResult = kListMismatch;
    }
    // Ends at the first pixel that fails: earlier entries of p3DPoints are filled by then, later
    // ones are not written.
    for (uint32_t i = 0; nResult == 0 && i < n2DPointCntIn; ++i) {
        nResult = LookUpPixel(*pImage, sInfo, points.get(), nPointCntIn, eConvertMethod, dSearchDis, i,
                              p2DPointListIn[i], &p3DPoints[i]);
    }
    PrintLog(keLogInfo, "QxLd_Get3DPointsFrom2DPseudoColorImagePoints: Leave: %d", nResult);
    return nResult;
}

// Follows a ray from the point towards larger X and flips the answer at each edge it crosses. For
// the square (0,0) (10,0) (10,10) (0,10) and the point (5,5) only the edge at X 10 is crossed, so
// the point is inside.
bool IsPointInQuadrilateral(double x, double y, const SQxLd3DPoint* pCorners)
{
    bool bInside = false;
    // j trails i by one and starts at 3, which includes the closing edge: pairs (0,3), (1,0),
    // (2,1), (3,2).
    for (int i = 0, j = 3; i < 4; j = i++) {
        const SQxLd3DPoint& a = pCorners[i];
        const SQxLd3DPoint& b = pCorners[j];
        // The first test needs the edge's ends on different sides of y, so a horizontal edge never
        // reaches the division, and a corner shared by two edges is not counted twice.
        if ((b.dY > y) != (a.dY > y) && x < (a.dX - b.dX) * (y - b.dY) / (a.dY - b.dY) + b.dX) {
            bInside = !bInside;
        }
    }
    return bInside;
}

// Expects four corners and non-null output pointers; the region lookup checks its outputs before
// it calls this.
int Get3DPointListIn3DRect(uint32_t eDataType, uint32_t nPointCnt, const void* pPointList,
                           const SQxLd3DPoint* pCorners, uint32_t* pnPointCntOut, void** ppPointListOut)
{
    double dXMin = pCorners[0].dX;
    double dXMax = dXMin;
    double dYMin = pCorners[0].dY;
    double dYMax = dYMin;
    for (int i = 1; i < 4; ++i) {
        dXMin = pCorners[i].dX < dXMin ? pCorners[i].dX : dXMin;
        dXMax = pCorners[i].dX > dXMax ? pCorners[i].dX : dXMax;
        dYMin = pCorners[i].dY < dYMin ? pCorners[i].dY : dYMin;
        dYMax = pCorners[i].dY > dYMax ? pCorners[i].dY : dYMax;
    }
    PrintLog(keLogInfo, "_QxLdUtils_Get3DPointListIn3DRect: dXMin: %f, dXMax: %f, dYMin: %f, dYMax: %f", dXMin, dXMax,
             dYMin, dYMax);
    const uint32_t nRecordSize = RecordSize(eDataType);
    if (nRecordSize == 0) {
        return kUnknownType;
    }
    // Indices are collected first so that the result can be allocated once at its exact size. The
    // strict comparisons leave out NaN coordinates and points on the border of the box.
    std::vector<uint32_t> vetInBox;
    for (uint32_t i = 0; i < nPointCnt; ++i) {
        double x = 0.0;
        double y = 0.0;
        double z = 0.0;
        ReadXYZ(eDataType, pPointList, i, x, y, z);
        if (dXMin < x && x < dXMax && dYMin < y && y < dYMax) {
            vetInBox.push_back(i);
        }
    }
    std::vector<uint32_t> vetInside;
    // The costlier edge test runs on the survivors only, and list order is kept.
    for (uint32_t i : vetInBox) {
        double x = 0.0;
        double y = 0.0;
        double z = 0.0;
        ReadXYZ(eDataType, pPointList, i, x, y, z);
        if (IsPointInQuadrilateral(x, y, pCorners)) {
            vetInside.push_back(i);
        }
    }
    PrintLog(keLogInfo, "_QxLdUtils_Get3DPointListIn3DRect: nPointCnt1: %d, nPointCnt2: %d",
             static_cast<int>(vetInBox.size()), static_cast<int>(vetInside.size()));
    const size_t nBytes = vetInside.size() * nRecordSize;
    // At least one byte, so an empty selection also hands out a list that is released like any
    // other.
    auto* pList = new (std::nothrow) uint8_t[nBytes == 0 ? 1 : nBytes];
    if (pList == nullptr) {
        PrintLog(keLogError, "_QxLdUtils_Get3DPointListIn3DRect: new pPointList Failed");
        return kNoMemory;
    }
    const auto* pSource = static_cast<const uint8_t*>(pPointList);
    for (size_t k = 0; k < vetInside.size(); ++k) {
        // Whole records are copied, so fields besides X, Y and Z survive. The index is widened
        // before multiplying because a byte offset can pass 32 bits.
        std::memcpy(pList + k * nRecordSize, pSource + static_cast<size_t>(vetInside[k]) * nRecordSize, nRecordSize);
    }
    *pnPointCntOut = static_cast<uint32_t>(vetInside.size());
    *ppPointListOut = pList;
    return 0;
}

int Get3DPointListFrom2DPseudoColorImageRect(const SQxLdImageData* pImage, uint32_t eDataType, uint32_t nPointCnt,
                                             const void* pPointList, const SQxLdPCTo2DImgConvertInfo* pConvertInfo,
                                             const SQxLd2DPoint* p2DRect, uint32_t* pnPointCntOut,
                                             void** ppPointListOut)
{
    PrintLog(keLogInfo, "QxLd_Get3DPointListFrom2DPseudoColorImageRect: Enter");
    // The remaining pointers, p2DRect included, are checked by the pixel lookup below.
    if (pnPointCntOut == nullptr || ppPointListOut == nullptr) {
        return kBadArgument;
    }
    SQxLd3DPoint sCorners[4] = {};
    // Method 1 with distance 0.0 yields plain corner positions, so a corner may lie on an empty
    // pixel. The margin and extent checks are made here for the whole region lookup.
    int nResult = Get3DPointsFrom2DPseudoColorImagePoints(pImage, eDataType, nPointCnt, pPointList, pConvertInfo, 1,
                                                          4, p2DRect, 0.0, sCorners);
    if (nResult == 0) {
        PrintLog(keLogInfo, "  s3DRect: {{%f, %f, %f}, {%f, %f, %f},{%f, %f, %f},{%f, %f, %f}}", sCorners[0].dX,
                 sCorners[0].dY, sCorners[0].dZ, sCorners[1].dX, sCorners[1].dY, sCorners[1].dZ, sCorners[2].dX,
                 sCorners[2].dY, sCorners[2].dZ, sCorners[3].dX, sCorners[3].dY, sCorners[3].dZ);
        nResult = Get3DPointListIn3DRect(eDataType, nPointCnt, pPointList, sCorners, pnPointCntOut, ppPointListOut);
    }
    PrintLog(keLogInfo, "QxLd_Get3DPointListFrom2DPseudoColorImageRect: Leave: %d", nResult);
    return nResult;
}

int ReleaseSelectedPointList(uint32_t* pnPointCnt, void** ppPointList)
{
    if (ppPointList == nullptr) {
        return kBadArgument;
    }
    // Must match the uint8_t array new of the selection. A repeated call finds null here, and
    // deleting null does nothing.
    delete[] static_cast<uint8_t*>(*ppPointList);
    *ppPointList = nullptr;
    if (pnPointCnt != nullptr) {
        *pnPointCnt = 0;
    }
    return 0;
}

}  // namespace QxPointCloud
