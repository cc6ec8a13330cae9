// Adapters from the device status interfaces to the host's C callbacks. They keep no state
// beyond their callback and user data, and add no lock.
#pragma once

#include "kernel/device_notify.h"
#include "qxld/qxld_device.h"

class CQxDeviceNotify final : public IQxDeviceNotify {
public:
    CQxDeviceNotify(QxLdDeviceStatusCallBack fnCallBack, void* pUserData);
    CQxDeviceNotify(QxLdDeviceStatusCallBackEx fnCallBackEx, void* pUserData);

    void OnDeviceStatus(IQxDevice* pIDevice, int nStatus) override;
    // Only the extended style reacts: events 2 and 3 become codes 19 and 20.
    void OnDeviceStatusEx(int nEvent, void* pData, int nValue) override;

private:
    QxLdDeviceStatusCallBack m_fnCallBack = nullptr;
    QxLdDeviceStatusCallBackEx m_fnCallBackEx = nullptr;
    void* m_pUserData = nullptr;
};

class CQxMulDevNotify final : public IQxMulDevNotify {
public:
    CQxMulDevNotify(QxLdMulDevStatusCallBack fnCallBack, void* pUserData);
    void OnDeviceStatus(int nStatus) override;

private:
    QxLdMulDevStatusCallBack m_fnCallBack;
    void* m_pUserData;
};
