#include "pointcloud/point_records.h"

#include <new>

namespace QxPointCloud {

int ConvertResultDataToXYZ(uint32_t eDataType, uint32_t nPointCnt, const void* pPointList, PointArray* pOut)
{
    if (RecordSize(eDataType) == 0) {
        return kUnknownType;
    }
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

int GetPointCloudXYRange(uint32_t nPointCnt, const SQxLd3DPoint* pPoints, double& dXMin, double& dXMax,
                         double& dYMin, double& dYMax)
{
    bool bAny = false;
    for (uint32_t i = 0; i < nPointCnt; ++i) {
        const SQxLd3DPoint& p = pPoints[i];
        if (!IsFinitePoint(p)) {
            continue;
        }
        if (!bAny) {
            dXMin = dXMax = p.dX;
            dYMin = dYMax = p.dY;
            bAny = true;
            continue;
        }
        dXMin = p.dX < dXMin ? p.dX : dXMin;
        dXMax = p.dX > dXMax ? p.dX : dXMax;
        dYMin = p.dY < dYMin ? p.dY : dYMin;
        dYMax = p.dY > dYMax ? p.dY : dYMax;
    }
    return bAny ? 0 : kBadArgument;
}

void AppendFinitePoints(const SQxLdPointProfile& sProfile, std::vector<SQxLd3DPoint>* pvetPoints)
{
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
