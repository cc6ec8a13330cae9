// The parts of the aggregate and grain tools that only differ in their answers: the head, the
// capture engine, the result sink and the current single-shot result.
#pragma once

#include <cstdint>
#include <mutex>

#include "detect/current_result.h"
#include "detect/detect_laser_result.h"

class IQxDataCaptureCallBack;
class IQxDataCaptureEngine;
class IQxDetectLaserResult;
class IQxDetectResult;
class IQxDevice;
class IQxEyeAlgoFactory;
class IQxEyeDeviceSink;
struct SQxVideoResolution;

class CQxBulkToolParts {
public:
    CQxBulkToolParts() = default;
    ~CQxBulkToolParts();
    CQxBulkToolParts(const CQxBulkToolParts&) = delete;
    CQxBulkToolParts& operator=(const CQxBulkToolParts&) = delete;

    // The head must be a Trellon or Kestrin head (kinds 2, 4); tells it option 0, keeps it and
    // the engine, and loads the module slot. False when any of it fails.
    bool Init(IQxDataCaptureEngine* pIEngine, IQxEyeAlgoFactory* pIFactory, IQxDevice* pIDevice, int nModuleSlot,
              const char* szTool);
    // Stops and removes the head's capture.
    void Shutdown();

    void GetResolution(SQxVideoResolution* pResolution);
    int Detect();
    bool IsAutoDetecting();
    // The current result with a reference (null when none); true when one was written.
    bool TakeCurrent(IQxDetectResult** ppIDetectResult);
    void SetSink(IQxEyeDeviceSink* pISink);
    bool HasSink();
    // Hands a result to the sink on the calling thread (nothing without a sink).
    void Deliver(IQxDetectResult* pIResult);

    int StartCapture(IQxDataCaptureCallBack* pICallBack);
    int StopCapture();
    bool Ready() const { return m_pICaptureEngine != nullptr && m_pIDevice != nullptr; }

private:
    IQxDevice* m_pIDevice = nullptr;
    IQxDataCaptureEngine* m_pICaptureEngine = nullptr;
    std::mutex m_oSinkLock;
    IQxEyeDeviceSink* m_pIResultSink = nullptr;
    TQxCurrentResult<IQxDetectLaserResult> m_oResult;
};
