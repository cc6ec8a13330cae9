// A circle-mark tool (kind 18) for export tests: it keeps the mark settings in memory the way
// the head would and counts every call that reached it. Like the tool, each operation answers
// -80000 and leaves its outputs alone when its device is not a Kestrin head (kind 4).
// Register it for kind 18 with CQxApplication::SetDetectCreator(18, &CFakeInfraredMarkTool::Create).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "detect/detect_infrared_mark.h"
#include "kernel/device.h"
#include "qxld/qxld_errors.h"

namespace qxtest {

class CFakeInfraredMarkTool final : public IQxDetectInfraredMark {
public:
    // A null device or output pointer gives false and leaves *ppIDetect alone. The kind of the
    // device is not checked here: a tool is also made for other heads and refuses later, call by
    // call, in _Count.
    static bool Create(const SQxDetectCreateParam*, IQxDevice* pIDevice, IQxDetect** ppIDetect)
    {
        if (pIDevice == nullptr || ppIDetect == nullptr) {
            return false;
        }
        auto* p = new CFakeInfraredMarkTool(pIDevice);
        // Last() gets the plain pointer without a reference, so it does not keep the tool alive.
        Last().store(p);
        *ppIDetect = p;
        return true;
    }
    // The tool made last (the registry keeps it alive while it is begun).
    static std::atomic<CFakeInfraredMarkTool*>& Last()
    {
        static std::atomic<CFakeInfraredMarkTool*> p{nullptr};
        return p;
    }

    // The device is held until the destructor because _Count asks it for its kind at each call.
    explicit CFakeInfraredMarkTool(IQxDevice* pIDevice) : m_pIDevice(pIDevice) { m_pIDevice->AddRef(); }
    ~CFakeInfraredMarkTool() override
    {
        CFakeInfraredMarkTool* pSelf = this;
        // Clears Last() only while it still names this tool. If B was made after A, destroying A
        // finds B there, the exchange fails and B stays reachable. A failed exchange overwrites
        // pSelf, hence the local copy of this.
        Last().compare_exchange_strong(pSelf, nullptr);
        m_pIDevice->Release();
    }

    // ---- IQxDetect ----
    int32_t GetDetectType() override { return 18; }
    void GetResolution(SQxVideoResolution*) override {}
    int Detect() override { return QXLD_E_NOT_SUPPORTED; }
    int StartAutoDetect(bool) override { return QXLD_E_NOT_SUPPORTED; }
    bool IsAutoDetecting() override { return false; }
    int GetDetectResult(IQxDetectResult** pp) override
    {
        if (pp != nullptr) {
            *pp = nullptr;
        }
        return QXLD_E_NO_RESULT;
    }
    void SetResultSink(IQxEyeDeviceSink*) override {}
    void ClearResultSink() override {}
    int GetAlgo(IQxEyeAlgo**) override { return QXLD_E_NOT_SUPPORTED; }

    // ---- IQxDetectInfraredMark ----
    int SetMarkDiameter(int32_t) override { return _Count(); }
    int SetMarkSatureate(int32_t) override { return _Count(); }
    int GetMarkSatureate(int32_t*) override { return _Count(); }
    int EnableTraceMark(bool bEnable) override
    {
        return _Do([&] { m_bTrace = bEnable; });
    }
    int IsEnableTraceMark(bool* pbEnable) override
    {
        return _Do([&] { *pbEnable = m_bTrace; });
    }
    int SetMarkTraceDistance(float fDistance) override
    {
        return _Do([&] { m_fDistance = fDistance; });
    }
    int GetMarkTraceDistance(float* pfDistance) override
    {
        return _Do([&] { *pfDistance = m_fDistance; });
    }
    int ResetMarkSequenceID(const uint32_t* pIDs, uint32_t nCount) override
    {
        // Replaces the whole list; nCount 0 empties it.
        return _Do([&] { m_vetIDs.assign(pIDs, pIDs + nCount); });
    }
    int GetMarkSequenceID(uint32_t* pIDs, uint32_t* pnCount) override
    {
        // *pnCount is the buffer size on entry and the number of stored IDs on return. With 5 IDs
        // and *pnCount 3, three are copied and 5 is written back. A null pIDs only asks for the
        // number and does not show in IdReads().
        return _Do([&] {
            if (pIDs != nullptr) {
                std::copy_n(m_vetIDs.begin(), std::min<size_t>(*pnCount, m_vetIDs.size()), pIDs);
                m_nIdReads.fetch_add(1);
            }
            *pnCount = static_cast<uint32_t>(m_vetIDs.size());
        });
    }

    // ---- test access ----
    int Calls() const { return m_nCalls.load(); }
    int IdReads() const { return m_nIdReads.load(); }
    void SetIDs(std::vector<uint32_t> vetIDs)
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        m_vetIDs = std::move(vetIDs);
    }
    std::vector<uint32_t> IDs()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_vetIDs;
    }
    bool Trace()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_bTrace;
    }
    float Distance()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_fDistance;
    }

private:
    // Counts before it looks at the device, so refused calls show in Calls() too.
    int _Count()
    {
        m_nCalls.fetch_add(1);
        return m_pIDevice->GetDeviceType() == 4 ? 0 : QXLD_E_NOT_SUPPORTED;
    }
    // Runs fn under the lock, and only when _Count accepted the call, which is why a refused call
    // leaves settings and outputs untouched. fn must not lock m_oLock itself: a std::mutex cannot
    // be taken twice by one thread.
    template <typename Fn>
    int _Do(Fn&& fn)
    {
        const int nResult = _Count();
        if (nResult == 0) {
            std::lock_guard<std::mutex> guard(m_oLock);
            fn();
        }
        return nResult;
    }

    IQxDevice* m_pIDevice;
    std::atomic<int> m_nCalls{0};
    std::atomic<int> m_nIdReads{0};
    // Guards the settings below; the counters above are atomic and are read without it.
    std::mutex m_oLock;
    bool m_bTrace = false;
    float m_fDistance = 0.0f;
    std::vector<uint32_t> m_vetIDs;
};

}  // namespace qxtest
