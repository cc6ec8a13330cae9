// The aggregate tool (detect kind 16) of a Trellon or Kestrin head over a conveyor: every
// profile is placed along the travel, its points under the filter height kept, and a load is
// followed through Unknown, Begin Work, Work and End Work; at End Work the aggregate module
// counts the load's particles. Detections reach the host through the result sink.
#pragma once

#include <atomic>
#include <cstdint>

#include "detect/detect.h"
#include "tools/bulk/bulk_detect.h"

class IQxDataCaptureEngine;
class IQxDetectLaserResult;
class IQxTrellonAggregateAlgo;

class IQxDetectAggregate : public IQxDetect {
public:
    // -79971 while running (the old value stays).
    virtual int ConfigFilterHeight(double dHeight) = 0;
    // Direction 0 stores |speed|, 1 stores -|speed|, others keep the speed; -79971 while running.
    virtual int ConfigRunSpeed(int32_t nDirection, double dSpeed) = 0;
    // Continuous mode: every frame joins the load; start and stop bound it.
    virtual void SwitchDetect(bool bContinuous) = 0;
    virtual int ConfigExcludeLineCount(int32_t nCount) = 0;
    virtual int SetYFlipMode(int32_t nMode) = 0;
};

// Hands the capture's frames to the tool's queue.
using CQxDetectAggregateCaptureCB = CQxBulkCaptureCB;

class CQxDetectAggregate final : public TQxBulkDetect<IQxDetectAggregate> {
public:
    CQxDetectAggregate();
    ~CQxDetectAggregate() override;
    bool Init(IQxDataCaptureEngine* pIEngine, IQxEyeAlgoFactory* pIFactory, IQxDevice* pIDevice);

    int32_t GetDetectType() override { return keDetectType_Aggregate; }
    int StartAutoDetect(bool bStart) override;
    // 1 with the current single-shot frame, 0 without one.
    int GetDetectResult(IQxDetectResult** ppIDetectResult) override;

    int ConfigFilterHeight(double dHeight) override;
    int ConfigRunSpeed(int32_t nDirection, double dSpeed) override;
    void SwitchDetect(bool bContinuous) override { m_bContinuousMode.store(bContinuous); }
    int ConfigExcludeLineCount(int32_t nCount) override;

private:
    IQxEyeAlgo* _Algo() override;
    int32_t _ProcessFrame(IQxDetectLaserResult* pIFrame) override;
    void _ProcessContinuous(IQxDetectLaserResult* pIFrame);
    // An empty result of the given state to the sink (continuous mode's start and end).
    void _Announce(int32_t nWorkState);

    IQxTrellonAggregateAlgo* m_pIAggregateAlgo = nullptr;
    std::atomic<double> m_dFilterHeight{0};
    std::atomic<bool> m_bContinuousMode{false};
};

bool QxCreateDetectAggregate(const SQxDetectCreateParam* pParam, IQxDevice* pIDevice, IQxDetect** ppIDetect);
