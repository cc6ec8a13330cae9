// Threshold, laser standard, filters, slot evaluation, output options and the head's
// settings store.
#include <cmath>
#include <cstring>

#include "capture/encoder_suite.h"
#include "capture/eye_sw_scan_laser_data_source.h"
#include "capture/head_inner_utils.h"
#include "detect/detect_laser_peak_valley_result.h"
#include "detect/detect_laser_result.h"
#include "head/chain/dalbox_device.h"
#include "head/chain/kestrin_device.h"
#include "head/device_app_data_store.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "kernel/verify_utils.h"
#include "qxld/qxld_errors.h"
#include "tools/laser/laser_store_keys.h"
#include "tools/laser/trellon_detect_laser.h"
#include "tools/laser/trellon_detect_laser_peak_valley_result.h"

namespace {

// Upper bound for the setter and for the value read back from the store.
constexpr uint32_t kMaxLinesEachTime = 10000;
// The read code on which _RestoreSettings tries the filter record again at 40 bytes.
constexpr int32_t kStoreLengthMismatch = -59986;

}  // namespace

// Without a store the setting lives in memory alone. The write's result is not passed on, so
// setters that go through here do not report it.
void CQxTrellonDetectLaser::_StoreSetting(uint32_t nKey, const void* pData, uint32_t nLength)
{
    if (m_pIAppDataStore != nullptr) {
        m_pIAppDataStore->WriteAppData(nKey, pData, nLength);
    }
}

// Copies the filters under the lock and writes them after it, so the capture thread's snapshot
// does not wait for the store. Callers must not hold m_oParamLock, which is not recursive.
void CQxTrellonDetectLaser::_StoreFilters()
{
    // Y range at byte 0, Z range at 16, flags at 32, the last four bytes zero. The X range goes
    // under its own key.
    uint8_t record[40] = {};
    SQxLaserFilterRange sX{};
    {
        std::lock_guard<std::mutex> guard(m_oParamLock);
        std::memcpy(record, &m_sAfterProcParam.sFilterYRange, 16);
        std::memcpy(record + 16, &m_sAfterProcParam.sFilterZRange, 16);
        std::memcpy(record + 32, &m_sAfterProcParam.nFilterFlags, 4);
        sX = m_sAfterProcParam.sFilterXRange;
    }
    _StoreSetting(keKeyFilters, record, sizeof(record));
    _StoreSetting(keKeyFilterX, &sX, sizeof(sX));
}

