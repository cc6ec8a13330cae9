// Adapters from the device status interfaces to the host's C callbacks. A status is queued for
// the notifier threads (notify_thread.h) and called there; each call passes the
// gate of its owner handle (the device's, or the multi-head tool's) and marks the thread, so a
// replacement, a clear, a close or QxLd_Destroy returns once no call of the old one runs, and the
// device's close and the SDK's destroy are refused from inside one. They add no lock.
#pragma once

#include <memory>

#include "kernel/device_notify.h"
#include "qxld/qxld_device.h"

class CQxDeliveryGate;


class CQxDeviceNotify final : public IQxDeviceNotify {
public:
    CQxDeviceNotify(const void* hDevice, QxLdDeviceStatusCallBack fnCallBack, void* pUserData);
    CQxDeviceNotify(const void* hDevice, QxLdDeviceStatusCallBackEx fnCallBackEx, void* pUserData);

    void OnDeviceStatus(IQxDevice* pIDevice, int nStatus) override;
    // Only the extended style reacts: events 2 and 3 become codes 19 and 20.
    void OnDeviceStatusEx(int nEvent, void* pData, int nValue) override;

private:
    template <typename Fn>
    void _Call(Fn&& fnCall);

    const void* m_hDevice;
    std::shared_ptr<CQxDeliveryGate> m_pGate;
    QxLdDeviceStatusCallBack m_fnCallBack = nullptr;
    QxLdDeviceStatusCallBackEx m_fnCallBackEx = nullptr;
    void* m_pUserData = nullptr;
};

class CQxMulDevNotify final : public IQxMulDevNotify {
public:
    CQxMulDevNotify(const void* hTool, QxLdMulDevStatusCallBack fnCallBack, void* pUserData);
    void OnDeviceStatus(int nStatus) override;

private:
    const void* m_hTool;
    std::shared_ptr<CQxDeliveryGate> m_pGate;
    QxLdMulDevStatusCallBack m_fnCallBack;
    void* m_pUserData;
};
