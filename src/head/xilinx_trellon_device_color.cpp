// Colour pushes of the centre camera (kinds 10 and 11): the colour chain that turns a push
// into a finished surface, and the HDR rule that decides which centre frames go out.
// Runs on the process thread, except the HDR set-up (capture start, the thread paused).
#include <algorithm>
#include <cstring>
#include <vector>

#include "kernel/convert_suites.h"
#include "head/features/rgb_camera.h"
#include "head/frames/trellon_result_block.h"
#include "head/xilinx_trellon_device.h"
#include "head/xilinx_trellon_mem_block.h"
#include "kernel/global_setting.h"
#include "kernel/image_convert_utils.h"
#include "kernel/image_process.h"
#include "kernel/log.h"
#include "kernel/mem_block.h"
#include "kernel/surface.h"

using QxLogUtils::PrintLog;

namespace {

// Replaces *ppI by pINew (may be null), releasing the old one after the new one was made.
void Replace(IQxSurface** ppI, IQxSurface* pINew)
{
    // Takes over the caller's reference to pINew without an AddRef; a caller that keeps its own
    // pointer must add one first, as the HDR reference does.
    IQxSurface* pIOld = *ppI;
    *ppI = pINew;
    SafeRelease(&pIOld);
}

// A copy of the record's pixels, so the steps never write into a surface that views a push.
bool CopyImage(IQxSurface* pISurface, SQxLdImageData* pImage, std::vector<uint8_t>* pvetPixels)
{
    if (pISurface == nullptr || QxImageConvertUtils::Surface2LdImage(pISurface, pImage) != 0 ||
        pImage->pData == nullptr) {
        return false;
    }
    pvetPixels->assign(pImage->pData, pImage->pData + pImage->nDataSize);
    pImage->pData = pvetPixels->data();
    return true;
}

}  // namespace

