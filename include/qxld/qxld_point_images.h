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
 * cannot be read or written, or is not a depth TIFF.
 *
 * Threads: every call may run at the same time as any other from several host threads on one
 * device; a setting read while another thread changes it comes back whole, old or new. */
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

/* ---- cloud-point image generator ----------------------------------------------------------
 * BeginPush(width) starts a picture of that many columns; each pushed SQxLdPointProfile adds a
 * row; EndPush lays it out: a point's column is its X over the X span of all pushed points,
 * rounded to the nearest of 0..width-1, its value 1 + (z - zmin) / (zmax - zmin) x 65534 (0 where
 * no point falls; a later point on a pixel wins). GetImage gives an 8-bit view (the high byte),
 * SaveDepthMapImage the 16-bit values as a grey PNG, Find3DPoint the point kept at a pixel
 * (an SQxLd3DPoint; -99991 when there is none). -79919 before a run has ended. */
typedef void* QxLdImageGeneratorHandle;

/* Null before QxLd_Init or for a handle that gives no head. */
QXLD_API QxLdImageGeneratorHandle QxLd_CreateImageGenerator(QxLdDeviceHandle hDevice);
QXLD_API int QxLd_DestroyImageGenerator(QxLdImageGeneratorHandle pIGenerator);
QXLD_API int QxLd_BeginPushPointToImageGenerator(QxLdImageGeneratorHandle pIGenerator, uint32_t nWidth);
QXLD_API int QxLd_PushPointToImageGenerator(QxLdImageGeneratorHandle pIGenerator, const SQxLdPointProfile* pProfile);
QXLD_API int QxLd_EndPushPointToImageGenerator(QxLdImageGeneratorHandle pIGenerator);
QXLD_API int QxLd_GetImageFromImageGenerator(QxLdImageGeneratorHandle pIGenerator, SQxLdImageData** ppImage);
QXLD_API int QxLd_SaveDepthMapImageFromImageGenerator(QxLdImageGeneratorHandle pIGenerator, const char* pPath);
QXLD_API int QxLd_Find3DPointFrom2DPosForImageGenerator(QxLdImageGeneratorHandle pIGenerator, uint32_t nCol,
                                                        uint32_t nRow, SQxLd3DPoint* pPoint);

/* ---- RGB cloud-point tool -------------------------------------------------------------------
 * Relates pushed points to pixels of the head's colour camera through its calibration
 * (pinhole matrix and pose, no distortion). BeginPush(0) starts a set, each pushed profile adds
 * its points, EndPush projects them. Find3DPoint: the pushed point whose projection is nearest
 * the pixel (an SQxLd2DPoint in, an SQxLd3DPoint out; ties: the earlier; -99991 with none);
 * Find2DPos: the pixel of a point (an SQxLd2DPoint out; -99991 outside the colour image or
 * behind the camera). */
typedef void* QxLdRGBCloudPointToolHandle;

/* Null before QxLd_Init, for a handle that gives no head, or a head without a colour camera
 * or its calibration. */
QXLD_API QxLdRGBCloudPointToolHandle QxLd_CreateRGBCloudPointTool(QxLdDeviceHandle hDevice);
QXLD_API int QxLd_DestroyRGBCloudPointTool(QxLdRGBCloudPointToolHandle pITool);
QXLD_API int QxLd_BeginPushPointToRGBCloudPointTool(QxLdRGBCloudPointToolHandle pITool, uint32_t nValue);
QXLD_API int QxLd_PushPointToRGBCloudPointTool(QxLdRGBCloudPointToolHandle pITool, const SQxLdPointProfile* pProfile);
QXLD_API int QxLd_EndPushPointToRGBCloudPointTool(QxLdRGBCloudPointToolHandle pITool);
QXLD_API int QxLd_Find3DPointFrom2DPosForRGBCloudPointTool(QxLdRGBCloudPointToolHandle pITool, const void* p2DPos,
                                                           void* p3DPoint);
QXLD_API int QxLd_Find2DPosFrom3DPointForRGBCloudPointTool(QxLdRGBCloudPointToolHandle pITool, SQxLd3DPoint s3DPoint,
                                                           void* p2DPos);

