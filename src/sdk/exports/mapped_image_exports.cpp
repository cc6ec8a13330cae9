// Images of a head mapped onto point lists of the same moment, copied into records the host
// owns.
#include <cstring>

#include "capture/device_data_capture_cb.h"
#include "kernel/log.h"
#include "pointcloud/image_point_cloud_map_tool.h"
#include "pointcloud/point_records.h"
#include "pointcloud/rgb_image_point_cloud_map_tool.h"
#include "qxld/qxld_point_images.h"
#include "sdk/application.h"
#include "sdk/exports/export_frame.h"

using namespace qxexp;

namespace {

// The host's image in a new surface: rows padded to 4 bytes, each copied within the host's
// byte length (the host's rows have no padding).
int ImageToSurface(const SQxLdImageData& sImage, IQxSurfacePool* pIPool, IQxSurface** ppISurface)
{
    // A channel count of 0 means the host left it open, so it follows from the image type. If that
    // gives 0 too, the image is refused below.
    const uint32_t nChannels = sImage.nChannels != 0 ? sImage.nChannels : QxImageTypeChannels(sImage.eImageType);
    // Bits per row rounded up to whole 32-bit words, then turned back into bytes: width 5 with 3
    // channels is 120 bits, (120 + 31) / 32 = 4 words, so 16 bytes for 15 bytes of pixels.
    const uint64_t nPitch = (uint64_t{sImage.nWidth} * nChannels * 8 + 31) / 32 * 4;
    // The pitch is worked out in 64 bits so that one too large for the descriptor's 32-bit field
    // is refused here and not cut by the cast below: width 2147483648 with 3 channels needs
    // 6442450944 bytes.
    if (nChannels == 0 || nPitch > 0xFFFFFFFFull) {
        return QXLD_E_INVALID_ARG;
    }
    const SQxSurfaceDesc sDesc{sImage.nWidth, sImage.nHeight, static_cast<uint32_t>(nPitch), sImage.eImageType, 0, 0};
    // Holds the surface until Detach, so a failed lock releases it and leaves the caller's pointer
    // unwritten.
    QxRef<IQxSurface> surface;
    const int nResult = pIPool->RequestSurface(sDesc, surface.Out());
    if (nResult != 0) {
        return nResult;
    }
    SQxSurfaceLock sLock{};
    if (!surface->Lock(&sLock)) {
        return QXLD_E_NO_MEMORY;
    }
    // Clears the padding and every row the host's bytes do not reach, as a pooled surface may hold
    // other content.
    std::memset(sLock.pData, 0, sLock.nDataSize);
    const size_t nRowBytes = static_cast<size_t>(sImage.nWidth) * nChannels;
    // Without pixel data no row is copied: the surface stays zero and the call still succeeds.
    for (uint32_t r = 0; sImage.pData != nullptr && r < sImage.nHeight; ++r) {
        const size_t nAt = static_cast<size_t>(r) * nRowBytes;
        if (nAt >= sImage.nDataSize) {
            break;
        }
        // The last row may be partial. With 15-byte rows and 40 bytes of data, rows 0 and 1 are
        // copied whole, row 2 starts at 30 and gets 10 bytes, and row 3 would start at 45, so the
        // loop ends.
        std::memcpy(sLock.pData + static_cast<size_t>(r) * sLock.nPitch, sImage.pData + nAt,
                    std::min<size_t>(nRowBytes, sImage.nDataSize - nAt));
    }
    surface->Unlock();
    *ppISurface = surface.Detach();
    return 0;
}

// The outs of one mapping, written on every path once the arguments are checked.
struct SMappedOuts {
    SQxLdImageData** ppImage;
    uint32_t* pnPointCnt;
    void** ppPointList;
};

// One mapping with a tool made for it: the host's image into a surface, the points to the
// tool, the tool's result copied into records the host owns. fnCreate(memory pool, surface
// pool, device, out tool) makes the tool; fnSetImage(tool, surface) hands it the image.
template <typename Tool, typename FnCreate, typename FnSetImage>
int MapImageAndPoints(const char* szName, const char* szCreate, QxLdDeviceHandle hDevice, const SQxLdImageData* pImage,
                      uint32_t eDataType, uint32_t nPointCnt, const void* pPointList, bool bOutputFlag,
                      SMappedOuts sOuts, FnCreate&& fnCreate, FnSetImage&& fnSetImage)
{
    // A null here returns before the outs are touched. Past this point they are overwritten
    // without freeing what they held, so a host must release an earlier result first.
    if (hDevice == nullptr || pImage == nullptr || pPointList == nullptr || sOuts.ppImage == nullptr ||
        sOuts.pnPointCnt == nullptr || sOuts.ppPointList == nullptr) {
        return QXLD_E_BAD_HANDLE;
    }
    // Declared outside the guarded body so that the cleanup after it can still reach them when the
    // body does not finish.
    SQxLdImageData* pOutImage = nullptr;
    uint32_t nOutCount = 0;
    uint8_t* pOutList = nullptr;
    const int nResult = Guarded(szName, QXLD_E_FAILED, [&]() -> int {
        CQxApplication* pApp = GetApplication();
        if (pApp == nullptr) {
            return QXLD_E_NOT_INIT;
        }
        // The size of one point record of this type, needed again to copy the tool's block. An
        // unknown type is answered before the device handle is looked at.
        const uint32_t nRecordSize = QxPointCloud::RecordSize(eDataType);
        if (nRecordSize == 0) {
            return QxPointCloud::kUnknownType;
        }
        QxRef<IQxDevice> device;
        if (!ConvertDevice(hDevice, device.Out()) || !device) {
            return QXLD_E_MAP_NO_DEVICE;
        }
        QxRef<IQxRandomMemBlockPool> memPool;
        QxRef<IQxSurfacePool> surfacePool;
        if (!pApp->QueryMemPool(memPool.Out()) || !memPool || !pApp->QuerySurfacePool(surfacePool.Out()) ||
            !surfacePool) {
            return QXLD_E_POOL;
        }
        QxRef<Tool> tool;
        if (!fnCreate(memPool.Get(), surfacePool.Get(), device.Get(), tool.Out())) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "%s: %s Failed!", szName, szCreate);
            return QXLD_E_CREATE_TOOL;
        }
        QxRef<IQxSurface> input;
        // The tool sees the image only if the surface was filled; the first non-zero code of the
        // two steps goes back to the host unchanged.
        int nCode = ImageToSurface(*pImage, surfacePool.Get(), input.Out());
        if (nCode == 0) {
            nCode = fnSetImage(tool.Get(), input.Get());
        }
        if (nCode != 0) {
            return nCode;
        }
        // The order matters: image, then points, then Map, and only then the result.
        tool->SetPointCloud(nPointCnt, pPointList);
        tool->Map();
        input.Reset();
        QxRef<IQxSurface> result;
        QxRef<IQxMemBlock> block;
        nCode = tool->GetResult(result.Out(), block.Out(), bOutputFlag);
        if (nCode != 0) {
            return nCode;
        }
        if (!CreateLdImageFromSurface(result.Get(), &pOutImage)) {
            return QXLD_E_NO_MEMORY;
        }
        SQxSurfaceLock sLock{};
        // This lock serves the log line alone; if it is refused, the mapping carries on.
        if (result->Lock(&sLock)) {
            QxLogUtils::PrintLog(QxLogUtils::keLogInfo,
                                 "%s: sSurfaceLock: nFrameWidth: %d, nFrameHeight: %d, eSurfaceFormat: %d, nDataSize: %d",
                                 szName, static_cast<int>(sLock.nFrameWidth), static_cast<int>(sLock.nFrameHeight),
                                 static_cast<int>(sLock.eSurfaceFormat), static_cast<int>(sLock.nDataSize));
            result->Unlock();
        }
        // A failed copy is logged but does not fail the call: the host still gets the image and
        // code 0.
        if (!QxCopyMappedRecords(block.Get(), nRecordSize, &pOutList, &nOutCount)) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "%s: malloc pOutPointList Failed!", szName);
        }
        return 0;
    });
    // Once the image has been made the body returns only 0, so a non-zero code with an image comes
    // from the guard around it.
    if (nResult != 0 && pOutImage != nullptr) {
        QxLd_ReleaseImage(&pOutImage);
    }
    // A failed call thus hands out a null image, a count of 0 and a null list, leaving the host
    // nothing to release.
    if (nResult != 0) {
        delete[] pOutList;
        pOutList = nullptr;
        nOutCount = 0;
    }
    *sOuts.ppImage = pOutImage;
    *sOuts.pnPointCnt = nOutCount;
    *sOuts.ppPointList = pOutList;
    return nResult;
}

}  // namespace