// Builds the surface in a fixed order: assemble, convert the format, rotate, correct colours,
// stamp. pnFrameIdx also tells the two colour images apart: the centre image passes a pointer, the
// second one null. The caller owns the result; null means no image, and an old pointer in
// *ppISurface is overwritten without a release.
void CQxXilinxTrellonDevice::_ConvertCenterImage(IQxMemBlock* pIBlock, IQxSurface** ppISurface, uint32_t* pnFrameIdx)
{
    if (ppISurface == nullptr) {
        return;
    }
    *ppISurface = nullptr;
    SQxVideoResolution sColorRes{};
    uint32_t eSensorType = keLdImage_BGR24;
    if (m_pIRGBCamera != nullptr) {
        m_pIRGBCamera->GetRGBResolution(&sColorRes);
        eSensorType = static_cast<uint32_t>(m_pIRGBCamera->GetColorSensorImageType());
    }
    IQxSurface* pISurface = nullptr;
    SQxColorPushInfo sInfo;
    if (pIBlock == nullptr ||
        QxAssembleColorPush(_FrameLayout(), pIBlock, sColorRes, eSensorType, m_pISurfacePool, &pISurface, &sInfo) != 0 ||
        pISurface == nullptr) {
        return;  // the builder logged why
    }
    if (pnFrameIdx != nullptr) {
        *pnFrameIdx = sInfo.nFrameIndex;
    }
    const uint64_t nTimeStamp = _ColorTimeStamp(sInfo.nTimeStamp, pIBlock, pnFrameIdx != nullptr);
    // Read now because conversion, rotation and the colour steps may each put a new surface in
    // place of this one; the values are put back on the final surface at the end.
    const uint32_t nEncoder = pISurface->GetEncoderCount();
    const uint64_t nFrameIndex = pISurface->GetFrameIndex();
    const bool bColorSensor = m_nLeftSensorImageType != keLdImage_Mono8;

    if (bColorSensor) {
        IQxSurface* pIConverted = nullptr;
        // ConvertImage is tested as true for success, while RotateImage and LdImage2Surface return
        // 0. A failed conversion keeps the assembled format.
        if (QxImageConvertUtils::ConvertImage(QxGlobalSetting::GetSetting()->eOutputImageType, m_pISurfacePool,
                                              pISurface, &pIConverted) &&
            pIConverted != nullptr) {
            Replace(&pISurface, pIConverted);
        }
    }
    if (m_bRotateRGBImage) {
        IQxSurface* pIRotated = nullptr;
        if (QxImageUtils::RotateImage(pISurface, m_nRGBRotateType, m_pISurfacePool, &pIRotated) != 0) {
            // A failed rotation drops the image: Replace releases the unrotated surface and leaves
            // null, which CopyImage and later _CenterImageProcess refuse.
            pIRotated = nullptr;
        }
        Replace(&pISurface, pIRotated);
    }
    SQxLdImageData sImage{};
    std::vector<uint8_t> vetPixels;
    if (CopyImage(pISurface, &sImage, &vetPixels)) {
        // A Mono8 sensor skips both white balance and colour correction, but still gets the
        // beautify step if that is on.
        if (bColorSensor) {
            if (m_bISPAWB) {
                float fCoeffs[3] = {m_fAWBCoeffs[0], m_fAWBCoeffs[1], m_fAWBCoeffs[2]};
                QxImageUtils::ImageAWB(&sImage, m_bAWBAuto, fCoeffs);
            }
            if (m_bISPCCM) {
                QxImageUtils::SoftColorCorrection(&sImage);
            }
        }
        if (m_bISPBeautify) {
            QxImageUtils::ISPBeautify(&sImage, m_sISPParams);
        }
        IQxSurface* pINew = nullptr;
        if (QxImageConvertUtils::LdImage2Surface(&sImage, m_pISurfacePool, &pINew) == 0 && pINew != nullptr) {
            Replace(&pISurface, pINew);
        }
    }
    // Reads the surface again, so this correction works on top of the steps above. It refills the
    // same vector, which is free by now because LdImage2Surface has copied the pixels.
    if (m_bSupportSideCapture && CopyImage(pISurface, &sImage, &vetPixels)) {
        float fCoeffs[3] = {m_fAWBCoeffs[0], m_fAWBCoeffs[1], m_fAWBCoeffs[2]};
        QxImageUtils::ImageCorrection(&sImage, m_bAWBAuto, fCoeffs);
        IQxSurface* pINew = nullptr;
        if (QxImageConvertUtils::LdImage2Surface(&sImage, m_pISurfacePool, &pINew) == 0 && pINew != nullptr) {
            Replace(&pISurface, pINew);
        }
    }
    if (pISurface != nullptr) {
        pISurface->SetTimeStamp(nTimeStamp);
        pISurface->SetEncoderCount(nEncoder);
        pISurface->SetFrameIndex(nFrameIndex);
    }
    *ppISurface = pISurface;
}

uint64_t CQxXilinxTrellonDevice::_ColorTimeStamp(uint32_t nRaw, IQxMemBlock* pIBlock, bool bCenter)
{
    IQxTimeStampConvertSuite* pISuite = m_sSuites.pIRGBTimeStamp;
    if (m_bSaveOriData || pISuite == nullptr) {
        return nRaw;
    }
    // The second colour image of a frame shares the centre image's moment: it reads the total
    // without moving it.
    return bCenter ? pISuite->ConvertAt(nRaw, QxBlockReceivedUs(pIBlock)) : pISuite->ConvertWithoutUpdate(nRaw);
}

