// Depth-map, grey and depth TIFF images of point lists, and image files, for the host.
#include "capture/device_data_capture_cb.h"
#include "kernel/image_utils.h"
#include "pointcloud/depth_images.h"
#include "qxld/qxld_point_images.h"
#include "sdk/application.h"
#include "sdk/exports/export_frame.h"

using namespace qxexp;

namespace {

// The application's surface pool with a reference; false without SDK or pool.
bool AppSurfacePool(IQxSurfacePool** ppIPool)
{
    // Each test guards the next, so the pool is not asked for without an application. The caller
    // receives the reference in its QxRef, which releases it.
    CQxApplication* pApp = GetApplication();
    return pApp != nullptr && pApp->QuerySurfacePool(ppIPool) && *ppIPool != nullptr;
}

}  // namespace

extern "C" {

QXLD_API int QxLd_CreateDepthMapImage(uint32_t eDataType, const void* pData, uint32_t nPointCnt,
                                      const SQxDepthMapImgCtlPara* pPara, SQxLdImageData** ppImage)
{
    return Guarded(__func__, QXLD_E_FAILED, [&]() -> int {
        if (ppImage == nullptr) {
            return QXLD_E_INVALID_ARG;
        }
        uint32_t nWidth = 0;
        uint32_t nHeight = 0;
        // The size has to be known before the buffer can be allocated. If it cannot be found, the
        // call ends here and *ppImage is left as it was.
        int nResult = QxDepthImages::GetDepthMapImageSize(eDataType, pData, nPointCnt, pPara, &nWidth, &nHeight);
        if (nResult != 0) {
            return nResult;
        }
        // The braces zero all the fields, so an image that gets no buffer below goes out with a
        // null pointer and zero sizes.
        auto* pImage = new SQxLdImageData{};
        const uint64_t nPixels = uint64_t{nWidth} * nHeight;
        // One byte per pixel at 8 bits, two at 16: 640 by 480 is 307200 pixels, so 307200 or
        // 614400 bytes. Any other depth gives 0, which skips the generation and returns the empty
        // image with code 0.
        const uint64_t nSize = pPara->nBitsPerPixel == 8 ? nPixels : pPara->nBitsPerPixel == 16 ? nPixels * 2 : 0;
        if (nSize > 0) {
            // The pixels come from new[] and the structure from new, so whoever frees the image
            // must use the matching forms, as the failure path below does.
            pImage->pData = new uint8_t[nSize];
            pImage->nDataSize = static_cast<uint32_t>(nSize);
            pImage->nWidth = nWidth;
            pImage->nHeight = nHeight;
            nResult = QxDepthImages::GenerateDepthMapImage(eDataType, pData, nPointCnt, pPara, pImage);
            if (nResult != 0) {
                // The buffer goes first, since its pointer is held in the structure. Setting
                // pImage to null then gives the host a null image and not a freed one.
                delete[] pImage->pData;
                delete pImage;
                pImage = nullptr;
            }
        }
        *ppImage = pImage;
        return nResult;
    });
}

QXLD_API int QxLd_CreateGrayImage(uint32_t eDataType, const void* pData, uint32_t nPointCnt, float fValue,
                                  SQxLdImageData** ppImage)
{
    return Guarded(__func__, QXLD_E_FAILED, [&]() -> int {
        QxRef<IQxSurfacePool> pool;
        // The output pointer is tested first, so no pool reference is taken for a call that is
        // refused anyway. A missing pool gives the same code as a null output.
        if (ppImage == nullptr || !AppSurfacePool(pool.Out())) {
            return QXLD_E_INVALID_ARG;
        }
        float fUsed = fValue;  // the pixel size used stays here
        QxRef<IQxSurface> surface;
        const int nResult =
            QxDepthImages::GenerateGrayImage(eDataType, pData, nPointCnt, fUsed, pool.Get(), surface.Out());
        if (nResult != 0) {
            return nResult;
        }
        // The host gets an image made from the surface, while the surface itself is let go when
        // the call ends. A failed conversion is reported as lack of memory.
        return CreateLdImageFromSurface(surface.Get(), ppImage) ? 0 : QXLD_E_NO_MEMORY;
    });
}

QXLD_API int QxLd_SaveDepthMapTiffImage(const char* pPath, uint32_t nWidth, uint32_t nHeight, uint32_t eDataType,
                                        const void* pData)
{
    return SdkCall(__func__, [&] { return QxDepthImages::SaveDepthMapTiffImage(pPath, nWidth, nHeight, eDataType, pData); });
}

QXLD_API int QxLd_LoadDepthMapTiffImage(const char* pPath, uint32_t* pnWidth, uint32_t* pnHeight,
                                        SQxLd3DPointF* pPoints, uint32_t* pnPointCnt)
{
    return SdkCall(__func__,
                   [&] { return QxDepthImages::LoadDepthMapTiffImage(pPath, pnWidth, pnHeight, pPoints, pnPointCnt); });
}

QXLD_API int QxLd_LoadImageFromFile(const char* pPath, SQxLdImageData** ppImage)
{
    return Guarded(__func__, QXLD_E_FAILED, [&]() -> int {
        if (ppImage == nullptr) {
            return QXLD_E_INVALID_ARG;
        }
        QxRef<IQxSurface> surface;
        // No pool is passed for the surface, so this export does not fetch the application, unlike
        // the grey image above.
        const int nResult = QxImageUtils::LoadImage(pPath, nullptr, surface.Out());
        // Only a loaded surface is converted. When loading fails its code is returned, and
        // *ppImage is not touched here.
        if (nResult == 0 && !CreateLdImageFromSurface(surface.Get(), ppImage)) {
            return QXLD_E_NO_MEMORY;
        }
        return nResult;
    });
}

}  // extern "C"
