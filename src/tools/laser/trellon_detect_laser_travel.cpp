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
#include "tools/laser/trellon_detect_laser.h"

namespace {

enum : uint32_t {
    keKeyProcMode = 0,
    keKeySpeed = 1,
    keKeyRollerRadius = 2,
    keKeyEncoderResolution = 3,
    keKeyFixedStep = 4,
    keKeyInterval = 7,
    keKeyDirection = 9,
    keKeyDistancePerPulse = 11,
    keKeyEncoderParamType = 12,
    keKeyCaptureDistance = 13,
};

}  // namespace

double CQxTrellonDetectLaser::_Signed(double dValue) const
{
    return m_nObjRunDirection != 0 ? -std::fabs(dValue) : std::fabs(dValue);
}

void CQxTrellonDetectLaser::_CalcResultStep(IQxDetectLaserResult* pIResult)
{
    SQxLaserResultAfterProcParam& p = m_sAfterProcParam;
    if (m_bResetBeginOffset.load()) {
        _ResetTravelState();
        p.dStep = 0;
        p.dTotleStep = m_dBeginOffset.load();
        m_bResetBeginOffset.store(false);
        if (m_pIEncoderSuite != nullptr) {
            m_pIEncoderSuite->Reset();
        }
    }
    if (m_nPointCloudProcMode == 2) {
        if (m_pIEncoderSuite == nullptr) {
            return;
        }
        const double d = m_pIEncoderSuite->Convert(static_cast<uint32_t>(pIResult->GetEncoderValue()));
        if (m_bPreEncoderValid) {
            p.dStep = d - m_dPreEncoderDistance;
            p.dTotleStep += p.dStep;
        }
        m_dPreEncoderDistance = d;
        m_bPreEncoderValid = true;
    } else if (m_nPointCloudProcMode == 1) {
        const uint64_t t = pIResult->GetTimeStamp();
        if (m_nPreTimeStamp != UINT64_MAX) {
            const int64_t nDelta = static_cast<int64_t>(t - m_nPreTimeStamp);
            p.dStep = static_cast<double>(nDelta) * m_dObjRunSpeed * 1e-6;
            p.dTotleStep += p.dStep;
            if (m_nPreTimeStampDelta == -1) {
                m_nPreTimeStampDelta = nDelta;
            } else if (std::llabs(m_nPreTimeStampDelta - nDelta) > std::llabs(m_nPreTimeStampDelta * 10)) {
                QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "Output: ErrorTimeStamp %u OriTimeStamp %u PreDelta %u",
                                     static_cast<uint32_t>(m_nPreTimeStamp), static_cast<uint32_t>(t),
                                     static_cast<uint32_t>(m_nPreTimeStampDelta));
                m_nPreTimeStampDelta = nDelta;
            }
        }
        m_nPreTimeStamp = t;
    } else if (m_nPointCloudProcMode == 3) {
        if (m_nPreTimeStamp != UINT64_MAX) {
            p.dStep = m_dFixedStep;
            p.dTotleStep += p.dStep;
        }
        m_nPreTimeStamp = pIResult->GetTimeStamp();
    }
}

int CQxTrellonDetectLaser::SetPointCloudProcMode(int32_t nMode)
{
    {
        std::lock_guard<std::mutex> guard(m_oParamLock);
        if (nMode == m_nPointCloudProcMode) {
            return 0;
        }
        m_nPointCloudProcMode = nMode;
    }
    _StoreKey(keKeyProcMode, &nMode, 4);
    return 0;
}

int32_t CQxTrellonDetectLaser::GetPointCloudProcMode()
{
    std::lock_guard<std::mutex> guard(m_oParamLock);
    return m_nPointCloudProcMode;
}

void CQxTrellonDetectLaser::SetObjRunDirection(uint32_t nDirection)
{
    {
        std::lock_guard<std::mutex> guard(m_oParamLock);
        if (nDirection == m_nObjRunDirection) {
            return;
        }
        m_nObjRunDirection = nDirection;
        if (m_pIEncoderSuite != nullptr) {
            m_pIEncoderSuite->SetReverse(nDirection != 0 ? 1 : 0);
        }
        m_dObjRunSpeed = _Signed(m_dObjRunSpeed);
        m_dFixedStep = _Signed(m_dFixedStep);
    }
    _StoreKey(keKeyDirection, &nDirection, 4);
}

