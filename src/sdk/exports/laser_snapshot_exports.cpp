// The laser tool and the colour camera together: the last colour frame of automatic detection,
// the colour-view width of a profile, and the snapshot that scans once and hands back every
// point with a matching colour image (all of it malloc'ed, freed by its release export).
#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "detect/detect_laser.h"
#include "head/chain/kestrin_device.h"
#include "head/features/rgb_camera.h"
#include "head/head_timing.h"
#include "kernel/global_setting.h"
#include "pointcloud/point_records.h"
#include "qxld/qxld_capture.h"
#include "qxld/qxld_laser_snapshot.h"
#include "qxld/qxld_laser_tool.h"
#include "qxld/qxld_point_images.h"
#include "sdk/exports/export_frame.h"
#include "sdk/exports/laser_snapshot_routines.h"
#include "sdk/exports/rgb_export_helpers.h"

using namespace qxexp;

namespace {

// A malloc copy of a mapped image (record and pixels), as the snapshot's release frees it.
SQxLdImageData* MallocImageCopy(const SQxLdImageData& sImage)
{
    // Record and pixels are two separate blocks, which is what FreeSnapshotImage expects when it
    // frees one after the other.
    auto* pCopy = static_cast<SQxLdImageData*>(std::malloc(sizeof(SQxLdImageData)));
    if (pCopy == nullptr) {
        return nullptr;
    }
    *pCopy = sImage;
    // The record copy also took over the source's pixel pointer. It is cleared at once, because
    // MapSnapshot releases the source soon afterwards and the copy must not share its buffer.
    pCopy->pData = nullptr;
    if (sImage.pData != nullptr && sImage.nDataSize > 0) {
        pCopy->pData = static_cast<uint8_t*>(std::malloc(sImage.nDataSize));
        if (pCopy->pData == nullptr) {
            // The record goes too, so the caller sees either a full copy or null.
            std::free(pCopy);
            return nullptr;
        }
        std::memcpy(pCopy->pData, sImage.pData, sImage.nDataSize);
    } else {
        // Without pixels the size is set to 0 so that the record does not claim bytes it lacks;
        // width and height stay as in the source.
        pCopy->nDataSize = 0;
    }
    return pCopy;
}

// The snapshot reads its points from the tool's cache after the scan, so the results delivered
// during the run are ignored. The start call still gets a real function pointer.
void SnapShotCallback(int32_t, const void*, void*) {}

// Takes the address of a pointer that may itself be null. Clearing it afterwards makes a second
// call do nothing.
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
    // The type the caller asked the scan for. Later steps go by eCacheType, the type the cache
    // reports for its lines.
    int eDataType = 0;
    int nOption = 0;
    bool bClip = false;
    bool bMapImage = false;
    QxRef<IQxDetectLaser> tool;
    EQxResultDataType eCacheType = keResultDataType_None;
    uint32_t nLineCnt = 0;
    // Borrowed from the laser tool and given back through its own release call together with
    // nLineCnt, never with free.
    SQxCachedLaserLine* pLines = nullptr;
    // This image and pPointList below are malloc blocks that pass to the caller when the export
    // ends.
    SQxLdImageData* pImage = nullptr;
    int nPointCnt = 0;
    void* pPointList = nullptr;
};

// The map-image paths: the cached lines as one flat point list (the mapping reads point
// records, not line records), mapped by fnMap(points, count, image out, count out, list out);
// its points, and with bKeepImage its image, become the snapshot's malloc results.
template <typename FnMap>
int MapSnapshot(SSnapshot& s, bool bKeepImage, FnMap&& fnMap)
{
    const int eType = static_cast<int>(s.eCacheType);
    int nCount = 0;
    void* pPoints = nullptr;
    // A scan without points is no error here: it gives 0, a count of 0 and a null list.
    int nRet = _getPointListFormLaserLineList(eType, s.nLineCnt, s.pLines, &nCount, &pPoints);
    if (nRet != 0) {
        return nRet;
    }
    SQxLdImageData* pMapped = nullptr;
    uint32_t nMapped = 0;
    void* pMappedList = nullptr;
    // An empty cloud still hands the mapping a list to read nothing from.
    nRet = fnMap(pPoints != nullptr ? pPoints : static_cast<void*>(&nCount), static_cast<uint32_t>(nCount), &pMapped,
                 &nMapped, &pMappedList);
    // The flat list serves only as the mapping's input, so it is freed before the result is looked
    // at and no later return can leak it.
    std::free(pPoints);
    const size_t nBytes = static_cast<size_t>(nMapped) * QxPointCloud::RecordSize(static_cast<uint32_t>(eType));
    if (nRet == 0 && bKeepImage && pMapped != nullptr) {
        s.pImage = MallocImageCopy(*pMapped);
        nRet = s.pImage != nullptr ? 0 : QXLD_E_NO_MEMORY;
    }
    // The count leaves as a signed int, hence the upper bound on nMapped. An empty result skips
    // the allocation and keeps the null list and zero count.
    if (nRet == 0 && pMappedList != nullptr && nBytes > 0 && nMapped <= INT32_MAX) {
        s.pPointList = std::malloc(nBytes);
        if (s.pPointList == nullptr) {
            nRet = QXLD_E_NO_MEMORY;
        } else {
            std::memcpy(s.pPointList, pMappedList, nBytes);
            s.nPointCnt = static_cast<int>(nMapped);
        }
    }
    // The mapped blocks belong to the mapping exports and go back through their own release,
    // whereas the snapshot's results are freed with free. That is why they were copied first. This
    // line runs after a failure as well.
    QxLd_ReleaseImageAndPointCloudMappedResult(&pMapped, &pMappedList);
    if (nRet != 0) {
        // The result is all or nothing: if the image was copied but the list could not be
        // allocated, the image is dropped too.
        FreeSnapshotImage(&s.pImage);
        std::free(s.pPointList);
        s.pPointList = nullptr;
        s.nPointCnt = 0;
    }
    return nRet;
}

