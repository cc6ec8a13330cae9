// Pseudo-colour top views of point lists: X and Y choose the pixel, Z the colour on a colour
// wheel that repeats every 360 / gradient units of Z. The image is RGB24 without row padding,
// column 0 the smallest X, row 0 the smallest Y, black where no point falls.
//
// The hue of a point is h = z x gradient reduced to -359..359 with the sign of z (the
// remainder of its truncation by 360, taken with fmod first so any z has a defined hue), and
// its three bytes come from one table of the 719 hues: byte 2 = 127 (sin h + 1), byte 1 =
// 127 (sin(h + 120) + 1), byte 0 = 127 (sin(h - 120) + 1), degrees turned into radians with
// the single-precision value of pi (3.1415925), each truncated. A product z x gradient that
// is not finite has hue 0.
//
// Points with a coordinate that is not finite are skipped (not drawn, not in the extent).
// Pure functions; thread-safe.
#pragma once

#include <cstdint>

#include "pointcloud/point_records.h"
#include "qxld/qxld_pseudo_color.h"
#include "qxld/qxld_types.h"

namespace QxPointCloud {

// The three colour bytes of hue h (-359..359).
const uint8_t* HueColor(int32_t h);
// The hue by the formula above, one sine per byte (what the table holds).
void HueColorBySine(int32_t h, uint8_t* pColor);

void DepthToPseudoColor(double z, uint32_t nColorGradient, uint8_t* pColor);

// The pixel of a finite point (pixel size 0: the margin corner); false, with a log line, when it
// lies beyond width - margin or height - margin, or outside the image.
bool PointPixel(const SQxLd3DPoint& p, const SQxLdPCTo2DImgConvertInfo& sExtent, uint32_t nImageWidth,
                uint32_t nImageHeight, size_t* pnCol, size_t* pnRow);

// The working array (none with a null pPoints: the extent is read from the records), its
// extent and the image size at a fixed pixel size: the drawn area is
// the extent over the pixel size plus one half, truncated, with the margin on every side; the
// width is rounded up to a multiple of 4. kNoMemory when width x height x nBytesPerPixel would
// not fit 32 bits; the codes of ConvertResultDataToXYZ and GetPointCloudXYRange.
int FixedResolutionGeometry(uint32_t eDataType, uint32_t nPointCnt, const void* pPointList, double dRes,
                            uint32_t nEdgeMargin, uint32_t nBytesPerPixel, PointArray* pPoints,
                            SQxLdPCTo2DImgConvertInfo* pInfo, uint32_t* pnWidth, uint32_t* pnHeight);

// The exports' work, with their checks, logs and codes (qxld_pseudo_color.h).
int PointCloudToFixedResolutionImage(uint32_t eDataType, uint32_t nPointCnt, const void* pPointList,
                                     float fWHPixelResolution, uint32_t nColorGradient, uint32_t nEdgeMargin,
                                     SQxLdImageData* pImage, SQxLdPCTo2DImgConvertInfo* pConvertInfo);
int PointCloudToFixedSizeImage(uint32_t eDataType, uint32_t nPointCnt, const void* pPointList, uint32_t nImageWidth,
                               uint32_t nImageHeight, uint32_t nColorGradient, uint32_t nEdgeMargin,
                               SQxLdImageData* pImage, SQxLdPCTo2DImgConvertInfo* pConvertInfo);
// Frees the pixels (array delete) and zeroes the record; kBadArgument for null.
int ReleasePointCloudImage(SQxLdImageData* pImage);

}  // namespace QxPointCloud
