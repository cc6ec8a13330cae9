// The logistics tool of a Kestrin head (detect kind 22).
//
// Thread safety: host threads call the operations; the capture thread runs _OnFrame and
// _OnDataBlock. The parameter mirror and the colour settings are guarded by m_oParamLock, and
// the capture thread works on a snapshot of them per frame; the reset request and the begin
// offset are atomics. The travel is guarded by m_oTravelLock: a start resets it while a frame
// of a run the capture has not yet let go of may still move it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include "capture/data_capture.h"
#include "detect/detect_logistics.h"
#include "head/frames/laser_after_proc_param.h"
#include "tools/logistics/logistics_params.h"
#include "tools/logistics/logistics_records.h"

class CQxDetectLogistics;
class CQxLogisticsCalibrator;
class IQxDataCaptureEngine;
class IQxDetectLaserResult;
class IQxEncoderSuite;
class IQxEvent;
class IQxEyeDeviceSink;
class IQxKestrinDevice;
class IQxLogisticsAdditionData;
class IQxSurface;
class IQxSurfacePool;
class IQxTestDataSaver;
class IQxTrellonDevice;
struct SQxLogisticsObjInfo;

class CQxDetectLogiticsCaptureCB final : public IQxDataCaptureCallBack {
public:
    explicit CQxDetectLogiticsCaptureCB(CQxDetectLogistics* pTool) : m_pTool(pTool) {}
    void OnCaptureImage(IQxUnknown*, IQxSurfaceCollection*, const SQxFrameProps*) override {}
    void OnCaptureData(IQxUnknown* pIDevice, IQxDetectResult* pIResult) override;
    void OnCaptureLaserBlock(IQxDevice* pIDevice, IQxDataBlock* pIBlock) override;

private:
    CQxDetectLogistics* m_pTool;  // the owner, no reference
};

class CQxDetectLogistics final : public IQxDetectLogistics {
public:
    CQxDetectLogistics() = default;
    ~CQxDetectLogistics() override;
    bool Init(const SQxDetectCreateParam* pParam, IQxDevice* pIDevice);

    // IQxDetect
    int32_t GetDetectType() override { return keDetectType_Logistics; }
    void GetResolution(SQxVideoResolution* pResolution) override;
    int Detect() override;
    int StartAutoDetect(bool bStart) override;
    bool IsAutoDetecting() override;
    int GetDetectResult(IQxDetectResult** ppIDetectResult) override;
    void SetResultSink(IQxEyeDeviceSink* pISink) override;
    void ClearResultSink() override;
    int GetAlgo(IQxEyeAlgo** ppIEyeAlgo) override;

    // IQxDetectLogistics
    int Calibration() override;
    int CalibrationEx() override;
    int AbortCalibrationEx() override;
    int ClearCalibration() override;
    int IsCalibration(bool* pbIsCalib) override;
    int SetFilterHeight(double dHeight) override;
    int GetFilterHeight(double* pdHeight) override;
    int ResetBeginOffsetValue(double dOffset) override;
    int SetSpeed(double dSpeed) override;
    int GetSpeed(double* pdSpeed) override;
    int SetRunMode(int32_t nMode) override;
    int GetRunMode(int32_t* pnMode) override;
    int GenRunSignal(bool bSignal) override;
    int AutoStopForMaxScanBlockLen(double dLength) override;
    int GetAutoStopForMaxScanBlockLen(double* pdLength) override;
    int AutoResetForXTotleLength(double dLength) override;
    int GetAutoResetForXTotleLength(double* pdLength) override;
    int AutoResetForObjectInterval(double dInterval) override;
    int GetAutoResetForObjectInterval(double* pdInterval) override;
    int AutoResetForObjectTimeOut(double dTimeOut) override;
    int GetAutoResetForObjectTimeOut(double* pdTimeOut) override;
    int SetYDelta(double dDelta) override;
    int GetYDelta(double* pdDelta) override;
    int SetObjMinPoint(int32_t nPoints) override;
    int GetObjMinPoint(int32_t* pnPoints) override;
    int SetSplitObjDeltaHeight(int32_t nHeight) override;
    int GetSplitObjDeltaHeight(int32_t* pnHeight) override;
    int SetScanDelay(int32_t nDelay) override;
    int GetScanDelay(int32_t* pnDelay) override;
    int SetScanMaxLine(int32_t nLines) override;
    int GetScanMaxLine(int32_t* pnLines) override;
    int GetBasePlaneHeight(double* pdHeight) override;
    int SetHeadMatrix(const void* pMatrix) override;
    int EnableHeadSwitch(bool bEnable) override;
    int IsEnableHeadSwitch(bool* pbEnable) override;
    int SetEncodeDistance(float fDistance) override;
    int GetEncodeDistance(float* pfDistance) override;
    int SetCalibAngleRange(double dFrom, double dTo) override;
    int SetCalibAngleStep(double dStep) override;
    int SetPackageSyncType(int32_t nType) override;
    int GetPackageSyncType(int32_t* pnType) override;
    int QueryInverseRT(double* pdMatrix, bool bInvert) override;
    int GetRGBCalibInfo(double* pdQMatrix, float* pfTu, float* pfTv, float* pfTk) override;
    const uint8_t* GetForwardMap(int32_t* pnHeight, int32_t* pnWidth) override;
    int EnableOutputClipImageMode(int32_t nMode) override;
    int SetDetectDataType(int32_t nType) override;

