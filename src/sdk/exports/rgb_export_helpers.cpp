/*
 * Turns a colour surface into an image record that owns its pixels, and finds the two outermost
 * points of a laser profile. The surface goes through conversion, header fill, lock and copy, and
 * the host gets the record only after the last step succeeds. The two functions share no state;
 * both leave their outputs unwritten on failure.
 */
#include "sdk/exports/rgb_export_helpers.h"

#include <cstring>
#include <new>

#include "detect/detect_laser.h"
#include "detect/detect_laser_result.h"
#include "kernel/global_setting.h"
#include "kernel/image_convert_utils.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "kernel/surface_pool.h"
#include "qxld/qxld_errors.h"
#include "sdk/application.h"
#include "sdk/sdk_app.h"

namespace qxexp {

int ColorSurfaceToHost(const char* szExport, IQxSurface* pISurface, SQxVideoResolution sTarget, bool bOwnSize,
                       SQxLdImageData** ppImage)
{
    if (pISurface == nullptr || ppImage == nullptr) {
        return QXLD_E_FAILED;
    }
    if (bOwnSize) {
        SQxSurfaceDesc sDesc{};
        if (pISurface->GetDesc(&sDesc)) {
            sTarget = {static_cast<int32_t>(sDesc.nFrameWidth), static_cast<int32_t>(sDesc.nFrameHeight)};
        }
    }
    QxRef<IQxSurfacePool> pool;
    CQxApplication* pApp = GetApplication();
    // The pool is optional: without one the conversion gets a null pool instead of the call
    // failing.
    if (pApp == nullptr || !pApp->QuerySurfacePool(pool.Out())) {
        pool.Reset();
    }
    QxRef<IQxSurface> converted;
    if (!QxImageConvertUtils::ConvertImage(QxGlobalSetting::GetSetting()->eOutputImageType, pool.Get(), pISurface,
                                           &sTarget, converted.Out()) ||
        !converted) {
        converted.Reset();
        // A failed conversion falls back to the source surface. Storing through Out() takes no
        // reference, so one is added first; otherwise the release by converted would use up the
        // caller's.
        pISurface->AddRef();
        *converted.Out() = pISurface;
    }
    auto* pImage = new (std::nothrow) SQxLdImageData{};
    if (pImage == nullptr) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "%s: no memory for the image record", szExport);
        return QXLD_E_FAILED;
    }
    QxImageConvertUtils::Surface2LdImage(converted.Get(), pImage);
    // The header fill may have set these from the surface, so they are cleared before the record
    // gets its own buffer. A lock without bytes thus still returns 0, with null pData and size 0.
    pImage->pData = nullptr;
    pImage->nDataSize = 0;
    SQxSurfaceLock sLock{};
    if (!converted->Lock(&sLock)) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "%s: the colour surface cannot be locked", szExport);
        delete pImage;
        return QXLD_E_FAILED;
    }
    bool bCopied = true;
    if (sLock.pData != nullptr && sLock.nDataSize != 0) {
        pImage->pData = new (std::nothrow) uint8_t[sLock.nDataSize];
        bCopied = pImage->pData != nullptr;
        if (bCopied) {
            std::memcpy(pImage->pData, sLock.pData, sLock.nDataSize);
            pImage->nDataSize = sLock.nDataSize;
        }
    }
    // Unlocking comes before the allocation check so that the failure path also leaves the surface
    // unlocked.
    converted->Unlock();
    if (!bCopied) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "%s: no memory for %u pixel bytes", szExport, sLock.nDataSize);
        delete pImage;
        return QXLD_E_FAILED;
    }
    *ppImage = pImage;
    return 0;
}

int ProfileEnds(IQxDetectLaser* pITool, SQxLd3DPointF* pLow, SQxLd3DPointF* pHigh)
{
    pITool->SetDetectMode(1);
    const int nDetect = pITool->Detect();
    if (nDetect != 0) {
        return nDetect;
    }
    IQxDetectResult* pIAny = nullptr;
    pITool->GetDetectResult(&pIAny);
    // Takes over the pointer from GetDetectResult without another AddRef, and keeps the points
    // alive until they are copied out below.
    QxRef<IQxDetectResult> any;
    *any.Out() = pIAny;
    auto* pIResult = dynamic_cast<IQxDetectLaserResult*>(any.Get());
    if (pIResult == nullptr) {
        return QXLD_E_FAILED;
    }
    int32_t nCount = 0;
    const auto* pPoints = static_cast<const SQxLd3DPointF*>(pIResult->Get3DResult(keResultDataType_PointF, &nCount));
    const SQxLd3DPointF* pMin = nullptr;
    const SQxLd3DPointF* pMax = nullptr;
    // Strict comparisons keep the first of equal x: for 4, -1, 4 the minimum is the second point
    // and the maximum the first. A single point serves as both ends.
    float fMin = 999999.0f;
    float fMax = -999999.0f;
    for (int32_t i = 0; pPoints != nullptr && i < nCount; ++i) {
        if (pPoints[i].fX < fMin) {
            fMin = pPoints[i].fX;
            pMin = &pPoints[i];
        }
        if (pPoints[i].fX > fMax) {
            fMax = pPoints[i].fX;
            pMax = &pPoints[i];
        }
    }
    if (pMin == nullptr || pMax == nullptr) {
        return QXLD_E_FAILED;
    }
    *pLow = *pMin;
    *pHigh = *pMax;
    return 0;
}

}  // namespace qxexp
