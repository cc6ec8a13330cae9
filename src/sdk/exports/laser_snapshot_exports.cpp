// The laser tool and the colour camera together: the last colour frame of automatic detection,
// the colour-view width of a profile, and the snapshot that scans once and hands back every
// point with a matching colour image (all of it malloc'ed, freed by its release export).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "detect/detect_laser.h"
#include "head/chain/kestrin_device.h"
#include "head/features/rgb_camera.h"
#include "head/head_timing.h"
#include "kernel/global_setting.h"
#include "qxld/qxld_capture.h"
#include "qxld/qxld_laser_snapshot.h"
#include "qxld/qxld_laser_tool.h"
#include "sdk/exports/export_frame.h"
#include "sdk/exports/rgb_export_helpers.h"

using namespace qxexp;

namespace {

constexpr int kNoMapTool = QXLD_E_CREATE_TOOL;

// Bytes of one 3D record by result data type (0 for an unknown type).
uint32_t PointRecordSize(int eDataType)
{
    static const uint32_t k3DSize[7] = {32, 12, 16, 16, 16, 32, 32};
    return eDataType >= 0 && eDataType <= 6 ? k3DSize[eDataType] : 0;
}

// Bytes per pixel by image type; 0 for a type no empty image is made of.
uint32_t ChannelsOf(uint32_t eImageType)
{
    switch (eImageType) {
    case 3: case 4: case 5: case 6: case 7: return 1;
    case 1: case 2: return 3;
    case 9: return 4;
    default: return 0;
    }
}

// A zero-filled image of the size and type; its buffer is missing (size 0) when the type is
// unknown or the allocation failed.
SQxLdImageData _createEmptySQxLdImage(SQxVideoResolution sResolution, uint32_t eImageType)
{
    SQxLdImageData sImage{};
    const uint32_t nChannels = ChannelsOf(eImageType);
    sImage.nWidth = static_cast<uint32_t>(std::max(0, sResolution.nWidth));
    sImage.nHeight = static_cast<uint32_t>(std::max(0, sResolution.nHeight));
    sImage.eImageType = eImageType;
    sImage.nBitsPerChannel = 8;
    sImage.nChannels = static_cast<uint8_t>(nChannels);
    const uint64_t nBytes = uint64_t{sImage.nWidth} * sImage.nHeight * nChannels;
    if (nBytes != 0 && nBytes <= UINT32_MAX) {
        sImage.pData = static_cast<uint8_t*>(std::calloc(nBytes, 1));
        sImage.nDataSize = sImage.pData != nullptr ? static_cast<uint32_t>(nBytes) : 0;
    }
    return sImage;
}

// Image extent of the lines' 2D records: {smallest column, largest column, smallest row,
// largest row}; records with a negative column or row are skipped, and no usable record gives
// zeros. -79957 for a type outside 0 to 6.
int _get2DImageRectFromPointCloud(int eDataType, uint32_t nLineCnt, const SQxCachedLaserLine* pLines,
                                  int32_t* pRect)
{
    pRect[0] = pRect[2] = 9999;
    pRect[1] = pRect[3] = 0;
    if (eDataType < 0 || eDataType > 6) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "_get2DImageRectFromPointCloud: Invalid DataType: %d", eDataType);
        pRect[0] = pRect[1] = pRect[2] = pRect[3] = 0;
        return QXLD_E_RESULT_TYPE;
    }
    const size_t nSize = eDataType == 0 ? 20 : 16;
    const size_t nOffset = eDataType == 0 ? 4 : 0;
    for (uint32_t i = 0; pLines != nullptr && i < nLineCnt; ++i) {
        const auto* p2D = static_cast<const uint8_t*>(pLines[i].p2DPoints);
        for (uint32_t k = 0; p2D != nullptr && k < pLines[i].nPointCnt; ++k) {
            int32_t xy[2];
            std::memcpy(xy, p2D + k * nSize + nOffset, sizeof(xy));
            if (xy[0] < 0 || xy[1] < 0) {
                continue;
            }
            pRect[0] = std::min(pRect[0], xy[0]);
            pRect[1] = std::max(pRect[1], xy[0]);
            pRect[2] = std::min(pRect[2], xy[1]);
            pRect[3] = std::max(pRect[3], xy[1]);
        }
    }
    for (int i : {0, 2}) {
        if (pRect[i] == 9999) {
            pRect[i] = 0;
        }
    }
    return 0;
}