/* 8- or 16-bit depth map of the points (Mono, nBitsPerChannel 8 or 16, one channel). */
QXLD_API int QxLd_CreateDepthMapImage(uint32_t eDataType, const void* pData, uint32_t nPointCnt,
                                      const SQxDepthMapImgCtlPara* pPara, SQxLdImageData** ppImage);
/* 8-bit grey top view (Mono8, Z span over 1..255, 0 where no point falls, margin 0). fValue is
 * the pixel size; below 1e-7 the size is chosen so the longer side is 1024 pixels. */
QXLD_API int QxLd_CreateGrayImage(uint32_t eDataType, const void* pData, uint32_t nPointCnt, float fValue,
                                  SQxLdImageData** ppImage);
/* nWidth x nHeight records in row order as a depth TIFF (X, Y, Z float32 per pixel; NaN where a
 * coordinate is not a finite number), uncompressed, in strips of whole rows. */
QXLD_API int QxLd_SaveDepthMapTiffImage(const char* pPath, uint32_t nWidth, uint32_t nHeight, uint32_t eDataType,
                                        const void* pData);
/* Reads a depth TIFF. *pnPointCnt is the capacity of pPoints on entry; the width, height and
 * the file's point count are always written once the header is read. A null array or one
 * too small copies nothing and answers -59998. */
QXLD_API int QxLd_LoadDepthMapTiffImage(const char* pPath, uint32_t* pnWidth, uint32_t* pnHeight,
                                        SQxLd3DPointF* pPoints, uint32_t* pnPointCnt);
/* BMP, PNG, TIFF or JPEG into a new record; works before QxLd_Init. */
QXLD_API int QxLd_LoadImageFromFile(const char* pPath, SQxLdImageData** ppImage);

/* ---- images mapped onto point lists ---------------------------------------------------------
 * Each point is projected through the head's Q matrix and fixed disparity into the left image
 * (bImageFlag false) or the right image (true) of pImage's size. Out: a new image (the input,
 * or with bOutputFlag only the bounding box of the points that fall inside it), and a new list
 * of those records in their own layout and order (null with count 0 when none falls inside).
 * Codes: -79995 null handle, image, list or out pointer (nothing written); from here on the
 * three outs are always written: -60000 before QxLd_Init; -99994 a data type outside 0..6;
 * -79962 a handle that gives no head; -79992 no pools; -89996 no map tool for the head; the
 * tool's and the surfaces' codes. Free both results with
 * QxLd_ReleaseImageAndPointCloudMappedResult (QxLd_ReleaseImage frees the image as well). */
QXLD_API int QxLd_GetMappedLRImageAndPointCloud(QxLdDeviceHandle hDevice, QxLdBool bImageFlag,
                                                const SQxLdImageData* pImage, uint32_t eDataType, uint32_t nPointCnt,
                                                const void* pPointList, QxLdBool bOutputFlag,
                                                SQxLdImageData** ppOutImage, uint32_t* pnOutPointCnt,
                                                void** ppOutPointList);
/* The same for the head's colour camera: each point is projected through the camera's
 * calibration (as the RGB cloud-point tool does) into pImage, an image of the colour camera.
 * The records that fall inside are handed out in their order; those with a colour word (types
 * 3 to 6) carry the colour of their pixel (0x00RRGGBB from the pixel's first three bytes, first
 * byte highest, or the grey byte of a one- or two-byte pixel). -89996: the head holds no colour
 * calibration. */
QXLD_API int QxLd_GetMappedRGBImageAndPointCloud(QxLdDeviceHandle hDevice, const SQxLdImageData* pImage,
                                                 uint32_t eDataType, uint32_t nPointCnt, const void* pPointList,
                                                 QxLdBool bOutputFlag, SQxLdImageData** ppOutImage,
                                                 uint32_t* pnOutPointCnt, void** ppOutPointList);
/* Either pointer may be null; -60000 before QxLd_Init. */
QXLD_API int QxLd_ReleaseImageAndPointCloudMappedResult(SQxLdImageData** ppOutImage, void** ppOutPointList);

QXLD_END_DECLS

#endif