// Uses the store and the device unchecked, so both must be set before the call. The lock is held
// throughout, and values are read straight into the guarded members.
void CQxTrellonDetectLaser::_RestoreSettings()
{
    IQxDeviceAppDataStore* s = m_pIAppDataStore;
    std::lock_guard<std::mutex> guard(m_oParamLock);
    s->ReadAppData(keKeyDirection, &m_nObjRunDirection, 4);
    s->ReadAppData(keKeyProcMode, &m_nPointCloudProcMode, 4);
    s->ReadAppData(keKeySpeed, &m_dObjRunSpeed, 8);
    s->ReadAppData(keKeyCaptureDistance, &m_dCaptureDistance, 8);
    double d = 0;
    int32_t n = 0;
    // Each encoder value is passed on after a successful read alone; otherwise the encoder suite
    // keeps what it has.
    if (m_pIEncoderSuite != nullptr) {
        if (s->ReadAppData(keKeyRollerRadius, &d, 8) == 0) {
            m_pIEncoderSuite->SetRollerRadius(d);
        }
        if (s->ReadAppData(keKeyEncoderResolution, &n, 4) == 0) {
            m_pIEncoderSuite->SetResolution(static_cast<uint32_t>(n));
        }
        if (s->ReadAppData(keKeyDistancePerPulse, &d, 8) == 0) {
            m_pIEncoderSuite->SetDistancePerPulse(d);
        }
        if (s->ReadAppData(keKeyEncoderParamType, &n, 4) == 0) {
            m_pIEncoderSuite->SetParamType(n);
        }
    }
    s->ReadAppData(keKeyFixedStep, &m_dFixedStep, 8);
    // The direction has to be read before this point: it decides the encoder's reverse flag, and
    // the speed and fixed step take the run's sign here.
    if (m_pIEncoderSuite != nullptr) {
        m_pIEncoderSuite->SetReverse(m_nObjRunDirection != 0 ? 1 : 0);
    }
    m_dObjRunSpeed = _Signed(m_dObjRunSpeed);
    m_dFixedStep = _Signed(m_dFixedStep);

    uint8_t filters[56] = {};
    // A 56-byte record has the X range at byte 40. On a length mismatch the 40-byte record written
    // by _StoreFilters is read instead and the X range comes from its own key, or is zeroed if
    // that read fails. Any other failure leaves the filters as they were.
    int nRet = s->ReadAppData(keKeyFilters, filters, 56);
    if (nRet == kStoreLengthMismatch) {
        nRet = s->ReadAppData(keKeyFilters, filters, 40);
        if (nRet == 0 && s->ReadAppData(keKeyFilterX, filters + 40, 16) != 0) {
            std::memset(filters + 40, 0, 16);
        }
    }
    if (nRet == 0) {
        std::memcpy(&m_sAfterProcParam.sFilterYRange, filters, 16);
        std::memcpy(&m_sAfterProcParam.sFilterZRange, filters + 16, 16);
        std::memcpy(&m_sAfterProcParam.nFilterFlags, filters + 32, 4);
        std::memcpy(&m_sAfterProcParam.sFilterXRange, filters + 40, 16);
    }
    s->ReadAppData(keKeyFillPoint, &m_sAfterProcParam.bFillPoint, 1);
    s->ReadAppData(keKeyKeepFrontPoint, &m_sAfterProcParam.bKeepFrontPoint, 1);
    s->ReadAppData(keKeyInterval, &m_sAfterProcParam.nPointInterval, 4);
    SQxVideoResolution sRes{};
    m_pIDevice->GetResolution(&sRes);
    // The interval must lie between 1 and the image height less one. At a height of 1080, 1079
    // stays while 0 and 1080 become 1. The correction is written back, so the next restore finds a
    // valid value.
    if (m_sAfterProcParam.nPointInterval <= 0 || m_sAfterProcParam.nPointInterval >= sRes.nHeight) {
        m_sAfterProcParam.nPointInterval = 1;
        s->WriteAppData(keKeyInterval, &m_sAfterProcParam.nPointInterval, 4);
    }
    // Read through a plain local because the member is atomic. 10000 stays, while 0 and 10001
    // become 1 and are stored as such.
    uint32_t nLines = m_nOutputLaserLinesEachTime;
    s->ReadAppData(keKeyLinesEachTime, &nLines, 4);
    if (nLines > kMaxLinesEachTime || nLines == 0) {
        nLines = 1;
        s->WriteAppData(keKeyLinesEachTime, &nLines, 4);
    }
    m_nOutputLaserLinesEachTime = nLines;
}

// The threshold goes straight to the head and is not kept here; GetThres asks the head for it
// again. Type 1 takes it as a box command, types 2 and 4 as the line's minimum gap.
int CQxTrellonDetectLaser::SetThres(int32_t nThres)
{
    if (nThres < 0 || nThres > 255) {
        return kLaserThresRange;
    }
    if (m_nDeviceType == 1) {
        auto* pIDalbox = dynamic_cast<IQxDalboxDevice*>(m_pIDevice);
        return pIDalbox != nullptr ? pIDalbox->SendCommand(kDalboxSetThres, &nThres, 4, true, -1)
                                   : QXLD_E_NOT_SUPPORTED;
    }
    auto* p = dynamic_cast<IQxTrellonDevice*>(m_pIDevice);
    // Type and interface must both fit: a head of another type is refused even if the cast
    // succeeds.
    if ((m_nDeviceType != 2 && m_nDeviceType != 4) || p == nullptr) {
        return QXLD_E_NOT_SUPPORTED;
    }
    return p->SetLinePDMinGap(nThres);
}

