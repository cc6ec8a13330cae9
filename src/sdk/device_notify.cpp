/*
 * Carries device and multi-head status reports from the reporting code to the host's C callbacks.
 * Each report is posted to QxNotifyThread under its owner handle, with a counted reference to the
 * adapter inside the queued call. That call runs the callback through DeliverThrough, using the
 * gate the constructor opened for the same handle.
 */
#include "sdk/device_notify.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "sdk/delivery_mark.h"
#include "sdk/notify_thread.h"

namespace {

// A reference to the adapter for the call queued on the notifier thread.
template <typename T>
std::shared_ptr<T> Keep(T* p)
{
    // The reference is taken before the call is queued, so the adapter outlives a caller that
    // drops its own. The deleter gives back just this one, also if building the shared_ptr throws.
    p->AddRef();
    return std::shared_ptr<T>(p, [](T* q) { q->Release(); });
}

}  // namespace

// Leaves m_fnCallBackEx null, as the other constructor leaves m_fnCallBack null, so at most one
// style is called for a status.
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
    QxNotifyThread::Post(m_hDevice, nStatus, [self = Keep(this), nStatus] {
        self->_Call([&] {
            if (self->m_fnCallBack != nullptr) {
                self->m_fnCallBack(nStatus, self->m_pUserData);
            }
            if (self->m_fnCallBackEx != nullptr) {
                // A plain status has no payload, so the extended style gets null data and length
                // 0.
                self->m_fnCallBackEx(nStatus, nullptr, 0, self->m_pUserData);
            }
        });
    });
}

void CQxDeviceNotify::OnDeviceStatusEx(int nEvent, void* pData, int nValue)
{
    // Tested before posting, so an ignored event queues nothing and the queued call can use
    // m_fnCallBackEx unchecked.
    if (m_fnCallBackEx == nullptr || (nEvent != 2 && nEvent != 3)) {
        return;
    }
    // The bytes are the reporter's only for this call: the notifier gets a copy of them.
    const int nStatus = nEvent == 2 ? 19 : 20;
    const bool bData = pData != nullptr && nValue > 0;
    const uint8_t* pBytes = static_cast<const uint8_t*>(pData);
    std::vector<uint8_t> vetData = bData ? std::vector<uint8_t>(pBytes, pBytes + nValue) : std::vector<uint8_t>();
    // The closure is mutable so that the host gets a non-const pointer into the copied bytes,
    // which live as long as the closure.
    QxNotifyThread::Post(m_hDevice, nStatus, [self = Keep(this), nStatus, vetData = std::move(vetData), nValue]() mutable {
        self->_Call([&] {
            self->m_fnCallBackEx(nStatus, vetData.empty() ? nullptr : vetData.data(), nValue, self->m_pUserData);
        });
    });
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
    if (m_fnCallBack == nullptr) {
        return;
    }
    QxNotifyThread::Post(m_hTool, nStatus, [self = Keep(this), nStatus] {
        DeliverThrough(self->m_pGate.get(), self->m_hTool, kQxGateMulDevStatus,
                       [&] { self->m_fnCallBack(nStatus, self->m_pUserData); });
    });
}
