// The capture thread's side of the logistics tool: the travel of every frame, the box
// cut-outs on frames that end a parcel, and the hand-over to the sink and the calibrator.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "capture/encoder_suite.h"
#include "capture/test_data_saver.h"
#include "detect/detect_laser_result.h"
#include "detect/eye_device_sink.h"
#include "head/frames/logistics_addition_data.h"
#include "head/frames/logistics_laser_data_block.h"
#include "head/frames/logistics_obj_info_data_block.h"
#include "kernel/debug_profile.h"
#include "kernel/global_setting.h"
#include "kernel/image_convert_utils.h"
#include "kernel/image_utils.h"
#include "kernel/log.h"
#include "kernel/matrix_utils.h"
#include "kernel/safe.h"
#include "kernel/surface.h"
#include "kernel/surface_pool.h"
#include "tools/common/tool_debug.h"
#include "tools/logistics/detect_logistics.h"
#include "tools/logistics/logistics_calibrator.h"

namespace {

// The image in format eType with a reference: converted, or the source itself when it is in
// that format already (eType 0 keeps the source's). Null when it cannot be had.
IQxSurface* ConvertOrShare(uint32_t eType, IQxSurfacePool* pIPool, IQxSurface* pISource)
{
    // Both ways out hand the caller one reference to release, so callers treat a converted image
    // and a shared source alike.
    IQxSurface* pIOut = nullptr;
    if (QxImageConvertUtils::ConvertImage(eType, pIPool, pISource, &pIOut) && pIOut != nullptr) {
        return pIOut;
    }
    SQxSurfaceDesc sDesc{};
    // The format is checked before sharing, so a failed conversion between two different formats
    // ends in null and not in an image of the wrong type.
    if (pISource != nullptr && pISource->GetDesc(&sDesc) && (eType == 0 || sDesc.eSurfaceFormat == eType)) {
        pISource->AddRef();
        return pISource;
    }
    return nullptr;
}

// The signed count from nFrom to nTo on a counter whose largest value is nMax: the shorter way
// round, so a count a little behind comes out negative.
int64_t CounterOffset(uint32_t nTo, uint32_t nFrom, uint32_t nMax)
{
    // Widened before the addition: with nMax at 0xFFFFFFFF the period is 2^32, which 32-bit
    // arithmetic would wrap to 0 and then divide by.
    const int64_t nPeriod = int64_t{nMax} + 1;
    // With nMax 65535, going from 65530 to 4 gives -65526, which becomes 10 after the period is
    // added; going from 4 to 65530 gives 65526, more than half the period, so the answer is -10.
    // Exactly half the period stays positive.
    int64_t nOffset = (int64_t{nTo} - int64_t{nFrom}) % nPeriod;
    if (nOffset < 0) {
        nOffset += nPeriod;
    }
    return nOffset > nPeriod / 2 ? nOffset - nPeriod : nOffset;
}

}  // namespace

// Sorts blocks by their dynamic type into the software processor's two inputs; a block of another
// kind is dropped.
void CQxDetectLogistics::_OnDataBlock(IQxDataBlock* pIBlock)
{
    if (m_pISWProc == nullptr || pIBlock == nullptr) {
        return;
    }
    if (auto* pILaser = dynamic_cast<IQxLogisticsLaserDataBlock*>(pIBlock)) {
        m_pISWProc->AddLaserDataBlock(pILaser);
    } else if (auto* pIInfo = dynamic_cast<IQxLogisticsObjInfoDataBlock*>(pIBlock)) {
        m_pISWProc->AddObjInfoDataBlock(pIInfo);
    }
}