// Steps 4 to 11 of a snapshot; the caller cleans up.
int RunSnapshot(SSnapshot& s)
{
    void* h = s.hDevice;
    // This test comes before anything is started, so a detection already running is left as it is
    // and the caller gets QXLD_E_BUSY.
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
    // A camera that exists but has its colour switched off counts as no camera, and the scan then
    // takes the points-only paths further down.
    const bool bColor = kestrin->GetRGBCamera(camera.Out()) && camera && camera->IsEnableRGB();
    int nRet = QxLd_StartAutoDetectEx(h, s.eDataType, s.nOption, &SnapShotCallback, nullptr);
    if (nRet != 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "QxLd_PointCloudSnapShort: QxLd_StartAutoDetectEx Failed: nRet: %d",
                             nRet);
        return nRet;
    }
    // The scan ends on the head's side; a head that never stops is stopped at the bound.
    const SQxHeadTiming sTiming = QxHeadTiming::Get();
    // A steady clock is used so that a change of the system time can neither shorten nor stretch
    // the wait.
    const auto tpEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(sTiming.nSnapshotScanWaitMs);
    while (true) {
        // The minimum of 1 ms keeps a poll setting of 0 from turning the loop into a busy spin.
        // The end is noticed only at a poll: with a wait of 1000 ms and a poll of 300 ms, the
        // looks fall at about 300, 600, 900 and 1200 ms, and the timeout comes at the last.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::max<uint32_t>(1, sTiming.nSnapshotPollMs)));
        int nStatus = 0;
        const bool bDetecting = QxLd_IsAutoDetecting(h, &nStatus);
        if (nStatus != 0) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError,
                                 "QxLd_PointCloudSnapShort: QxLd_IsAutoDetecting Failed: nRet: %d", nStatus);
            return nStatus;
        }
        // Both the export and the tool must report the end before the cache is read. This test
        // precedes the time test, so a scan that is over at the last poll still counts as
        // finished.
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
    // The lines are stored in the snapshot itself, so the calling export can give them back
    // however the steps below turn out.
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
        // With mapping, the image and the points both come from the mapping call and the clip wish
        // is passed into it. Without it, the image is cut here and the points are taken straight
        // from the lines.
        if (s.bMapImage) {
            nRet = MapSnapshot(s, true, [&](const void* pPoints, uint32_t nPoints, SQxLdImageData** ppImage,
                                            uint32_t* pnCount, void** ppList) {
                return QxLd_GetMappedRGBImageAndPointCloud(h, pColor, static_cast<uint32_t>(eType), nPoints, pPoints,
                                                           s.bClip, ppImage, pnCount, ppList);
            });
        } else {
            // The order is left, right, top, bottom. A 640 by 480 image gives {0, 640, 0, 480},
            // which is the whole picture when no clip is wanted.
            int32_t aRect[4] = {0, static_cast<int32_t>(pColor->nWidth), 0, static_cast<int32_t>(pColor->nHeight)};
            if (s.bClip) {
                _get2DImageRectFromPointCloud(eType, s.nLineCnt, s.pLines, aRect);
            }
            QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "QxLd_PointCloudSnapShort: sImageRect: {%d, %d, %d, %d}",
                                 aRect[0], aRect[1], aRect[2], aRect[3]);
            _getClipImageFromSourceImage(pColor, aRect, &s.pImage);
            // The clip affects only the image; the list holds the 3D points of all cached lines.
            nRet = _getPointListFormLaserLineList(eType, s.nLineCnt, s.pLines, &s.nPointCnt, &s.pPointList);
        }
        // Both branches reach this release. The snapshot's image has its own pixels by now and
        // does not depend on the colour frame.
        QxLd_ReleaseImage(&pColor);
        return nRet;
    }
    if (s.bMapImage) {
        SQxVideoResolution sCalib{};
        kestrin->GetCalibResolution(&sCalib);
        // With no colour frame to map onto, a zero-filled image of the calibrated size takes its
        // place. Its buffer is also null for a zero size or an image type without a channel count,
        // and those cases leave with QXLD_E_NO_MEMORY as well.
        SQxLdImageData sEmpty = _createEmptySQxLdImage(sCalib, QxGlobalSetting::GetSetting()->eOutputImageType);
        if (sEmpty.pData == nullptr) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "QxLd_PointCloudSnapShort: _createEmptySQxLdImage: Failed");
            return QXLD_E_NO_MEMORY;
        }
        nRet = MapSnapshot(s, false, [&](const void* pPoints, uint32_t nPoints, SQxLdImageData** ppImage,
                                         uint32_t* pnCount, void** ppList) {
            return QxLd_GetMappedLRImageAndPointCloud(h, false, &sEmpty, static_cast<uint32_t>(eType), nPoints, pPoints,
                                                      s.bClip, ppImage, pnCount, ppList);
        });
        std::free(sEmpty.pData);  // this path returns points only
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
        // The call must succeed and also deliver a surface; either one missing is reported as no
        // result.
        if (!kestrin->GetAutoDetectResultSurface(surface.Out()) || !surface) {
            return QXLD_E_NO_RESULT;
        }
        SQxVideoResolution sTarget{};
        QxRef<IQxRGBCamera> camera;
        // A head with a camera supplies the camera's resolution as target, whether or not colour
        // is enabled. Only a head without one falls back to the calibrated size.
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
    return LaserHeadCall(__func__, hDevice, pnWidth != nullptr, QXLD_E_NULL_OUTPUT,
                         [&](IQxKestrinDevice*, IQxDetectLaser* pITool) -> int {
        SQxLd3DPointF sLow{};
        SQxLd3DPointF sHigh{};
        // The width is made of two view sizes, one for each end of the current profile, so without
        // a profile there is nothing to compute and its code is returned.
        const int nProfile = ProfileEnds(pITool, &sLow, &sHigh);
        if (nProfile != 0) {
            return nProfile;
        }
        FeatureRef<IQxRGBCamera> camera;
        const int nLookup = GetRGBCameraFromHandle(hDevice, &camera);
        if (nLookup != 0) {
            return nLookup;
        }
        // The sign of each size is dropped, and the low part loses its fraction before the sum.
        // For 320.7 and 300.6 the sum is 320 + 300.6 = 620.6 and the width 620, where adding first
        // would give 621.
        const double dLow = std::fabs(static_cast<double>(camera->CalcRGBViewXSize(&sLow, false, 1.0f)));
        const double dHigh = std::fabs(static_cast<double>(camera->CalcRGBViewXSize(&sHigh, true, 1.0f)));
        // The head's answers are checked before they become an integer width.
        const double dWidth = std::trunc(dLow) + dHigh;
        // Converting a double outside the unsigned range is undefined in C++, so NaN, infinity and
        // anything from 4294967296 up are turned away first. The limit is exact in a double, and
        // 4294967295.5 would still pass and be cut to 4294967295.
        if (!std::isfinite(dWidth) || dWidth >= static_cast<double>(UINT_MAX) + 1.0) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "QxLd_GetRGBViewXSize: the head's view sizes %g and %g are no width",
                                 dLow, dHigh);
            return QXLD_E_FAILED;
        }
        *pnWidth = static_cast<unsigned>(dWidth);
        return 0;
    });
}

