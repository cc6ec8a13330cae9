// Detect ROI as callers see it, the Q matrix in use and bin mode of the head device.
#include <cmath>
#include <cstring>

#include "head/wire_bytes.h"
#include "head/xilinx_reg_value.h"
#include "head/xilinx_trellon_device.h"
#include "kernel/log.h"
#include "head/xilinx_trellon_device_addresses.h"

using QxLogUtils::PrintLog;

namespace {

// The parallax offset that belongs to this matrix sits directly behind its 128 bytes, which
// EnableBinMode relies on.
constexpr uint32_t kRegQMatrix = 0x300000;
using QxTrellonRegs::kRegCModeQMatrix;
constexpr uint32_t kQMatrixBytes = 128;
constexpr uint32_t kRegBinMode = 0x400140;
using QxTrellonRegs::kRegROIBlock;
constexpr uint32_t kCapBin = 0x8000;
using QxTrellonRegs::kCapCMode;

// Reads 16 bytes as four little-endian words in the order left, right, top, bottom.
SQxLdROIRect RectAt(const uint8_t* p)
{
    return SQxLdROIRect{static_cast<int32_t>(QxWire::GetU32LE(p)), static_cast<int32_t>(QxWire::GetU32LE(p + 4)),
                        static_cast<int32_t>(QxWire::GetU32LE(p + 8)), static_cast<int32_t>(QxWire::GetU32LE(p + 12))};
}

// Sensor coordinate -> binned one: halves away from zero, kept inside int32.
int32_t Unbin(int32_t nValue, float fScale)
{
    // The negated test also catches NaN, for which every comparison is false. Zero, negative and
    // infinite scales end here too, and the coordinate comes back unscaled.
    if (!(fScale > 0.0f) || !std::isfinite(fScale)) {
        return nValue;
    }
    const float fQuotient = static_cast<float>(nValue) / fScale;
    // With a scale of 2, 5 becomes 2.5, then 3.0, and gives 3; -5 becomes -2.5, then -3.0, and
    // gives -3. Adding 0.5 with the sign of the value before cutting the fraction is what treats
    // both sides alike.
    const double d = std::trunc(fQuotient > 0.0f ? fQuotient + 0.5 : fQuotient - 0.5);
    // A scale below 1 enlarges the value, and casting a double outside int32 is undefined, so both
    // ends are clamped before the cast.
    if (d >= 2147483647.0) {
        return INT32_MAX;
    }
    if (d <= -2147483648.0) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(d);
}

SQxLdROIRect UnbinRect(const SQxLdROIRect& s, float fX, float fY)
{
    // The horizontal scale applies to left and right, the vertical one to top and bottom.
    return SQxLdROIRect{Unbin(s.nLeft, fX), Unbin(s.nRight, fX), Unbin(s.nTop, fY), Unbin(s.nBottom, fY)};
}

}  // namespace

