// The counter tool of one Dalbox head (kinds 17 and 20; both report 17): the head counts by
// itself, the tool streams its laser lines to the result sink (with the tool's after-processing
// settings) and fetches the count on request through its algorithm object.
//
// Thread safety: host threads call the operations; the capture loop delivers laser lines.
#pragma once

#include <atomic>

#include "detect/detect_rebar.h"
#include "head/frames/laser_after_proc_param.h"
#include "tools/dalbox/dalbox_tool.h"

class CQxDetectRebarDalboxAlgo;

class CQxRebarDataCaptureCallback final : public CQxDalboxCaptureCallback {
public:
    using CQxDalboxCaptureCallback::CQxDalboxCaptureCallback;
};

class CQxDetectRebar final : public IQxDetectRebar, private IQxDalboxToolReceiver {
public:
    CQxDetectRebar() = default;
    ~CQxDetectRebar() override;
    bool Init(const SQxDetectCreateParam* pParam, int32_t nMode, IQxDevice* pIDevice);

    int32_t GetDetectType() override { return keDetectType_Rebar; }
    void GetResolution(SQxVideoResolution* pResolution) override { m_oCore.GetResolution(pResolution); }
    // One laser frame of the head.
    int Detect() override { return m_oCore.Detect(keDetectType_Laser); }
    int StartAutoDetect(bool bStart) override;
    bool IsAutoDetecting() override { return m_oCore.IsAutoDetecting(); }
    int GetDetectResult(IQxDetectResult** ppIDetectResult) override { return m_oCore.GetDetectResult(ppIDetectResult); }
    void SetResultSink(IQxEyeDeviceSink* pISink) override { m_oCore.SetResultSink(pISink); }
    void ClearResultSink() override { m_oCore.ClearResultSink(); }
    // Answers 0 and hands out nothing: the counting runs in the head.
    int GetAlgo(IQxEyeAlgo** ppIEyeAlgo) override;

    int ConfigDetectValue(int32_t nValue) override;
    int ConfigRunSpeedValue(double dSpeed) override;
    int SetRunDirection(int32_t nDirection) override;
    // Sent as the head's int32 values: a distance above 2147483647 reaches it negative.
    int ConfigDetectRange(uint32_t nFrontDis, uint32_t nBackDis) override;
    int GetCounterResult(IQxDetectRebarResult** ppIResult) override;
    int ConfigMarkSize(uint64_t nMarkSize) override;
    int EnableSimpleResultMode(bool bEnable) override;

private:
    void OnToolData(IQxUnknown* pIDevice, IQxDetectResult* pIResult) override;

    CQxDalboxToolCore m_oCore;
    CQxRebarDataCaptureCallback* m_pCallBack = nullptr;
    CQxDetectRebarDalboxAlgo* m_pIAlgo = nullptr;
    std::atomic<int32_t> m_nDetectValue{1};
    std::atomic<int32_t> m_nRunDirection{0};
    std::atomic<double> m_dRunSpeed{0.0};
    const SQxLaserResultAfterProcParam m_sAfterProcParam{};
};