void CQxDetectLogistics::_OnFrame(IQxDetectResult* pIDetectResult)
{
    // The lock covers only the taking of the sink, so the callback at the end of the frame runs
    // without it.
    QxRef<IQxEyeDeviceSink> sink;
    {
        std::lock_guard<std::mutex> guard(m_oSinkLock);
        sink = QxRef<IQxEyeDeviceSink>::Share(m_pIResultSink);
    }
    auto* pIResult = dynamic_cast<IQxDetectLaserResult*>(pIDetectResult);
    // Without a sink the frame leaves before the travel moves and the calibrator sees nothing. The
    // previous time stamp stays too, so in time mode the next frame that gets through covers the
    // whole gap in one step.
    if (!sink || pIResult == nullptr) {
        return;
    }
    QxRef<IQxUnknown> addition;
    if (!pIResult->GetAdditionData(addition.Out())) {
        return;
    }
    auto* pIData = dynamic_cast<IQxLogisticsAdditionData*>(addition.Get());
    if (pIData == nullptr) {
        return;
    }
    // Taken before the travel lock, while _ClipBox takes m_oParamLock again only after the travel
    // is unlocked; the two locks are not nested here.
    const SSnapshot s = _Snapshot();
    const int nState = pIData->GetState();
    const auto tpNow = std::chrono::steady_clock::now();
    // The end of an object starts the idle time that the next first frame compares with
    // dObjectTimeOut.
    if (nState == keLogisticsState_Last) {
        m_tpLastObject = tpNow;
    }
    std::unique_lock<std::mutex> travel(m_oTravelLock);
    SQxLaserResultAfterProcParam& p = m_sAfterProcParam;
    // A reset waits for the first frame of an object, so an object already under way keeps its
    // origin. Setting the previous time stamp to -1 sends this frame into the branch below that
    // adds no step, which leaves the total exactly at the begin offset.
    if (m_bResetRequest && nState == keLogisticsState_First) {
        m_dPreEncoderDistance = 0.0;
        m_nPreTimeStamp = -1;
        p.dStep = 0.0;
        p.dTotleStep = m_dBeginOffset.load();
        m_bResetRequest = false;
        pIData->SetBeginOffsetReset();
        // The suite restarts before this frame's count is converted, so the distance kept for the
        // next step belongs to the new run.
        m_pIEncoderSuite->Reset();
        m_dPreStep = 0.0;
    }
    const int64_t nTimeStamp = static_cast<int64_t>(pIResult->GetTimeStamp());
    const auto nEncoderCount = static_cast<uint32_t>(pIResult->GetEncoderValue());
    double e = 0.0;
    // There is nothing to subtract from yet, so the frame only sets the baselines. The count is
    // converted in either step mode, which gives a next frame in mode 2 its previous distance.
    if (m_nPreTimeStamp == -1) {
        m_tpLastObject = tpNow;
        e = m_pIEncoderSuite->Convert(nEncoderCount);
    } else {
        const int64_t nDelta = nTimeStamp - m_nPreTimeStamp;
        if (s.nStepMode == 2) {
            e = m_pIEncoderSuite->Convert(nEncoderCount);
            p.dStep = e - m_dPreEncoderDistance;
        } else {
            // The factor turns time stamp units into millionths: a difference of 2000 at speed 500
            // is a step of 1.0.
            p.dStep = static_cast<double>(nDelta) * s.dSpeed * 1e-6;
            // A jump is only logged and still counts as travel. After a step of 1.0, a step of 1.6
            // is logged and one of 1.5 is not; a previous step near zero gives no measure and is
            // passed over.
            if (std::fabs(m_dPreStep) >= 1e-6 && p.dStep - m_dPreStep > m_dPreStep / 2) {
                QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "Error Step %lf %lf", m_dPreStep, p.dStep);
            }
            m_dPreStep = p.dStep;
        }
        // Only the start of an object may restart the travel by itself, for length, gap or idle
        // time in milliseconds. With a total of 980, a step of 30 and a limit of 1000, the sum
        // 1010 restarts it; a value equal to its limit does not.
        if (nState == keLogisticsState_First) {
            const double dSinceObject =
                std::chrono::duration<double, std::milli>(tpNow - m_tpLastObject).count();
            if (p.dTotleStep + p.dStep > s.dXTotleLength || p.dStep > s.dObjectInterval ||
                dSinceObject > s.dObjectTimeOut) {
                // The step is zeroed because it is still added below; otherwise the restarted
                // total would begin past the offset.
                p.dStep = 0.0;
                p.dTotleStep = m_dBeginOffset.load();
                pIData->SetBeginOffsetReset();
            }
        }
        p.dTotleStep += p.dStep;
    }
    m_nPreTimeStamp = nTimeStamp;
    m_dPreEncoderDistance = e;
    // p refers to the shared member, so it is handed over while the travel lock is still held.
    pIResult->SetAfterProcParam(&p);
    // Taken after the step was added, so the start includes it. The time stamp and encoder
    // distance kept here are what _ClipBox measures the colour image against.
    if (nState == keLogisticsState_First) {
        m_dObjectStartX = p.dTotleStep;
        m_nObjectStartTimeStamp = nTimeStamp;
        // Converting a negative double to an unsigned type is undefined, hence the floor at 0; a
        // fraction is dropped, so 12.7 is kept as 12.
        m_nObjectStartEncoder = e > 0.0 ? static_cast<uint64_t>(e) : 0;
    }
    // Copied under the lock, so a start that resets the travel after the unlock cannot change the
    // offset reported for this frame.
    const double dObjectStartX = m_dObjectStartX;
    // Recording, code reading and the callbacks can take long; a start on a host thread does not
    // have to wait for them.
    travel.unlock();
    if (_IsRecordingTestData()) {
        m_pITestDataSaver->AddResult(pIResult);
    }
    IQxSurface* pIColor = nullptr;
    pIResult->GetColorSurface(&pIColor);
    // A frame may come without a colour image, so the latest one is kept, with its reference,
    // until another replaces it. The boxes of a last frame may therefore be cut from an earlier
    // frame's image.
    if (pIColor != nullptr) {
        SafeRelease(&m_pILatestColor);
        m_pILatestColor = pIColor;
    }
    if (m_pILatestColor != nullptr && ((m_pICodeReader != nullptr && s.nDetectDataType != 0) || s.nClipMode != 0) &&
        nState == keLogisticsState_Last) {
        int nBoxes = 0;
        // The records belong to the frame's addition data, which keeps what the tool hangs on
        // them across a new parse.
        auto* pBoxes = const_cast<SQxLogisticsObjInfo*>(pIData->GetBoxRecords(&nBoxes));
        for (int i = 0; pBoxes != nullptr && i < nBoxes; ++i) {
            _ClipBox(pBoxes[i], m_pILatestColor, s, nEncoderCount, e);
        }
    }
    // Set before the hand-over, so the sink and the calibrator both see the object's start.
    pIData->SetBeginOffset(dObjectStartX);
    sink->OnDetectResult(pIResult);
    m_pCalibrator->OnLaserResult(pIResult);
}

