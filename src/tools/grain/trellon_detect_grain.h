// The grain tool (detect kind 14) of a Trellon or Kestrin head: built like the aggregate tool
// (same queue, loop, travel, height test and work states), but every frame becomes a grains
// result for the host, and the End Work result carries the grains the module counted.
#pragma once

#include <atomic>
#include <cstdint>

#include "capture/data_capture.h"
#include "detect/detect.h"
#include "tools/bulk/bulk_tool_parts.h"
#include "tools/bulk/bulk_work_loop.h"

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

class CQxDetectGrainCaptureCB final : public IQxDataCaptureCallBack {
public:
    explicit CQxDetectGrainCaptureCB(CQxBulkWorkLoop* pTool) : m_pTool(pTool) {}
    void OnCaptureImage(IQxUnknown*, IQxSurfaceCollection*, const SQxFrameProps*) override {}
    void OnCaptureData(IQxUnknown*, IQxDetectResult* pIResult) override { m_pTool->Intake(pIResult); }
    void OnCaptureLaserBlock(IQxDevice*, IQxDataBlock*) override {}

private:
    CQxBulkWorkLoop* m_pTool;  // the owner, no reference
};

class CQxTrellonDetectGrain final : public IQxDetectGrain, public CQxBulkWorkLoop {
public:
    CQxTrellonDetectGrain();
    ~CQxTrellonDetectGrain() override;
    bool Init(IQxDataCaptureEngine* pIEngine, IQxEyeAlgoFactory* pIFactory, IQxDevice* pIDevice);

    int32_t GetDetectType() override { return keDetectType_Grains; }
    void GetResolution(SQxVideoResolution* pResolution) override;
    int Detect() override;
    int StartAutoDetect(bool bStart) override;
    bool IsAutoDetecting() override;
    int GetDetectResult(IQxDetectResult** ppIDetectResult) override;
    void SetResultSink(IQxEyeDeviceSink* pISink) override;
    void ClearResultSink() override;
    int GetAlgo(IQxEyeAlgo** ppIEyeAlgo) override;

    int ConfigFilterHeight(double dHeight) override;
    int ConfigRunSpeed(int32_t nFlag, double dSpeed) override;
    int ConfigValidCount(int32_t nCount) override;
    int ConfigExcludeLineCount(int32_t nCount) override;
    int SetYFlipMode(int32_t nMode) override;

private:
    int32_t _ProcessFrame(IQxDetectLaserResult* pIFrame) override;

    CQxBulkToolParts m_oParts;
    IQxTrellonGrainAlgo* m_pIGrainAlgo = nullptr;
    std::atomic<double> m_dFilterHeight{0};
    CQxDetectGrainCaptureCB* m_pCaptureCB = nullptr;
};

bool QxCreateTrellonDetectGrain(const SQxDetectCreateParam* pParam, IQxDevice* pIDevice, IQxDetect** ppIDetect);
