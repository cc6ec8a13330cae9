/*
 * Turns host records of several layouts into points of doubles, and measures the X-Y extent of a
 * point list. One template does the measuring for both the converted array and the raw records;
 * the only difference is the reader passed in. The extent and the profile append leave out points
 * with a non-finite coordinate, while the converted array keeps them so that its indices match the
 * input.
 */
#include "pointcloud/point_records.h"

#include <new>

namespace QxPointCloud {

int ConvertResultDataToXYZ(uint32_t eDataType, uint32_t nPointCnt, const void* pPointList, PointArray* pOut)
{
    if (RecordSize(eDataType) == 0) {
        return kUnknownType;
    }
    // At least one element, so a zero count still yields a non-null array; *pOut is replaced only
    // after the whole list has been read.
    PointArray points(new (std::nothrow) SQxLd3DPoint[nPointCnt == 0 ? 1 : nPointCnt]);
    if (!points) {
        return kNoMemory;
    }
    for (uint32_t i = 0; i < nPointCnt; ++i) {
        ReadXYZ(eDataType, pPointList, i, points[i].dX, points[i].dY, points[i].dZ);
    }
    *pOut = std::move(points);
    return 0;
}

namespace {

// Kept in locals: written through the references, each bound would be stored and read back for
// every point (the records, read bytewise, may alias them).
template <typename Reader>
int XYRange(uint32_t nPointCnt, const Reader& read, double& dXMin, double& dXMax, double& dYMin, double& dYMax)
{
    bool bAny = false;
    double dX0 = 0.0;
    double dX1 = 0.0;
    double dY0 = 0.0;
    double dY1 = 0.0;
    for (uint32_t i = 0; i < nPointCnt; ++i) {
        const SQxLd3DPoint p = read(i);
        // Z is tested too: a point with finite X and Y but a NaN Z does not widen the extent.
        if (!IsFinitePoint(p)) {
            continue;
        }
        if (!bAny) {
            // The first finite point seeds all four bounds; starting from 0 would stretch a range
            // of 5 to 8 down to 0.
            dX0 = dX1 = p.dX;
            dY0 = dY1 = p.dY;
            bAny = true;
            continue;
        }
        dX0 = p.dX < dX0 ? p.dX : dX0;
        dX1 = p.dX > dX1 ? p.dX : dX1;
        dY0 = p.dY < dY0 ? p.dY : dY0;
        dY1 = p.dY > dY1 ? p.dY : dY1;
    }
    if (!bAny) {
        return kBadArgument;
    }
    dXMin = dX0;
    dXMax = dX1;
    dYMin = dY0;
    dYMax = dY1;
    return 0;
}

}  // namespace

int GetPointCloudXYRange(uint32_t nPointCnt, const SQxLd3DPoint* pPoints, double& dXMin, double& dXMax,
                         double& dYMin, double& dYMax)
{
    return XYRange(nPointCnt, [pPoints](uint32_t i) { return pPoints[i]; }, dXMin, dXMax, dYMin, dYMax);
}

int GetRecordsXYRange(uint32_t eDataType, uint32_t nPointCnt, const void* pPointList, double& dXMin, double& dXMax,
                      double& dYMin, double& dYMax)
{
    // Stays as the result when WithRecordReader knows no layout for the type and never calls the
    // lambda.
    int nResult = kUnknownType;
    WithRecordReader(eDataType, pPointList, [&](const auto& read) {
        nResult = XYRange(nPointCnt, read, dXMin, dXMax, dYMin, dYMax);
    });
    return nResult;
}

void AppendFinitePoints(const SQxLdPointProfile& sProfile, std::vector<SQxLd3DPoint>* pvetPoints)
{
    // The profile's type must be known, as IsReadableProfile checks, because ReadXYZ does not
    // refuse others.
    pvetPoints->reserve(pvetPoints->size() + sProfile.nPointCnt);
    for (uint32_t i = 0; i < sProfile.nPointCnt; ++i) {
        SQxLd3DPoint p{};
        ReadXYZ(sProfile.eDataType, sProfile.pPoints, i, p.dX, p.dY, p.dZ);
        if (IsFinitePoint(p)) {
            pvetPoints->push_back(p);
        }
    }
}

}  // namespace QxPointCloud