bool CQxDetectLogistics::_CutRect(const int32_t* pnRect, int32_t nWidth, int32_t nHeight, SQxLdROIRect* pCut)
{
    // Widened to 64 bits so that differences and shifts near the int32_t limits cannot overflow.
    const int64_t nLeft = pnRect[0];
    const int64_t nRight = pnRect[1];
    const int64_t nTop = pnRect[2];
    const int64_t nBottom = pnRect[3];
    if (nLeft >= nRight || nTop >= nBottom || nWidth <= 0 || nHeight <= 0) {
        return false;
    }
    // The corner moves toward zero onto the 4 x 2 raster; the size then always grows to the
    // next multiple (by a whole step when it is one already).
    int64_t x0 = nLeft - (nLeft % 4);
    // The remainder has the sign of the dividend, so negative corners move up: a left of -5
    // becomes -4 and a top of -3 becomes -2.
    int64_t y0 = nTop - (nTop % 2);
    int64_t w = nRight - x0;
    int64_t h = nBottom - y0;
    // For {10, 50, 7, 21} in a 640 x 480 image the corner is (8, 6), the width goes from 42 to 44
    // and the height from 15 to 16, so the cut is {8, 52, 6, 22}. A width of 40 would also become
    // 44.
    w += 4 - (w % 4);
    h += 2 - (h % 2);
    w = std::min<int64_t>(w, nWidth);
    h = std::min<int64_t>(h, nHeight);
    int64_t x1 = x0 + w;
    int64_t y1 = y0 + h;
    // An overhanging cut is moved inward at full size, not trimmed: in a width of 640, 636 to 648
    // becomes 628 to 640. One shift is enough because the size was limited to the image first. A
    // rectangle wholly outside is moved to the edge in the same way, not refused.
    const int64_t dx = x0 < 0 ? -x0 : (x1 > nWidth ? nWidth - x1 : 0);
    const int64_t dy = y0 < 0 ? -y0 : (y1 > nHeight ? nHeight - y1 : 0);
    x0 += dx;
    x1 += dx;
    y0 += dy;
    y1 += dy;
    pCut->nLeft = static_cast<int32_t>(x0);
    pCut->nRight = static_cast<int32_t>(x1);
    pCut->nTop = static_cast<int32_t>(y0);
    pCut->nBottom = static_cast<int32_t>(y1);
    return true;
}

