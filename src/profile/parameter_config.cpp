#include "profile/parameter_config.h"

#include "detect/detect_laser.h"
#include "head/chain/kestrin_device.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "qxld/qxld_errors.h"

CQxParameterConfig::~CQxParameterConfig()
{
    SafeRelease(&m_pIDetectLaser);
    SafeRelease(&m_pIDevice);
}

int CQxParameterConfig::Init(IQxDevice* pIDevice, IQxDetectLaser* pIDetectLaser)
{
    SafeRelease(&m_pIDetectLaser);
    SafeRelease(&m_pIDevice);
    m_pIDevice = dynamic_cast<IQxKestrinDevice*>(pIDevice);
    if (m_pIDevice != nullptr) {
        m_pIDevice->AddRef();
    }
    m_pIDetectLaser = pIDetectLaser;
    if (m_pIDetectLaser != nullptr) {
        m_pIDetectLaser->AddRef();
    }
    return m_pIDevice != nullptr ? 0 : QXLD_E_FAILED;
}

int CQxParameterConfig::SaveDefaultConfig(const char* pCustomData, int32_t nLength)
{
    if (nLength < 0 || (nLength > 0 && pCustomData == nullptr)) {
        return QXLD_E_INVALID_ARG;
    }
    if (m_pIDevice == nullptr) {
        return QXLD_E_NOT_SUPPORTED;
    }
    QxLogUtils::PrintLog(QxLogUtils::keLogWarning,
                         "CQxParameterConfig::SaveDefaultConfig: configuration records are not supported yet");
    return QXLD_E_NOT_SUPPORTED;
}
