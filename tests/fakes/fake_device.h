// The operations every fake sibling device has over its layer's defaults: it opens and closes
// in memory (nothing is contacted), answers its record, the size it was opened with, one
// version text and a fixed calibration matrix (element i is i + 0.5), keeps custom data kinds
// 1 to 3 in memory (reporting the stored length to a null buffer of size 0) and counts its
// Lock and Unlock calls, and keeps extend data in memory. Everything else keeps the layer's "not supported" answer.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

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
    // The library's own handle: the device's record, so a test can tell it apart.
    void* GetEyeHandle() override { return &m_sRecord; }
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

    void Lock() override
    {
        m_oOperationLock.lock();
        m_nLockDepth.fetch_add(1);
        m_nLockCalls.fetch_add(1);
    }
    void Unlock() override
    {
        m_nUnlockCalls.fetch_add(1);
        m_nLockDepth.fetch_sub(1);
        m_oOperationLock.unlock();
    }
    // True while some thread holds the operation lock; read by the holder, it means "I do".
    bool IsLocked() const { return m_nLockDepth.load() > 0; }
    int LockCalls() const { return m_nLockCalls.load(); }
    int UnlockCalls() const { return m_nUnlockCalls.load(); }

    int GetImageCalibMatrix(double* pdMatrix) override
    {
        if (pdMatrix == nullptr) {
            return QXLD_E_INVALID_ARG;
        }
        for (int i = 0; i < 16; ++i) {
            pdMatrix[i] = i + 0.5;
        }
        return 0;
    }

    int ReadCustomData(int32_t nKind, void* pBuffer, uint32_t nCapacity, uint32_t* pnLength) override
    {
        if (nKind < 1 || nKind > 3) {
            return QXLD_E_NOT_SUPPORTED;
        }
        CQxFakeLibraryState::Get().m_nCustomDataReads.fetch_add(1);
        std::lock_guard<std::mutex> guard(m_oStateLock);
        const std::vector<uint8_t>& vet = m_vetCustomData[nKind - 1];
        if (pBuffer == nullptr) {
            if (nCapacity != 0) {
                return QXLD_E_INVALID_ARG;
            }
            if (pnLength != nullptr) {
                *pnLength = static_cast<uint32_t>(vet.size());
            }
            return 0;
        }
        const size_t n = std::min<size_t>(nCapacity, vet.size());
        if (n != 0) {
            std::memcpy(pBuffer, vet.data(), n);
        }
        return 0;
    }

    int WriteCustomData(int32_t nKind, const void* pData, uint32_t nLength) override
    {
        if (nKind < 1 || nKind > 3) {
            return QXLD_E_NOT_SUPPORTED;
        }
        if (pData == nullptr && nLength != 0) {
            return QXLD_E_INVALID_ARG;
        }
        std::lock_guard<std::mutex> guard(m_oStateLock);
        const auto* p = static_cast<const uint8_t*>(pData);
        m_vetCustomData[nKind - 1].assign(p, p + nLength);
        return 0;
    }

    // Extend data: a sparse byte space; bytes never written read as 0xFF.
    int ReadExtendData(uint32_t nOffset, void* pBuffer, uint32_t nLength) override
    {
        if (pBuffer == nullptr && nLength != 0) {
            return QXLD_E_INVALID_ARG;
        }
        std::lock_guard<std::mutex> guard(m_oStateLock);
        auto* p = static_cast<uint8_t*>(pBuffer);
        for (uint32_t i = 0; i < nLength; ++i) {
            const auto it = m_mapExtendData.find(uint64_t{nOffset} + i);
            p[i] = it != m_mapExtendData.end() ? it->second : 0xFF;
        }
        return 0;
    }
    int WriteExtendData(uint32_t nOffset, const void* pData, uint32_t nLength) override
    {
        if (pData == nullptr && nLength != 0) {
            return QXLD_E_INVALID_ARG;
        }
        std::lock_guard<std::mutex> guard(m_oStateLock);
        const auto* p = static_cast<const uint8_t*>(pData);
        for (uint32_t i = 0; i < nLength; ++i) {
            m_mapExtendData[uint64_t{nOffset} + i] = p[i];
        }
        return 0;
    }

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
    std::mutex m_oStateLock;  // guards m_sOpen, m_oNotify and m_vetCustomData
    SQxDeviceOpenParam m_sOpen{};
    std::vector<uint8_t> m_vetCustomData[3];
    std::map<uint64_t, uint8_t> m_mapExtendData;
    std::atomic<int> m_nLockDepth{0};
    std::atomic<int> m_nLockCalls{0};
    std::atomic<int> m_nUnlockCalls{0};
    QxRef<IQxDeviceNotify> m_oNotify;
    std::recursive_mutex m_oOperationLock;
};
