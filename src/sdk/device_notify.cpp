#include "sdk/device_notify.h"

#include "sdk/delivery_mark.h"

CQxDeviceNotify::CQxDeviceNotify(const void* hDevice, QxLdDeviceStatusCallBack fnCallBack, void* pUserData)
    : m_hDevice(hDevice),
      m_pGate(CQxDeliveryGate::Open(hDevice, kQxGateDeviceStatus)),
      m_fnCallBack(fnCallBack),
      m_pUserData(pUserData)
{
}

CQxDeviceNotify::CQxDeviceNotify(const void* hDevice, QxLdDeviceStatusCallBackEx fnCallBackEx, void* pUserData)
    : m_hDevice(hDevice),
      m_pGate(CQxDeliveryGate::Open(hDevice, kQxGateDeviceStatus)),
      m_fnCallBackEx(fnCallBackEx),
      m_pUserData(pUserData)
{
}

template <typename Fn>
void CQxDeviceNotify::_Call(Fn&& fnCall)
{
    DeliverThrough(m_pGate.get(), m_hDevice, kQxGateDeviceStatus, fnCall);
}

void CQxDeviceNotify::OnDeviceStatus(IQxDevice*, int nStatus)
{
    _Call([&] {
        if (m_fnCallBack != nullptr) {
            m_fnCallBack(nStatus, m_pUserData);
        }
        if (m_fnCallBackEx != nullptr) {
            m_fnCallBackEx(nStatus, nullptr, 0, m_pUserData);
        }
    });
}

void CQxDeviceNotify::OnDeviceStatusEx(int nEvent, void* pData, int nValue)
{
    if (m_fnCallBackEx == nullptr || (nEvent != 2 && nEvent != 3)) {
        return;
    }
    _Call([&] { m_fnCallBackEx(nEvent == 2 ? 19 : 20, pData, nValue, m_pUserData); });
}

CQxMulDevNotify::CQxMulDevNotify(const void* hTool, QxLdMulDevStatusCallBack fnCallBack, void* pUserData)
    : m_hTool(hTool),
      m_pGate(CQxDeliveryGate::Open(hTool, kQxGateMulDevStatus)),
      m_fnCallBack(fnCallBack),
      m_pUserData(pUserData)
{
}

void CQxMulDevNotify::OnDeviceStatus(int nStatus)
{
    if (m_fnCallBack != nullptr) {
        DeliverThrough(m_pGate.get(), m_hTool, kQxGateMulDevStatus, [&] { m_fnCallBack(nStatus, m_pUserData); });
    }
}