uint32_t CQxTrellonDetectLaser::GetObjRunDirection()
{
    std::lock_guard<std::mutex> guard(m_oParamLock);
    return m_nObjRunDirection;
}

int CQxTrellonDetectLaser::ConfigObjRunSpeedValue(double dSpeed)
{
    if (!(dSpeed >= 0)) {
        return QXLD_E_BAD_SLOT;
    }
    double dSigned = 0;
    {
        std::lock_guard<std::mutex> guard(m_oParamLock);
        dSigned = _Signed(dSpeed);
        if (std::fabs(dSigned - m_dObjRunSpeed) < 1e-6) {
            return 0;
        }
        m_dObjRunSpeed = dSigned;
    }
    _StoreKey(keKeySpeed, &dSigned, 8);
    return 0;
}

double CQxTrellonDetectLaser::GetObjRunSpeedValue()
{
    std::lock_guard<std::mutex> guard(m_oParamLock);
    return std::fabs(m_dObjRunSpeed);
}

int CQxTrellonDetectLaser::ConfigBeginOffsetValue(double dOffset)
{
    m_dBeginOffset.store(dOffset);
    m_bResetBeginOffset.store(true);
    return 0;
}

int CQxTrellonDetectLaser::ConfigRollerRadius(double dRadius)
{
    if (m_pIEncoderSuite != nullptr) {
        std::lock_guard<std::mutex> guard(m_oParamLock);
        m_pIEncoderSuite->SetRollerRadius(dRadius);
    }
    _StoreKey(keKeyRollerRadius, &dRadius, 8);
    return 0;
}

double CQxTrellonDetectLaser::GetRollerRadius()
{
    std::lock_guard<std::mutex> guard(m_oParamLock);
    return m_pIEncoderSuite != nullptr ? m_pIEncoderSuite->GetRollerRadius() : 0.0;
}

void CQxTrellonDetectLaser::SetEncoderParamType(int32_t nType)
{
    {
        std::lock_guard<std::mutex> guard(m_oParamLock);
        if (m_pIEncoderSuite == nullptr || m_pIEncoderSuite->GetParamType() == nType) {
            return;
        }
        m_pIEncoderSuite->SetParamType(nType);
    }
    _StoreKey(keKeyEncoderParamType, &nType, 4);
}

int32_t CQxTrellonDetectLaser::GetEncoderParamType()
{
    std::lock_guard<std::mutex> guard(m_oParamLock);
    return m_pIEncoderSuite != nullptr ? m_pIEncoderSuite->GetParamType() : 0;
}

void CQxTrellonDetectLaser::SetEncoderResolution(int32_t nResolution)
{
    {
        std::lock_guard<std::mutex> guard(m_oParamLock);
        if (m_pIEncoderSuite == nullptr ||
            static_cast<int32_t>(m_pIEncoderSuite->GetResolution()) == nResolution) {
            return;
        }
        m_pIEncoderSuite->SetResolution(static_cast<uint32_t>(nResolution));
    }
    _StoreKey(keKeyEncoderResolution, &nResolution, 4);
}

int32_t CQxTrellonDetectLaser::GetEncoderResolution()
{
    std::lock_guard<std::mutex> guard(m_oParamLock);
    return m_pIEncoderSuite != nullptr ? static_cast<int32_t>(m_pIEncoderSuite->GetResolution()) : 0;
}

void CQxTrellonDetectLaser::SetEncoderDistancePerPulse(double dDistance)
{
    {
        std::lock_guard<std::mutex> guard(m_oParamLock);
        if (m_pIEncoderSuite == nullptr || std::fabs(m_pIEncoderSuite->GetDistancePerPulse() - dDistance) < 1e-6) {
            return;
        }
        m_pIEncoderSuite->SetDistancePerPulse(dDistance);
    }
    _StoreKey(keKeyDistancePerPulse, &dDistance, 8);
}

