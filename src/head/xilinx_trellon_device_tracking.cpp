// Tracking scan: the stored parameter set (data-store key 55), entering and leaving the mode,
// and the output-rate thinning of tracked laser results.
#include <cstdlib>
#include <cstring>

#include "head/device_app_data_store.h"
#include "head/features/hardware_laser_algo.h"
#include "head/features/hardware_strobe_laser.h"
#include "head/features/rgb_camera.h"
#include "head/features/swing_motor_device.h"
#include "head/features/xilinx_hardware_laser_algo.h"
#include "head/frames/xilinx_trellon_result_block.h"
#include "head/wire_bytes.h"
#include "head/xilinx_device_data_store.h"
#include "head/xilinx_trellon_device.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "qxld/qxld_errors.h"

using QxLogUtils::PrintLog;

namespace {

// The stored record is 60 bytes long; offsets 0 to 35 carry values and the rest goes out as zeros.
// _LoadTrackingScanPara and _SaveTrackingScanPara each spell out this layout, so a change in one
// needs the same change in the other.
constexpr uint32_t kTrackingKey = 55;
constexpr uint32_t kTrackingStoredBytes = 60;
constexpr uint32_t kTrackingMinFrameRate = 1000;
// Both detection windows must have exactly this size, while their position is left free.
constexpr int32_t kTrackingROIWidth = 64;
constexpr int32_t kTrackingROIHeight = 256;

constexpr int kCalibROIOn = -79912;
constexpr int kROISize = -79911;
constexpr int kFrameRateLow = -79910;
constexpr int kBelowOutputRate = -79909;
// Answered when no valid set is kept, and also when the set fails its check after it has been
// applied to the head.
constexpr int kNoTrackingSet = -79993;

const char kFltrRgnTh[] = "FltrRgnTh";

void LogTrackingPara(const char* szHeading, const SQxLdTrackingScanPara& s)
{
    const auto L = QxLogUtils::keLogDebug;
    PrintLog(L, "%s", szHeading);
    PrintLog(L, "  bIsEnableCalibROI: %d", s.bIsEnableCalibROI ? 1 : 0);
    PrintLog(L, "  eExposeMode: %d", s.eExposeMode);
    PrintLog(L, "  nExposeTime: %d", s.nExposeTime);
    PrintLog(L, "  nLeftCameraGain: %d", s.nLeftCameraGain);
    PrintLog(L, "  nRightCameraGain: %d", s.nRightCameraGain);
    PrintLog(L, "  nDynamicScanAngle: %d", s.nDynamicScanAngle);
    PrintLog(L, "  nFltrRgnTh: %d", s.nFltrRgnTh);
    PrintLog(L, "  sLeftROI: {%d, %d, %d, %d}", s.sLeftROI.nLeft, s.sLeftROI.nRight, s.sLeftROI.nTop, s.sLeftROI.nBottom);
    PrintLog(L, "  sRightROI: {%d, %d, %d, %d}", s.sRightROI.nLeft, s.sRightROI.nRight, s.sRightROI.nTop,
             s.sRightROI.nBottom);
    PrintLog(L, "  nFrameRate: %d", static_cast<int>(s.nFrameRate));
    PrintLog(L, "  nOutputFrameRate: %d", static_cast<int>(s.nOutputFrameRate));
    PrintLog(L, "  bIsSwingEnable: %d", s.bIsSwingEnable ? 1 : 0);
    PrintLog(L, "  bIsRGBEnable: %d", s.bIsRGBEnable ? 1 : 0);
    PrintLog(L, "  bIsStrobeEnable: %d", s.bIsStrobeEnable ? 1 : 0);
    PrintLog(L, "  bIsAntiReflectGainEnable: %d", s.bIsAntiReflectGainEnable ? 1 : 0);
}

// A stored set always comes back with swing and colour off, strobe and anti-reflection on.
void ForceTrackingSwitches(SQxLdTrackingScanPara& s)
{
    // These four switches have no place in the stored record. Loading and setting both pass
    // through here, so a set read back equals the one that was kept when it was saved.
    s.bIsSwingEnable = false;
    s.bIsRGBEnable = false;
    s.bIsStrobeEnable = true;
    s.bIsAntiReflectGainEnable = true;
}

// Index of the first automatic register whose name begins with "FltrRgnTh"; -1 when none
// (or the interface fails on the way).
int32_t FindFltrRgnTh(IQxHardwareLaserAlgo* pIAlgo)
{
    if (pIAlgo == nullptr) {
        return -1;
    }
    int32_t nError = 0;
    const uint32_t nCount = pIAlgo->GetAutoRegCount(&nError);
    if (nError != 0) {
        return -1;
    }
    for (uint32_t i = 0; i < nCount; ++i) {
        // The buffer is cleared for each register and has one byte more than a name, so a name
        // that fills all kAlgoRegNameBytes still ends in a NUL for the compare below.
        char szName[kAlgoRegNameBytes + 1] = {};
        if (pIAlgo->GetAutoRegName(static_cast<int32_t>(i), szName) != 0) {
            return -1;
        }
        // sizeof counts the closing NUL, so taking one off compares just the nine letters. This is
        // a prefix match: a register called "FltrRgnTh2" would be accepted as well, and the lowest
        // index wins.
        if (std::strncmp(szName, kFltrRgnTh, sizeof(kFltrRgnTh) - 1) == 0) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

}  // namespace

// Checks the rules in a fixed order and answers the code of the first one broken. It runs on
// loading, on setting, and once more after the set was applied, because applying can replace the
// frame rate. The four forced switches are not looked at, so it does not matter whether
// ForceTrackingSwitches ran before.
int CQxXilinxTrellonDevice::_checkTrackingScanPara(const SQxLdTrackingScanPara& s)
{
    if (s.bIsEnableCalibROI) {
        PrintLog(QxLogUtils::keLogError, "CQxXilinxTrellonDevice::_checkTrackingScanPara: bIsEnableCalibROI is enable");
        return kCalibROIOn;
    }
    // The right and bottom edges are exclusive: left 100 and right 164 give the required width of
    // 64. The subtraction is done in 64 bits so that extreme edges from a caller cannot overflow.
    auto fnSizeOk = [](const SQxLdROIRect& r) {
        return static_cast<int64_t>(r.nRight) - r.nLeft == kTrackingROIWidth &&
               static_cast<int64_t>(r.nBottom) - r.nTop == kTrackingROIHeight;
    };
    if (!fnSizeOk(s.sLeftROI)) {
        PrintLog(QxLogUtils::keLogError, "CQxXilinxTrellonDevice::_checkTrackingScanPara: Left ROI Size ni not %d*%d",
                 kTrackingROIWidth, kTrackingROIHeight);
        return kROISize;
    }
    if (!fnSizeOk(s.sRightROI)) {
        PrintLog(QxLogUtils::keLogError, "CQxXilinxTrellonDevice::_checkTrackingScanPara: Right ROI Size ni not %d*%d",
                 kTrackingROIWidth, kTrackingROIHeight);
        return kROISize;
    }
    if (s.nFrameRate < kTrackingMinFrameRate) {
        PrintLog(QxLogUtils::keLogError, "CQxXilinxTrellonDevice::_checkTrackingScanPara: nFrameRate is less than %d: %d",
                 static_cast<int>(kTrackingMinFrameRate), static_cast<int>(s.nFrameRate));
        return kFrameRateLow;
    }
    // Equal rates pass, and so does an output rate of 0. Thinning can only drop results, so the
    // output rate may not be above the rate of capture.
    if (s.nFrameRate < s.nOutputFrameRate) {
        PrintLog(QxLogUtils::keLogError,
                 "CQxXilinxTrellonDevice::_checkTrackingScanPara: nFrameRate(%d) is less than nOutPutFrameRate(%d)",
                 static_cast<int>(s.nFrameRate), static_cast<int>(s.nOutputFrameRate));
        return kBelowOutputRate;
    }
    return 0;
}

// Builds a set from the present state of the device, for the backup and for a caller who gives no
// set of his own. It answers 0 whatever the single queries return; the outcome is not validated
// here.
int CQxXilinxTrellonDevice::_GetCurTrackingScanPara(SQxLdTrackingScanPara* pPara)
{
    SQxLdTrackingScanPara& s = *pPara;
    // The output rate is not a setting of the head and cannot be queried, so the caller's value is
    // carried over the clearing of the structure.
    const uint32_t nOutputRate = s.nOutputFrameRate;
    std::memset(&s, 0, sizeof(s));
    s.nOutputFrameRate = nOutputRate;
    s.bIsEnableCalibROI = m_bCalibROIFlag;
    int32_t nMode = 0;
    int32_t nExpose = 0;
    GetConfigEyeExpose(&nMode, &nExpose);
    s.eExposeMode = nMode;
    s.nExposeTime = nExpose;
    GetCameraGain(1, &s.nLeftCameraGain);
    GetCameraGain(2, &s.nRightCameraGain);
    if (m_pISwingMotor != nullptr) {
        s.nDynamicScanAngle = static_cast<uint16_t>(m_pISwingMotor->GetSwingStopAngle());
    }
    // The register index is looked up by name on each use and not kept. When the name is not found
    // or the read fails, nFltrRgnTh stays at the 0 from the clearing above.
    const int32_t nIndex = FindFltrRgnTh(m_pILaserAlgo);
    if (nIndex >= 0) {
        uint32_t nValue = 0;
        if (m_pILaserAlgo->GetAutoRegVal(nIndex, &nValue) == 0) {
            s.nFltrRgnTh = static_cast<uint16_t>(nValue & 0xFFFF);
        }
    }
    // The windows as the caller set them (before bin scaling).
    if (m_bBinResolution) {
        _GetUnscaledROIs(&s.sLeftROI, &s.sRightROI);
    } else {
        s.sLeftROI = m_sLeftROI;
        s.sRightROI = m_sRightROI;
    }
    s.nFrameRate = static_cast<uint32_t>(m_nFrameRate);
    s.bIsSwingEnable = _IsSwingMotorEnabled();
    s.bIsRGBEnable = m_pIRGBCamera != nullptr && m_pIRGBCamera->IsEnableRGB();
    bool bStrobe = false;
    // Strobe counts as on only when the query succeeds and reports it on; a missing interface or a
    // failed query reads as off.
    s.bIsStrobeEnable = m_pIStrobeLaser != nullptr && m_pIStrobeLaser->IsEnableStrobe(&bStrobe) == 0 && bStrobe;
    // Type 1 stands for off here, matching _ApplyTrackingScanPara, which writes 2 for on and 1 for
    // off. Starting from 1 and testing the result makes a failed query read as off.
    int32_t nGainType = 1;
    s.bIsAntiReflectGainEnable = GetAntiReflectGainType(&nGainType) == 0 && nGainType != 1;
    return 0;
}

// Writes a set to the head, one setting after another. The results of the setters are not
// collected and the answer is 0, so a caller who must know whether the set holds has to check it
// afterwards, as SetToTrackingScanMode does. With bTakeHighest the structure itself is changed,
// which is why it comes in by pointer.
int CQxXilinxTrellonDevice::_ApplyTrackingScanPara(SQxLdTrackingScanPara* pPara, bool bTakeHighest)
{
    SQxLdTrackingScanPara& s = *pPara;
    EnableCalibROI(s.bIsEnableCalibROI);
    ConfigEyeExpose(s.eExposeMode, s.nExposeTime);
    SetCameraGain(1, s.nLeftCameraGain);
    SetCameraGain(2, s.nRightCameraGain);
    if (m_pISwingMotor != nullptr) {
        m_pISwingMotor->SetSwingStopAngle(s.nDynamicScanAngle);
    }
    const int32_t nIndex = FindFltrRgnTh(m_pILaserAlgo);
    if (nIndex >= 0) {
        const uint32_t nValue = s.nFltrRgnTh;
        m_pILaserAlgo->SetAutoRegVal(nIndex, &nValue, 4);
    }
    _ConfigDetectROI(s.sLeftROI, s.sRightROI, true);
    if (m_pISwingMotor != nullptr) {
        m_pISwingMotor->EnableSwingMotor(s.bIsSwingEnable);
    }
    if (m_pIRGBCamera != nullptr) {
        m_pIRGBCamera->EnableRGB(s.bIsRGBEnable);
    }
    if (m_pIStrobeLaser != nullptr) {
        m_pIStrobeLaser->EnableStrobe(s.bIsStrobeEnable);
    }
    SetAntiReflectGainType(s.bIsAntiReflectGainEnable ? 2 : 1);
    // The range is asked for only after exposure, gains and windows have been written, so the
    // answer belongs to the settings now in force. If the query fails, the rate already in the set
    // is used. A restore passes false to get the user's own rate back.
    if (bTakeHighest) {
        int32_t nMin = 0;
        int32_t nMax = 0;
        if (QueryParamRange(1, &nMin, &nMax) == 0) {
            s.nFrameRate = static_cast<uint32_t>(nMax);
        }
    }
    SetFrameRate(static_cast<uint16_t>(s.nFrameRate & 0xFFFF));
    return 0;
}

// Reads the record and unpacks it into a fresh set, which replaces *pPara in every case: a failed
// read leaves it zeroed apart from the forced switches. A result of 0 does not prove that a set
// exists, since an empty record also gives 0; m_bTrackingScanParaValid tells that.
int CQxXilinxTrellonDevice::_LoadTrackingScanPara(SQxLdTrackingScanPara* pPara)
{
    SQxLdTrackingScanPara s{};
    int nResult = m_pIDataStore != nullptr ? -1 : QXLD_E_NOT_OPEN;
    uint8_t by[kTrackingStoredBytes] = {};
    if (m_pIDataStore != nullptr) {
        nResult = m_pIDataStore->ReadAppData(kTrackingKey, by, sizeof(by));
    }
    // Byte 0 marks a written record. When it is 0 the fields are not decoded and the valid flag
    // keeps its earlier value.
    if (nResult == 0 && by[0] != 0) {
        s.bIsEnableCalibROI = by[1] != 0;
        s.eExposeMode = QxWire::GetU16LE(by + 2);
        s.nExposeTime = static_cast<int32_t>(QxWire::GetU32LE(by + 4));
        s.nLeftCameraGain = QxWire::GetU16LE(by + 8);
        s.nRightCameraGain = QxWire::GetU16LE(by + 10);
        s.nDynamicScanAngle = QxWire::GetU16LE(by + 12);
        s.nFltrRgnTh = QxWire::GetU16LE(by + 14);
        SQxLdROIRect* pRects[2] = {&s.sLeftROI, &s.sRightROI};
        for (uint32_t i = 0; i < 2; ++i) {
            // Each window takes eight bytes in the order left, right, top, bottom. The left window
            // starts at offset 16 and the right one at 24, so the rates follow at 32.
            pRects[i]->nLeft = QxWire::GetU16LE(by + 16 + 8 * i);
            pRects[i]->nRight = QxWire::GetU16LE(by + 18 + 8 * i);
            pRects[i]->nTop = QxWire::GetU16LE(by + 20 + 8 * i);
            pRects[i]->nBottom = QxWire::GetU16LE(by + 22 + 8 * i);
        }
        s.nFrameRate = QxWire::GetU16LE(by + 32);
        s.nOutputFrameRate = QxWire::GetU16LE(by + 34);
        // A stored set gets the same check as one from a caller. One that fails is still handed
        // over below, but with the valid flag off, and SetToTrackingScanMode then refuses it.
        nResult = _checkTrackingScanPara(s);
        std::lock_guard<std::mutex> guard(m_oKeptLock);
        m_bTrackingScanParaValid = nResult == 0;
    }
    ForceTrackingSwitches(s);
    {
        // The target is overwritten under the lock that guards the kept set, in a single
        // assignment, so a reader holding that lock never sees half of it.
        std::lock_guard<std::mutex> guard(m_oKeptLock);
        *pPara = s;
    }
    m_nTrackingOutputRate = s.nOutputFrameRate;
    return nResult;
}

// Packs the set in the layout that _LoadTrackingScanPara reads, with byte 0 set to 1 as the mark
// of a written record. It does not check the values, so _checkTrackingScanPara must have passed
// first.
int CQxXilinxTrellonDevice::_SaveTrackingScanPara(const SQxLdTrackingScanPara& s)
{
    if (m_pIDataStore == nullptr) {
        return QXLD_E_NOT_OPEN;
    }
    uint8_t by[kTrackingStoredBytes] = {};
    by[0] = 1;
    by[1] = s.bIsEnableCalibROI ? 1 : 0;
    QxWire::PutU16LE(by + 2, static_cast<uint16_t>(s.eExposeMode));
    QxWire::PutU32LE(by + 4, static_cast<uint32_t>(s.nExposeTime));
    QxWire::PutU16LE(by + 8, s.nLeftCameraGain);
    QxWire::PutU16LE(by + 10, s.nRightCameraGain);
    QxWire::PutU16LE(by + 12, s.nDynamicScanAngle);
    QxWire::PutU16LE(by + 14, s.nFltrRgnTh);
    const SQxLdROIRect* pRects[2] = {&s.sLeftROI, &s.sRightROI};
    for (uint32_t i = 0; i < 2; ++i) {
        QxWire::PutU16LE(by + 16 + 8 * i, static_cast<uint16_t>(pRects[i]->nLeft));
        QxWire::PutU16LE(by + 18 + 8 * i, static_cast<uint16_t>(pRects[i]->nRight));
        QxWire::PutU16LE(by + 20 + 8 * i, static_cast<uint16_t>(pRects[i]->nTop));
        QxWire::PutU16LE(by + 22 + 8 * i, static_cast<uint16_t>(pRects[i]->nBottom));
    }
    QxWire::PutU16LE(by + 32, static_cast<uint16_t>(s.nFrameRate));
    QxWire::PutU16LE(by + 34, static_cast<uint16_t>(s.nOutputFrameRate));
    return m_pIDataStore->WriteAppData(kTrackingKey, by, sizeof(by));
}

// Checks, stores and keeps a set without applying it to the head; that happens in
// SetToTrackingScanMode. nOutputFrameRate counts only when pPara is null, as a given set brings
// its own output rate.
int CQxXilinxTrellonDevice::SetTrackingScanPara(const SQxLdTrackingScanPara* pPara, int32_t nOutputFrameRate)
{
    std::lock_guard<CQxOperationLock> guard(m_oOperationMutex);
    if (m_pICmdExecuter == nullptr) {
        return QXLD_E_NOT_OPEN;
    }
    SQxLdTrackingScanPara sPara{};
    if (pPara != nullptr) {
        sPara = *pPara;
    } else {
        // The present state is then held to the same rules, so this way fails if the head has its
        // calibration window on or its windows are not 64 by 256.
        _GetCurTrackingScanPara(&sPara);
        sPara.nOutputFrameRate = static_cast<uint32_t>(nOutputFrameRate);
    }
    int nResult = _checkTrackingScanPara(sPara);
    if (nResult != 0) {
        return nResult;
    }
    ForceTrackingSwitches(sPara);
    LogTrackingPara("**** SetTrackingScanPara: sParaTmp: ", sPara);
    nResult = _SaveTrackingScanPara(sPara);
    // The kept set changes only after the store has taken the record, so a failed write leaves the
    // former set and output rate in use.
    if (nResult == 0) {
        std::lock_guard<std::mutex> guard(m_oKeptLock);
        m_bTrackingScanParaValid = true;
        m_sTrackingScanPara = sPara;
        m_nTrackingOutputRate = sPara.nOutputFrameRate;
    }
    return nResult;
}

// Backs up the user's settings, applies the kept set at the head's highest frame rate, then checks
// what came out of it. The backup is taken before the test for a valid set, so it is refreshed
// even on a call that is refused; the head's settings are not changed in that case.
int CQxXilinxTrellonDevice::SetToTrackingScanMode(SQxLdTrackingScanPara* pApplied)
{
    std::lock_guard<CQxOperationLock> guard(m_oOperationMutex);
    // Entering again must not replace the user's settings with the tracking ones.
    if (!m_bInTrackingScanMode) {
        _GetCurTrackingScanPara(&m_sTrackingScanParaBackUp);
        LogTrackingPara("**** SetToTrackingScanMode: m_sTrackingScanParaBackUp: ", m_sTrackingScanParaBackUp);
    }
    if (!m_bTrackingScanParaValid) {
        return kNoTrackingSet;
    }
    // Applied on a copy: the head's highest rate goes into the kept set under its lock.
    SQxLdTrackingScanPara sApplied = m_sTrackingScanPara;
    _ApplyTrackingScanPara(&sApplied, true);
    {
        std::lock_guard<std::mutex> guard(m_oKeptLock);
        m_sTrackingScanPara = sApplied;
    }
    LogTrackingPara("**** SetToTrackingScanMode: m_sTrackingScanPara: ", m_sTrackingScanPara);
    // The set passed its check earlier, but its frame rate may since have been replaced by the
    // head's maximum. A maximum of 800, for example, is below the required 1000, so the backup
    // goes back to the head and the mode is left.
    if (_checkTrackingScanPara(m_sTrackingScanPara) != 0) {
        _ApplyTrackingScanPara(&m_sTrackingScanParaBackUp, false);
        m_bInTrackingScanMode = false;
        return kNoTrackingSet;
    }
    m_bInTrackingScanMode = true;
    if (pApplied != nullptr) {
        *pApplied = m_sTrackingScanPara;
    }
    return 0;
}

// Puts back the settings saved by SetToTrackingScanMode, which therefore has to run first. The
// backup is kept, so a second call applies the same settings again.
int CQxXilinxTrellonDevice::RestoreToNonTrackingScanMode(SQxLdTrackingScanPara* pRestored)
{
    std::lock_guard<CQxOperationLock> guard(m_oOperationMutex);
    if (!m_bTrackingScanParaValid) {
        return kNoTrackingSet;
    }
    LogTrackingPara("**** RestoreToNonTrackingScanMode: m_sTrackingScanParaBackUp: ", m_sTrackingScanParaBackUp);
    _ApplyTrackingScanPara(&m_sTrackingScanParaBackUp, false);
    m_bInTrackingScanMode = false;
    if (pRestored != nullptr) {
        *pRestored = m_sTrackingScanParaBackUp;
    }
    return 0;
}

// ---- Output-rate thinning --------------------------------------------------------------------

void CQxXilinxTrellonDevice::_ResetOutputRateFilter()
{
    // The held block is taken out under the lock but released after it, so its release does not
    // run while the filter is locked. With the count at 0, the next block is treated as the first
    // and passes at once.
    IQxTrellonResultBlock* pIHeld = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_oOutputFilterLock);
        m_nOutputCount = 0;
        m_nOutputFirstTime = 0;
        m_nOutputDueTime = 0;
        pIHeld = m_pIHeldBlock;
        m_pIHeldBlock = nullptr;
    }
    SafeRelease(&pIHeld);
}

