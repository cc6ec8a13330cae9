/*
 * Turns one captured surface collection into at most one call of the host's function.
 * OnCaptureImage takes up to three surfaces, has _Convert swap them for their converted form,
 * describes them in image records on the stack and calls the host before it lets go of the
 * surfaces. CreateLdImageFromSurface stands apart from that path: it copies the pixels into memory
 * of its own, so its record can outlive the surface.
 */
#include "capture/device_data_capture_cb.h"

#include <cstring>
#include <new>

#include "kernel/global_setting.h"
#include "kernel/image_convert_utils.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "kernel/surface.h"
#include "kernel/surface_collection.h"
#include "kernel/surface_pool.h"

CQxDeviceDataCaptureCB::CQxDeviceDataCaptureCB(SQxVideoResolution sRes, SQxVideoResolution sRGBRes,
                                               QxLdCaptureCallBack fnCallBack, void* pUserData,
                                               IQxSurfacePool* pISurfacePool)
    : m_fnCallBack(fnCallBack), m_pUserData(pUserData), sCurRes(sRes), sRGBCurRes(sRGBRes), m_pISurfacePool(pISurfacePool)
{
    SafeAddRef(m_pISurfacePool);
}

CQxDeviceDataCaptureCB::~CQxDeviceDataCaptureCB() { SafeRelease(&m_pISurfacePool); }

// Works in place on a reference the caller owns: on success the source is released and the pointer
// replaced, otherwise the pointer still holds the source. Either way the caller has one reference
// to give back.
void CQxDeviceDataCaptureCB::_Convert(IQxSurface** ppISurface, const SQxVideoResolution& sDefault)
{
    const SQxGlobalSetting* pSetting = QxGlobalSetting::GetSetting();
    SQxVideoResolution sTarget = sDefault;
    if (pSetting->bOutputROIPic != 0) {
        SQxSurfaceDesc sDesc{};
        if ((*ppISurface)->GetDesc(&sDesc)) {
            sTarget = {static_cast<int32_t>(sDesc.nFrameWidth), static_cast<int32_t>(sDesc.nFrameHeight)};
        }
    }
    IQxSurface* pIConverted = nullptr;
    if (QxImageConvertUtils::ConvertImage(pSetting->eOutputImageType, m_pISurfacePool, *ppISurface, &sTarget,
                                          &pIConverted) &&
        pIConverted != nullptr) {
        (*ppISurface)->Release();
        *ppISurface = pIConverted;
    }
}

void CQxDeviceDataCaptureCB::OnCaptureImage(IQxUnknown*, IQxSurfaceCollection* pICollection,
                                            const SQxFrameProps* pProps)
{
    if (m_fnCallBack == nullptr) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxDeviceDataCaptureCB::OnCaptureImage without host callback");
        return;
    }
    if (pICollection == nullptr || pICollection->GetCount() < 2) {
        return;
    }
    QxRef<IQxSurface> surfaces[3];
    for (uint32_t i = 0; i < 3; ++i) {
        if (!pICollection->GetSurface(i, surfaces[i].Out())) {
            surfaces[i].Reset();
        }
    }
    // A left or right image without its partner is neither converted nor delivered; such a frame
    // reaches the host only if slot 2 holds a surface.
    const bool bPair = surfaces[0] && surfaces[1];
    if (bPair) {
        // _Convert may release the surface it is given, so the reference is taken out of the QxRef
        // first; left inside, the source would be released twice.
        IQxSurface* pILeft = surfaces[0].Detach();
        IQxSurface* pIRight = surfaces[1].Detach();
        _Convert(&pILeft, sCurRes);
        _Convert(&pIRight, sCurRes);
        surfaces[0] = QxRef<IQxSurface>(pILeft);
        surfaces[1] = QxRef<IQxSurface>(pIRight);
    }
    if (surfaces[2]) {
        IQxSurface* pICenter = surfaces[2].Detach();
        _Convert(&pICenter, sRGBCurRes);
        surfaces[2] = QxRef<IQxSurface>(pICenter);
    }
    SQxLdImageData sImages[3] = {};
    for (uint32_t i = 0; i < 3; ++i) {
        if (surfaces[i]) {
            QxImageConvertUtils::Surface2LdImage(surfaces[i].Get(), &sImages[i]);
        }
    }
    SQxLdFrameInfo sInfo{};
    if (pProps != nullptr) {
        sInfo.nFrameIndex = pProps->nFrameIndex;
        sInfo.nTimeStamp = pProps->nTimeStamp;
    }
    const SQxLdImageData* pCenter = surfaces[2] ? &sImages[2] : nullptr;
    if (bPair) {
        m_fnCallBack(&sImages[0], &sImages[1], pCenter, &sInfo, m_pUserData);
    } else if (pCenter != nullptr) {
        m_fnCallBack(nullptr, nullptr, pCenter, &sInfo, m_pUserData);
    }
}

bool CreateLdImageFromSurface(IQxSurface* pISurface, SQxLdImageData** ppImage)
{
    if (pISurface == nullptr || ppImage == nullptr) {
        return false;
    }
    auto* pImage = new (std::nothrow) SQxLdImageData{};
    if (pImage == nullptr) {
        return false;
    }
    QxImageConvertUtils::Surface2LdImage(pISurface, pImage);
    // The data fields are cleared after Surface2LdImage so that only memory allocated here can end
    // up in them. If the lock or the allocation fails they stay null and 0.
    pImage->pData = nullptr;
    pImage->nDataSize = 0;
    SQxSurfaceLock sLock{};
    if (pISurface->Lock(&sLock)) {
        if (sLock.pData != nullptr && sLock.nDataSize != 0) {
            pImage->pData = new (std::nothrow) uint8_t[sLock.nDataSize];
            if (pImage->pData != nullptr) {
                std::memcpy(pImage->pData, sLock.pData, sLock.nDataSize);
                pImage->nDataSize = sLock.nDataSize;
            }
        }
        // Pairs with the successful Lock, whether or not pixels were copied.
        pISurface->Unlock();
    } else {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CreateLdImageFromSurface: surface cannot be locked");
    }
    *ppImage = pImage;
    return true;
}
