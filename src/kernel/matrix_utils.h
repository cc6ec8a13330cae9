// Matrix helpers of the parcel tools: the inverse of a rigid transform, the four axis ends of
// the ellipse fitted to an outline, and the rectangle of the colour image a box outline covers.
//
// Matrices are 4 x 4 doubles, row by row. Thread safety: pure functions.
#pragma once

#include <cstdint>

#include "qxld/qxld_laser_tool.h"
#include "qxld/qxld_types.h"

namespace QxMatrixUtils {

// Inverse of a rigid transform [R t; 0 1]: [R^T  -R^T t; 0 1]. The last row of the input is
// not read.
void GetInverseRT(const double* pdRT, double* pdInverse);

// The four ends of the axes of the ellipse fitted to the outline's (x, y) (least squares, as
// OpenCV's fitEllipse): centre + a/2 (cos t, sin t), centre - a/2 (cos t, sin t), then the same
// with the second axis b along (-sin t, cos t). False, nothing written, with fewer than five
// points or a fit that is not finite.
bool CalcEllipseLimitPoint(const SQxLd3DPoint* pPoints, uint32_t nCount, SQxLd2DPointD* pLimits);

// The colour-image rectangle {left, right, top, bottom} (right and bottom exclusive) that
// holds a box outline measured on a moving belt. Per outline point:
//  1. the belt moved dTravel since the outline's start: p = (x - dTravel, y, z);
//  2. head coordinates h = inverse RT x p;
//  3. left-camera pixel by the reprojection matrix Q (f = Q[11], cx = -Q[3], cy = -Q[7]):
//     u = f hx / hz + cx, v = f hy / hz + cy; a point with hz <= 0 is skipped, and so is one
//     whose pixel is not finite or lies farther than 1e9 from the origin;
//  4. colour-sensor pixel: the colour camera sits at (Tu, Tv) from the left camera in head
//     units (the head's Tu, Tv divided by Q[11]): uc = u + f Tu / hz, vc = v + f Tv / hz,
//     rounded to the nearest whole pixel;
//  5. with bForwardMap and a map of nMapWidth x nMapHeight entries: entry uc x nMapHeight + vc
//     (4 bytes: uint16 column, uint16 row, little-endian) gives the pixel of the delivered
//     colour image; a point outside the map is skipped, and so is one whose entry holds
//     0xFFFF as column or row (no pixel: erased flash reads so). Otherwise (uc, vc) is the
//     pixel.
// The rectangle bounds the pixels of the points kept. False with {0, 0, 0, 0} when no point
// is kept or an argument is null.
bool GetRectFromPoints(const SQxLd3DPoint* pPoints, uint32_t nCount, double dTravel, const double* pdInverseRT,
                       const double* pdQMatrix, float fTu, float fTv, const uint8_t* pMap, int32_t nMapHeight,
                       int32_t nMapWidth, bool bForwardMap, int32_t* pnRect);

}  // namespace QxMatrixUtils
