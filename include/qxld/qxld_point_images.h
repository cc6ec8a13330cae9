/* Images made from point clouds and the tools that relate points to pixels: the cloud-point
 * image generator, the RGB cloud-point tool, depth-map, grey and depth TIFF images, image
 * files, and images mapped onto point lists.
 *
 * Every SQxLdImageData these exports hand out is new and the host's: free it with
 * QxLd_ReleaseImage (or, for mapped results, QxLd_ReleaseImageAndPointCloudMappedResult;
 * either release is right for any image record the SDK makes).
 *
 * Codes: -60000 before QxLd_Init where an export needs it; -59998 a null out pointer, or a
 * host array too small (QxLd_LoadDepthMapTiffImage); -79931 a null tool, empty path or null
 * data; -99993 pixel size below 1e-7; -99994 data type outside 0..6; -99995 an image whose
 * byte length would not fit its 32-bit field; -99991 no point at a pixel; -79983 a file that
 * cannot be read or written, or is not a depth TIFF. */
#ifndef QXLD_POINT_IMAGES_H
#define QXLD_POINT_IMAGES_H

#include "qxld_platform.h"
#include "qxld_points.h"
#include "qxld_types.h"

QXLD_BEGIN_DECLS

/* One laser profile (or any list of points) pushed into a tool: nPointCnt records of result
 * data type eDataType (0..6). The tool copies what it keeps. */
typedef struct SQxLdPointProfile {
    uint32_t eDataType;
    uint32_t nPointCnt;
    const void* pPoints;
} SQxLdPointProfile;

/* Depth-map picture: the pseudo-colour top view (qxld_pseudo_color.h, fixed pixel size, width
 * rounded up to a multiple of 4) with a grey level in place of the hue: 0 where no point falls,
 * else 1 + (z - fZNear) / (fZFar - fZNear) x (top - 1), clamped to 1..top, top = 255 for 8 bits
 * per pixel and 65535 for 16 (little-endian words). fZFar <= fZNear takes the points' Z span.
 * Other bit depths make an empty picture. */
typedef struct SQxDepthMapImgCtlPara {
    uint32_t nBitsPerPixel;
    float fPixelResolution;
    float fZNear;
    float fZFar;
    uint32_t nEdgeMargin;
} SQxDepthMapImgCtlPara;
QXLD_STATIC_ASSERT(sizeof(SQxDepthMapImgCtlPara) == 20, "SQxDepthMapImgCtlPara is 20 bytes");

/* 8- or 16-bit depth map of the points (Mono, nBitsPerChannel 8 or 16, one channel). */
QXLD_API int QxLd_CreateDepthMapImage(uint32_t eDataType, const void* pData, uint32_t nPointCnt,
                                      const SQxDepthMapImgCtlPara* pPara, SQxLdImageData** ppImage);
/* 8-bit grey top view (Mono8, Z span over 1..255, 0 where no point falls, margin 0). fValue is
 * the pixel size; below 1e-7 the size is chosen so the longer side is 1024 pixels. */
QXLD_API int QxLd_CreateGrayImage(uint32_t eDataType, const void* pData, uint32_t nPointCnt, float fValue,
                                  SQxLdImageData** ppImage);
/* nWidth x nHeight records in row order as a depth TIFF (X, Y, Z float32 per pixel; NaN where a
 * coordinate is not a finite number), one strip per row. */
QXLD_API int QxLd_SaveDepthMapTiffImage(const char* pPath, uint32_t nWidth, uint32_t nHeight, uint32_t eDataType,
                                        const void* pData);
/* Reads a depth TIFF. *pnPointCnt is the capacity of pPoints on entry; the width, height and
 * the file's point count are always written once the header is read. A null array or one
 * too small copies nothing and answers -59998. */
QXLD_API int QxLd_LoadDepthMapTiffImage(const char* pPath, uint32_t* pnWidth, uint32_t* pnHeight,
                                        SQxLd3DPointF* pPoints, uint32_t* pnPointCnt);
/* BMP, PNG, TIFF or JPEG into a new record; works before QxLd_Init. */
QXLD_API int QxLd_LoadImageFromFile(const char* pPath, SQxLdImageData** ppImage);

QXLD_END_DECLS

#endif
