/*
 * Keeps the open devices in one list under one mutex, holding a reference to each while it is
 * listed. Lookups that hand out a device add a reference for the caller while the mutex is held,
 * so a removal on another thread cannot destroy the device in between. Removal takes the entry out
 * under the mutex and releases it afterwards. The mutex is not recursive: code that runs under it
 * must not call back into the manager.
 */
#include "kernel/device_manager.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "kernel/safe.h"
#include "kernel/service_clock.h"

const char* QxDeviceGUID(IQxDevice* pIDevice)
{
    if (pIDevice == nullptr) {
        return "";
    }
    // The record is addressed as raw bytes, so its full type is not needed here. The returned text
    // points into the device's own record; a caller must hold the device while using it.
    const auto* pInfo = reinterpret_cast<const char*>(pIDevice->GetDeviceInfo());
    return pInfo != nullptr ? pInfo + kDeviceInfoGuidOffset : "";
}

namespace {

class CQxDeviceManager final : public IQxDeviceManager {
public:
    ~CQxDeviceManager() override { SafeReleaseAll(m_vetDevices); }

    bool GetOpenDevices(IQxDevice** ppIDevices, int32_t* pCount) override
    {
        if (pCount == nullptr) {
            return false;
        }
        std::lock_guard<std::mutex> guard(m_oLock);
        // The list may change between the counting call and the fetching call, so the fetch relies
        // on the capacity passed in, not on the earlier count. With three devices and a capacity
        // of 2, two are written and *pCount stays 2; a capacity of 0 or less writes none and gives
        // 0.
        if (ppIDevices == nullptr) {
            *pCount = static_cast<int32_t>(m_vetDevices.size());
            return true;
        }
        int32_t n = 0;
        for (IQxDevice* p : m_vetDevices) {
            if (n >= *pCount) {
                break;
            }
            p->AddRef();
            ppIDevices[n++] = p;
        }
        *pCount = n;
        return true;
    }

    bool Contains(IQxDevice* pIDevice) override
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return _Find(pIDevice) != m_vetDevices.end();
    }

    bool AddDevice(IQxDevice* pIDevice) override
    {
        if (pIDevice == nullptr) {
            return false;
        }
        std::lock_guard<std::mutex> guard(m_oLock);
        // One entry per device means one reference per device, so a single RemoveDevice undoes the
        // add.
        if (_Find(pIDevice) != m_vetDevices.end()) {
            return false;
        }
        pIDevice->AddRef();
        m_vetDevices.push_back(pIDevice);
        QxServiceClock::Wake();  // its heartbeat and strobe are timed from now on
        return true;
    }

    bool RemoveDevice(IQxDevice* pIDevice) override
    {
        // Carries the list's own reference out of the locked block; no extra AddRef is needed.
        IQxDevice* pIRemoved = nullptr;
        {
            std::lock_guard<std::mutex> guard(m_oLock);
            auto it = _Find(pIDevice);
            if (it == m_vetDevices.end()) {
                return false;
            }
            pIRemoved = *it;
            m_vetDevices.erase(it);
        }
        // Outside the lock: the last release may destroy the device.
        SafeRelease(&pIRemoved);
        return true;
    }

    bool FindByGUID(const char* szGUID, IQxDevice** ppIDevice) override
    {
        if (szGUID == nullptr || ppIDevice == nullptr) {
            return false;
        }
        std::lock_guard<std::mutex> guard(m_oLock);
        for (IQxDevice* p : m_vetDevices) {
            // The comparison ends at the terminator or at the field's size, so a text that fills
            // the field does not run into the bytes after it. The first match in the list wins.
            if (std::strncmp(QxDeviceGUID(p), szGUID, kDeviceInfoGuidSize) == 0) {
                p->AddRef();
                *ppIDevice = p;
                return true;
            }
        }
        return false;
    }

private:
    std::vector<IQxDevice*>::iterator _Find(IQxDevice* pIDevice)
    {
        // Compares pointers, not GUIDs. Call it with m_oLock held and use the iterator before the
        // lock is released or the list changes.
        for (auto it = m_vetDevices.begin(); it != m_vetDevices.end(); ++it) {
            if (*it == pIDevice) {
                return it;
            }
        }
        return m_vetDevices.end();
    }

    std::mutex m_oLock;
    // In the order of adding, which is also the order GetOpenDevices lists.
    std::vector<IQxDevice*> m_vetDevices;
};

}  // namespace

bool QxCreateDeviceManager(IQxDeviceManager** ppIManager)
{
    if (ppIManager == nullptr) {
        return false;
    }
    *ppIManager = new CQxDeviceManager();
    return true;
}