void CQxDetectLogistics::_ClipBox(SQxLogisticsObjInfo& sBox, IQxSurface* pIColor, const SSnapshot& s,
                                  uint32_t nFrameCount, double dFrameDistance)
{
    // How far the object moved between its first frame and the colour image, by encoder or by time
    // according to the step mode.
    double dTravel = 0.0;
    if (s.nStepMode == 2) {
        // The colour image is placed from the frame's distance by its count's offset: handing
        // its count to the encoder suite would take a count behind the last one for a whole
        // counter wrap and carry that into every later frame.
        const int64_t nOffset = CounterOffset(pIColor->GetEncoderValue(), nFrameCount, m_pIEncoderSuite->GetMaxValue());
        // With the frame at count 1000 and distance 500.0, a colour count of 990 and a step of 0.5
        // give 495.0; for an object that started at 480 the travel is 15.0.
        const double dColorDistance = dFrameDistance + static_cast<double>(nOffset) * m_pIEncoderSuite->GetStep();
        dTravel = dColorDistance - static_cast<double>(m_nObjectStartEncoder);
    } else {
        // The stamp is made signed before the subtraction, so a colour image older than the
        // object's start gives a negative travel.
        dTravel = (static_cast<double>(static_cast<int64_t>(pIColor->GetTimeStamp()) - m_nObjectStartTimeStamp)) *
                  s.dSpeed * 1e-6;
    }
    int32_t nRect[4] = {};
    double dInverseRT[16];
    {
        // A local copy keeps the lock short and the matrix whole while the rectangle is worked
        // out.
        std::lock_guard<std::mutex> guard(m_oParamLock);
        std::memcpy(dInverseRT, m_dInverseRT, sizeof(dInverseRT));
    }
    // nRect was zeroed above, so if it is left unfilled _CutRect takes it for an empty rectangle
    // and the box is skipped.
    QxMatrixUtils::GetRectFromPoints(sBox.pPoints, sBox.nPointCount, dTravel, dInverseRT, m_dQMatrix, m_fTu, m_fTv,
                                     m_vetForwardMap.empty() ? nullptr : m_vetForwardMap.data(), m_nMapHeight,
                                     m_nMapWidth, true, nRect);
    SQxSurfaceDesc sDesc{};
    SQxLdROIRect sCut{};
    if (!pIColor->GetDesc(&sDesc) ||
        !_CutRect(nRect, static_cast<int32_t>(sDesc.nFrameWidth), static_cast<int32_t>(sDesc.nFrameHeight), &sCut)) {
        return;
    }
    QxRef<IQxSurface> cut;
    if (!QxImageUtils::ClipImage(pIColor, m_pISurfacePool, sCut, cut.Out()) || !cut) {
        return;
    }
    // Codes are read from a grey image. If there is none, only the code reading is skipped; the
    // clip image below is still made from the cut.
    QxRef<IQxSurface> code(ConvertOrShare(keLdImage_Mono8, m_pISurfacePool, cut.Get()));
    if (s.nDetectDataType != 0 && m_pICodeReader != nullptr && code) {
        if (QxIsDebugSwitchOn(&IQxDebugProfile::IsLogisticsImg)) {
            QxImageUtils::SaveImage(QxLogisticsImagePath().c_str(), code.Get());
        }
        // The data type is a bit set: 1 reads QR codes, 2 reads bar codes and 3 reads both.
        if ((s.nDetectDataType & 0x1) != 0) {
            _ReadCodes(sBox, code.Get(), true, s.nClipMode);
        }
        if ((s.nDetectDataType & 0x2) != 0) {
            _ReadCodes(sBox, code.Get(), false, s.nClipMode);
        }
    }
    if ((s.nClipMode & 0x1) != 0) {
        IQxSurface* pIOut = ConvertOrShare(QxGlobalSetting::GetSetting()->eOutputImageType, m_pISurfacePool, cut.Get());
        // The record owns one reference to its clip image, so the one from an earlier pass is let
        // go before the new one is stored.
        SafeRelease(&sBox.pIClipSurface);
        sBox.pIClipSurface = pIOut;
        sBox.bHasClipImage = pIOut != nullptr;
        // Cleared first, so without a new image the record does not go on describing the released
        // surface.
        sBox.sClipImage = {};
        if (pIOut != nullptr) {
            QxImageConvertUtils::Surface2LdImage(pIOut, &sBox.sClipImage);
        }
    }
}