// A failed query or an unsupported head gives 0, which a caller cannot tell from a threshold of 0.
int32_t CQxTrellonDetectLaser::GetThres()
{
    if (m_nDeviceType == 1) {
        auto* pIDalbox = dynamic_cast<IQxDalboxDevice*>(m_pIDevice);
        SQxDalboxNotifyData sReply{};
        if (pIDalbox == nullptr || pIDalbox->QueryCommand(kDalboxGetThres, nullptr, 0, &sReply) != 0) {
            return 0;
        }
        int32_t nThres = 0;
        std::memcpy(&nThres, sReply.byData, 4);
        return nThres;
    }
    auto* p = dynamic_cast<IQxTrellonDevice*>(m_pIDevice);
    int32_t n = 0;
    if ((m_nDeviceType == 2 || m_nDeviceType == 4) && p != nullptr && p->GetLinePDMinGap(&n) == 0) {
        return n;
    }
    return 0;
}

// pRecord must hold the full 108 bytes, since the whole record is written whatever it contains.
int CQxTrellonDetectLaser::_WriteStandardRecord(const uint8_t* pRecord)
{
    if (m_nDeviceType != 1 && m_nDeviceType != 2 && m_nDeviceType != 4) {
        return QXLD_E_NOT_SUPPORTED;
    }
    return m_pIDevice->WriteCustomData(kLaserStandardArea, pRecord, kLaserStandardRecordSize);
}

// Detects one line on the head, fits the transform from the two rectangle lists and nValue, puts
// it to use and then stores it. A return before the fit succeeds leaves the transform off. The
// final code is that of the store write; by then the new transform is already in use, even if the
// write fails.
int CQxTrellonDetectLaser::SetStandard(int32_t nValue, const SQxLdROIRect* pListA, int32_t nCountA,
                                       const SQxLdROIRect* pListB, int32_t nCountB)
{
    uint8_t record[kLaserStandardRecordSize];
    std::memset(record, 0x01, sizeof(record));
    {
        // Switched off before the detection so that the fit starts from untransformed points and
        // not from points already moved by the former standard.
        std::lock_guard<std::mutex> guard(m_oParamLock);
        m_sAfterProcParam.bEnableTransform = false;
    }
    QxRef<IQxDetectLaserResult> frame;
    const int nRet = _DetectByDevice(frame.Out());
    if (nRet != 0) {
        return nRet;
    }
    if (pListA == nullptr || nCountA <= 0 || pListB == nullptr || nCountB <= 0) {
        return kLaserStandardFit;
    }
    double matrix[13];
    if (!QxHeadInnerUtils::CalcCalibMatrixFromROI(frame.Get(), pListA, nCountA, pListB, nCountB,
                                                  static_cast<double>(nValue), matrix)) {
        return kLaserStandardFit;
    }
    // 13 doubles fill bytes 0 to 103 and their check byte follows at 104; bytes 105 to 107 keep
    // the 0x01 fill.
    std::memcpy(record, matrix, 104);
    record[104] = QxVerifyUtils::XORDataCheck(record, 104);
    {
        // The first nine doubles (72 bytes) are the rotation, the other four go to named fields.
        // All of them change with the enable flag under one lock, so a frame's snapshot cannot mix
        // two standards.
        std::lock_guard<std::mutex> guard(m_oParamLock);
        std::memcpy(m_sAfterProcParam.dRotateMatrix, matrix, 72);
        m_sAfterProcParam.dCenterX = matrix[9];
        m_sAfterProcParam.dBaseHeight = matrix[10];
        m_sAfterProcParam.dScaleZ = matrix[11];
        m_sAfterProcParam.dLineMaxDeviation = matrix[12];
        m_sAfterProcParam.bEnableTransform = true;
    }
    return _WriteStandardRecord(record);
}