double CQxTrellonDetectLaser::GetEncoderDistancePerPulse()
{
    std::lock_guard<std::mutex> guard(m_oParamLock);
    return m_pIEncoderSuite != nullptr ? m_pIEncoderSuite->GetDistancePerPulse() : 0.0;
}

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
    if (sRes.nHeight <= 0 || nInterval >= static_cast<uint32_t>(sRes.nHeight)) {
        return QXLD_E_NULL_INPUT;
    }
    {
        std::lock_guard<std::mutex> guard(m_oParamLock);
        m_sAfterProcParam.nPointInterval = static_cast<int32_t>(nInterval);
    }
    _StoreKey(keKeyInterval, &nInterval, 4);
    return 0;
}

uint32_t CQxTrellonDetectLaser::GetCaptureInterval()
{
    std::lock_guard<std::mutex> guard(m_oParamLock);
    return static_cast<uint32_t>(m_sAfterProcParam.nPointInterval);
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
    _StoreKey(keKeyCaptureDistance, &dDistance, 8);
    return 0;
}

double CQxTrellonDetectLaser::GetCaptureDistance(int32_t* pnCode)
{
    if (pnCode != nullptr) {
        *pnCode = 0;
    }
    std::lock_guard<std::mutex> guard(m_oParamLock);
    return m_dCaptureDistance;
}

int CQxTrellonDetectLaser::SetFixedStep(double dStep)
{
    if (!(dStep >= 0)) {
        return QXLD_E_BAD_SLOT;
    }
    double dSigned = 0;
    {
        std::lock_guard<std::mutex> guard(m_oParamLock);
        dSigned = _Signed(dStep);
        if (std::fabs(dSigned - m_dFixedStep) < 1e-6) {
            return 0;
        }
        m_dFixedStep = dSigned;
    }
    _StoreKey(keKeyFixedStep, &dSigned, 8);
    return 0;
}

double CQxTrellonDetectLaser::GetFixedStep()
{
    std::lock_guard<std::mutex> guard(m_oParamLock);
    return std::fabs(m_dFixedStep);
}

double CQxTrellonDetectLaser::CalcFrameStep(int32_t* pnCode)
{
    SQxFrameStepSettings sSettings;
    {
        std::lock_guard<std::mutex> guard(m_oParamLock);
        sSettings.nMode = m_nPointCloudProcMode;
        sSettings.dSpeed = m_dObjRunSpeed;
        sSettings.dEncoderStep = m_pIEncoderSuite != nullptr ? m_pIEncoderSuite->GetStep() : 0.0;
        sSettings.dFixedStep = m_dFixedStep;
    }
    return QxCalcLaserFrameStep(m_pIDevice, sSettings, pnCode);
}

void CQxTrellonDetectLaser::_ApplyLaserStep()
{
    auto* pIKestrin = dynamic_cast<IQxKestrinDevice*>(m_pIDevice);
    if (pIKestrin == nullptr) {
        return;
    }
    int32_t nSource = -1;
    double dValue = 0;
    {
        std::lock_guard<std::mutex> guard(m_oParamLock);
        if (m_nPointCloudProcMode == 1) {
            nSource = 0;
            dValue = m_dObjRunSpeed;
        } else if (m_nPointCloudProcMode == 2) {
            nSource = 1;
            dValue = m_pIEncoderSuite != nullptr ? m_pIEncoderSuite->GetStep() : 0.0;
        }
    }
    // A fixed step is the host's own: the head is not told.
    if (nSource < 0) {
        return;
    }
    // Step source (0 speed, 1 encoder) and its value: speed or signed travel per count.
    int nRet = pIKestrin->WriteReg100108(nSource);
    if (nRet == 0) {
        nRet = pIKestrin->WriteReg10010C(static_cast<float>(dValue));
    }
    if (nRet != 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "CQxTrellonDetectLaser: head step source not set: %d", nRet);
    }
}