// A new image of the source's pixels inside the rectangle, which is first clamped to the
// source; the width is reduced to a multiple of 4. -59985 for a null argument, -79950 when an
// allocation fails (output null).
int _getClipImageFromSourceImage(const SQxLdImageData* pSource, const int32_t* pRect, SQxLdImageData** ppClip)
{
    if (pSource == nullptr || pRect == nullptr || ppClip == nullptr) {
        return QXLD_E_NULL_OUTPUT;
    }
    // Never read outside the source, whatever the points said.
    const auto nSrcWidth = static_cast<int64_t>(pSource->nWidth);
    const auto nSrcHeight = static_cast<int64_t>(pSource->nHeight);
    const int64_t nLeft = std::clamp<int64_t>(pRect[0], 0, nSrcWidth);
    const int64_t nRight = std::clamp<int64_t>(pRect[1], nLeft, nSrcWidth);
    const int64_t nTop = std::clamp<int64_t>(pRect[2], 0, nSrcHeight);
    const int64_t nBottom = std::clamp<int64_t>(pRect[3], nTop, nSrcHeight);
    auto* pClip = static_cast<SQxLdImageData*>(std::calloc(1, sizeof(SQxLdImageData)));
    if (pClip == nullptr) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "_getClipImageFromSourceImage: malloc SQxLdImageData Failed");
        return QXLD_E_NO_MEMORY;
    }
    pClip->nOffsetX = static_cast<uint32_t>(nLeft);
    pClip->nOffsetY = static_cast<uint32_t>(nTop);
    pClip->nWidth = static_cast<uint32_t>(nRight - nLeft) & ~3u;
    pClip->nHeight = static_cast<uint32_t>(nBottom - nTop);
    pClip->eImageType = pSource->eImageType;
    pClip->nBitsPerChannel = pSource->nBitsPerChannel;
    pClip->nChannels = pSource->nChannels;
    const size_t nChannels = pSource->nChannels;
    const size_t nRowBytes = size_t{pClip->nWidth} * nChannels;
    const size_t nSrcRowBytes = static_cast<size_t>(nSrcWidth) * nChannels;
    const size_t nBytes = nRowBytes * pClip->nHeight;
    // A source whose buffer is shorter than its size says gives no pixels.
    const bool bSourceWhole = pSource->pData != nullptr && pSource->nDataSize >= nSrcRowBytes * nSrcHeight;
    if (nBytes != 0 && bSourceWhole) {
        pClip->pData = static_cast<uint8_t*>(std::calloc(nBytes, 1));
        if (pClip->pData == nullptr) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "_getClipImageFromSourceImage: malloc pClipImage->pBuffer Failed");
            std::free(pClip);
            *ppClip = nullptr;
            return QXLD_E_NO_MEMORY;
        }
        pClip->nDataSize = static_cast<uint32_t>(nBytes);
        for (uint32_t r = 0; r < pClip->nHeight; ++r) {
            std::memcpy(pClip->pData + r * nRowBytes,
                        pSource->pData + (static_cast<size_t>(nTop) + r) * nSrcRowBytes + static_cast<size_t>(nLeft) * nChannels,
                        nRowBytes);
        }
    }
    *ppClip = pClip;
    return 0;
}

// All lines' 3D records back to back in line order. -79950 when the allocation fails (count 0,
// list null).
int _getPointListFormLaserLineList(int eDataType, uint32_t nLineCnt, const SQxCachedLaserLine* pLines,
                                   int* pnPointCnt, void** ppPointList)
{
    *pnPointCnt = 0;
    *ppPointList = nullptr;
    const size_t nSize = PointRecordSize(eDataType);
    size_t nTotal = 0;
    for (uint32_t i = 0; pLines != nullptr && i < nLineCnt; ++i) {
        nTotal += pLines[i].p3DPoints != nullptr ? pLines[i].nPointCnt : 0;
    }
    if (nSize == 0 || nTotal == 0) {
        return 0;
    }
    if (nTotal > static_cast<size_t>(INT32_MAX)) {
        return QXLD_E_NO_MEMORY;
    }
    auto* pList = static_cast<uint8_t*>(std::calloc(nTotal, nSize));
    if (pList == nullptr) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "_getPointListFormLaserLineList: malloc pPointList Failed");
        return QXLD_E_NO_MEMORY;
    }
    size_t nAt = 0;
    for (uint32_t i = 0; i < nLineCnt; ++i) {
        if (pLines[i].p3DPoints != nullptr && pLines[i].nPointCnt != 0) {
            std::memcpy(pList + nAt * nSize, pLines[i].p3DPoints, pLines[i].nPointCnt * nSize);
            nAt += pLines[i].nPointCnt;
        }
    }
    *pnPointCnt = static_cast<int>(nTotal);
    *ppPointList = pList;
    return 0;
}