// Thins the stream by choosing for each due time the nearer of the last held block and the new
// one. It takes over the caller's reference to pIBlock; a returned block carries a reference the
// caller must release, and null means nothing is due yet.
IQxTrellonResultBlock* CQxXilinxTrellonDevice::_FilterOutputRate(IQxTrellonResultBlock* pIBlock)
{
    if (pIBlock == nullptr) {
        return nullptr;
    }
    const uint32_t nRate = m_nTrackingOutputRate;
    IQxTrellonResultBlock* pIRelease = nullptr;
    IQxTrellonResultBlock* pIResult = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_oOutputFilterLock);
        const uint64_t t = pIBlock->GetTimeStamp();
        if (m_nOutputCount == 0) {
            m_nOutputFirstTime = t;
            // The block is both returned and held, so it needs a second reference. The same holds
            // in the last branch below.
            pIBlock->AddRef();
            pIRelease = m_pIHeldBlock;
            m_pIHeldBlock = pIBlock;
            pIResult = pIBlock;
        } else if (t < m_nOutputDueTime) {
            pIRelease = m_pIHeldBlock;
            m_pIHeldBlock = pIBlock;  // the caller's reference
        } else {
            const uint64_t nDue = m_nOutputDueTime;
            const uint64_t h = m_pIHeldBlock != nullptr ? m_pIHeldBlock->GetTimeStamp() : 0;
            const uint64_t nHeldGap = nDue > h ? nDue - h : h - nDue;
            // Timestamps are in microseconds. With due time 2000, a held block at 1900 and a new
            // one at 2300, the gaps are 100 and 300, so the held block goes out and the new one
            // takes its place. On a tie the new block is chosen.
            if (m_pIHeldBlock != nullptr && nHeldGap < t - nDue) {
                pIResult = m_pIHeldBlock;  // its reference goes to the caller
                m_pIHeldBlock = pIBlock;
            } else {
                pIRelease = m_pIHeldBlock;
                pIBlock->AddRef();
                m_pIHeldBlock = pIBlock;
                pIResult = pIBlock;
            }
        }
        if (pIResult != nullptr) {
            ++m_nOutputCount;
            // Each due time is computed from the first block and the count, not from the previous
            // due time, so the rounding of the division does not add up. At 300 per second the due
            // times lie 3333, 6666 and 10000 after the first.
            m_nOutputDueTime = nRate != 0 ? m_nOutputFirstTime + static_cast<uint64_t>(m_nOutputCount) * 1000000u / nRate
                                          : m_nOutputFirstTime;
        }
    }
    SafeRelease(&pIRelease);
    return pIResult;
}
