// The divided-rebar tool (detect kind 23): a Kestrin head with the rebar division cuts its
// scan into blocks and flags each block's last line; the tool places every line along the
// travel, gathers a block's lines in one result and hands it to the sink on the last line.
//
// Threads: blocks arrive on the capture thread of the head; parameters, start and stop come
// from host threads. The mirror values the capture thread reads are atomics.
#pragma once

#include <atomic>
#include <cstdint>

#include "capture/data_capture.h"
#include "detect/detect_div_rebar.h"
#include "detect/result_sink_slot.h"
#include "head/frames/laser_after_proc_param.h"

class CQxDetectDivRebar;
class CQxDetectDivRebarResult;
class IQxDataCaptureEngine;
class IQxEncoderSuite;
class IQxSurfacePool;
class IQxTestDataSaver;
class IQxTrellonDevice;
class IQxTrellonResultBlock;

// Asks the capture for the head's raw result blocks and hands them to the tool.
class CQxDetectDivRebarCaptureCB final : public IQxDataCaptureCallBack {
public:
    explicit CQxDetectDivRebarCaptureCB(CQxDetectDivRebar* pTool) : m_pTool(pTool) {}
    void OnCaptureImage(IQxUnknown*, IQxSurfaceCollection*, const SQxFrameProps*) override {}
    void OnCaptureData(IQxUnknown*, IQxDetectResult*) override {}
    void OnCaptureLaserBlock(IQxDevice* pIDevice, IQxDataBlock* pIDataBlock) override;
    bool IsCaptureLaserBlock() override { return true; }

private:
    CQxDetectDivRebar* m_pTool;  // the tool owns this callback
};

class CQxDetectDivRebar final : public IQxDetectDivRebar {
public:
    CQxDetectDivRebar() = default;
    ~CQxDetectDivRebar() override;
    bool Init(const SQxDetectCreateParam* pParam, IQxDevice* pIDevice);

    int32_t GetDetectType() override { return keDetectType_DivRebar; }
    void GetResolution(SQxVideoResolution* pResolution) override;
    int Detect() override;
    // Start answers the ROI read's code when the head's detection ROI cannot be read, and
    // -59998 when the point buffers for (ROI height x 1.5 x scan max line) cannot be had.
    int StartAutoDetect(bool bStart) override;
    bool IsAutoDetecting() override;
    int GetDetectResult(IQxDetectResult** ppIDetectResult) override;
    void SetResultSink(IQxEyeDeviceSink* pISink) override;
    void ClearResultSink() override;
    int GetAlgo(IQxEyeAlgo** ppIEyeAlgo) override;

    int SetFilterZRange(float fFirst, float fSecond) override;
    int GetFilterZRange(float* pfFirst, float* pfSecond) override;
    int SetFilterYRange(float fFirst, float fSecond) override;
    int GetFilterYRange(float* pfFirst, float* pfSecond) override;
    int ResetBeginOffsetValue(double dOffset) override;
    int SetRunMode(int32_t nMode) override;
    int32_t GetRunMode() override { return m_nRunMode.load(); }
    int SetSpeed(double dSpeed) override;
    int GetSpeed(double* pdSpeed) override { return _Copy(m_dSpeed, pdSpeed); }
    int SetEncodeDistance(float fDistance) override;
    int GetEncodeDistance(float* pfDistance) override { return _Copy(m_fEncodeDistance, pfDistance); }
    int SetValidLines(int32_t nLines) override { return _SetInt(13, nLines, m_nValidLines); }
    int GetValidLines(int32_t* pnLines) override { return _Copy(m_nValidLines, pnLines); }
    int SetBlockMinLines(int32_t nLines) override { return _SetInt(15, nLines, m_nBlockMinLines); }
    int GetBlockMinLines(int32_t* pnLines) override { return _Copy(m_nBlockMinLines, pnLines); }
    int SetScanDelay(int32_t nDelay) override { return _SetInt(1, nDelay, m_nScanDelay); }
    int GetScanDelay(int32_t* pnDelay) override { return _Copy(m_nScanDelay, pnDelay); }
    int SetScanMaxLine(int32_t nLines) override { return _SetInt(3, nLines, m_nScanMaxLine); }
    int GetScanMaxLine(int32_t* pnLines) override { return _Copy(m_nScanMaxLine, pnLines); }

    // Capture thread: one head block.
    void OnLaserBlock(IQxDataBlock* pIDataBlock);

private:
    // -79993 for a null out-pointer.
    template <typename T>
    static int _Copy(const std::atomic<T>& value, T* pOut)
    {
        if (pOut == nullptr) {
            return -79993;
        }
        *pOut = value.load();
        return 0;
    }
    int _SetInt(uint32_t nId, int32_t nValue, std::atomic<int32_t>& mirror);
    int _SetRange(uint32_t nFirstId, uint32_t nSecondId, float fFirst, float fSecond, std::atomic<float>* pMirror);
    void _ReadMirror();
    void _AdvanceTravel(IQxTrellonResultBlock* pIBlock);
    void _RecordLine(IQxTrellonResultBlock* pIBlock);
    void _EndBlock();

    IQxTrellonDevice* m_pIDevice = nullptr;
    CQxResultSinkSlot m_oSink;
    std::atomic<bool> m_bResetRequest{false};
    std::atomic<double> m_dBeginOffset{0};
    IQxSurfacePool* m_pISurfacePool = nullptr;
    IQxDataCaptureEngine* m_pICaptureEngine = nullptr;
    CQxDetectDivRebarCaptureCB* m_pCaptureCB = nullptr;
    CQxDetectDivRebarResult* m_pLastDivRebarResult = nullptr;
    std::atomic<int32_t> m_nScanDelay{0};
    std::atomic<int32_t> m_nScanMaxLine{0};
    std::atomic<int32_t> m_nValidLines{0};
    std::atomic<int32_t> m_nBlockMinLines{0};
    std::atomic<float> m_fFilterY[2] = {0.0f, 0.0f};
    std::atomic<float> m_fFilterZ[2] = {0.0f, 0.0f};
    std::atomic<int32_t> m_nRunMode{1};
    std::atomic<double> m_dSpeed{0};
    std::atomic<float> m_fEncodeDistance{0};
    // Capture thread (and the start, before the capture runs).
    SQxLaserResultAfterProcParam m_sAfterProcParam;
    double m_dLastLineX = 0;
    IQxEncoderSuite* m_pIEncoderSuite = nullptr;
    double m_dPreEncoderDistance = 0;
    int64_t m_nPreTimeStamp = -1;
    double m_dPreStep = 0;
    uint32_t m_nRefusedLines = 0;  // lines of this block the result had no room for
    IQxTestDataSaver* m_pITestDataSaver = nullptr;
};

bool QxCreateDetectDivRebar(const SQxDetectCreateParam* pParam, IQxDevice* pIDevice, IQxDetect** ppIDetect);
