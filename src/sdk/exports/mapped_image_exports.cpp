// Images of a head mapped onto point lists of the same moment, copied into records the host
// owns.
#include <cstring>

#include "capture/device_data_capture_cb.h"
#include "kernel/log.h"
#include "pointcloud/image_point_cloud_map_tool.h"
#include "pointcloud/point_records.h"
#include "qxld/qxld_point_images.h"
#include "sdk/application.h"
#include "sdk/exports/export_frame.h"

using namespace qxexp;

namespace {

// The host's image in a new surface: rows padded to 4 bytes, each copied within the host's
// byte length (the host's rows have no padding).
int ImageToSurface(const SQxLdImageData& sImage, IQxSurfacePool* pIPool, IQxSurface** ppISurface)
{
    const uint32_t nChannels = sImage.nChannels != 0 ? sImage.nChannels : QxImageTypeChannels(sImage.eImageType);
    const uint64_t nPitch = (uint64_t{sImage.nWidth} * nChannels * 8 + 31) / 32 * 4;
    if (nChannels == 0 || nPitch > 0xFFFFFFFFull) {
        return QXLD_E_INVALID_ARG;
    }
    const SQxSurfaceDesc sDesc{sImage.nWidth, sImage.nHeight, static_cast<uint32_t>(nPitch), sImage.eImageType, 0, 0};
    QxRef<IQxSurface> surface;
    const int nResult = pIPool->RequestSurface(sDesc, surface.Out());
    if (nResult != 0) {
        return nResult;
    }
    SQxSurfaceLock sLock{};
    if (!surface->Lock(&sLock)) {
        return QXLD_E_NO_MEMORY;
    }
    std::memset(sLock.pData, 0, sLock.nDataSize);
    const size_t nRowBytes = static_cast<size_t>(sImage.nWidth) * nChannels;
    for (uint32_t r = 0; sImage.pData != nullptr && r < sImage.nHeight; ++r) {
        const size_t nAt = static_cast<size_t>(r) * nRowBytes;
        if (nAt >= sImage.nDataSize) {
            break;
        }
        std::memcpy(sLock.pData + static_cast<size_t>(r) * sLock.nPitch, sImage.pData + nAt,
                    std::min<size_t>(nRowBytes, sImage.nDataSize - nAt));
    }
    surface->Unlock();
    *ppISurface = surface.Detach();
    return 0;
}

}  // namespace

extern "C" {

QXLD_API int QxLd_GetMappedLRImageAndPointCloud(QxLdDeviceHandle hDevice, QxLdBool bImageFlag,
                                                const SQxLdImageData* pImage, uint32_t eDataType, uint32_t nPointCnt,
                                                const void* pPointList, QxLdBool bOutputFlag,
                                                SQxLdImageData** ppOutImage, uint32_t* pnOutPointCnt,
                                                void** ppOutPointList)
{
    const char* szName = "QxLd_GetMappedLRImageAndPointCloud";
    if (hDevice == nullptr || pImage == nullptr || pPointList == nullptr || ppOutImage == nullptr ||
        pnOutPointCnt == nullptr || ppOutPointList == nullptr) {
        return QXLD_E_BAD_HANDLE;
    }
    SQxLdImageData* pOutImage = nullptr;
    uint32_t nOutCount = 0;
    uint8_t* pOutList = nullptr;
    const int nResult = Guarded(szName, QXLD_E_FAILED, [&]() -> int {
        CQxApplication* pApp = GetApplication();
        if (pApp == nullptr) {
            return QXLD_E_NOT_INIT;
        }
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
        QxRef<IQxLRImageAndPointCloudMapTool> tool;
        if (!QxCreateLRImageAndPointCloudMapTool(memPool.Get(), surfacePool.Get(), device.Get(), tool.Out())) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "%s: QxCreateLRImageAndPointCloudMapTool Failed!", szName);
            return QXLD_E_CREATE_TOOL;
        }
        QxRef<IQxSurface> input;
        int nCode = ImageToSurface(*pImage, surfacePool.Get(), input.Out());
        if (nCode == 0) {
            nCode = tool->SetImage(eDataType, bImageFlag, input.Get());
        }
        if (nCode != 0) {
            return nCode;
        }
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
        if (result->Lock(&sLock)) {
            QxLogUtils::PrintLog(QxLogUtils::keLogInfo,
                                 "%s: sSurfaceLock: nFrameWidth: %d, nFrameHeight: %d, eSurfaceFormat: %d, nDataSize: %d",
                                 szName, static_cast<int>(sLock.nFrameWidth), static_cast<int>(sLock.nFrameHeight),
                                 static_cast<int>(sLock.eSurfaceFormat), static_cast<int>(sLock.nDataSize));
            result->Unlock();
        }
        SQxMemBlockInfo sInfo{};
        if (block && block->Lock(&sInfo)) {
            if (sInfo.nLength > 0) {
                pOutList = new (std::nothrow) uint8_t[sInfo.nLength];
                if (pOutList != nullptr) {
                    std::memcpy(pOutList, sInfo.pData, sInfo.nLength);
                    nOutCount = sInfo.nLength / nRecordSize;
                } else {
                    QxLogUtils::PrintLog(QxLogUtils::keLogError, "%s: malloc pOutPointList Failed!", szName);
                }
            }
            block->Unlock();
        }
        return 0;
    });
    if (nResult != 0 && pOutImage != nullptr) {
        QxLd_ReleaseImage(&pOutImage);
    }
    if (nResult != 0) {
        delete[] pOutList;
        pOutList = nullptr;
        nOutCount = 0;
    }
    *ppOutImage = pOutImage;
    *pnOutPointCnt = nOutCount;
    *ppOutPointList = pOutList;
    return nResult;
}

QXLD_API int QxLd_ReleaseImageAndPointCloudMappedResult(SQxLdImageData** ppOutImage, void** ppOutPointList)
{
    return SdkCall(__func__, [&]() -> int {
        // The same allocator as every image record the SDK makes.
        if (ppOutImage != nullptr && *ppOutImage != nullptr) {
            delete[] (*ppOutImage)->pData;
            delete *ppOutImage;
            *ppOutImage = nullptr;
        }
        if (ppOutPointList != nullptr && *ppOutPointList != nullptr) {
            delete[] static_cast<uint8_t*>(*ppOutPointList);
            *ppOutPointList = nullptr;
        }
        return 0;
    });
}

}  // extern "C"