// The transform goes off before the head is written, so clearing takes effect here even when the
// write fails. The record sent is pure 0x01 fill with no matrix in it.
int CQxTrellonDetectLaser::ClearStandard()
{
    {
        std::lock_guard<std::mutex> guard(m_oParamLock);
        m_sAfterProcParam.bEnableTransform = false;
    }
    uint8_t record[kLaserStandardRecordSize];
    std::memset(record, 0x01, sizeof(record));
    return _WriteStandardRecord(record);
}

// The count goes to the head (the Xilinx head refuses it) and to the local scan source.
int CQxTrellonDetectLaser::SetDeviceDetectValue(uint32_t nValue)
{
    // Type 1 has no such count: the call succeeds without effect and the getter answers 0.
    if (m_nDeviceType == 1) {
        return 0;
    }
    auto* pITrellon = dynamic_cast<IQxTrellonDevice*>(m_pIDevice);
    if ((m_nDeviceType != 2 && m_nDeviceType != 4) || pITrellon == nullptr) {
        return QXLD_E_NOT_SUPPORTED;
    }
    // The local scan source gets the count whatever the head answers, so local detection can
    // follow a value for which the caller sees an error code.
    const int nRet = pITrellon->SetDeviceDetectValue(nValue);
    if (m_pIDataSource != nullptr) {
        m_pIDataSource->SetScanCount(static_cast<int>(nValue));
    }
    return nRet;
}

uint32_t CQxTrellonDetectLaser::GetDeviceDetectValue()
{
    auto* pITrellon = dynamic_cast<IQxTrellonDevice*>(m_pIDevice);
    if ((m_nDeviceType == 2 || m_nDeviceType == 4) && pITrellon != nullptr) {
        return static_cast<uint32_t>(pITrellon->GetDeviceDetectValue());
    }
    // For an unsupported head the error code comes back as an unsigned number; callers must
    // compare with the code cast the same way before using it as a count.
    return m_nDeviceType == 1 ? 0 : static_cast<uint32_t>(QXLD_E_NOT_SUPPORTED);
}

int CQxTrellonDetectLaser::SetMinSlotDeep(double dDeep)
{
    // The depth is stored before the slot result is dropped: one made meanwhile from the old
    // depth is not kept.
    const double dOld = m_dMinSlotDeep.exchange(dDeep);
    // Setting 2.0 over 2.0 keeps the slot result; NaN counts as a change even over NaN.
    if (dDeep != dOld || std::isnan(dDeep) || std::isnan(dOld)) {
        m_oResult.DropDerived();
    }
    return 0;
}

double CQxTrellonDetectLaser::GetMinSlotDeep() { return m_dMinSlotDeep; }

