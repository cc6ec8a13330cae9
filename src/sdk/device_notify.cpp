#include "sdk/device_notify.h"

CQxDeviceNotify::CQxDeviceNotify(QxLdDeviceStatusCallBack fnCallBack, void* pUserData)
    : m_fnCallBack(fnCallBack), m_pUserData(pUserData)
{
}

CQxDeviceNotify::CQxDeviceNotify(QxLdDeviceStatusCallBackEx fnCallBackEx, void* pUserData)
    : m_fnCallBackEx(fnCallBackEx), m_pUserData(pUserData)
{
}

void CQxDeviceNotify::OnDeviceStatus(IQxDevice*, int nStatus)
{
    if (m_fnCallBack != nullptr) {
        m_fnCallBack(nStatus, m_pUserData);
    }
    if (m_fnCallBackEx != nullptr) {
        m_fnCallBackEx(nStatus, nullptr, 0, m_pUserData);
    }
}

void CQxDeviceNotify::OnDeviceStatusEx(int nEvent, void* pData, int nValue)
{
    if (m_fnCallBackEx == nullptr) {
        return;
    }
    if (nEvent == 2) {
        m_fnCallBackEx(19, pData, nValue, m_pUserData);
    } else if (nEvent == 3) {
        m_fnCallBackEx(20, pData, nValue, m_pUserData);
    }
}

CQxMulDevNotify::CQxMulDevNotify(QxLdMulDevStatusCallBack fnCallBack, void* pUserData)
    : m_fnCallBack(fnCallBack), m_pUserData(pUserData)
{
}

void CQxMulDevNotify::OnDeviceStatus(int nStatus)
{
    if (m_fnCallBack != nullptr) {
        m_fnCallBack(nStatus, m_pUserData);
    }
}
