// Small in-memory devices and tools for the registry and export-frame tests.
#pragma once

#include <atomic>
#include <cstring>

#include "detect/detect.h"
#include "kernel/device.h"
#include "support/fake_device.h"

namespace qxtest {

// A second device interface, to show casts that fail.
class IFakeKestrin : public FakeDevice {
public:
    using FakeDevice::FakeDevice;
    virtual int Answer() { return 7; }
};

// Does no detection: start, stop and sink calls only leave marks in the public fields, which a
// test can read directly.
class FakeTool : public IQxDetect {
public:
    explicit FakeTool(int nKind = 0, std::atomic<int>* pDestroyed = nullptr) : m_nKind(nKind), m_pDestroyed(pDestroyed) {}
    ~FakeTool() override
    {
        // The counter is the caller's and must outlive the tool; null means destruction goes
        // uncounted.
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
        // Counts repeats too: start, start, stop gives 3 with m_bAuto false.
        ++m_nStartStopCalls;
        return 0;
    }
    bool IsAutoDetecting() override { return m_bAuto; }
    // Fails with the output nulled, so pp itself must not be null.
    int GetDetectResult(IQxDetectResult** pp) override
    {
        *pp = nullptr;
        return -79989;
    }
    // Keeps no pointer, so the sink is never called.
    void SetResultSink(IQxEyeDeviceSink*) override { m_bSink = true; }
    void ClearResultSink() override { m_bSink = false; }
    // Leaves the output pointer unwritten, unlike GetDetectResult.
    int GetAlgo(IQxEyeAlgo**) override { return -59994; }

    bool m_bAuto = false;
    bool m_bSink = false;
    int m_nStartStopCalls = 0;

private:
    int m_nKind;
    std::atomic<int>* m_pDestroyed;
};

}  // namespace qxtest
