// From pixels of a pseudo-colour image back to the point list it was drawn from: picked pixels
// to 3D points, a four-corner region to the records inside it (qxld_pseudo_color.h gives the
// rules and codes). Every lookup scans the whole list (no index). Pure functions; thread-safe.
#pragma once

#include <cstdint>

#include "qxld/qxld_pseudo_color.h"

namespace QxPointCloud {

int Get3DPointsFrom2DPseudoColorImagePoints(const SQxLdImageData* pImage, uint32_t eDataType, uint32_t nPointCntIn,
                                            const void* pPointList, const SQxLdPCTo2DImgConvertInfo* pConvertInfo,
                                            int32_t eConvertMethod, uint32_t n2DPointCntIn,
                                            const SQxLd2DPoint* p2DPointListIn, double dSearchDis,
                                            SQxLd3DPoint* p3DPoints);

int Get3DPointListFrom2DPseudoColorImageRect(const SQxLdImageData* pImage, uint32_t eDataType, uint32_t nPointCnt,
                                             const void* pPointList, const SQxLdPCTo2DImgConvertInfo* pConvertInfo,
                                             const SQxLd2DPoint* p2DRect, uint32_t* pnPointCntOut,
                                             void** ppPointListOut);

// The records whose X and Y lie strictly inside the corners' bounding box and inside the
// quadrilateral; a new list (array new, possibly of no records) in *ppPointListOut.
int Get3DPointListIn3DRect(uint32_t eDataType, uint32_t nPointCnt, const void* pPointList,
                           const SQxLd3DPoint* pCorners, uint32_t* pnPointCntOut, void** ppPointListOut);

// Crossing-number test on X and Y (even-odd rule for a self-crossing order).
bool IsPointInQuadrilateral(double x, double y, const SQxLd3DPoint* pCorners);

int ReleaseSelectedPointList(uint32_t* pnPointCnt, void** ppPointList);

}  // namespace QxPointCloud
