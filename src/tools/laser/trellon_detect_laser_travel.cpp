// Travel of the scanned object: speed, encoder or fixed step, begin offset, capture distance.
#include <cmath>
#include <cstdlib>

#include "capture/encoder_suite.h"
#include "capture/laser_frame_step.h"
#include "detect/detect_laser_result.h"
#include "head/chain/kestrin_device.h"
#include "head/device_app_data_store.h"
#include "kernel/log.h"
#include "qxld/qxld_errors.h"
#include "tools/laser/laser_store_keys.h"
#include "tools/laser/trellon_detect_laser.h"

void CQxTrellonDetectLaser::_CalcResultStep(IQxDetectLaserResult* pIResult)
{
    // The exchange reads and clears the flag in one step. An offset configured while this frame is
    // being handled raises the flag again and restarts the travel at the next frame instead of
    // being lost.
    if (m_bBeginOffsetChanged.exchange(false)) {
        _RestartTravel(m_sTravelTrack, m_pIEncoderSuite, m_sAfterProcParam);
    }
    SQxTimeStampJump sJump;
    // A true return means that a time-stamp jump was found and described in sJump, which is then
    // just logged; the frame goes on either way.
    if (_AddFrameTravel(pIResult, m_sTravelTrack, m_pIEncoderSuite, m_sAfterProcParam, &sJump)) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "Output: ErrorTimeStamp %u OriTimeStamp %u PreDelta %u",
                             static_cast<uint32_t>(sJump.nPreTimeStamp), static_cast<uint32_t>(sJump.nTimeStamp),
                             static_cast<uint32_t>(sJump.nPreDelta));
    }
}

int CQxTrellonDetectLaser::SetPointCloudProcMode(int32_t nMode)
{
    {
        // The lock covers the compare and the change but not _StoreSetting, so a slow store does
        // not hold up other users of the parameters. The setters below follow the same pattern.
        std::lock_guard<std::mutex> guard(m_oParamLock);
        if (nMode == m_nPointCloudProcMode) {
            return 0;
        }
        m_nPointCloudProcMode = nMode;
    }
    _StoreSetting(keKeyProcMode, &nMode, 4);
    return 0;
}

// Shared setter of the speed and the fixed step. The caller gives a magnitude, _Signed turns it
// into the value kept and stored, and the getters take the absolute value again. dStored refers to
// a member guarded by m_oParamLock, so it is touched only inside the lock.
int CQxTrellonDetectLaser::_SetSignedTravel(double dValue, double& dStored, uint32_t nKey)
{
    // NaN is refused with the negative values.
    if (!(dValue >= 0)) {
        return QXLD_E_BAD_SLOT;
    }
    double dSigned = 0;
    {
        std::lock_guard<std::mutex> guard(m_oParamLock);
        dSigned = _Signed(dValue);
        // The comparison uses the signed value, so the same magnitude with the other sign counts
        // as a change: with 120 kept and -120 new the difference is 240 and the value is stored.
        // With -120 on both sides it is 0 and nothing is written.
        if (std::fabs(dSigned - dStored) < 1e-6) {
            return 0;
        }
        dStored = dSigned;
    }
    // The local copy is stored, since dStored may already have been changed by another thread once
    // the lock is gone.
    _StoreSetting(nKey, &dSigned, 8);
    return 0;
}

int CQxTrellonDetectLaser::ConfigObjRunSpeedValue(double dSpeed)
{
    return _SetSignedTravel(dSpeed, m_dObjRunSpeed, keKeySpeed);
}

double CQxTrellonDetectLaser::GetObjRunSpeedValue()
{
    std::lock_guard<std::mutex> guard(m_oParamLock);
    return std::fabs(m_dObjRunSpeed);
}

// The offset takes effect at the next frame, when _CalcResultStep sees the flag and restarts the
// travel.
int CQxTrellonDetectLaser::ConfigBeginOffsetValue(double dOffset)
{
    // The offset must be stored before the flag. In the other order a frame could take the flag,
    // restart with the old offset and leave the new one unused.
    m_dBeginOffset.store(dOffset);
    m_bBeginOffsetChanged.store(true);
    return 0;
}

// The radius is stored even when there is no encoder suite, unlike the encoder setters below,
// which then return without storing.
int CQxTrellonDetectLaser::ConfigRollerRadius(double dRadius)
{
    if (m_pIEncoderSuite != nullptr) {
        std::lock_guard<std::mutex> guard(m_oParamLock);
        m_pIEncoderSuite->SetRollerRadius(dRadius);
    }
    _StoreSetting(keKeyRollerRadius, &dRadius, 8);
    return 0;
}

void CQxTrellonDetectLaser::SetEncoderParamType(int32_t nType)
{
    {
        std::lock_guard<std::mutex> guard(m_oParamLock);
        // The null test must come first, because the comparison already calls into the suite.
        if (m_pIEncoderSuite == nullptr || m_pIEncoderSuite->GetParamType() == nType) {
            return;
        }
        m_pIEncoderSuite->SetParamType(nType);
    }
    _StoreSetting(keKeyEncoderParamType, &nType, 4);
}

