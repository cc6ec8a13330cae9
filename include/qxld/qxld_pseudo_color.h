/* Point clouds as pictures: a pseudo-colour top view of a host's point list (X and Y choose
 * the pixel, Z the colour on a repeating colour wheel), the way back from picked pixels and
 * drawn regions to points, and 3D points from matched stereo pixel pairs.
 *
 * Point lists are records of result data type eDataType 0..6 (qxld_points.h); only their
 * X, Y and Z are read. Points with a coordinate that is not a finite number are skipped: not
 * drawn and not part of the extent. None of these exports but the stereo one needs QxLd_Init;
 * they keep no state and may run side by side on different records.
 *
 * Codes: -99999 null argument, no (finite) points, zero image size; -99997 margin too large;
 * -99995 no memory, or an image whose byte length would not fit its 32-bit field; -99994 data
 * type outside 0..6; -99993 pixel resolution below 1e-7; -99992 the point list is not the one
 * the image was drawn from; -99991 pixel outside the drawn area or no point near it.
 *
 * Threads: every call may run at the same time as any other from several host threads on one
 * device; a setting read while another thread changes it comes back whole, old or new. */
#ifndef QXLD_PSEUDO_COLOR_H
#define QXLD_PSEUDO_COLOR_H

#include "qxld_platform.h"
#include "qxld_points.h"
#include "qxld_types.h"

QXLD_BEGIN_DECLS

/* How a drawn image maps back to the world: pixel (c, r) stands for
 * X = (c - nEdgeMargin) * dPixelResolution + dXMin, Y = (r - nEdgeMargin) * dPixelResolution + dYMin. */
typedef struct SQxLdPCTo2DImgConvertInfo {
    int32_t nEdgeMargin;
    int32_t reserved;
    double dXMin;
    double dXMax;
    double dYMin;
    double dYMax;
    double dPixelResolution;
} SQxLdPCTo2DImgConvertInfo;
QXLD_STATIC_ASSERT(sizeof(SQxLdPCTo2DImgConvertInfo) == 48, "SQxLdPCTo2DImgConvertInfo is 48 bytes");

/* A left-image pixel and the matching right-image pixel (only its column is read). */
typedef struct SQxLdStereo2DPoint {
    SQxLd2DPoint sLeft;
    SQxLd2DPoint sRight;
} SQxLdStereo2DPoint;
QXLD_STATIC_ASSERT(sizeof(SQxLdStereo2DPoint) == 16, "SQxLdStereo2DPoint is 16 bytes");

/* Draws the points as an RGB24 image (rows of width x 3 bytes, no padding; column 0 the
 * smallest X, row 0 the smallest Y, black where no point falls; a later point on the same
 * pixel wins). The hue is Z x nColorGradient degrees. Pixel size fWHPixelResolution; the
 * width is rounded up to a multiple of 4. pImage is zeroed first (release a buffer it holds
 * before); free the pixels with QxLd_PointCloudTo2DImageRelease. pConvertInfo may be null. */
QXLD_API int QxLd_PointCloudTo2DFixedResolutionImage(uint32_t eDataType, uint32_t nPointCnt, const void* pPointList,
                                                     float fWHPixelResolution, uint32_t nColorGradient,
                                                     uint32_t nEdgeMargin, SQxLdImageData* pImage,
                                                     SQxLdPCTo2DImgConvertInfo* pConvertInfo);
/* As above for an image of nImageWidth x nImageHeight: the pixel size is the larger of the two
 * axes' extent over their drawn size. The margin must be below a quarter of the width and at
 * most a quarter of the height (-99997). Points all at one X and one Y are drawn at
 * (nEdgeMargin, nEdgeMargin) with pixel size 0. */
QXLD_API int QxLd_PointCloudTo2DFixedSizeImage(uint32_t eDataType, uint32_t nPointCnt, const void* pPointList,
                                               uint32_t nImageWidth, uint32_t nImageHeight, uint32_t nColorGradient,
                                               uint32_t nEdgeMargin, SQxLdImageData* pImage,
                                               SQxLdPCTo2DImgConvertInfo* pConvertInfo);
/* Frees the pixels of an image drawn above and zeroes the record (not the record itself). */
QXLD_API int QxLd_PointCloudTo2DImageRelease(SQxLdImageData* pImage);

/* Each picked pixel of an image drawn from the same list becomes one point in p3DPoints
 * (n2DPointCntIn of them). Candidates lie within dSearchDis of the pixel's world X and Y on
 * both axes; the nearest in X-Y wins (ties: the earlier in the list). eConvertMethod 0: the
 * nearest point itself; 1: the pixel's own X and Y with the nearest point's Z, or Z = 0 with
 * no search when |dSearchDis| < 1e-6. The distance search starts from a squared distance of
 * 999999999: a pixel whose only candidates are farther gives (0, 0, 0). Results stored for
 * earlier pixels stay when a later one fails. */
QXLD_API int QxLd_Get3DPointsFrom2DPseudoColorImagePoints(const SQxLdImageData* pImage, uint32_t eDataType,
                                                          uint32_t nPointCntIn, const void* pPointList,
                                                          const SQxLdPCTo2DImgConvertInfo* pConvertInfo,
                                                          int32_t eConvertMethod, uint32_t n2DPointCntIn,
                                                          const SQxLd2DPoint* p2DPointListIn, double dSearchDis,
                                                          SQxLd3DPoint* p3DPoints);
/* The records (copies, in their own layout and input order) whose X and Y lie strictly inside
 * the world quadrilateral of the four image corners p2DRect (even-odd rule). The list is new
 * even when empty: free it with QxLd_2DPseudoColorImage3DPointListRelease. */
QXLD_API int QxLd_Get3DPointListFrom2DPseudoColorImageRect(const SQxLdImageData* pImage, uint32_t eDataType,
                                                           uint32_t nPointCnt, const void* pPointList,
                                                           const SQxLdPCTo2DImgConvertInfo* pConvertInfo,
                                                           const SQxLd2DPoint* p2DRect, uint32_t* pnPointCntOut,
                                                           void** ppPointListOut);
/* Frees a selected list, nulls the pointer and zeroes the count (pnPointCnt may be null). */
QXLD_API int QxLd_2DPseudoColorImage3DPointListRelease(uint32_t* pnPointCnt, void** ppPointList);

/* 3D points of matched left/right pixel pairs through the head's Q matrix and fixed disparity
 * (signed disparity: left column + fixed disparity - right column). -79995 before QxLd_Init,
 * for a null handle or array, or a handle that is no stereo head; the codes of
 * QxLd_GetImageCalibMatrix and QxLd_GetFixDisparity. */
QXLD_API int QxLd_Cal3DPointsFromStereo2DPoints(QxLdDeviceHandle hDevice, uint32_t nPointCnt,
                                                const SQxLdStereo2DPoint* pStereo2DPoints, SQxLd3DPoint* p3DPoints);

QXLD_END_DECLS

#endif