void CQxDetectLogistics::_ReadCodes(SQxLogisticsObjInfo& sBox, IQxSurface* pICode, bool bQR, int32_t nClipMode)
{
    SQxLdImageData sImage{};
    if (QxImageConvertUtils::Surface2LdImage(pICode, &sImage) != 0) {
        return;
    }
    SQxSurfaceDesc sDesc{};
    pICode->GetDesc(&sDesc);
    SQxCodeDecodeResult sResult{};
    if (bQR) {
        m_pICodeReader->DecodeQRCode(&sResult, sImage);
    } else {
        m_pICodeReader->DecodeBarCode(&sResult, sImage);
    }
    // Finding nothing leaves the record's earlier list as it was.
    if (sResult.nCount == 0 || sResult.pItems == nullptr) {
        return;
    }
    // The reader's answer is outside input: a count beyond reason is cut.
    const uint32_t nCount = std::min<uint32_t>(sResult.nCount, 1024);
    // The parentheses zero the new entries, and the text copy below relies on that for its
    // terminator.
    auto* pCodes = new (std::nothrow) SQxLogisticsCodeInfo[nCount]();
    if (pCodes == nullptr) {
        return;
    }
    // Bit 2 of the clip mode asks for QR code images and bit 4 for bar code images; bit 1 is the
    // box's own clip image.
    const bool bImages = (nClipMode & (bQR ? 0x2 : 0x4)) != 0;
    for (uint32_t i = 0; i < nCount; ++i) {
        SQxLogisticsCodeInfo& sCode = pCodes[i];
        int32_t nWidth = 0;
        int32_t nHeight = 0;
        IQxSurface* pISurface = nullptr;
        // The reader is asked twice: a null buffer here yields only the size, and the call under
        // the lock fills the surface.
        if (bImages && m_pICodeReader->GetCodeImage(static_cast<int32_t>(i), &nWidth, &nHeight, nullptr)) {
            // A code image cannot be larger than the picture it was found in. A refused size costs
            // only the image; the code's text is still kept.
            if (nWidth <= 0 || nHeight <= 0 || static_cast<uint32_t>(nWidth) > sDesc.nFrameWidth ||
                static_cast<uint32_t>(nHeight) > sDesc.nFrameHeight) {
                QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "Logistics: code image %d x %d refused (cut-out %u x %u)",
                                     nWidth, nHeight, sDesc.nFrameWidth, sDesc.nFrameHeight);
            } else {
                const SQxSurfaceDesc sCodeDesc{static_cast<uint32_t>(nWidth), static_cast<uint32_t>(nHeight),
                                               static_cast<uint32_t>(nWidth), keLdImage_Mono8, 0, 0};
                SQxSurfaceLock sLock{};
                if (QxRequestSurface(m_pISurfacePool, sCodeDesc, &pISurface) == 0 && pISurface != nullptr &&
                    pISurface->Lock(&sLock)) {
                    m_pICodeReader->GetCodeImage(static_cast<int32_t>(i), &nWidth, &nHeight, sLock.pData);
                    pISurface->Unlock();
                } else {
                    // A surface that was obtained but could not be locked is given back, and the
                    // entry ends up without an image.
                    SafeRelease(&pISurface);
                }
            }
        }
        sCode.pISurface = pISurface;
        sCode.bHasImage = pISurface != nullptr;
        if (pISurface != nullptr) {
            QxImageConvertUtils::Surface2LdImage(pISurface, &sCode.sImage);
        }
        const char* szText = sResult.pItems[i].szText;
        if (szText != nullptr) {
            // Text that is too long is cut, and the last byte stays zero from the allocation.
            std::strncpy(sCode.szText, szText, sizeof(sCode.szText) - 1);
        }
    }
    // QR codes go to list A and bar codes to list B, so the two passes over one box do not replace
    // each other's results.
    SQxLogisticsCodeInfo** ppList = bQR ? &sBox.pCodeInfoA : &sBox.pCodeInfoB;
    uint32_t* pnCount = bQR ? &sBox.nCodeInfoACount : &sBox.nCodeInfoBCount;
    // A record that had codes already (a second decode of the same frame) lets them go.
    if (*ppList != nullptr) {
        // Each entry holds its own image reference, which has to be dropped before the array goes.
        for (uint32_t i = 0; i < *pnCount; ++i) {
            SafeRelease(&(*ppList)[i].pISurface);
        }
        delete[] *ppList;
    }
    *ppList = pCodes;
    *pnCount = nCount;
}