// Returns true if the frame in *ppISurface goes out; in mode 1 that surface is then a new
// composite. The frame index arrives packed and leaves as the low 16 bits: 0x10005 is a cycle
// start with index 5. It must see the centre frames in order, since it counts them from the cycle
// start.
bool CQxXilinxTrellonDevice::_CenterImageProcess(IQxSurface** ppISurface, uint32_t* pnFrameIdx)
{
    if (ppISurface == nullptr || *ppISurface == nullptr || pnFrameIdx == nullptr) {
        PrintLog(QxLogUtils::keLogError, "CQxXilinxTrellonDevice::_CenterImageProcess: Input ppISurface is nullptr");
        return false;
    }
    SQxRGBHDRState& s = m_sHDRState;
    const bool bCycleStart = (*pnFrameIdx & 0x10000u) != 0;
    const uint32_t nIndex = *pnFrameIdx & 0xFFFFu;
    *pnFrameIdx = nIndex;
    bool bSpecial = false;
    // Finds the special frame of a cycle. With nLowExpNum 2 the start frame counts 0, the next 1,
    // and the one after that 2, which is the special one. The start frame itself is never special.
    if (bCycleStart) {
        s.nFrameCount = 0;
    } else {
        ++s.nFrameCount;
        bSpecial = static_cast<uint32_t>(s.nFrameCount) == s.nLowExpNum;
    }
    if (nIndex != s.nLastFrameIdx + 1) {
        PrintLog(QxLogUtils::keLogError,
                 "CQxXilinxTrellonDevice::_CenterImageProcess: FrameIdx Jump: nFrameIdx: %d, nLastFrameIdx: %d",
                 static_cast<int>(nIndex), static_cast<int>(s.nLastFrameIdx));
    }
    s.nLastFrameIdx = nIndex;
    if (!s.bEnableHDR) {
        return true;
    }
    // The special frame goes out in modes 0 and 3 and is held back in mode 2. In mode 1 it becomes
    // the reference for later overlays and is not sent itself.
    if (bSpecial) {
        if (s.nHDRImageMode == 2) {
            return false;
        }
        s.bHasReference = true;
        if (s.nHDRImageMode == 0 || s.nHDRImageMode == 3) {
            return true;
        }
        // Replace takes over one reference and the caller keeps its own in *ppISurface, hence the
        // AddRef first.
        if (s.nHDRImageMode == 1) {
            (*ppISurface)->AddRef();
            Replace(&s.pIReference, *ppISurface);
        }
        return false;
    }
    // Ordinary frames: modes 0 and 2 send them as they are, mode 1 sends a composite once a
    // reference exists, and mode 3 holds them back.
    switch (s.nHDRImageMode) {
    case 0:
    case 2: return true;
    case 1: return s.bHasReference && _RGBHDROverlayProcess(&s, ppISurface);
    default: return false;
    }
}