QXLD_API int QxLd_PointCloudSnapShort(QxLdDeviceHandle hDevice, int eDataType, int nOption, QxLdBool bMapImage,
                                      QxLdBool bClip, SQxLdImageData** ppImage, int* pnPointCnt, void** ppPointList)
{
    return Guarded(__func__, QXLD_E_FAILED, [&]() -> int {
        const int nCheck = CheckSdkAndHandle(Checked(__func__), hDevice);
        if (nCheck != 0) {
            return nCheck;
        }
        // All three outputs are needed, and a null one is refused before anything is written or
        // the device is touched.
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
        s.nOption = nOption;
        s.bClip = bClip;
        s.bMapImage = bMapImage;
        int nResult = QXLD_E_NO_TOOL;
        int nStatus = 0;
        const bool bCacheWasOn = QxLd_IsEnablePointCloudCache(hDevice, &nStatus);
        if (nStatus == 0) {
            nResult = 0;
        }
        // The cache has to be on before the scan, since the points are read from it afterwards. It
        // is switched on only if it was off, and the same flag decides whether it is switched off
        // again below.
        if (!bCacheWasOn) {
            QxLd_EnablePointCloudCache(hDevice, true);
        }
        if (!QueryDetectTool<IQxDetectLaser>(hDevice, keDetectType_Laser, s.tool.Out())) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "QxLd_PointCloudSnapShort: QueryDetectTool Failed!");
            nResult = QXLD_E_NO_TOOL;
        } else {
            nResult = RunSnapshot(s);
        }
        // Only RunSnapshot fills the lines, and it runs only with a tool, so the tool is present
        // whenever this pointer is set. The lines go back before the cache is switched off.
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
        // The outputs can be set next to an error code: in the colour path without mapping, the
        // clipped image may exist when the point list fails. The caller should therefore call the
        // release export after a failure too.
        return nResult;
    });
}

QXLD_API int QxLd_ReleasePointCloudSnapShortResult(SQxLdImageData** ppImage, void** ppPointList)
{
    // Either argument may be null, as may the pointer it leads to. Both are cleared after the
    // free, so releasing twice does no harm.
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
