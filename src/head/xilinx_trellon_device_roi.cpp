// Detection ROI of the head device: checks, the calibrated-to-sensor alignment, the colour
// ROI the head derives (command 207) and the ROI registers.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "head/features/rgb_camera.h"
#include "head/features/swing_motor_device.h"
#include "head/wire_bytes.h"
#include "head/xilinx_commands.h"
#include "head/xilinx_eye_cmd_executer.h"
#include "head/xilinx_trellon_device.h"
#include "kernel/detect_utils.h"
#include "kernel/log.h"
#include "kernel/map_data.h"
#include "kernel/safe.h"
#include "head/xilinx_trellon_device_addresses.h"

using QxLogUtils::PrintLog;

namespace {

// Turns a requested pair of left and right detection ROIs into register writes and then caches
// what the head reports back. _ConfigDetectROI drives this under the operation lock: it scales
// binned coordinates, checks the range and takes either a calibrated or a sensor path. The
// calibrated path aligns the ROIs with _FormatCalibROI and, when the colour camera is
// synchronised, first gets a colour ROI through the ColorMapCommand wrappers. The sensor path
// leaves validation to QxDetectUtils and writes a compact record. Both paths end by reading
// kRegROIBlock, and the ROI members change only if that read succeeds.
constexpr int kROIInvalid = -79924;
using QxTrellonRegs::kRegROIBlock;
constexpr uint32_t kRegSensorROI = 0x400214;    // {width, height, left top, left left, right left, right top}
constexpr uint32_t kRegSensorROIOld = 0x400000; // its first 20 bytes, for heads without 0x400214
constexpr uint32_t kRegColorROI = 0x40003C;
// Both bits are required: the test compares the masked value with the whole mask, so a feature
// word of 0x2 still selects the one-step mapping.
constexpr uint32_t kColorMapTwoStep = 0x6;      // feature bits 1 and 2
constexpr uint32_t kRectBytes = 16;

// The order is left, right, top, bottom, not corner by corner. GetRect must keep the same order,
// and negative coordinates survive the round trip through the unsigned words.
void PutRect(uint8_t* p, const SQxLdROIRect& s)
{
    QxWire::PutU32LE(p, static_cast<uint32_t>(s.nLeft));
    QxWire::PutU32LE(p + 4, static_cast<uint32_t>(s.nRight));
    QxWire::PutU32LE(p + 8, static_cast<uint32_t>(s.nTop));
    QxWire::PutU32LE(p + 12, static_cast<uint32_t>(s.nBottom));
}

SQxLdROIRect GetRect(const uint8_t* p)
{
    return SQxLdROIRect{static_cast<int32_t>(QxWire::GetU32LE(p)), static_cast<int32_t>(QxWire::GetU32LE(p + 4)),
                        static_cast<int32_t>(QxWire::GetU32LE(p + 8)), static_cast<int32_t>(QxWire::GetU32LE(p + 12))};
}

// Half away from zero, kept inside int32.
int32_t Scale(int32_t nValue, float fFactor)
{
    const double d = std::round(static_cast<double>(nValue) * fFactor);
    // Converting a double outside the int32 range is undefined, so the clamp has to come before
    // the cast. With factor 0.5, 101 gives 50.5 and rounds to 51, and -101 gives -51.
    return static_cast<int32_t>(std::clamp(d, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

int32_t DownTo(int32_t nValue, int32_t nStep) { return nValue / nStep * nStep; }  // toward zero

// Rounds up to a multiple of nStep, so 65 with step 32 gives 96, while zero and negative sizes
// give 0. The 64-bit type leaves room for adding the step to sizes near the int32 limit.
int64_t UpTo(int64_t nValue, int64_t nStep) { return nValue <= 0 ? 0 : (nValue + nStep - 1) / nStep * nStep; }

// Right and bottom are exclusive edges: a rectangle from 0 to nW spans the full width and passes,
// while an empty or inverted one fails.
bool InRange(const SQxLdROIRect& s, int32_t nW, int32_t nH)
{
    return s.nLeft >= 0 && s.nLeft < s.nRight && s.nRight <= nW && s.nTop >= 0 && s.nTop < s.nBottom &&
           s.nBottom <= nH;
}

}  // namespace

// ---- Command 207 ---------------------------------------------------------------------------

namespace {

// Sends one colour-mapping operation and copies nWant bytes of its reply. A failed answer
// is returned as it is; a successful one without nWant bytes is -79929.
int ColorMapCommand(CQxXilinxEyeCmdExecuter* pIExecuter, const uint8_t* pPayload, uint32_t nLength, uint8_t* pOut,
                    uint32_t nWant)
{
    if (pIExecuter == nullptr) {
        return QXLD_E_NOT_OPEN;
    }
    QxRef<IQxMemBlock> pReply;
    const int nResult = pIExecuter->SendCommand(keXilinxCmd_ColorMap, pPayload, nLength, pReply.Out());
    if (nResult != 0) {
        return nResult;
    }
    SQxMemBlockInfo sInfo{};
    if (!pReply || !pReply->Lock(&sInfo)) {
        return QXLD_E_REG_LENGTH;
    }
    // A longer reply is accepted and its extra bytes are ignored. The outcome is stored because
    // the block must be unlocked before returning, and pOut is written only when enough bytes
    // arrived.
    const bool bWhole = sInfo.nLength >= nWant;
    if (bWhole) {
        std::memcpy(pOut, sInfo.pData, nWant);
    }
    pReply->Unlock();
    return bWhole ? 0 : QXLD_E_REG_LENGTH;
}

}  // namespace

// The four zero bytes select operation 0, which answers with the feature word. The word is only
// handed to the caller; m_nColorMapFeature is not updated here. A null pnFeature still runs the
// command and returns its result.
int CQxXilinxTrellonDevice::_QueryColorMapFeature(uint32_t* pnFeature)
{
    uint8_t byPayload[4] = {};
    uint8_t byWord[4];
    const int nResult = ColorMapCommand(m_pICmdExecuter, byPayload, sizeof(byPayload), byWord, sizeof(byWord));
    if (nResult == 0 && pnFeature != nullptr) {
        *pnFeature = QxWire::GetU32LE(byWord);
    }
    return nResult;
}

// Operation 1 goes from the two ROIs to the colour ROI in a single exchange: 4 + 2 * 16 = 36 bytes
// out, one 16-byte rectangle back.
int CQxXilinxTrellonDevice::_MapROIToColor(const SQxLdROIRect& sLeft, const SQxLdROIRect& sRight, SQxLdROIRect* pColor)
{
    uint8_t byPayload[4 + 2 * kRectBytes];
    QxWire::PutU32LE(byPayload, 1);
    PutRect(byPayload + 4, sLeft);
    PutRect(byPayload + 4 + kRectBytes, sRight);
    uint8_t byRect[kRectBytes];
    const int nResult = ColorMapCommand(m_pICmdExecuter, byPayload, sizeof(byPayload), byRect, sizeof(byRect));
    if (nResult == 0 && pColor != nullptr) {
        *pColor = GetRect(byRect);
    }
    return nResult;
}

// Operation 2 is the first half of the two-step mapping. Its result is an input to
// _MapCalibColorToColor and is also written to the head as the second colour rectangle.
int CQxXilinxTrellonDevice::_MapROIToCalibColor(const SQxLdROIRect& sLeft, const SQxLdROIRect& sRight,
                                                SQxLdROIRect* pCalibColor)
{
    uint8_t byPayload[4 + 2 * kRectBytes];
    QxWire::PutU32LE(byPayload, 2);
    PutRect(byPayload + 4, sLeft);
    PutRect(byPayload + 4 + kRectBytes, sRight);
    uint8_t byRect[kRectBytes];
    const int nResult = ColorMapCommand(m_pICmdExecuter, byPayload, sizeof(byPayload), byRect, sizeof(byRect));
    if (nResult == 0 && pCalibColor != nullptr) {
        *pCalibColor = GetRect(byRect);
    }
    return nResult;
}

// Operation 3 completes the two-step mapping. It takes one rectangle instead of two, so the
// payload is 20 bytes.
int CQxXilinxTrellonDevice::_MapCalibColorToColor(const SQxLdROIRect& sCalibColor, SQxLdROIRect* pColor)
{
    uint8_t byPayload[4 + kRectBytes];
    QxWire::PutU32LE(byPayload, 3);
    PutRect(byPayload + 4, sCalibColor);
    uint8_t byRect[kRectBytes];
    const int nResult = ColorMapCommand(m_pICmdExecuter, byPayload, sizeof(byPayload), byRect, sizeof(byRect));
    if (nResult == 0 && pColor != nullptr) {
        *pColor = GetRect(byRect);
    }
    return nResult;
}

// ---- Alignment -----------------------------------------------------------------------------

void CQxXilinxTrellonDevice::_FormatCalibROI(const SQxLdROIRect& sLeft, const SQxLdROIRect& sRight,
                                             SQxLdROIRect* pLeft, SQxLdROIRect* pRight, int32_t nMinWidth,
                                             int32_t nMinHeight)
{
    if (pLeft == nullptr || pRight == nullptr) {
        return;
    }
    *pLeft = sLeft;
    *pRight = sRight;
    // Without map data the outputs stay plain copies of the inputs, with no alignment or minimum
    // size applied.
    if (m_pIMapData == nullptr) {
        return;
    }
    m_pIMapData->ConvertROI(true, &sLeft, pLeft);
    m_pIMapData->ConvertROI(false, &sRight, pRight);
    const int64_t nSW = m_sOriResolution.nWidth;
    const int64_t nSH = m_sOriResolution.nHeight;
    SQxLdROIRect* pRects[2] = {pLeft, pRight};
    // The start edges are aligned before the sizes are measured, so that the size grows by
    // whatever the start moved down and still reaches the converted right and bottom edges.
    for (SQxLdROIRect* p : pRects) {
        p->nLeft = DownTo(p->nLeft, 32);
        p->nTop = DownTo(p->nTop, 32);
    }
    // Both sides must end up with the same size, so the larger of the two widths is used for both;
    // the height is handled the same way.
    int64_t nW = std::max(static_cast<int64_t>(pLeft->nRight) - pLeft->nLeft,
                          static_cast<int64_t>(pRight->nRight) - pRight->nLeft);
    // A negative minimum means there is none; _ConfigDetectROI passes -1 when no colour ROI has to
    // be matched.
    if (nMinWidth >= 0) {
        nW = std::max<int64_t>(nW, nMinWidth);
    }
    // Converted edges 37 and 537 give an aligned left of 32 and a width of 505, which becomes 512.
    // Widths below 64 are raised to 64. A width beyond the sensor falls back to the largest
    // multiple of 4 that fits.
    nW = std::max<int64_t>(UpTo(nW, 32), 64);
    if (nW > nSW) {
        nW = nSW - nSW % 4;
    }
    int64_t nH = std::max(static_cast<int64_t>(pLeft->nBottom) - pLeft->nTop,
                          static_cast<int64_t>(pRight->nBottom) - pRight->nTop);
    if (nMinHeight >= 0) {
        nH = std::max<int64_t>(nH, nMinHeight);
    }
    // Heights use a coarser step than widths: 300 becomes 384, and nothing below 256 is used
    // unless the sensor itself is lower.
    nH = std::max<int64_t>(UpTo(nH, 128), 256);
    if (nH > nSH) {
        nH = nSH;
    }
    for (SQxLdROIRect* p : pRects) {
        p->nRight = static_cast<int32_t>(p->nLeft + nW);
        p->nBottom = static_cast<int32_t>(p->nTop + nH);
        // An ROI past the edge is moved, not shrunk, so both sides keep the common size. With
        // sensor height 1024, a top of 896 and height 256 end at 1152, so the ROI moves up by 128
        // to 768..1024. The size was capped to the sensor above, so this move cannot make the
        // start negative.
        if (p->nBottom > nSH) {
            const int32_t nExcess = static_cast<int32_t>(p->nBottom - nSH);
            p->nTop -= nExcess;
            p->nBottom -= nExcess;
        }
        if (p->nRight > nSW) {
            const int32_t nExcess = static_cast<int32_t>(p->nRight - nSW);
            p->nLeft -= nExcess;
            p->nRight -= nExcess;
        }
    }
}

// ---- Setting -------------------------------------------------------------------------------

int CQxXilinxTrellonDevice::_ConfigDetectROI(const SQxLdROIRect& sLeftIn, const SQxLdROIRect& sRightIn,
                                             bool bSensorCoordinates)
{
    // Held until the method returns, so the capture check, the register writes, the read-back and
    // the update of the cached ROIs form one operation for everyone who takes this lock.
    std::lock_guard<CQxOperationLock> guard(m_oOperationMutex);
    if (m_bCapturing) {
        PrintLog(QxLogUtils::keLogError, "Is Capturing Status");
        return QXLD_E_BUSY;
    }
    if (m_pICmdExecuter == nullptr) {
        return QXLD_E_NOT_OPEN;
    }
    SQxLdROIRect sLeft = sLeftIn;
    SQxLdROIRect sRight = sRightIn;
    // With binning on, the caller's coordinates refer to the binned image and are scaled up front,
    // since the range check and the registers use the unbinned ones. With factor 2, 100..740
    // becomes 200..1480. The unscaled inputs are kept for the cache at the end.
    if (m_bBinResolution) {
        for (SQxLdROIRect* p : {&sLeft, &sRight}) {
            p->nLeft = Scale(p->nLeft, m_fBinScaleX);
            p->nRight = Scale(p->nRight, m_fBinScaleX);
            p->nTop = Scale(p->nTop, m_fBinScaleY);
            p->nBottom = Scale(p->nBottom, m_fBinScaleY);
        }
    }
    // The calibrated path needs both the flag and the map data; otherwise the ROI is taken as
    // sensor coordinates. The choice also decides which resolution bounds the check.
    const bool bCalibrated = m_bCalibROIFlag && m_pIMapData != nullptr;
    const SQxVideoResolution sCheck = bCalibrated ? m_sCalibResolution : m_sOriResolution;
    const int32_t nSW = m_sOriResolution.nWidth;
    const int32_t nSH = m_sOriResolution.nHeight;
    if (!InRange(sLeft, sCheck.nWidth, sCheck.nHeight) || !InRange(sRight, sCheck.nWidth, sCheck.nHeight)) {
        PrintLog(QxLogUtils::keLogError, "Error ROI Range L:%d %d %d %d R:%d %d %d %d System:%d %d", sLeft.nLeft,
                 sLeft.nRight, sLeft.nTop, sLeft.nBottom, sRight.nLeft, sRight.nRight, sRight.nTop, sRight.nBottom,
                 sCheck.nWidth, sCheck.nHeight);
        return kROIInvalid;
    }

    int nResult = 0;
    if (bCalibrated) {
        // Only the tops have to agree. Differing heights are allowed because _FormatCalibROI gives
        // both sides the larger one.
        if (sLeft.nTop != sRight.nTop) {
            PrintLog(QxLogUtils::keLogError, "Error Match Left Right Top L:%d R:%d", sLeft.nTop, sRight.nTop);
            return kROIInvalid;
        }
        const bool bSync = m_pIRGBCamera != nullptr && m_pIRGBCamera->IsEnableRGB() &&
                           m_pIRGBCamera->IsEnableSyncRGBD();
        const bool bTwoStep = (m_nColorMapFeature & kColorMapTwoStep) == kColorMapTwoStep;
        SQxLdROIRect sSensor[2];
        SQxLdROIRect sColor{};
        SQxLdROIRect sCalibColor{};
        if (bSync) {
            // The head derives the colour ROI; without a whole answer there is none to write,
            // so the setting fails before any register changes.
            if (bTwoStep) {
                nResult = _MapROIToCalibColor(sLeft, sRight, &sCalibColor);
                if (nResult == 0) {
                    nResult = _MapCalibColorToColor(sCalibColor, &sColor);
                }
            } else {
                nResult = _MapROIToColor(sLeft, sRight, &sColor);
            }
            if (nResult != 0) {
                PrintLog(QxLogUtils::keLogError, "Colour ROI not derived by the head: %d", nResult);
                return nResult;
            }
            sColor.nLeft = DownTo(sColor.nLeft, 32);
            sColor.nTop = DownTo(sColor.nTop, 32);
            const int64_t nColorW = static_cast<int64_t>(sColor.nRight) - sColor.nLeft;
            const int64_t nColorH = static_cast<int64_t>(sColor.nBottom) - sColor.nTop;
            // The colour size is passed as the minimum, so the sensor ROIs are not made smaller
            // than the colour ROI unless the sensor limits them. An inverted colour rectangle is
            // clamped to -1, which means no minimum.
            _FormatCalibROI(sLeft, sRight, &sSensor[0], &sSensor[1],
                            static_cast<int32_t>(std::clamp<int64_t>(nColorW, -1, INT32_MAX)),
                            static_cast<int32_t>(std::clamp<int64_t>(nColorH, -1, INT32_MAX)));
            const int64_t nW = static_cast<int64_t>(sSensor[0].nRight) - sSensor[0].nLeft;
            const int64_t nH = static_cast<int64_t>(sSensor[0].nBottom) - sSensor[0].nTop;
            if (nW > nSW) {
                sColor.nLeft = 0;
                sColor.nRight = nSW;
            } else {
                // The colour ROI takes over the final sensor width. A colour ROI of 100..700
                // aligns to 96..700, asks for at least 604 and, if the sensor width comes out as
                // 608, ends at 96..704.
                sColor.nRight = static_cast<int32_t>(sColor.nLeft + nW);
            }
            if (nH > nSH) {
                sColor.nTop = 0;
                sColor.nBottom = nSH;
            } else {
                sColor.nBottom = static_cast<int32_t>(sColor.nTop + nH);
            }
            // Slides the colour ROI back inside the frame without changing its size. With a frame
            // width of 1280, 1000..1608 moves left by 328 to 672..1280, and -32..576 becomes
            // 0..608. The vertical case below works the same way.
            if (sColor.nLeft < 0) {
                sColor.nRight -= sColor.nLeft;
                sColor.nLeft = 0;
            } else if (sColor.nRight > nSW) {
                sColor.nLeft -= sColor.nRight - nSW;
                sColor.nRight = nSW;
            }
            if (sColor.nTop < 0) {
                sColor.nBottom -= sColor.nTop;
                sColor.nTop = 0;
            } else if (sColor.nBottom > nSH) {
                sColor.nTop -= sColor.nBottom - nSH;
                sColor.nBottom = nSH;
            }
        } else {
            _FormatCalibROI(sLeft, sRight, &sSensor[0], &sSensor[1], -1, -1);
        }
        // Bytes 0 to 31 hold the aligned sensor ROIs and bytes 32 to 63 the calibrated ROIs before
        // alignment. The read-back below relies on this order.
        uint8_t byBlock[4 * kRectBytes];
        PutRect(byBlock, sSensor[0]);
        PutRect(byBlock + kRectBytes, sSensor[1]);
        PutRect(byBlock + 2 * kRectBytes, sLeft);
        PutRect(byBlock + 3 * kRectBytes, sRight);
        nResult = m_pICmdExecuter->WriteReg(kRegROIBlock, byBlock, sizeof(byBlock));
        // The colour registers are written only after the head has accepted the ROI block. In the
        // one-step case just the first 16 bytes go out, because sCalibColor was not derived.
        if (nResult == 0 && bSync) {
            uint8_t byColor[2 * kRectBytes];
            PutRect(byColor, sColor);
            PutRect(byColor + kRectBytes, sCalibColor);
            nResult = m_pICmdExecuter->WriteReg(kRegColorROI, byColor, bTwoStep ? 2 * kRectBytes : kRectBytes);
        }
    } else {
        // The minimum width is passed in and out, and the returned value is stored even when the
        // ROI is rejected. The ROIs are passed by address, so the record is built from what they
        // hold after the call.
        uint32_t nMinWidth = static_cast<uint32_t>(m_nROIFormatParam);
        nResult = QxDetectUtils::IsValidDetectROIEx(&sLeft, &sRight, &m_sOriResolution, m_sDeviceInfo.nModelCode,
                                                    bSensorCoordinates ? 1 : 0, &nMinWidth);
        m_nROIFormatParam = static_cast<int32_t>(nMinWidth);
        if (nResult != 0) {
            PrintLog(QxLogUtils::keLogError, "Invalid ROI L:%d %d %d %d R:%d %d %d %d", sLeft.nLeft, sLeft.nRight,
                     sLeft.nTop, sLeft.nBottom, sRight.nLeft, sRight.nRight, sRight.nTop, sRight.nBottom);
            return nResult;
        }
        // Width and height are sent once, taken from the left ROI; the right ROI contributes only
        // its position. Note the order: top then left for the left side, left then top for the
        // right.
        uint8_t byRecord[24];
        QxWire::PutU32LE(byRecord, static_cast<uint32_t>(sLeft.nRight - sLeft.nLeft));
        QxWire::PutU32LE(byRecord + 4, static_cast<uint32_t>(sLeft.nBottom - sLeft.nTop));
        QxWire::PutU32LE(byRecord + 8, static_cast<uint32_t>(sLeft.nTop));
        QxWire::PutU32LE(byRecord + 12, static_cast<uint32_t>(sLeft.nLeft));
        QxWire::PutU32LE(byRecord + 16, static_cast<uint32_t>(sRight.nLeft));
        QxWire::PutU32LE(byRecord + 20, static_cast<uint32_t>(sRight.nTop));
        nResult = m_pICmdExecuter->WriteReg(kRegSensorROI, byRecord, sizeof(byRecord));
        // Any failed write leads to the retry on the older register, whatever the error was. Its
        // 20 bytes leave out the right top, and the result of this second write replaces the
        // first.
        if (nResult != 0) {
            nResult = m_pICmdExecuter->WriteReg(kRegSensorROIOld, byRecord, 20);
        }
    }
    if (nResult != 0) {
        return nResult;
    }

    uint8_t byBack[4 * kRectBytes];
    // The block is read back after the sensor path too, although that path wrote a different
    // register, so the cached ROIs come from the head and not from the request.
    nResult = m_pICmdExecuter->ReadReg(kRegROIBlock, byBack, sizeof(byBack));
    if (nResult == 0) {
        m_sLeftROI = GetRect(byBack);
        m_sRightROI = GetRect(byBack + kRectBytes);
        m_sCalibROI[0] = GetRect(byBack + 2 * kRectBytes);
        m_sCalibROI[1] = GetRect(byBack + 3 * kRectBytes);
        // These keep the ROIs in the caller's binned coordinates, while the members above hold the
        // values reported by the head.
        if (m_bBinResolution) {
            m_sScaledLeftROI = sLeftIn;
            m_sScaledRightROI = sRightIn;
        }
    }
    // The work range follows the ROIs the head took, so only ROIs read back count.
    if (nResult == 0 && m_pISwingMotor != nullptr && m_pISwingMotor->IsEnableSwingMotor()) {
        m_pISwingMotor->ApplySwingMotorWorkRange();
    }
    return nResult;
}