// Pastes the molten pool region of the current frame into a copy of the reference and puts the
// result in *ppISurface. On failure *ppISurface and the reference stay in place, and the caller
// withholds the frame.
bool CQxXilinxTrellonDevice::_RGBHDROverlayProcess(SQxRGBHDRState* pState, IQxSurface** ppISurface)
{
    if (pState == nullptr || ppISurface == nullptr || *ppISurface == nullptr || pState->pIReference == nullptr) {
        PrintLog(QxLogUtils::keLogError, "CQxXilinxTrellonDevice::_RGBHDROverlayProcess: Surface is nullptr");
        return false;
    }
    IQxSurface* pICurrent = *ppISurface;
    SQxSurfaceDesc sDesc{};
    pICurrent->GetDesc(&sDesc);
    const int nChannels = QxImageUtils::GetChannelCount(sDesc.eSurfaceFormat);
    if (nChannels == 0) {
        PrintLog(QxLogUtils::keLogError, "CQxXilinxTrellonDevice::_RGBHDROverlayProcess: nChannel is 0");
        return false;
    }
    // The composite is a copy of the reference: what goes out never changes when later
    // frames are pasted.
    SQxLdImageData sComposite{};
    std::vector<uint8_t> vetPixels;
    if (!CopyImage(pState->pIReference, &sComposite, &vetPixels)) {
        PrintLog(QxLogUtils::keLogError, "CQxXilinxTrellonDevice::_RGBHDROverlayProcess: reference not readable");
        return false;
    }
    if (sComposite.eImageType != sDesc.eSurfaceFormat) {
        PrintLog(QxLogUtils::keLogError, "CQxXilinxTrellonDevice::_RGBHDROverlayProcess: formats %u and %u differ",
                 sDesc.eSurfaceFormat, sComposite.eImageType);
        return false;
    }
    SQxSurfaceLock sLock{};
    if (!pICurrent->Lock(&sLock) || sLock.pData == nullptr) {
        pICurrent->Unlock();
        PrintLog(QxLogUtils::keLogError, "CQxXilinxTrellonDevice::_RGBHDROverlayProcess: surface not readable");
        return false;
    }
    // The region in the current frame's coordinates, clipped to both images.
    const SQxLdROIRect& r = pState->sMoltenPoolROI;
    // Example: ROI columns 100 to 400, origin 150 and both images 200 wide give -50 and 250,
    // clipped to 0 and 200. The signed 64-bit type keeps the negative difference from wrapping.
    const int64_t nLeft = std::max<int64_t>(int64_t(r.nLeft) - sDesc.nOriX, 0);
    const int64_t nTop = std::max<int64_t>(int64_t(r.nTop) - sDesc.nOriY, 0);
    const int64_t nRight =
        std::min<int64_t>({int64_t(r.nRight) - sDesc.nOriX, int64_t(sLock.nFrameWidth), int64_t(sComposite.nWidth)});
    const int64_t nBottom =
        std::min<int64_t>({int64_t(r.nBottom) - sDesc.nOriY, int64_t(sLock.nFrameHeight), int64_t(sComposite.nHeight)});
    // An empty region pastes nothing, and the plain copy of the reference goes out.
    if (nRight > nLeft && nBottom > nTop) {
        const size_t nBytes = size_t(nRight - nLeft) * nChannels;
        const size_t nDstPitch = size_t(sComposite.nWidth) * nChannels;
        for (int64_t y = nTop; y < nBottom; ++y) {
            std::memcpy(sComposite.pData + size_t(y) * nDstPitch + size_t(nLeft) * nChannels,
                        sLock.pData + size_t(y) * sLock.nPitch + size_t(nLeft) * nChannels, nBytes);
        }
    }
    pICurrent->Unlock();
    IQxSurface* pIComposite = nullptr;
    if (QxImageConvertUtils::LdImage2Surface(&sComposite, m_pISurfacePool, &pIComposite) != 0 || pIComposite == nullptr) {
        return false;
    }
    // The composite carries the stamps of the current frame, not those of the older reference.
    QxCopySurfaceStamps(pICurrent, pIComposite);
    Replace(ppISurface, pIComposite);
    return true;
}

void CQxXilinxTrellonDevice::_ResetHDRState(SQxRGBHDRState* pState)
{
    if (pState == nullptr) {
        return;
    }
    // Must come before the wipe below, which clears the pointer and would lose the reference it
    // holds.
    SafeRelease(&pState->pIReference);
    *pState = SQxRGBHDRState{};
}

void CQxXilinxTrellonDevice::_InitHDRState(SQxRGBHDRState* pState)
{
    _ResetHDRState(pState);
    bool bHDR = false;
    if (pState == nullptr || m_pIRGBCamera == nullptr || !m_pIRGBCamera->IsEnableRGB() ||
        m_pIRGBCamera->IsEnableRGBHDR(&bHDR) != 0 || !bHDR) {
        return;
    }
    pState->bEnableHDR = true;
    int32_t nLowExpNum = 0;
    // A failed read gives 0, which the count does not equal after a cycle start, so no frame is
    // special: mode 1 then gets no reference and mode 3 sends nothing.
    pState->nLowExpNum = GetLowExpNum(&nLowExpNum) == 0 ? static_cast<uint32_t>(nLowExpNum) : 0;
    pState->nHDRImageMode = m_pIRGBCamera->GetRGBHDRImageMode();
    m_pIRGBCamera->GetConfigMoltenPoolROI(&pState->sMoltenPoolROI);
}

