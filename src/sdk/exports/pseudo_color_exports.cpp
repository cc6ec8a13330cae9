// Pseudo-colour pictures of point lists, their lookups, and stereo points from pixel pairs.
// The pictures need no SDK: they only read the host's records.
#include "head/chain/eye_device.h"
#include "head/frames/coordinate_transforms.h"
#include "pointcloud/point_records.h"
#include "pointcloud/pseudo_color_image.h"
#include "pointcloud/pseudo_color_lookup.h"
#include "qxld/qxld_pseudo_color.h"
#include "qxld/qxld_roi.h"
#include "sdk/exports/export_frame.h"

using namespace qxexp;

extern "C" {

// Forwards picture and lookup calls to QxPointCloud and computes stereo points itself. The two
// picture calls fill an image and a convert info; the lookups take both back, together with a
// point list, to get from pixels to 3D points. Pictures and selected point lists each have a
// release call of their own. The stereo call stands apart: it needs an eye device, reads its
// calibration matrix and fixed disparity once, then projects the pixel pairs one by one.
QXLD_API int QxLd_PointCloudTo2DFixedResolutionImage(uint32_t eDataType, uint32_t nPointCnt, const void* pPointList,
                                                     float fWHPixelResolution, uint32_t nColorGradient,
                                                     uint32_t nEdgeMargin, SQxLdImageData* pImage,
                                                     SQxLdPCTo2DImgConvertInfo* pConvertInfo)
{
    // __func__ is evaluated here, outside the lambda, so it names the export; inside the lambda it
    // would give operator(). kNoMemory is the failure value for a call that throws; other results
    // come straight from QxPointCloud.
    return Guarded(__func__, QxPointCloud::kNoMemory, [&] {
        return QxPointCloud::PointCloudToFixedResolutionImage(eDataType, nPointCnt, pPointList, fWHPixelResolution,
                                                              nColorGradient, nEdgeMargin, pImage, pConvertInfo);
    });
}

// The caller sets the width and height here instead of fWHPixelResolution. The outputs have the
// same types as in the fixed-resolution call, so the lookups and the release accept either
// picture.
QXLD_API int QxLd_PointCloudTo2DFixedSizeImage(uint32_t eDataType, uint32_t nPointCnt, const void* pPointList,
                                               uint32_t nImageWidth, uint32_t nImageHeight, uint32_t nColorGradient,
                                               uint32_t nEdgeMargin, SQxLdImageData* pImage,
                                               SQxLdPCTo2DImgConvertInfo* pConvertInfo)
{
    return Guarded(__func__, QxPointCloud::kNoMemory, [&] {
        return QxPointCloud::PointCloudToFixedSizeImage(eDataType, nPointCnt, pPointList, nImageWidth, nImageHeight,
                                                        nColorGradient, nEdgeMargin, pImage, pConvertInfo);
    });
}

QXLD_API int QxLd_PointCloudTo2DImageRelease(SQxLdImageData* pImage)
{
    return Guarded(__func__, QxPointCloud::kBadArgument, [&] { return QxPointCloud::ReleasePointCloudImage(pImage); });
}

// No result count is returned, unlike in the rectangle lookup, so the caller has to provide
// p3DPoints with enough room beforehand.
QXLD_API int QxLd_Get3DPointsFrom2DPseudoColorImagePoints(const SQxLdImageData* pImage, uint32_t eDataType,
                                                          uint32_t nPointCntIn, const void* pPointList,
                                                          const SQxLdPCTo2DImgConvertInfo* pConvertInfo,
                                                          int32_t eConvertMethod, uint32_t n2DPointCntIn,
                                                          const SQxLd2DPoint* p2DPointListIn, double dSearchDis,
                                                          SQxLd3DPoint* p3DPoints)
{
    return Guarded(__func__, QxPointCloud::kNoMemory, [&] {
        return QxPointCloud::Get3DPointsFrom2DPseudoColorImagePoints(pImage, eDataType, nPointCntIn, pPointList,
                                                                     pConvertInfo, eConvertMethod, n2DPointCntIn,
                                                                     p2DPointListIn, dSearchDis, p3DPoints);
    });
}

// The selected points come back as a list and a count through the last two parameters. That list
// goes back through QxLd_2DPseudoColorImage3DPointListRelease, not through the picture's release.
QXLD_API int QxLd_Get3DPointListFrom2DPseudoColorImageRect(const SQxLdImageData* pImage, uint32_t eDataType,
                                                           uint32_t nPointCnt, const void* pPointList,
                                                           const SQxLdPCTo2DImgConvertInfo* pConvertInfo,
                                                           const SQxLd2DPoint* p2DRect, uint32_t* pnPointCntOut,
                                                           void** ppPointListOut)
{
    return Guarded(__func__, QxPointCloud::kNoMemory, [&] {
        return QxPointCloud::Get3DPointListFrom2DPseudoColorImageRect(
            pImage, eDataType, nPointCnt, pPointList, pConvertInfo, p2DRect, pnPointCntOut, ppPointListOut);
    });
}

QXLD_API int QxLd_2DPseudoColorImage3DPointListRelease(uint32_t* pnPointCnt, void** ppPointList)
{
    return Guarded(__func__, QxPointCloud::kBadArgument,
                   [&] { return QxPointCloud::ReleaseSelectedPointList(pnPointCnt, ppPointList); });
}

QXLD_API int QxLd_Cal3DPointsFromStereo2DPoints(QxLdDeviceHandle hDevice, uint32_t nPointCnt,
                                                const SQxLdStereo2DPoint* pStereo2DPoints, SQxLd3DPoint* p3DPoints)
{
    return Guarded(__func__, QXLD_E_FAILED, [&]() -> int {
        // The holder releases the device on every path.
        QxRef<IQxEyeDevice> eye;
        // The null tests come first, so the device is looked up only when all three pointers are
        // given. Every refusal here answers QXLD_E_BAD_HANDLE, even a null array with nPointCnt 0.
        // The device itself is not used further: the lookup proves its kind, and the reads below
        // go through hDevice.
        if (hDevice == nullptr || pStereo2DPoints == nullptr || p3DPoints == nullptr ||
            !ConvertDetectDevice<IQxEyeDevice>(hDevice, eye.Out())) {
            return QXLD_E_BAD_HANDLE;
        }
        double dQ[16] = {};
        // This export makes no SDK test of its own; whatever code the nested export answers is
        // passed on unchanged.
        int nResult = QxLd_GetImageCalibMatrix(hDevice, dQ);
        if (nResult != 0) {
            return nResult;
        }
        int nFixDisparity = 0;
        // Both reads finish before the first point is written, so a failure in either leaves
        // p3DPoints untouched.
        nResult = QxLd_GetFixDisparity(hDevice, &nFixDisparity);
        if (nResult != 0) {
            return nResult;
        }
        // Pair i gives point i, so both arrays need nPointCnt entries. The matrix and disparity
        // are the same for all pairs. With nPointCnt 0 the loop is skipped and the call answers 0,
        // but only after both reads have succeeded.
        for (uint32_t i = 0; i < nPointCnt; ++i) {
            StereoProject2DTo3D(dQ, pStereo2DPoints[i].sLeft, pStereo2DPoints[i].sRight, p3DPoints[i], nFixDisparity);
        }
        return 0;
    });
}

}  // extern "C"
