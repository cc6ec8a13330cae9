// The operations every fake sibling device has over its layer's defaults: it opens and closes
// in memory (nothing is contacted), answers its record, the size it was opened with and one
// version text. Everything else keeps the layer's "not supported" answer.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "fake_library_state.h"
#include "kernel/device_notify.h"
#include "kernel/safe.h"
#include "qxld/qxld_device.h"
#include "qxld/qxld_errors.h"

template <typename TDefaults>
class TQxFakeDevice : public TDefaults, public IQxFakeStatusSource {
public:
    // The first nRecordSize bytes of pRecord become the device's record. It is kept in a full
    // 1084-byte description whose rest is zero, so a caller that reads a whole description from
    // a Dalbox device's 736-byte record never runs past it.
    TQxFakeDevice(int nKind, const void* pRecord, size_t nRecordSize, const char* szVersion)
        : m_nKind(nKind), m_szVersion(szVersion)
    {
        std::memcpy(&m_sRecord, pRecord, std::min(nRecordSize, sizeof(m_sRecord)));
        CQxFakeLibraryState::Get().m_nLiveDevices.fetch_add(1);
        CQxFakeLibraryState::Get().AddStatusSource(this);
    }

    int GetDeviceType() override { return m_nKind; }
    const SQxLdEyeDeviceInfoEx* GetDeviceInfo() override { return &m_sRecord; }

    int Open(const SQxDeviceOpenParam* pParam) override
    {
        if (pParam == nullptr) {
            return QXLD_E_INVALID_ARG;
        }
        {
            std::lock_guard<std::mutex> guard(m_oStateLock);
            m_sOpen = *pParam;
        }
        m_bOpen = true;
        CQxFakeLibraryState::Get().RecordOpen(*pParam);
        return 0;
    }

    int Close() override
    {
        m_bOpen = false;
        CQxFakeLibraryState::Get().m_nCloseCount.fetch_add(1);
        return 0;
    }

    bool IsOpen() override { return m_bOpen; }
    // No worker threads to end.
    void Stop() override {}

    void SetDeviceStatusNotify(IQxDeviceNotify* pINotify) override
    {
        std::lock_guard<std::mutex> guard(m_oStateLock);
        m_oNotify = QxRef<IQxDeviceNotify>::Share(pINotify);
    }

    bool RaiseStatus(int nStatus) override
    {
        QxRef<IQxDeviceNotify> notify;
        {
            std::lock_guard<std::mutex> guard(m_oStateLock);
            notify = QxRef<IQxDeviceNotify>::Share(m_oNotify.Get());
        }
        if (!notify) {
            return false;
        }
        notify->OnDeviceStatus(this, nStatus);
        return true;
    }

    void SetDeviceListener(IQxDeviceListener* pIListener) override { m_pIListener = pIListener; }

    void Lock() override { m_oOperationLock.lock(); }
    void Unlock() override { m_oOperationLock.unlock(); }

    // The size of the last Open, 0 x 0 before it.
    int GetResolution(SQxVideoResolution* pResolution) override
    {
        if (pResolution == nullptr) {
            return QXLD_E_INVALID_ARG;
        }
        std::lock_guard<std::mutex> guard(m_oStateLock);
        pResolution->nWidth = m_sOpen.nWidth;
        pResolution->nHeight = m_sOpen.nHeight;
        return 0;
    }

    // Field 1 holds the library's version text.
    int GetVersion(SQxLdVersionInfo* pVersion) override
    {
        if (pVersion == nullptr) {
            return QXLD_E_INVALID_ARG;
        }
        std::snprintf(pVersion->szText[1], sizeof(pVersion->szText[1]), "%s", m_szVersion);
        pVersion->nValidMask |= 0x2;
        return 0;
    }

    int ReConnectDevice() override
    {
        CQxFakeLibraryState::Get().m_nReconnectCount.fetch_add(1);
        return 0;
    }

protected:
    ~TQxFakeDevice() override
    {
        CQxFakeLibraryState::Get().RemoveStatusSource(this);
        CQxFakeLibraryState::Get().m_nLiveDevices.fetch_sub(1);
    }

private:
    const int m_nKind;
    const char* const m_szVersion;
    SQxLdEyeDeviceInfoEx m_sRecord{};
    std::atomic<bool> m_bOpen{false};
    std::atomic<IQxDeviceListener*> m_pIListener{nullptr};
    std::mutex m_oStateLock;  // guards m_sOpen and m_oNotify
    SQxDeviceOpenParam m_sOpen{};
    QxRef<IQxDeviceNotify> m_oNotify;
    std::recursive_mutex m_oOperationLock;
};