extern "C" {

QXLD_API int QxLd_GetMappedRGBImageAndPointCloud(QxLdDeviceHandle hDevice, const SQxLdImageData* pImage,
                                                 uint32_t eDataType, uint32_t nPointCnt, const void* pPointList,
                                                 QxLdBool bOutputFlag, SQxLdImageData** ppOutImage,
                                                 uint32_t* pnOutPointCnt, void** ppOutPointList)
{
    // The data type is used twice: the frame takes the record size from it, and the lambda passes
    // it to the tool with the image.
    return MapImageAndPoints<IQxRGBImageAndPointCloudMapTool>(
        __func__, "CreateRGBImageAndPointCloudMapTool", hDevice, pImage, eDataType, nPointCnt, pPointList,
        bOutputFlag != 0, {ppOutImage, pnOutPointCnt, ppOutPointList}, &QxCreateRGBImageAndPointCloudMapTool,
        [&](IQxRGBImageAndPointCloudMapTool* p, IQxSurface* pISurface) { return p->SetImage(eDataType, pISurface); });
}

QXLD_API int QxLd_GetMappedLRImageAndPointCloud(QxLdDeviceHandle hDevice, QxLdBool bImageFlag,
                                                const SQxLdImageData* pImage, uint32_t eDataType, uint32_t nPointCnt,
                                                const void* pPointList, QxLdBool bOutputFlag,
                                                SQxLdImageData** ppOutImage, uint32_t* pnOutPointCnt,
                                                void** ppOutPointList)
{
    return MapImageAndPoints<IQxLRImageAndPointCloudMapTool>(
        __func__, "QxCreateLRImageAndPointCloudMapTool", hDevice, pImage, eDataType, nPointCnt, pPointList,
        bOutputFlag != 0, {ppOutImage, pnOutPointCnt, ppOutPointList}, &QxCreateLRImageAndPointCloudMapTool,
        [&](IQxLRImageAndPointCloudMapTool* p, IQxSurface* pISurface) {
            // The image flag goes only to the tool; the shared frame never sees it.
            return p->SetImage(eDataType, bImageFlag != 0, pISurface);
        });
}

// Releases what either mapping export handed out. Both arguments are optional, and each pointer is
// nulled once freed, so a repeated call does nothing.
QXLD_API int QxLd_ReleaseImageAndPointCloudMappedResult(SQxLdImageData** ppOutImage, void** ppOutPointList)
{
    return SdkCall(__func__, [&]() -> int {
        // The same allocator as every image record the SDK makes.
        if (ppOutImage != nullptr && *ppOutImage != nullptr) {
            // The pixels go first, since their address is kept in the record deleted next.
            delete[] (*ppOutImage)->pData;
            delete *ppOutImage;
            *ppOutImage = nullptr;
        }
        if (ppOutPointList != nullptr && *ppOutPointList != nullptr) {
            // Cast back to the byte array it was handed out as, because delete[] needs the real
            // element type.
            delete[] static_cast<uint8_t*>(*ppOutPointList);
            *ppOutPointList = nullptr;
        }
        return 0;
    });
}

}  // extern "C"