void CQxXilinxTrellonDevice::_ReleaseColorSurfaces()
{
    SafeRelease(&m_pICenterSurface);
    SafeRelease(&m_pISecondSurface);
}

void CQxXilinxTrellonDevice::_ReleaseColorState()
{
    _ReleaseColorSurfaces();
    _ResetHDRState(&m_sHDRState);
}

void CQxXilinxTrellonDevice::_ProcessColorPush(const SQxXilinxPushDataEle& sEle, IQxTrellonResultBlock** ppIOutput)
{
    // The second image is just kept for the result block of a later centre push; it takes no part
    // in the HDR count.
    if (sEle.nType == keXilinxPushDataType_RGBImage) {
        SafeRelease(&m_pISecondSurface);
        _ConvertCenterImage(sEle.pIBlock, &m_pISecondSurface, nullptr);
        return;
    }
    SafeRelease(&m_pICenterSurface);
    uint32_t nFrameIdx = 0;
    _ConvertCenterImage(sEle.pIBlock, &m_pICenterSurface, &nFrameIdx);
    // Past this point the centre surface is not null: a failed conversion and a withheld frame
    // both end here.
    if (!_CenterImageProcess(&m_pICenterSurface, &nFrameIdx)) {
        return;
    }
    if (m_nDetectType >= 0 && m_pICenterSurface != nullptr) {
        // Kept as the run's colour result until the next frame replaces it.
        m_pICenterSurface->AddRef();
        IQxSurface* pIOld = nullptr;
        {
            // The lock covers the pointer swap alone; the old surface is released after it, so a
            // final release does not run under the lock.
            std::lock_guard<std::mutex> guard(m_oAutoDetectSurfaceLock);
            pIOld = m_pIAutoDetectSurface;
            m_pIAutoDetectSurface = m_pICenterSurface;
        }
        SafeRelease(&pIOld);
    }
    if (m_bSupportSideCapture || m_nCaptureMode == 1) {
        SQxTrellonResultBlockInit s;
        s.pIColor = m_pICenterSurface;
        s.pIPointColor = m_pISecondSurface;
        s.nTimeStamp = m_pICenterSurface->GetTimeStamp();
        s.nRawTimeStamp = static_cast<uint32_t>(s.nTimeStamp);
        s.nFrameIndex = m_pICenterSurface->GetFrameIndex();
        s.nRawFrameIndex = static_cast<uint32_t>(s.nFrameIndex);
        s.nEncoder = m_pICenterSurface->GetEncoderCount();
        s.nRawEncoder = static_cast<uint32_t>(s.nEncoder);
        s.bCMode = (m_nCapability >> 16) & 1u;
        s.bProfile = (m_nCapability >> 21) & 1u;
        s.bGreyColor = !(m_pIRGBCamera != nullptr && m_pIRGBCamera->IsEnableRGB());
        s.pIPool = m_pIMemPool;
        s.nCapacity = m_nPointCapacity;
        s.sMapper = QxColorPixelMapperOf(m_pPointConvertor);
        s.spCompensation = m_spCompensation;
        s.spParam = _FrameParamVersion();
        IQxTrellonResultBlock* pIBlock = nullptr;
        // An earlier output is released only once the new block exists; if creation fails,
        // *ppIOutput stays as it was.
        if (QxCreateXilinxTrellonResultBlock(s, &pIBlock) && pIBlock != nullptr) {
            SafeRelease(ppIOutput);
            *ppIOutput = pIBlock;
        }
    } else if (m_nCaptureMode == 2 && m_pICenterSurface != nullptr) {
        // The queue needs a reference of its own, taken before the push because a reader may take
        // the surface out at once.
        m_pICenterSurface->AddRef();
        if (!m_oCenterSurfaceQueue.TryPush(m_pICenterSurface)) {
            m_pICenterSurface->Release();  // a full queue leaves it out
        }
    }
}