// The map tools that turn a cloud into a colour or grey picture are not part of this library
// yet: their path answers the code of a tool that cannot be made.
int MappedImageUnavailable(const char* szWhich)
{
    QxLogUtils::PrintLog(QxLogUtils::keLogError, "QxLd_PointCloudSnapShort: %s: no point-cloud map tool", szWhich);
    return kNoMapTool;
}

void SnapShotCallback(int32_t, const void*, void*) {}

void FreeSnapshotImage(SQxLdImageData** ppImage)
{
    if (*ppImage != nullptr) {
        std::free((*ppImage)->pData);
        std::free(*ppImage);
        *ppImage = nullptr;
    }
}

// What one snapshot holds until its clean-up.
struct SSnapshot {
    void* hDevice = nullptr;
    int eDataType = 0;
    bool bClip = false;
    bool bMapImage = false;
    QxRef<IQxDetectLaser> tool;
    EQxResultDataType eCacheType = keResultDataType_None;
    uint32_t nLineCnt = 0;
    SQxCachedLaserLine* pLines = nullptr;
    SQxLdImageData* pImage = nullptr;
    int nPointCnt = 0;
    void* pPointList = nullptr;
};

// Steps 4 to 11 of a snapshot; the caller cleans up.
int RunSnapshot(SSnapshot& s)
{
    void* h = s.hDevice;
    if (QxLd_IsAutoDetecting(h, nullptr) || s.tool->IsAutoDetecting()) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "QxLd_PointCloudSnapShort: IsAutoDetecting!");
        return QXLD_E_BUSY;
    }
    QxRef<IQxKestrinDevice> kestrin;
    if (!ConvertDetectDevice<IQxKestrinDevice>(h, kestrin.Out())) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError,
                             "QxLd_PointCloudSnapShort: ConvertDetectDevice Failed, not a KestrinDevice");
        return QXLD_E_BAD_HANDLE;
    }
    QxRef<IQxRGBCamera> camera;
    const bool bColor = kestrin->GetRGBCamera(camera.Out()) && camera && camera->IsEnableRGB();
    int nRet = QxLd_StartAutoDetectEx(h, s.eDataType, 0, &SnapShotCallback, nullptr);
    if (nRet != 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "QxLd_PointCloudSnapShort: QxLd_StartAutoDetectEx Failed: nRet: %d",
                             nRet);
        return nRet;
    }
    // The scan ends on the head's side; a head that never stops is stopped at the bound.
    const SQxHeadTiming sTiming = QxHeadTiming::Get();
    const auto tpEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(sTiming.nSnapshotScanWaitMs);
    while (true) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::max<uint32_t>(1, sTiming.nSnapshotPollMs)));
        int nStatus = 0;
        const bool bDetecting = QxLd_IsAutoDetecting(h, &nStatus);
        if (nStatus != 0) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError,
                                 "QxLd_PointCloudSnapShort: QxLd_IsAutoDetecting Failed: nRet: %d", nStatus);
            return nStatus;
        }
        if (!bDetecting && !s.tool->IsAutoDetecting()) {
            break;
        }
        if (std::chrono::steady_clock::now() >= tpEnd) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError,
                                 "QxLd_PointCloudSnapShort: the scan did not end within %u ms, detection stopped",
                                 sTiming.nSnapshotScanWaitMs);
            QxLd_StopAutoDetect(h);
            return QXLD_E_TIMEOUT;
        }
    }
    nRet = s.tool->GetCachedPointCloudData(&s.eCacheType, &s.nLineCnt, &s.pLines);
    if (nRet != 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError,
                             "QxLd_PointCloudSnapShort: GetCachedPointCloudData Failed: nRet: %d", nRet);
        return nRet;
    }
    const int eType = static_cast<int>(s.eCacheType);
    if (bColor) {
        SQxLdImageData* pColor = nullptr;
        nRet = QxLd_GetAutoDetectResultSurface(h, &pColor);
        if (nRet != 0) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError,
                                 "QxLd_PointCloudSnapShort: QxLd_GetAutoDetectResultSurface Failed: nRet: %d", nRet);
            return nRet;
        }
        QxLogUtils::PrintLog(QxLogUtils::keLogInfo,
                             "QxLd_PointCloudSnapShort: pRGBImage: width: %d, height: %d, channel: %d, nBufSize: %d",
                             static_cast<int>(pColor->nWidth), static_cast<int>(pColor->nHeight),
                             static_cast<int>(pColor->nChannels), static_cast<int>(pColor->nDataSize));
        if (s.bMapImage) {
            nRet = MappedImageUnavailable("QxLd_GetMappedRGBImageAndPointCloud");
        } else {
            int32_t aRect[4] = {0, static_cast<int32_t>(pColor->nWidth), 0, static_cast<int32_t>(pColor->nHeight)};
            if (s.bClip) {
                _get2DImageRectFromPointCloud(eType, s.nLineCnt, s.pLines, aRect);
            }
            QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "QxLd_PointCloudSnapShort: sImageRect: {%d, %d, %d, %d}",
                                 aRect[0], aRect[1], aRect[2], aRect[3]);
            _getClipImageFromSourceImage(pColor, aRect, &s.pImage);
            nRet = _getPointListFormLaserLineList(eType, s.nLineCnt, s.pLines, &s.nPointCnt, &s.pPointList);
        }
        QxLd_ReleaseImage(&pColor);
        return nRet;
    }
    if (s.bMapImage) {
        SQxVideoResolution sCalib{};
        kestrin->GetCalibResolution(&sCalib);
        SQxLdImageData sEmpty = _createEmptySQxLdImage(sCalib, QxGlobalSetting::GetSetting()->eOutputImageType);
        if (sEmpty.pData == nullptr) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "QxLd_PointCloudSnapShort: _createEmptySQxLdImage: Failed");
            return QXLD_E_NO_MEMORY;
        }
        nRet = MappedImageUnavailable("QxLd_GetMappedLRImageAndPointCloud");
        std::free(sEmpty.pData);
        FreeSnapshotImage(&s.pImage);  // this path returns points only
        return nRet;
    }
    nRet = _getPointListFormLaserLineList(eType, s.nLineCnt, s.pLines, &s.nPointCnt, &s.pPointList);
    if (nRet != 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "QxLd_PointCloudSnapShort: _getPointListFormLaserLineList: Failed");
    }
    return nRet;
}

}  // namespace