    // Capture thread.
    void _OnFrame(IQxDetectResult* pIResult);
    void _OnDataBlock(IQxDataBlock* pIBlock);

    // The rectangle rule of the box cut-out: {left, right, top, bottom} of GetRectFromPoints
    // becomes the cut {x0, x1, y0, y1} inside an image of nWidth x nHeight; false when the
    // rectangle is empty.
    static bool _CutRect(const int32_t* pnRect, int32_t nWidth, int32_t nHeight, SQxLdROIRect* pCut);

private:
    // What the capture thread reads of the host's settings, taken once per frame.
    struct SSnapshot {
        double dSpeed;
        double dXTotleLength;
        double dObjectInterval;
        double dObjectTimeOut;
        int32_t nStepMode;
        int32_t nClipMode;
        int32_t nDetectDataType;
    };
    SSnapshot _Snapshot();
    // Writes a parameter and, when the head accepts, stores it in the mirror.
    template <class T>
    int _SetMirrored(uint32_t nId, T tValue, T* pMirror);
    template <class T>
    int _GetMirrored(const T* pMirror, T* pOut);
    template <class T>
    void _ReadMirror(uint32_t nId, T* pMirror);
    void _ReadParamMirror();
    void _InitColor(IQxKestrinDevice* pIKestrin);
    void _LoadCodeReader(IQxKestrinDevice* pIKestrin);
    void _TakeCalibration();
    void _RestartTravel();
    void _ReadTransform();
    bool _IsRecordingTestData() const;
    // With a test-data saver: reads the detection windows (their failure is the answer) and
    // begins recording when the debug profile asks for it.
    int _BeginTestData();
    // The cut-out and codes of one box; the frame's encoder count and distance place the
    // colour image in step mode 2.
    void _ClipBox(SQxLogisticsObjInfo& sBox, IQxSurface* pIColor, const SSnapshot& s, uint32_t nFrameCount,
                  double dFrameDistance);
    void _ReadCodes(SQxLogisticsObjInfo& sBox, IQxSurface* pICode, bool bQR, int32_t nClipMode);

    IQxTrellonDevice* m_pIDevice = nullptr;
    std::mutex m_oSinkLock;
    IQxEyeDeviceSink* m_pIResultSink = nullptr;
    std::atomic<bool> m_bResetRequest{false};
    std::atomic<double> m_dBeginOffset{0.0};
    IQxSurfacePool* m_pISurfacePool = nullptr;
    // The travel: the step, the total, the previous time stamp and encoder distance, the
    // object's start and the encoder suite's counts. The capture thread reads and moves them
    // per frame and a start resets them, both under m_oTravelLock.
    std::mutex m_oTravelLock;
    SQxLaserResultAfterProcParam m_sAfterProcParam;
    int64_t m_nPreTimeStamp = -1;
    IQxDataCaptureEngine* m_pICaptureEngine = nullptr;
    CQxDetectLogiticsCaptureCB* m_pCaptureCB = nullptr;

    // Parameter mirror and colour settings, guarded by m_oParamLock.
    mutable std::mutex m_oParamLock;
    double m_dSpeed = 0.0;
    int32_t m_nRunMode = 1;
    double m_dFilterHeight = 0.0;
    double m_dMaxScanBlockLen = kLogisticsThresholdOff;
    double m_dXTotleLength = kLogisticsThresholdOff;
    double m_dObjectInterval = kLogisticsThresholdOff;
    double m_dObjectTimeOut = kLogisticsThresholdOff;
    double m_dYDelta = 0.0;
    int32_t m_nObjMinPoint = 0;
    int32_t m_nSplitObjDeltaHeight = 0;
    int32_t m_nScanDelay = 0;
    int32_t m_nScanMaxLine = 0;
    float m_fEncodeDistance = 0.0f;
    SQxLogisticsCalibData m_sCalibData{};
    double m_dInverseRT[16] = {};
    int32_t m_nStepMode = 1;
    int32_t m_nClipMode = 0;
    int32_t m_nDetectDataType = 0;

    std::chrono::steady_clock::time_point m_tpLastObject{};
    double m_dObjectStartX = 0.0;
    int64_t m_nObjectStartTimeStamp = 0;
    uint64_t m_nObjectStartEncoder = 0;
    double m_dPreEncoderDistance = 0.0;
    double m_dPreStep = 0.0;

    IQxLogisticsSWProc* m_pISWProc = nullptr;
    CQxLogisticsCalibrator* m_pCalibrator = nullptr;
    IQxTestDataSaver* m_pITestDataSaver = nullptr;
    IQxEncoderSuite* m_pIEncoderSuite = nullptr;
    IQxEvent* m_pIAbortEvent = nullptr;

    // Colour mapping, written by Init and read by the capture thread.
    std::vector<uint8_t> m_vetForwardMap;
    int32_t m_nMapHeight = 0;
    int32_t m_nMapWidth = 0;
    double m_dQMatrix[16] = {};
    float m_fTu = 0.0f;
    float m_fTv = 0.0f;
    float m_fTk = 0.0f;
    IQxLogisticsCodeReader* m_pICodeReader = nullptr;
    IQxSurface* m_pILatestColor = nullptr;  // capture thread only
    bool m_bCodeDataLoaded = false;
    std::vector<uint8_t> m_vetCodeReaderData;
    bool m_bHasRGBCamera = false;
};

// Makes the tool for a device; false and null when the device does not carry it.
bool QxCreateDetectLogistics(const SQxDetectCreateParam* pParam, IQxDevice* pIDevice, IQxDetect** ppIDetect);
