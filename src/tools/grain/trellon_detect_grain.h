// The grain tool (detect kind 14) of a Trellon or Kestrin head: built like the aggregate tool
// (same queue, loop, travel, height test and work states), but every frame becomes a grains
// result for the host, and the End Work result carries the grains the module counted.
#pragma once

#include <atomic>
#include <cstdint>

#include "detect/detect.h"
#include "tools/bulk/bulk_detect.h"

class IQxDataCaptureEngine;
class IQxDetectLaserResult;
class IQxTrellonGrainAlgo;

class IQxDetectGrain : public IQxDetect {
public:
    // Accepted at any time; applies from the next frame.
    virtual int ConfigFilterHeight(double dHeight) = 0;
    // A non-zero flag stores -|speed|, 0 stores |speed|; -79971 while running.
    virtual int ConfigRunSpeed(int32_t nFlag, double dSpeed) = 0;
    virtual int ConfigValidCount(int32_t nCount) = 0;
    virtual int ConfigExcludeLineCount(int32_t nCount) = 0;
    virtual int SetYFlipMode(int32_t nMode) = 0;
};

// Hands the capture's frames to the tool's queue.
using CQxDetectGrainCaptureCB = CQxBulkCaptureCB;

class CQxTrellonDetectGrain final : public TQxBulkDetect<IQxDetectGrain> {
public:
    CQxTrellonDetectGrain();
    ~CQxTrellonDetectGrain() override;
    bool Init(IQxDataCaptureEngine* pIEngine, IQxEyeAlgoFactory* pIFactory, IQxDevice* pIDevice);

    int32_t GetDetectType() override { return keDetectType_Grains; }
    int StartAutoDetect(bool bStart) override;
    // 0 with the current single-shot frame, -79989 without one.
    int GetDetectResult(IQxDetectResult** ppIDetectResult) override;

    int ConfigFilterHeight(double dHeight) override;
    int ConfigRunSpeed(int32_t nFlag, double dSpeed) override;
    int ConfigValidCount(int32_t nCount) override;
    int ConfigExcludeLineCount(int32_t nCount) override;

private:
    IQxEyeAlgo* _Algo() override;
    int32_t _ProcessFrame(IQxDetectLaserResult* pIFrame) override;

    IQxTrellonGrainAlgo* m_pIGrainAlgo = nullptr;
    std::atomic<double> m_dFilterHeight{0};
};

bool QxCreateTrellonDetectGrain(const SQxDetectCreateParam* pParam, IQxDevice* pIDevice, IQxDetect** ppIDetect);