extern "C" {

QXLD_API int QxLd_GetAutoDetectResultSurface(QxLdDeviceHandle hDevice, SQxLdImageData** ppImage)
{
    return Guarded(__func__, QXLD_E_FAILED, [&]() -> int {
        const int nCheck = CheckSdkAndHandle(Checked(__func__), hDevice);
        if (nCheck != 0) {
            return nCheck;
        }
        if (ppImage == nullptr) {
            return QXLD_E_NULL_OUTPUT;
        }
        QxRef<IQxKestrinDevice> kestrin;
        if (!ConvertDetectDevice<IQxKestrinDevice>(hDevice, kestrin.Out())) {
            return QXLD_E_BAD_HANDLE;
        }
        QxRef<IQxSurface> surface;
        if (!kestrin->GetAutoDetectResultSurface(surface.Out()) || !surface) {
            return QXLD_E_NO_RESULT;
        }
        SQxVideoResolution sTarget{};
        QxRef<IQxRGBCamera> camera;
        if (kestrin->GetRGBCamera(camera.Out()) && camera) {
            camera->GetRGBResolution(&sTarget);
        } else {
            kestrin->GetCalibResolution(&sTarget);
        }
        return ColorSurfaceToHost(__func__, surface.Get(), sTarget, QxGlobalSetting::GetSetting()->bOutputROIPic != 0,
                                  ppImage);
    });
}

QXLD_API int QxLd_GetRGBViewXSize(QxLdDeviceHandle hDevice, unsigned* pnWidth)
{
    return Guarded(__func__, QXLD_E_FAILED, [&]() -> int {
        const int nCheck = CheckSdkAndHandle(Checked(__func__), hDevice);
        if (nCheck != 0) {
            return nCheck;
        }
        if (pnWidth == nullptr) {
            return QXLD_E_NULL_OUTPUT;
        }
        QxRef<IQxKestrinDevice> kestrin;
        QxRef<IQxDetectLaser> tool;
        if (!ConvertDetectDevice<IQxKestrinDevice>(hDevice, kestrin.Out()) ||
            !QueryDetectTool<IQxDetectLaser>(hDevice, keDetectType_Laser, tool.Out())) {
            return QXLD_E_NO_TOOL;
        }
        SQxLd3DPointF sLow{};
        SQxLd3DPointF sHigh{};
        const int nProfile = ProfileEnds(tool.Get(), &sLow, &sHigh);
        if (nProfile != 0) {
            return nProfile;
        }
        QxRef<IQxRGBCamera> camera;
        const int nLookup = GetRGBCameraFromHandle(hDevice, camera.Out());
        if (nLookup != 0) {
            return nLookup;
        }
        auto nWidth = static_cast<int64_t>(std::fabs(camera->CalcRGBViewXSize(&sLow, false, 1.0f)));
        nWidth = static_cast<int64_t>(static_cast<double>(nWidth) + std::fabs(camera->CalcRGBViewXSize(&sHigh, true, 1.0f)));
        *pnWidth = static_cast<unsigned>(nWidth);
        return 0;
    });
}

QXLD_API int QxLd_PointCloudSnapShort(QxLdDeviceHandle hDevice, int eDataType, int nOption, QxLdBool bMapImage,
                                      QxLdBool bClip, SQxLdImageData** ppImage, int* pnPointCnt, void** ppPointList)
{
    (void)nOption;
    return Guarded(__func__, QXLD_E_FAILED, [&]() -> int {
        const int nCheck = CheckSdkAndHandle(Checked(__func__), hDevice);
        if (nCheck != 0) {
            return nCheck;
        }
        if (ppImage == nullptr || pnPointCnt == nullptr || ppPointList == nullptr) {
            return QXLD_E_NULL_OUTPUT;
        }
        // The outputs are written on every path from here on.
        *ppImage = nullptr;
        *pnPointCnt = 0;
        *ppPointList = nullptr;
        SSnapshot s;
        s.hDevice = hDevice;
        s.eDataType = eDataType;
        s.bClip = bClip;
        s.bMapImage = bMapImage;
        int nResult = QXLD_E_NO_TOOL;
        int nStatus = 0;
        const bool bCacheWasOn = QxLd_IsEnablePointCloudCache(hDevice, &nStatus);
        if (nStatus == 0) {
            nResult = 0;
        }
        if (!bCacheWasOn) {
            QxLd_EnablePointCloudCache(hDevice, true);
        }
        if (!QueryDetectTool<IQxDetectLaser>(hDevice, keDetectType_Laser, s.tool.Out())) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "QxLd_PointCloudSnapShort: QueryDetectTool Failed!");
            nResult = QXLD_E_NO_TOOL;
        } else {
            nResult = RunSnapshot(s);
        }
        if (s.pLines != nullptr) {
            s.tool->ReleaseCachedPointCloudData(static_cast<int32_t>(s.nLineCnt), &s.pLines);
        }
        if (!bCacheWasOn) {
            QxLd_EnablePointCloudCache(hDevice, false);
        }
        if (s.pImage != nullptr) {
            QxLogUtils::PrintLog(QxLogUtils::keLogInfo,
                                 "QxLd_PointCloudSnapShort: pOutImage: width: %d, height: %d, channel: %d, nBufSize: %d",
                                 static_cast<int>(s.pImage->nWidth), static_cast<int>(s.pImage->nHeight),
                                 static_cast<int>(s.pImage->nChannels), static_cast<int>(s.pImage->nDataSize));
        }
        *ppImage = s.pImage;
        *pnPointCnt = s.nPointCnt;
        *ppPointList = s.pPointList;
        return nResult;
    });
}

QXLD_API int QxLd_ReleasePointCloudSnapShortResult(SQxLdImageData** ppImage, void** ppPointList)
{
    if (ppImage != nullptr) {
        FreeSnapshotImage(ppImage);
    }
    if (ppPointList != nullptr) {
        std::free(*ppPointList);
        *ppPointList = nullptr;
    }
    return 0;
}

}  // extern "C"