int CQxXilinxTrellonDevice::ConfigDetectROI(const SQxLdROIRect* pLeftROI, const SQxLdROIRect* pRightROI)
{
    if (pLeftROI == nullptr || pRightROI == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    return _ConfigDetectROI(*pLeftROI, *pRightROI, IsRawDetectROI());
}

int CQxXilinxTrellonDevice::GetConfigDetectROI(SQxLdROIRect* pLeftROI, SQxLdROIRect* pRightROI)
{
    if (pLeftROI == nullptr || pRightROI == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    std::lock_guard<CQxOperationLock> guard(m_oOperationMutex);
    // Four rectangles of 16 bytes: left at 0, right at 16, and the two calibration ROIs at 32 and
    // 48.
    uint8_t byBlock[64];
    const int nResult = _RegRead(kRegROIBlock, byBlock, sizeof(byBlock));
    // A failed read leaves the kept rectangles alone. The caller then still receives the last
    // known pair, together with the error code.
    if (nResult == 0) {
        m_sLeftROI = RectAt(byBlock);
        m_sRightROI = RectAt(byBlock + 16);
        m_sCalibROI[0] = RectAt(byBlock + 32);
        m_sCalibROI[1] = RectAt(byBlock + 48);
        if (m_bBinResolution) {
            // With a scale of 2, a head coordinate of 641 becomes 320.5 and is reported as 321.
            m_sScaledLeftROI = UnbinRect(m_sLeftROI, m_fBinScaleX, m_fBinScaleY);
            m_sScaledRightROI = UnbinRect(m_sRightROI, m_fBinScaleX, m_fBinScaleY);
        } else {
            m_sScaledLeftROI = m_sLeftROI;
            m_sScaledRightROI = m_sRightROI;
        }
    }
    // The calibration ROIs come first, but only when a map exists as well as the flag; after them
    // the binned pair, and last the head's own pair.
    if (m_bCalibROIFlag && m_pIMapData != nullptr) {
        *pLeftROI = m_sCalibROI[0];
        *pRightROI = m_sCalibROI[1];
    } else if (m_bBinResolution) {
        *pLeftROI = m_sScaledLeftROI;
        *pRightROI = m_sScaledRightROI;
    } else {
        *pLeftROI = m_sLeftROI;
        *pRightROI = m_sRightROI;
    }
    return nResult;
}

void CQxXilinxTrellonDevice::_RecomputeBinModeROIs()
{
    // The calibration-ROI switch with the head's flag sets the binned-ROI flag and the output
    // resolution; the caller's records follow from the head's.
    _SwitchCalibROI(m_bCalibROIFlag);
    // Must come after the switch above, which decides this flag; read earlier, it would still
    // describe the previous mode.
    if (m_bBinResolution) {
        m_sScaledLeftROI = UnbinRect(m_sLeftROI, m_fBinScaleX, m_fBinScaleY);
        m_sScaledRightROI = UnbinRect(m_sRightROI, m_fBinScaleX, m_fBinScaleY);
    } else {
        m_sScaledLeftROI = m_sLeftROI;
        m_sScaledRightROI = m_sRightROI;
    }
}

int CQxXilinxTrellonDevice::GetRawDetectROI(SQxLdROIRect* pLeftROI, SQxLdROIRect* pRightROI)
{
    if (pLeftROI == nullptr || pRightROI == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    // Hands out the pair as last kept, without asking the head, while GetConfigDetectROI reads the
    // registers first.
    std::lock_guard<CQxOperationLock> guard(m_oOperationMutex);
    *pLeftROI = m_sLeftROI;
    *pRightROI = m_sRightROI;
    return 0;
}

int CQxXilinxTrellonDevice::SetImageCalibMatrix(const double* pdQMatrix)
{
    if (pdQMatrix == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    uint8_t byMatrix[kQMatrixBytes];
    for (uint32_t i = 0; i < 16; ++i) {
        QxRegValue::Put<double>(byMatrix + 8 * i, pdQMatrix[i]);
    }
    std::lock_guard<CQxOperationLock> guard(m_oOperationMutex);
    // The register is written in either mode, so the head has this matrix ready when bin mode goes
    // off and EnableBinMode reads it back.
    const int nResult = _RegWrite(kRegQMatrix, byMatrix, sizeof(byMatrix));
    // In bin mode a C-mode head works with its C-mode matrix; this one waits for bin mode off.
    if (nResult == 0 && !(m_bBinMode && (m_nCapability & kCapCMode) != 0)) {
        std::memcpy(m_dQMatrix, pdQMatrix, sizeof(m_dQMatrix));
    }
    return nResult;
}

int CQxXilinxTrellonDevice::EnableBinMode(bool bEnable)
{
    std::lock_guard<CQxOperationLock> guard(m_oOperationMutex);
    // Written before any kept state changes: when the head refuses, the mode, matrix, disparity
    // and ROIs all stay as they were.
    int nResult = _WriteU32(kRegBinMode, bEnable ? 1u : 0u);
    if (nResult != 0) {
        return nResult;
    }
    m_bBinMode = bEnable;
    // The C-mode registers are chosen only when bin mode is being turned on and the head has
    // C-mode; turning it off, or a head without C-mode, uses the normal set.
    const uint32_t nBase = bEnable && (m_nCapability & kCapCMode) != 0 ? kRegCModeQMatrix : kRegQMatrix;
    uint8_t byMatrix[kQMatrixBytes];
    nResult = _RegRead(nBase, byMatrix, sizeof(byMatrix));
    // A failed read keeps the old matrix but does not end the call: the mode has already changed
    // on the head, so the offset and ROIs are still brought in line, and the error is returned at
    // the end.
    if (nResult == 0) {
        for (uint32_t i = 0; i < 16; ++i) {
            m_dQMatrix[i] = QxRegValue::Get<double>(byMatrix + 8 * i);
        }
    }
    uint32_t nOffset = 0;
    // The offset follows the matrix, so the normal set reads 0x300000 + 128 = 0x300080. A failure
    // here keeps the old disparity and is not reported.
    if (_ReadU32(nBase + kQMatrixBytes, &nOffset) == 0) {
        m_sDeviceInfo.nFixedDisparity = static_cast<int32_t>(nOffset);
    }
    // The head's ROI registers follow the new mode; the kept pair goes in the coordinates
    // ConfigDetectROI takes (binned ones while the binned-ROI flag is on).
    SQxLdROIRect sLeft = m_sLeftROI;
    SQxLdROIRect sRight = m_sRightROI;
    if (m_bCalibROIFlag) {
        sLeft = m_sCalibROI[0];
        sRight = m_sCalibROI[1];
    } else if (m_bBinResolution) {
        sLeft = m_sScaledLeftROI;
        sRight = m_sScaledRightROI;
    }
    // Local copies are passed, so the call does not receive pointers to members it may itself
    // rewrite. Its failure is only logged; the return value stays that of the matrix read.
    const int nROI = ConfigDetectROI(&sLeft, &sRight);
    if (nROI != 0) {
        PrintLog(QxLogUtils::keLogInfo, "CQxXilinxTrellonDevice::EnableBinMode ROI not set again %d", nROI);
    }
    return nResult;
}

bool CQxXilinxTrellonDevice::IsEnableBinMode(int32_t* pnError)
{
    // Without pnError, false can mean either that bin mode is off or that the head lacks it.
    const bool bSupport = (m_nCapability & kCapBin) != 0;
    if (pnError != nullptr) {
        *pnError = bSupport ? 0 : QXLD_E_HEAD_NOT_SUPPORTED;
    }
    return bSupport && m_bBinMode;
}

int CQxXilinxTrellonDevice::GetBinScale(float* pfScaleX, float* pfScaleY)
{
    if (pfScaleX == nullptr || pfScaleY == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    // The scales have their own lock, so this call does not wait for an operation that holds the
    // operation lock, such as a capture being started.
    std::lock_guard<std::mutex> guard(m_oResolutionLock);
    *pfScaleX = m_fBinScaleX;
    *pfScaleY = m_fBinScaleY;
    return 0;
}

int CQxXilinxTrellonDevice::GetMapScale(int32_t* pnScaleX, int32_t* pnScaleY)
{
    // Both pointers are tested before either is written, so a refused call leaves the caller's
    // values untouched.
    if (pnScaleX == nullptr || pnScaleY == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    *pnScaleX = m_nMapScaleX;
    *pnScaleY = m_nMapScaleY;
    return 0;
}