// Works on the last single detection, not on the cached run. Without one the answer is -1 and
// *ppIResult stays untouched. On success the caller owns the returned reference.
int CQxTrellonDetectLaser::GetSlotResult(IQxDetectLaserPeakValleyResult** ppIResult)
{
    if (ppIResult == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    bool bCurrent = false;
    QxRef<IQxDetectLaserPeakValleyResult> slot = m_oResult.Derived(
        [this](IQxDetectLaserResult* pIResult) {
            // Starts as null so that a failed creation reaches the end of the method as null and
            // is answered as out of memory.
            IQxDetectLaserPeakValleyResult* pISlot = nullptr;
            QxCreateTrellonDetectLaserPeakValleyResult(pIResult, m_dMinSlotDeep, &pISlot);
            return pISlot;
        },
        &bCurrent);
    if (!bCurrent) {
        return -1;
    }
    *ppIResult = slot.Detach();
    return *ppIResult != nullptr ? 0 : QXLD_E_NO_MEMORY;
}

// Enabling one flag of a pair clears its partner: with flags 0x12, enabling 0x1 removes 0x2 and
// gives 0x11. Only single flags are paired off; a combined nType such as 0x11 is set without
// clearing anything. Disabling does not bring the partner back.
void CQxTrellonDetectLaser::EnableLineFilter(int32_t nType, bool bEnable)
{
    {
        std::lock_guard<std::mutex> guard(m_oParamLock);
        int32_t& f = m_sAfterProcParam.nFilterFlags;
        if (bEnable) {
            switch (nType) {
            case 0x1: f &= ~0x2; break;
            case 0x2: f &= ~0x1; break;
            case 0x10: f &= ~0x20; break;
            case 0x20: f &= ~0x10; break;
            case 0x100: f &= ~0x200; break;
            case 0x200: f &= ~0x100; break;
            default: break;
            }
            f |= nType;
        } else {
            f &= ~nType;
        }
    }
    // Called after the lock is released, because _StoreFilters takes it again and would otherwise
    // deadlock.
    _StoreFilters();
}

// Accepted without effect; the mode is not kept.
int CQxTrellonDetectLaser::SetLocalLaserMode(int32_t nMode)
{
    (void)nMode;
    return 0;
}

// Accepted without effect. The point-cloud cache is bounded through SetCacheLineLimit.
int CQxTrellonDetectLaser::SetCacheSize(int32_t nSize)
{
    (void)nSize;
    return 0;
}

// An unchanged value succeeds even during a run, while a change is refused then, so one run is not
// processed in two ways. The getter locks for itself, hence the separate lock for the assignment.
int CQxTrellonDetectLaser::EnableFillPoint(bool bEnable)
{
    if (bEnable == IsEnableFillPoint()) {
        return 0;
    }
    if (IsAutoDetecting()) {
        return QXLD_E_BUSY;
    }
    {
        std::lock_guard<std::mutex> guard(m_oParamLock);
        m_sAfterProcParam.bFillPoint = bEnable;
    }
    _StoreSetting(keKeyFillPoint, &bEnable, 1);
    return 0;
}

bool CQxTrellonDetectLaser::IsEnableFillPoint()
{
    std::lock_guard<std::mutex> guard(m_oParamLock);
    return m_sAfterProcParam.bFillPoint;
}

// Follows the same order as EnableFillPoint: unchanged, busy, assign under the lock, then store
// outside it.
int CQxTrellonDetectLaser::SetKeepFrontPoint(bool bKeep)
{
    if (bKeep == GetKeepFrontPoint()) {
        return 0;
    }
    if (IsAutoDetecting()) {
        return QXLD_E_BUSY;
    }
    {
        std::lock_guard<std::mutex> guard(m_oParamLock);
        m_sAfterProcParam.bKeepFrontPoint = bKeep;
    }
    _StoreSetting(keKeyKeepFrontPoint, &bKeep, 1);
    return 0;
}

bool CQxTrellonDetectLaser::GetKeepFrontPoint()
{
    std::lock_guard<std::mutex> guard(m_oParamLock);
    return m_sAfterProcParam.bKeepFrontPoint;
}

// During a run, types 2 and 4 refuse a change, but type 1 takes it at once. The new value is in
// use before it is stored, so an error from the store does not undo it.
int CQxTrellonDetectLaser::SetOutputLaserLinesEachTime(uint32_t nLines)
{
    if (nLines > kMaxLinesEachTime) {
        return QXLD_E_INVALID_ARG;
    }
    if (nLines == GetOutputLaserLinesEachTime()) {
        return 0;
    }
    if ((m_nDeviceType == 2 || m_nDeviceType == 4) && IsAutoDetecting()) {
        return QXLD_E_BUSY;
    }
    m_nOutputLaserLinesEachTime = nLines;
    if (m_pIAppDataStore != nullptr) {
        return m_pIAppDataStore->WriteAppData(keKeyLinesEachTime, &nLines, 4);
    }
    return 0;
}

uint32_t CQxTrellonDetectLaser::GetOutputLaserLinesEachTime()
{
    return m_nOutputLaserLinesEachTime;
}

// Neither head chain takes a detection mode (the Xilinx head refuses it): the mode is kept and
// the refusal answered.
int CQxTrellonDetectLaser::SetDetectMode(int32_t nMode)
{
    m_nDetectMode = nMode;
    return QXLD_E_NOT_SUPPORTED;
}
