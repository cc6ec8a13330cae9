// Acquisition settings of the head device: exposure, gain, frame rate and parameter ranges,
// denoise, image data mode, camera features, HDR and multi-rate, low exposure, side capture,
// capture mode, colour output, environment presets, time stamps, the emulation switch and
// anti-reflection. Each is a head register with a rule of its own.
#include <cstring>
#include <mutex>

#include "head/features/hardware_laser_algo.h"
#include "head/trellon_info_interface.h"
#include "head/wire_bytes.h"
#include "head/xilinx_device_data_store.h"
#include "head/xilinx_eye_cmd_executer.h"
#include "head/xilinx_reg_value.h"
#include "head/chain/device_debug_interface.h"
#include "head/xilinx_trellon_device.h"
#include "kernel/log.h"
#include "kernel/safe.h"

using QxLogUtils::PrintLog;

namespace {

// Head register addresses used below. The two camera gain addresses are not in this list:
// SetCameraGain and GetCameraGain spell them out, so a change to the register map has to reach
// them too.
constexpr uint32_t kRegExpose = 0x400018;
constexpr uint32_t kRegFrameRate = 0x400014;
constexpr uint32_t kRegGauss = 0x100054;
constexpr uint32_t kRegDataMode = 0x10002C;
constexpr uint32_t kRegCamFeature = 0x120018;
constexpr uint32_t kRegMulRate = 0x40031C;
constexpr uint32_t kRegLowExp = 0x400318;
constexpr uint32_t kRegSideExpose = 0x40030C;
constexpr uint32_t kRegCaptureMode = 0x120014;
constexpr uint32_t kRegRGBRotateType = 0x400160;
constexpr uint32_t kRegTimeStampOn = 0x120024;
constexpr uint32_t kRegTimeStamp = 0x120028;
constexpr uint32_t kRegEmulationProbe = 0x100230;
constexpr uint32_t kRegEmulationOn = 0x100234;
constexpr uint32_t kRegEmulationResolution = 0x10023C;
constexpr uint32_t kRegFrameRateRange = 0x70000C;
constexpr uint32_t kRegFrameRateRangeEx = 0x710028;
constexpr uint32_t kRegLaserLightRange = 0x520008;
constexpr uint32_t kRegAntiReflectGainType = 0x521040;
constexpr uint32_t kRegAntiReflectCmpsDirType = 0x521044;
constexpr uint32_t kRegAntiReflectCmpsDot = 0x521048;
constexpr uint32_t kRegAntiReflectDebug = 0x52104C;
// Bit 22 of m_nCapability, mask 0x400000. It decides the second word that SetFrameRate sends and
// which range register QueryParamRange reads for types 1 and 5.
constexpr uint32_t kCapFrameRateFlag = 1u << 22;
constexpr int32_t kEmulationTriggerMode = 6;

// One row of the preset table. ConfigDetectEnvLevel writes the exposure first, then the same gain
// to sensors 1 and 2, and hands nLaserReg0 to the laser algorithm as its register 0.
struct SQxEnvPreset {
    int32_t nExpose;
    uint16_t nGain;
    uint32_t nLaserReg0;
};
// Detect environment presets by type (0, 1) and level (0 to 4).
constexpr SQxEnvPreset kEnvPresets[2][5] = {
    {{500, 4, 5}, {450, 3, 5}, {350, 2, 10}, {400, 1, 10}, {260, 1, 10}},
    {{500, 2, 3}, {300, 2, 5}, {400, 1, 5}, {200, 1, 3}, {80, 1, 3}},
};

// Highest frame rate a raw left ROI of w x h can stream when the head does not say.
int32_t FrameRateLimitForROI(int64_t w, int64_t h)
{
    // The tests run from the smallest ROI to the largest and the first match wins, so their order
    // matters. 64 x 1024 gives 3000, one more row (64 x 1025) gives 2000, and 200 x 1024 gives
    // 1000. An empty 0 x 0 ROI passes this first test and gives 3000.
    if (w <= 64 && h <= 1024) {
        return 3000;
    }
    if ((w <= 64 && h <= 2048) || (w <= 128 && h <= 2048)) {
        return 2000;
    }
    if (w <= 256 && h <= 2048) {
        return 1000;
    }
    if (w <= 512 && h <= 2048) {
        return 500;
    }
    // Reached when the ROI is wider than 512 or taller than 2048. QueryParamRange uses the same 10
    // when the head reports a maximum of 0.
    return 10;
}

// Shared body of the simple flag getters. It reports the member value passed in and does not ask
// the head, so the answer is as recent as the last update of that member.
int WriteFlag(bool* pbOut, bool bValue)
{
    if (pbOut == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    *pbOut = bValue;
    return 0;
}

}  // namespace

// ---- Exposure, gain, frame rate ----------------------------------------------------------------

int CQxXilinxTrellonDevice::ConfigEyeExpose(int32_t, int32_t nExpose)
{
    // The first parameter is unnamed and ignored: there is one exposure register here, whichever
    // camera the caller names.
    uint8_t byValue[4] = {};
    QxRegValue::Put<int32_t>(byValue, nExpose);
    const int nResult = _RegWrite(kRegExpose, byValue, 4);
    if (nResult != 0) {
        return nResult;
    }
    // The strobe is adjusted once the head has accepted the exposure. If this step fails, its code
    // is returned although the new exposure is already in the register.
    return _StrobeFollowExposure(nExpose);
}

int CQxXilinxTrellonDevice::GetConfigEyeExpose(int32_t* pnCamera, int32_t* pnExpose)
{
    // The camera output is optional and is set to 0 before pnExpose is checked, so it changes even
    // when the call then returns QXLD_E_NULL_INPUT.
    if (pnCamera != nullptr) {
        *pnCamera = 0;
    }
    if (pnExpose == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    uint8_t byValue[4] = {};
    // The caller's value goes into the buffer before the read, which makes pnExpose an input as
    // well: it must be initialised. After a failed read it keeps that value.
    QxRegValue::Put<int32_t>(byValue, *pnExpose);
    const int nResult = _RegRead(kRegExpose, byValue, 4);
    if (nResult == 0) {
        *pnExpose = QxRegValue::Get<int32_t>(byValue);
    }
    return nResult;
}

int CQxXilinxTrellonDevice::SetCameraGain(int32_t nSensor, uint16_t nGain)
{
    // Sensors are numbered 1 and 2, not from 0. Any other number is refused before a register is
    // touched, which lets the address choice below treat "not 1" as 2.
    if (nSensor != 1 && nSensor != 2) {
        return QXLD_E_NOT_SUPPORTED;
    }
    uint8_t byValue[4] = {};
    // The 16-bit gain is widened to the 4-byte register, so the upper two bytes go out as zero.
    // GetCameraGain masks the word with 0xFFFF to get back to 16 bits.
    QxWire::PutU32LE(byValue, nGain);
    return _RegWrite(nSensor == 1 ? 0x40001C : 0x400020, byValue, 4);
}

int CQxXilinxTrellonDevice::GetCameraGain(int32_t nSensor, uint16_t* pnGain)
{
    if (nSensor != 1 && nSensor != 2) {
        return QXLD_E_NOT_SUPPORTED;
    }
    if (pnGain == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    uint8_t byValue[4] = {};
    QxWire::PutU32LE(byValue, *pnGain);
    const int nResult = _RegRead(nSensor == 1 ? 0x40001C : 0x400020, byValue, 4);
    if (nResult == 0) {
        *pnGain = static_cast<uint16_t>(QxWire::GetU32LE(byValue) & 0xFFFF);
    }
    return nResult;
}

int CQxXilinxTrellonDevice::SetFrameRate(uint16_t nRate)
{
    // Held across both the register write and the update of m_nFrameRate, so two concurrent calls
    // cannot leave the cached rate of one with the register value of the other.
    std::lock_guard<CQxOperationLock> guard(m_oOperationMutex);
    uint8_t byValue[8] = {};
    QxWire::PutU32LE(byValue, nRate);
    // The second word tells the head whether capability bit 22 is set. With the bit set, a rate of
    // 30 goes out as the bytes 1E 00 00 00 01 00 00 00; without it the last four are zero.
    QxWire::PutU32LE(byValue + 4, (m_nCapability & kCapFrameRateFlag) != 0 ? 1 : 0);
    const int nResult = _RegWrite(kRegFrameRate, byValue, sizeof(byValue));
    if (nResult == 0) {
        m_nFrameRate = nRate;
    }
    return nResult;
}

// Answers from m_nFrameRate, cut to 16 bits, without a register read. After a refused SetFrameRate
// this is still the earlier rate.
int CQxXilinxTrellonDevice::GetFrameRate(uint16_t* pnRate)
{
    if (pnRate == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    *pnRate = static_cast<uint16_t>(m_nFrameRate & 0xFFFF);
    return 0;
}

// nType selects the parameter. Some ranges are constants, others are read from the head, so a call
// can fail with a register error. Both output pointers are required, even for a caller who wants
// one limit.
int CQxXilinxTrellonDevice::QueryParamRange(int32_t nType, int32_t* pnMin, int32_t* pnMax)
{
    if (pnMin == nullptr || pnMax == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    // Returns 0 so that a case can set both limits and report success in a single return
    // statement.
    auto fnSet = [&](int32_t nMin, int32_t nMax) {
        *pnMin = nMin;
        *pnMax = nMax;
        return 0;
    };
    // {min, max} read from a register; false with the code when the read fails.
    auto fnReadRange = [&](uint32_t nAddress, int32_t* pnLow, int32_t* pnHigh, int* pnCode) {
        // The range is two little-endian words, minimum first: the bytes 01 00 00 00 2C 01 00 00
        // mean 1 to 300. The results go to locals of the outer method, so the caller's outputs
        // stay untouched until fnSet runs.
        uint8_t byRange[8] = {};
        *pnCode = _RegRead(nAddress, byRange, sizeof(byRange));
        *pnLow = static_cast<int32_t>(QxWire::GetU32LE(byRange));
        *pnHigh = static_cast<int32_t>(QxWire::GetU32LE(byRange + 4));
        return *pnCode == 0;
    };
    int32_t nLow = 0;
    int32_t nHigh = 0;
    int nCode = 0;
    switch (nType) {
    case 1:
    case 5: {
        // Types 1 and 5 follow the capability bit to choose the register. Type 6 further down
        // reads kRegFrameRateRange whatever that bit says.
        const uint32_t nAddress = (m_nCapability & kCapFrameRateFlag) != 0 ? kRegFrameRateRangeEx : kRegFrameRateRange;
        if (fnReadRange(nAddress, &nLow, &nHigh, &nCode)) {
            // A maximum of 0 is taken as "not given" and replaced by 10, so an answer of {1, 0}
            // becomes 1 to 10.
            return fnSet(nLow, nHigh == 0 ? 10 : nHigh);
        }
        // The head does not say: estimate from the raw left detect ROI.
        const int64_t w = static_cast<int64_t>(m_sLeftROI.nRight) - m_sLeftROI.nLeft;
        // The first operand is widened to 64 bits before the subtraction, so extreme ROI edges
        // cannot overflow 32-bit arithmetic.
        const int64_t h = static_cast<int64_t>(m_sLeftROI.nBottom) - m_sLeftROI.nTop;
        // The estimate is stored, yet the code of the failed read is returned. A 256 x 1024 ROI
        // gives 1 to 1000 together with a non-zero result, so callers may find usable limits
        // beside an error.
        fnSet(1, FrameRateLimitForROI(w, h));
        return nCode;
    }
    case 2: return fnSet(20, 1000000);
    case 3:
    case 9: return fnSet(1, 255);
    case 4:
        // There is no estimate for this type: when the read fails the outputs keep their old
        // values. Type 6 behaves the same way.
        if (!fnReadRange(kRegLaserLightRange, &nLow, &nHigh, &nCode)) {
            return nCode;
        }
        return fnSet(nLow, nHigh);
    case 6:
        if (!fnReadRange(kRegFrameRateRange, &nLow, &nHigh, &nCode)) {
            return nCode;
        }
        return fnSet(nLow, nHigh == 0 ? 10 : nHigh);
    case 7: return fnSet(0, 100);
    // The lower limit depends on whether the head supports low exposure, not on whether
    // EnableLowExp has switched it on. Type 2 keeps 20 in either case.
    case 8: return fnSet(m_bSupportLowExp ? 4 : 20, 1000000);
    // An unknown type returns 0 and leaves both outputs as they were, so preset them if the type
    // may be one not listed here.
    default: return 0;
    }
}

// ---- Denoise and Gauss filter -----------------------------------------------------------------

bool CQxXilinxTrellonDevice::IsEnableDenoiseMode()
{
    uint8_t byValue[4] = {};
    // Any non-zero word counts as enabled. A failed read gives false, so the caller cannot tell
    // "off" from "no answer"; IsEnableGauss reads the same register and does return the code.
    return _RegRead(kRegGauss, byValue, 4) == 0 && QxWire::GetU32LE(byValue) != 0;
}

int CQxXilinxTrellonDevice::EnableGauss(bool bFirst, bool bSecond)
{
    uint8_t byValue[8] = {};
    // The flags go out in reverse order of the parameters: bSecond at offset 0, bFirst at offset
    // 4.
    QxRegValue::Put<bool>(byValue, bSecond);
    QxRegValue::Put<bool>(byValue + 4, bFirst);
    return _RegWrite(kRegGauss, byValue, sizeof(byValue));
}

int CQxXilinxTrellonDevice::IsEnableGauss(bool* pbFirst, bool* pbSecond)
{
    uint8_t byValue[4] = {};
    const int nResult = _RegRead(kRegGauss, byValue, 4);
    if (nResult != 0) {
        return nResult;
    }
    // The word is read as a bit mask: bits 0 and 2 stand for the first flag, bits 1 and 3 for the
    // second. A value of 4 gives first true and second false; 3 gives both true. Either output may
    // be null.
    const uint32_t nValue = QxWire::GetU32LE(byValue);
    if (pbFirst != nullptr) {
        *pbFirst = (nValue & 0x5) != 0;
    }
    if (pbSecond != nullptr) {
        *pbSecond = (nValue & 0xA) != 0;
    }
    return 0;
}

// ---- Image data mode --------------------------------------------------------------------------

int CQxXilinxTrellonDevice::SwitchTrellonImageDataMode(int32_t nMode)
{
    // Mode 0 sends 1. Mode 1 sends 5, or 2 when m_bOnlyTransOriImage is set. Every other mode
    // keeps this default of 2, so an unknown mode is not refused.
    uint32_t nValue = 2;
    if (nMode == 0) {
        nValue = 1;
    } else if (nMode == 1) {
        nValue = m_bOnlyTransOriImage ? 2 : 5;
    }
    // The debug interface's rotate-image switch: the head rotates the side images.
    if (m_pIDebugInterface != nullptr && m_pIDebugInterface->IsEnableRotateImage()) {
        // The addition acts as setting bit 4, because the values chosen above (1, 2 or 5) all lie
        // below 0x10. Mode 1 with rotation sends 5 + 16 = 21.
        nValue += 0x10;
    }
    uint8_t byValue[4] = {};
    QxWire::PutU32LE(byValue, nValue);
    return _RegWrite(kRegDataMode, byValue, 4);
}

// Wraps the public call and also records the mode. A direct call to SwitchTrellonImageDataMode
// changes the head but not m_nDataMode, so code that relies on m_nDataMode must go through here.
int CQxXilinxTrellonDevice::_SwitchImageDataMode(int32_t nMode)
{
    const int nResult = SwitchTrellonImageDataMode(nMode);
    if (nResult == 0) {
        m_nDataMode = nMode;
    }
    return nResult;
}

int CQxXilinxTrellonDevice::EnableAutoSwitchMode(bool bEnable, int32_t nMode)
{
    // Both settings are stored before the head is asked and stay stored if the switch fails.
    // Disabling sends nothing: the head remains in its current data mode.
    m_bAutoSwitchMode = bEnable;
    m_nAutoSwitchDataMode = nMode;
    return bEnable ? _SwitchImageDataMode(nMode) : 0;
}

void CQxXilinxTrellonDevice::_UpdateSensorImageType()
{
    // Derives the image types from the sensor type the device reports. If that query fails, the
    // earlier image types are kept.
    int32_t nType = 0;
    if (GetLRSensorType(&nType) != 0) {
        return;
    }
    if (nType == 1) {
        m_nLeftSensorImageType = 3;
        m_nRightSensorImageType = 6;
    } else {
        m_nLeftSensorImageType = 7;
    }
    PrintLog(QxLogUtils::keLogInfo, "L Sensor Image Type %d", m_nLeftSensorImageType.load());
}

// ---- Camera features, HDR and multi-rate, low exposure ---------------------------------------

int CQxXilinxTrellonDevice::IsSupportCamFeatureData(bool* pbSupport) { return WriteFlag(pbSupport, m_bSupportCamFeature); }

int CQxXilinxTrellonDevice::SetCamFeatureData(int32_t nFlags)
{
    uint8_t byBlock[kCamFeatureBlockSize] = {};
    // Converted to unsigned first so that the shift below brings in zeros. Flags 0x00120018 are
    // split into the low half 0x0018 and the high half 0x0012.
    const uint32_t nBits = static_cast<uint32_t>(nFlags);
    CQxTrellonInfoInterface oInfo;
    oInfo.EncodeFrame(1, static_cast<uint16_t>(nBits & 0xFFFF), static_cast<uint16_t>(nBits >> 16), byBlock);
    const int nResult = _RegWrite(kRegCamFeature, byBlock, sizeof(byBlock));
    if (nResult != 0) {
        return nResult;
    }
    // Kept once the head has accepted the block. GetCamFeatureData returns this copy and does not
    // read the register.
    m_nCamFeatureFlags = nFlags;
    // What the features imply for the sensors follows; those answers do not decide the result.
    if ((nFlags & 0x8) != 0) {
        SetLRSensorType(1);
        SetRGBOutputChannel(1);
    } else {
        SetLRSensorType(0);
        SetRGBOutputChannel(0);
        SetRGBOutputChannel(3);
    }
    // Has to come after the SetLRSensorType calls above, since it asks for the sensor type again
    // through GetLRSensorType.
    _UpdateSensorImageType();
    // Bit 4 replaces the current exposure with 100 and the gain of both sensors with 1. A caller
    // who wants other values must set them after this call. Flags 0x18 take both this step and the
    // bit 3 branch above.
    if ((nFlags & 0x10) != 0) {
        ConfigEyeExpose(0, 100);
        SetCameraGain(1, 1);
        SetCameraGain(2, 1);
    }
    return 0;
}

int CQxXilinxTrellonDevice::GetCamFeatureData(int32_t* pnFlags)
{
    if (pnFlags == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    *pnFlags = m_nCamFeatureFlags;
    return 0;
}

int CQxXilinxTrellonDevice::IsSupportMulRate(bool* pbSupport) { return WriteFlag(pbSupport, m_bSupportMulRate); }

int CQxXilinxTrellonDevice::EnableMulRate(bool bEnable)
{
    uint8_t byValue[4] = {};
    QxRegValue::Put<bool>(byValue, bEnable);
    const int nResult = _RegWrite(kRegMulRate, byValue, 4);
    // The member follows the register: it changes after a successful write, so IsEnableMulRate
    // reports the last state the head accepted. EnableLowExp and EnableTimeStamp work the same
    // way.
    if (nResult == 0) {
        m_bMulRate = bEnable;
    }
    return nResult;
}

int CQxXilinxTrellonDevice::IsEnableMulRate(bool* pbEnable) { return WriteFlag(pbEnable, m_bMulRate); }

int CQxXilinxTrellonDevice::SetHDRConfig(int32_t nCycle, int32_t nInterRate, int32_t nLowExpNum)
{
    // The head compares as unsigned 32-bit values.
    const uint32_t nNeeded = static_cast<uint32_t>(nLowExpNum) + 2u * static_cast<uint32_t>(nInterRate);
    // With an inter rate of 3 and 4 low exposures, 4 + 2 * 3 = 10 are needed: a cycle of 10
    // passes, 9 is refused. As unsigned, a low exposure count of -1 becomes 4294967295, so with
    // inter rate 0 a cycle of 10 is refused.
    if (static_cast<uint32_t>(nCycle) < nNeeded) {
        return QXLD_E_INVALID_ARG;
    }
    // The three values are separate calls and the first failure ends the sequence. Nothing is
    // rolled back: if the inter rate fails, the new cycle is already set.
    int nResult = SetMulRateCycle(nCycle);
    if (nResult == 0) {
        nResult = SetMulInterRate(nInterRate);
    }
    if (nResult == 0) {
        nResult = SetLowExpNum(nLowExpNum);
    }
    return nResult;
}

int CQxXilinxTrellonDevice::GetHDRConfig(int32_t* pnCycle, int32_t* pnInterRate, int32_t* pnLowExpNum)
{
    // Read in order into locals: a caller may ask for any of the three, and what was not read
    // after a failure reads 0.
    int32_t nValues[3] = {};
    int nResult = GetMulRateCycle(&nValues[0]);
    if (nResult == 0) {
        nResult = GetMulInterRate(&nValues[1]);
    }
    if (nResult == 0) {
        nResult = GetLowExpNum(&nValues[2]);
    }
    // Pairs each output with the value of the same index, which lets a null pointer simply be
    // skipped. The outputs are filled on failure too, so the result code must be checked before a
    // 0 is taken as a real setting.
    int32_t* pnOut[3] = {pnCycle, pnInterRate, pnLowExpNum};
    for (size_t i = 0; i < 3; ++i) {
        if (pnOut[i] != nullptr) {
            *pnOut[i] = nValues[i];
        }
    }
    return nResult;
}

int CQxXilinxTrellonDevice::IsSupportLowExp(bool* pbSupport) { return WriteFlag(pbSupport, m_bSupportLowExp); }

int CQxXilinxTrellonDevice::EnableLowExp(bool bEnable)
{
    uint8_t byValue[4] = {};
    QxRegValue::Put<bool>(byValue, bEnable);
    const int nResult = _RegWrite(kRegLowExp, byValue, 4);
    if (nResult == 0) {
        m_bEnableLowExp = bEnable;
    }
    return nResult;
}

int CQxXilinxTrellonDevice::IsEnableLowExp(bool* pbEnable) { return WriteFlag(pbEnable, m_bEnableLowExp); }

// ---- Side capture and capture mode ------------------------------------------------------------

int CQxXilinxTrellonDevice::ConfigSideCaptureExpose(int32_t, int32_t nExpose)
{
    // The camera parameter is ignored here as well. The exposure is cached after a successful
    // write, and GetSideCaptureExpose answers from that cache.
    uint8_t byValue[4] = {};
    QxRegValue::Put<int32_t>(byValue, nExpose);
    const int nResult = _RegWrite(kRegSideExpose, byValue, 4);
    if (nResult == 0) {
        m_nSideCaptureExpose = nExpose;
    }
    return nResult;
}

int CQxXilinxTrellonDevice::GetSideCaptureExpose(int32_t* pnCamera, int32_t* pnExpose)
{
    // Checked before anything is written, so a null pnExpose leaves pnCamera untouched.
    // GetConfigEyeExpose does these two steps the other way round.
    if (pnExpose == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    if (pnCamera != nullptr) {
        *pnCamera = 0;
    }
    *pnExpose = m_nSideCaptureExpose;
    return 0;
}

int CQxXilinxTrellonDevice::IsSupportSideCapture(bool* pbSupport) { return WriteFlag(pbSupport, m_bSupportSideCapture); }

int CQxXilinxTrellonDevice::SetCaptureMode(int32_t nMode)
{
    int nResult = 0;
    // Without support the register write is skipped and nResult stays 0, so the mode is still
    // remembered and reported by GetCaptureMode. Success therefore does not prove that the head
    // received the mode.
    if (m_bSupportCaptureMode) {
        uint8_t byValue[4] = {};
        QxRegValue::Put<int32_t>(byValue, nMode);
        nResult = _RegWrite(kRegCaptureMode, byValue, 4);
    }
    if (nResult == 0) {
        m_nCaptureMode = nMode;
    }
    return nResult;
}

int CQxXilinxTrellonDevice::GetCaptureMode(int32_t* pnMode)
{
    if (pnMode == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    *pnMode = m_nCaptureMode;
    return 0;
}

// ---- Colour output ----------------------------------------------------------------------------

int CQxXilinxTrellonDevice::SetRGBRotateType(int32_t nType)
{
    uint8_t byValue[4] = {};
    QxRegValue::Put<int32_t>(byValue, nType);
    const int nResult = _RegWrite(kRegRGBRotateType, byValue, 4);
    if (nResult == 0) {
        m_nRGBRotateType = nType;
    }
    return nResult;
}

int CQxXilinxTrellonDevice::GetRGBRotateType(int32_t* pnType)
{
    // Support is tested before the pointer, so an unsupported head answers QXLD_E_NOT_SUPPORTED
    // even when pnType is null.
    if (!m_bSupportRGBRotateType) {
        return QXLD_E_NOT_SUPPORTED;
    }
    if (pnType == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    *pnType = m_nRGBRotateType;
    return 0;
}

// ---- Environment presets ----------------------------------------------------------------------

int CQxXilinxTrellonDevice::ConfigDetectEnvLevel(int32_t nType, int32_t nLevel)
{
    // These limits match the dimensions of kEnvPresets and keep the lookup below inside the table.
    // A new type or level needs the table, this test and GetDetectEnvLevelRange changed together.
    if (nType < 0 || nType > 1 || nLevel < 0 || nLevel > 4) {
        return QXLD_E_INVALID_ARG;
    }
    // The preset ends in the laser algorithm: without it nothing is written, so a refused
    // preset leaves the head as it was.
    QxRef<IQxHardwareLaserAlgo> algo;
    if (!GetHardwareLaserAlgo(algo.Out()) || !algo) {
        return QXLD_E_NOT_SUPPORTED;
    }
    // Type 1, level 2 picks {400, 1, 5}: exposure 400, gain 1 on both sensors and 5 for the laser
    // register.
    const SQxEnvPreset& sPreset = kEnvPresets[nType][nLevel];
    // The writes stop at the first failure and are not undone. If the second gain fails, the new
    // exposure and first gain stay in the head, while m_nDetectEnvLevel still holds the previous
    // preset.
    int nResult = ConfigEyeExpose(0, sPreset.nExpose);
    if (nResult == 0) {
        nResult = SetCameraGain(1, sPreset.nGain);
    }
    if (nResult == 0) {
        nResult = SetCameraGain(2, sPreset.nGain);
    }
    if (nResult == 0) {
        uint8_t byValue[4] = {};
        QxWire::PutU32LE(byValue, sPreset.nLaserReg0);
        nResult = algo->SetAutoRegVal(0, byValue, 4);
    }
    if (nResult != 0) {
        return nResult;
    }
    {
        // Type and level are stored under one lock so that GetConfigDetectEnvLevel cannot return
        // the type of one preset with the level of another. The inner scope releases the lock
        // before the data store is called.
        std::lock_guard<std::mutex> guard(m_oKeptLock);
        m_nDetectEnvLevel[0] = nType;
        m_nDetectEnvLevel[1] = nLevel;
    }
    // By now the preset is active and remembered in memory. An error from here on concerns storing
    // it, not applying it.
    if (m_pIDataStore == nullptr) {
        return QXLD_E_NOT_SUPPORTED;
    }
    uint8_t byLevel[8];
    // Entry 38 holds the type and then the level as little-endian words: type 1, level 3 is stored
    // as 01 00 00 00 03 00 00 00. Code that reads the entry back depends on this layout.
    QxWire::PutU32LE(byLevel, static_cast<uint32_t>(nType));
    QxWire::PutU32LE(byLevel + 4, static_cast<uint32_t>(nLevel));
    return m_pIDataStore->WriteAppData(38, byLevel, sizeof(byLevel));
}

int CQxXilinxTrellonDevice::GetConfigDetectEnvLevel(int32_t* pnTypeLevel)
{
    // pnTypeLevel must point to two integers: the type goes to index 0 and the level to index 1.
    if (pnTypeLevel == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    std::lock_guard<std::mutex> guard(m_oKeptLock);
    pnTypeLevel[0] = m_nDetectEnvLevel[0];
    pnTypeLevel[1] = m_nDetectEnvLevel[1];
    return 0;
}

int CQxXilinxTrellonDevice::GetDetectEnvLevelRange(int32_t, int32_t* pnRange)
{
    if (pnRange == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    // Both types have the same five levels, so the type parameter is ignored. pnRange must have
    // room for the minimum and the maximum.
    pnRange[0] = 0;
    pnRange[1] = 4;
    return 0;
}

// ---- Time stamps ------------------------------------------------------------------------------

int CQxXilinxTrellonDevice::IsSupportTimeStamp(bool* pbSupport) { return WriteFlag(pbSupport, m_bSupportTimeStamp); }

int CQxXilinxTrellonDevice::EnableTimeStamp(bool bEnable)
{
    uint8_t byValue[4] = {};
    QxRegValue::Put<bool>(byValue, bEnable);
    const int nResult = _RegWrite(kRegTimeStampOn, byValue, 4);
    if (nResult == 0) {
        m_bEnableTimeStamp = bEnable;
    }
    return nResult;
}

int CQxXilinxTrellonDevice::IsEnableTimeStamp(bool* pbEnable) { return WriteFlag(pbEnable, m_bEnableTimeStamp); }

int CQxXilinxTrellonDevice::GetTimeStamp(uint64_t* pnTimeStamp)
{
    if (pnTimeStamp == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    // While time stamps are off the head is not asked, and the call succeeds with 0. A caller can
    // tell this 0 from a real stamp by asking IsEnableTimeStamp.
    if (!m_bEnableTimeStamp) {
        *pnTimeStamp = 0;
        return 0;
    }
    uint8_t byValue[8] = {};
    const int nResult = _RegRead(kRegTimeStamp, byValue, sizeof(byValue));
    // The raw 64-bit count is divided by 100 in integer arithmetic, which drops the remainder:
    // 12345 becomes 123. When the read fails the output is left alone.
    if (nResult == 0) {
        *pnTimeStamp = QxWire::GetU64LE(byValue) / 100;
    }
    return nResult;
}

// ---- Emulation switch -------------------------------------------------------------------------

int CQxXilinxTrellonDevice::IsSupportEmulationMode() { return _RegRead(kRegEmulationProbe, nullptr, 0); }

int CQxXilinxTrellonDevice::EnableEmulationMode(bool bEnable)
{
    uint8_t byValue[4] = {};
    QxRegValue::Put<bool>(byValue, bEnable);
    // The switch itself comes first. If the head refuses it, the trigger mode, the saved mode and
    // m_bInEmulation all stay as they were.
    const int nResult = _RegWrite(kRegEmulationOn, byValue, 4);
    if (nResult != 0) {
        return nResult;
    }
    if (bEnable) {
        // Saved once: a second switch-on must not save the emulation's own trigger mode.
        if (!m_bInEmulation) {
            // With trigger mode 2 active, the first switch-on saves 2 and sets 6. A repeated
            // switch-on skips this line, so switching off brings back 2 and not 6.
            GetTriggerMode(&m_nSavedTriggerMode);
        }
        // Set before the trigger mode is changed, so the saved mode stays protected from a
        // repeated switch-on even if SetTriggerMode fails.
        m_bInEmulation = true;
        return SetTriggerMode(kEmulationTriggerMode);
    }
    m_bInEmulation = false;
    return SetTriggerMode(m_nSavedTriggerMode);
}

int CQxXilinxTrellonDevice::IsEnableEmulationMode(bool* pbEnable)
{
    if (pbEnable == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    uint8_t byValue[4] = {};
    // Asks the head and does not rely on m_bInEmulation. When the read fails the output is set to
    // false and the code is returned.
    const int nResult = _RegRead(kRegEmulationOn, byValue, 4);
    *pbEnable = nResult == 0 && byValue[0] != 0;
    return nResult;
}

int CQxXilinxTrellonDevice::ConfigEmulationResolution(const SQxVideoResolution* pResolution)
{
    if (pResolution == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    uint8_t byValue[8] = {};
    // Width goes first, then height, four bytes each; GetEmulationResolution uses the same layout.
    // The values are sent without a range check here.
    QxRegValue::Put<int32_t>(byValue, pResolution->nWidth);
    QxRegValue::Put<int32_t>(byValue + 4, pResolution->nHeight);
    return _RegWrite(kRegEmulationResolution, byValue, sizeof(byValue));
}

int CQxXilinxTrellonDevice::GetEmulationResolution(SQxVideoResolution* pResolution)
{
    if (pResolution == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    uint8_t byValue[8] = {};
    // As in GetConfigEyeExpose, the caller's values fill the buffer before the read, so the
    // structure must be initialised. Both fields are replaced after a successful read and kept
    // otherwise.
    QxRegValue::Put<int32_t>(byValue, pResolution->nWidth);
    QxRegValue::Put<int32_t>(byValue + 4, pResolution->nHeight);
    const int nResult = _RegRead(kRegEmulationResolution, byValue, sizeof(byValue));
    if (nResult == 0) {
        pResolution->nWidth = QxRegValue::Get<int32_t>(byValue);
        pResolution->nHeight = QxRegValue::Get<int32_t>(byValue + 4);
    }
    return nResult;
}

// ---- Anti-reflection --------------------------------------------------------------------------

bool CQxXilinxTrellonDevice::_AntiReflectAllowed()
{
    // An enabled swing motor, or else a strobe laser that reports support.
    return _IsSwingMotorEnabled() || _StrobeSupported();
}

// Body shared by the anti-reflection setters. Support is asked again on each call, before the
// register is touched, because it depends on the swing motor being enabled. Type must fit the
// 4-byte buffer.
#define QX_ANTI_REFLECT_SET(Name, Type, Address)      \
    int CQxXilinxTrellonDevice::Name(Type v)          \
    {                                                 \
        if (!_AntiReflectAllowed()) {                 \
            return QXLD_E_NOT_SUPPORTED;              \
        }                                             \
        uint8_t byValue[4];                           \
        QxRegValue::Put<Type>(byValue, v);            \
        return _RegWrite(Address, byValue, 4);        \
    }
// Body shared by the getters. With bCopy true the buffer starts as zeros and *p is not read; with
// false it starts with the caller's *p, which must then be initialised. Support is tested before
// the null check, and *p changes after a successful read.
#define QX_ANTI_REFLECT_GET(Name, Type, Address, bCopy)           \
    int CQxXilinxTrellonDevice::Name(Type* p)                     \
    {                                                             \
        if (!_AntiReflectAllowed()) {                             \
            return QXLD_E_NOT_SUPPORTED;                          \
        }                                                         \
        if (p == nullptr) {                                       \
            return QXLD_E_NULL_INPUT;                             \
        }                                                         \
        uint8_t byValue[4];                                       \
        if (bCopy) {                                              \
            std::memset(byValue, 0, sizeof(byValue));             \
        } else {                                                  \
            QxRegValue::Put<Type>(byValue, *p);                   \
        }                                                         \
        const int nResult = _RegRead(Address, byValue, 4);        \
        if (nResult == 0) {                                       \
            *p = QxRegValue::Get<Type>(byValue);                  \
        }                                                         \
        return nResult;                                           \
    }

// These lines define four setter and getter pairs, so the method names appear here and not in a
// written-out definition. Both lines of a pair must name the same type and register, or a value
// would not read back as it was set.
QX_ANTI_REFLECT_SET(SetAntiReflectGainType, int32_t, kRegAntiReflectGainType)
QX_ANTI_REFLECT_GET(GetAntiReflectGainType, int32_t, kRegAntiReflectGainType, false)
QX_ANTI_REFLECT_SET(SetAntiReflectCmpsDirType, int32_t, kRegAntiReflectCmpsDirType)
QX_ANTI_REFLECT_GET(GetAntiReflectCmpsDirType, int32_t, kRegAntiReflectCmpsDirType, false)
QX_ANTI_REFLECT_SET(SetAntiReflectCmpsDot, int32_t, kRegAntiReflectCmpsDot)
QX_ANTI_REFLECT_GET(GetAntiReflectCmpsDot, int32_t, kRegAntiReflectCmpsDot, false)
QX_ANTI_REFLECT_SET(EnableAntiReflectDebug, bool, kRegAntiReflectDebug)
QX_ANTI_REFLECT_GET(IsEnableAntiReflectDebug, bool, kRegAntiReflectDebug, true)

#undef QX_ANTI_REFLECT_SET
#undef QX_ANTI_REFLECT_GET
