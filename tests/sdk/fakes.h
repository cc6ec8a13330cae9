// Small in-memory devices and tools for the registry and export-frame tests.
#pragma once

#include <atomic>
#include <cstring>

#include "detect/detect.h"
#include "kernel/device.h"

namespace qxtest {

class FakeDevice : public IQxDevice {
public:
    explicit FakeDevice(int nKind = 4, const char* szGUID = "{FAKE}") : m_nKind(nKind)
    {
        std::memset(m_aInfo, 0, sizeof(m_aInfo));
        std::strncpy(m_aInfo + kDeviceInfoGuidOffset, szGUID, kDeviceInfoGuidSize - 1);
    }
    int GetDeviceType() override { return m_nKind; }
    const SQxLdEyeDeviceInfoEx* GetDeviceInfo() override
    {
        return reinterpret_cast<const SQxLdEyeDeviceInfoEx*>(m_aInfo);
    }
    int Open(const SQxDeviceOpenParam*) override { return 0; }
    int Close() override
    {
        ++m_nCloseCalls;
        return 0;
    }
    bool IsOpen() override { return true; }
    void Stop() override {}
    void SetDeviceStatusNotify(IQxDeviceNotify*) override {}
    void SetDeviceListener(IQxDeviceListener*) override {}
    uint32_t GetDetectCapability() override { return 0; }
    int GetResolution(SQxVideoResolution*) override { return -80000; }
    void Lock() override {}
    void Unlock() override {}
    int ReadCustomData(int32_t, void*, uint32_t, uint32_t*) override { return -80000; }
    int WriteCustomData(int32_t, const void*, uint32_t) override { return -80000; }
    int ReadExtendData(uint32_t, void*, uint32_t) override { return -80000; }
    int WriteExtendData(uint32_t, const void*, uint32_t) override { return -80000; }
    int GetDeviceConstants(int32_t*, int32_t*) override { return -80000; }

    std::atomic<int> m_nCloseCalls{0};

private:
    int m_nKind;
    char m_aInfo[1084];
};

// A second device interface, to show casts that fail.
class IFakeKestrin : public FakeDevice {
public:
    using FakeDevice::FakeDevice;
    virtual int Answer() { return 7; }
};

class FakeTool : public IQxDetect {
public:
    explicit FakeTool(int nKind = 0, std::atomic<int>* pDestroyed = nullptr) : m_nKind(nKind), m_pDestroyed(pDestroyed) {}
    ~FakeTool() override
    {
        if (m_pDestroyed != nullptr) {
            ++*m_pDestroyed;
        }
    }
    int32_t GetDetectType() override { return m_nKind; }
    void GetResolution(SQxVideoResolution*) override {}
    int Detect() override { return 0; }
    int StartAutoDetect(bool bStart) override
    {
        m_bAuto = bStart;
        ++m_nStartStopCalls;
        return 0;
    }
    bool IsAutoDetecting() override { return m_bAuto; }
    int GetDetectResult(IQxDetectResult** pp) override
    {
        *pp = nullptr;
        return -79989;
    }
    void SetResultSink(IQxEyeDeviceSink*) override { m_bSink = true; }
    void ClearResultSink() override { m_bSink = false; }
    int GetAlgo(IQxEyeAlgo**) override { return -59994; }

    bool m_bAuto = false;
    bool m_bSink = false;
    int m_nStartStopCalls = 0;

private:
    int m_nKind;
    std::atomic<int>* m_pDestroyed;
};

}  // namespace qxtest