void CQxTrellonDetectLaser::SetEncoderResolution(int32_t nResolution)
{
    {
        std::lock_guard<std::mutex> guard(m_oParamLock);
        // The suite's unsigned resolution is compared as int32_t, the type in which it is also
        // stored.
        if (m_pIEncoderSuite == nullptr ||
            static_cast<int32_t>(m_pIEncoderSuite->GetResolution()) == nResolution) {
            return;
        }
        m_pIEncoderSuite->SetResolution(static_cast<uint32_t>(nResolution));
    }
    _StoreSetting(keKeyEncoderResolution, &nResolution, 4);
}

void CQxTrellonDetectLaser::SetEncoderDistancePerPulse(double dDistance)
{
    {
        std::lock_guard<std::mutex> guard(m_oParamLock);
        // Distances closer than 1e-6 count as equal, so setting the same value again does not
        // cause another store.
        if (m_pIEncoderSuite == nullptr || std::fabs(m_pIEncoderSuite->GetDistancePerPulse() - dDistance) < 1e-6) {
            return;
        }
        m_pIEncoderSuite->SetDistancePerPulse(dDistance);
    }
    _StoreSetting(keKeyDistancePerPulse, &dDistance, 8);
}

// Accepts 1 up to the image height less one: with a height of 1024, 1023 passes and 1024 is
// refused. The interval already in force returns 0 before the height is looked at.
int CQxTrellonDetectLaser::SetCaptureInterval(uint32_t nInterval)
{
    if (nInterval == 0) {
        return QXLD_E_NULL_INPUT;
    }
    if (nInterval == GetCaptureInterval()) {
        return 0;
    }
    SQxVideoResolution sRes{};
    GetResolution(&sRes);
    // The height is zero if GetResolution fills in nothing, and is refused here. Testing for zero
    // and below first also keeps a negative height from becoming a huge unsigned limit in the
    // cast.
    if (sRes.nHeight <= 0 || nInterval >= static_cast<uint32_t>(sRes.nHeight)) {
        return QXLD_E_NULL_INPUT;
    }
    {
        std::lock_guard<std::mutex> guard(m_oParamLock);
        m_sAfterProcParam.nPointInterval = static_cast<int32_t>(nInterval);
    }
    _StoreSetting(keKeyInterval, &nInterval, 4);
    return 0;
}

int CQxTrellonDetectLaser::SetCaptureDistance(double dDistance)
{
    {
        std::lock_guard<std::mutex> guard(m_oParamLock);
        if (std::fabs(dDistance - m_dCaptureDistance) < 1e-6) {
            return 0;
        }
        m_dCaptureDistance = dDistance;
    }
    _StoreSetting(keKeyCaptureDistance, &dDistance, 8);
    return 0;
}

int CQxTrellonDetectLaser::SetFixedStep(double dStep) { return _SetSignedTravel(dStep, m_dFixedStep, keKeyFixedStep); }

double CQxTrellonDetectLaser::GetFixedStep()
{
    std::lock_guard<std::mutex> guard(m_oParamLock);
    return std::fabs(m_dFixedStep);
}

// The settings are gathered by _FrameStepSettings and the sum is done by the shared function;
// pnCode is passed straight through to it.
double CQxTrellonDetectLaser::CalcFrameStep(int32_t* pnCode)
{
    return QxCalcLaserFrameStep(m_pIDevice, _FrameStepSettings(), pnCode);
}

// Tells a Kestrin head where its step comes from; for other heads this does nothing. Mode 1 gives
// source 0 with the signed speed, mode 2 gives source 1 with the encoder step, and other modes
// leave the head's registers as they are.
void CQxTrellonDetectLaser::_ApplyLaserStep()
{
    auto* pIKestrin = dynamic_cast<IQxKestrinDevice*>(m_pIDevice);
    if (pIKestrin == nullptr) {
        return;
    }
    // -1 stands for no source to report and stays in place unless one of the two modes below
    // matches.
    int32_t nSource = -1;
    double dValue = 0;
    {
        // Source and value are taken under one lock so that they belong together; the register
        // writes follow after it is released.
        std::lock_guard<std::mutex> guard(m_oParamLock);
        if (m_nPointCloudProcMode == 1) {
            nSource = 0;
            dValue = m_dObjRunSpeed;
        } else if (m_nPointCloudProcMode == 2) {
            nSource = 1;
            // Without an encoder suite the source is still the encoder, with a step of 0.
            dValue = m_pIEncoderSuite != nullptr ? m_pIEncoderSuite->GetStep() : 0.0;
        }
    }
    // A fixed step is the host's own: the head is not told.
    if (nSource < 0) {
        return;
    }
    // Step source (0 speed, 1 encoder) and its value: speed or signed travel per count.
    int nRet = pIKestrin->WriteReg100108(nSource);
    // The value is written only after the head has taken the source, so a refused source does not
    // leave a new value beside the old source. A failure is logged and does not reach the caller.
    if (nRet == 0) {
        nRet = pIKestrin->WriteReg10010C(static_cast<float>(dValue));
    }
    if (nRet != 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "CQxTrellonDetectLaser: head step source not set: %d", nRet);
    }
}
