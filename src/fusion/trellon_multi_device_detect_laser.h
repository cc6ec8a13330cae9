// CQxTrellonMultiDeviceDetectLaser: the laser-line tool over a group of heads. It gathers no
// frames itself: its group source (CQxMultiEyeSourceData) runs the heads and hands out fused
// results, which the capture engine pulls on its capture thread and gives to the tool's capture
// callback; the tool adds each frame's travel, keeps the frame for re-fusion when asked to and
// passes it to the host's sink.
//
// Threads: host threads call every operation; the capture thread runs _OnCaptureData. The
// after-processing record, the travel settings and the per-head records are guarded by
// m_oParamLock (the capture thread works on them under it, frame by frame); the begin offset and
// the reset flags are atomics a host may set at any time; the sink by m_oSinkLock; the cache by
// m_oCacheLock.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "capture/data_capture.h"
#include "detect/current_result.h"
#include "detect/detect_laser_result.h"
#include "fusion/detect_multi_dev_laser.h"
#include "head/frames/laser_after_proc_param.h"
#include "qxld/qxld_errors.h"
#include "tools/laser/laser_tool_params.h"

class CQxMultiEyeSourceData;
class CQxTrellonDetectMulDevLaserResult;
class CQxTrellonMultiDeviceDetectLaser;
class IQxDataCaptureEngine;
class IQxDetectLaserResult;
class IQxEncoderSuite;
class IQxEyeAlgoFactory;
class IQxSignal;
class IQxSurfacePool;
class IQxTestDataSaver;

using CQxDetectMultiDeviceCaptureCB = TQxLaserCaptureCB<CQxTrellonMultiDeviceDetectLaser>;

// Travel of one head on the per-device path.
struct HffeEncodeData {
    SQxLaserTravelTrack sTrack;
    std::atomic<bool> bResetPending{false};
    IQxEncoderSuite* pIEncoderSuite = nullptr;  // owned
    SQxLaserResultAfterProcParam sAfterProcParam;
};

class CQxTrellonMultiDeviceDetectLaser final : public TQxLaserToolParams<IQxDetectMultiDevLaser> {
public:
    // Frames the cache keeps unless SetCacheLineLimit says otherwise.
    static constexpr uint32_t kDefaultCacheFrameLimit = 20000;

    CQxTrellonMultiDeviceDetectLaser() : TQxLaserToolParams(QXLD_E_INVALID_ARG) {}
    ~CQxTrellonMultiDeviceDetectLaser() override;
    bool Init(const SQxDetectCreateParam* pParam, const std::vector<IQxDevice*>& vetDevice);

    // IQxDetect
    int32_t GetDetectType() override { return keDetectType_Laser; }
    void GetResolution(SQxVideoResolution* pResolution) override;
    int Detect() override;
    int StartAutoDetect(bool bStart) override;
    bool IsAutoDetecting() override;
    int GetDetectResult(IQxDetectResult** ppIDetectResult) override;
    int GetAlgo(IQxEyeAlgo** ppIEyeAlgo) override;

    // IQxDetectLaser
    int EnableLocalDetect(bool) override;
    int SetThres(int32_t nThres) override;
    int32_t GetThres() override;
    int SetStandard(int32_t nValue, const SQxLdROIRect* pListA, int32_t nCountA, const SQxLdROIRect* pListB,
                    int32_t nCountB) override;
    int ClearStandard() override;
    int SetDeviceDetectValue(uint32_t) override;
    uint32_t GetDeviceDetectValue() override { return 0; }
    int SetMinSlotDeep(double dDeep) override;
    double GetMinSlotDeep() override;
    int GetSlotResult(IQxDetectLaserPeakValleyResult** ppIResult) override;
    void EnableLineFilter(int32_t nType, bool bEnable) override;
    int ConfigObjRunSpeedValue(double dSpeed) override;
    double GetObjRunSpeedValue() override;
    int ConfigBeginOffsetValue(double dOffset) override;
    int SetLocalLaserMode(int32_t) override { return 0; }
    int SetCacheSize(int32_t) override { return 0; }
    int ConfigRollerRadius(double dRadius) override;
    int SetPointCloudProcMode(int32_t nMode) override;
    void SetEncoderParamType(int32_t nType) override;
    void SetEncoderResolution(int32_t nResolution) override;
    void SetEncoderDistancePerPulse(double dDistance) override;
    int SetCaptureInterval(uint32_t nInterval) override;
    int SetCaptureDistance(double dDistance) override;
    int SetFixedStep(double dStep) override;
    double GetFixedStep() override;
    int EnableFillPoint(bool) override;
    bool IsEnableFillPoint() override { return false; }
    double CalcFrameStep(int32_t* pnCode) override;
    int SetKeepFrontPoint(bool) override;
    bool GetKeepFrontPoint() override { return false; }
    int SetOutputLaserLinesEachTime(uint32_t) override { return 0; }
    uint32_t GetOutputLaserLinesEachTime() override { return 0; }
    int EnablePointCloudCache(bool bEnable) override;
    bool IsEnablePointCloudCache() override;
    int SetPointCloudCacheDataType(EQxResultDataType eType) override { return SetResultDataType(eType); }
    EQxResultDataType GetPointCloudCacheDataType() override { return GetResultDataType(); }
    int GetCached3DPointBy2DPos(SQxLd2DPoint, SQxLd3DPoint*) override;
    int GetCachedPointCloudData(EQxResultDataType*, uint32_t*, SQxCachedLaserLine**) override;
    int ReleaseCachedPointCloudData(int32_t, SQxCachedLaserLine**) override;
    // Most frames the cache keeps in one scan (0: the default); reaching it is logged once.
    void SetCacheLineLimit(uint32_t nFrames) override;
    uint32_t GetCacheLineLimit() override;
    int PrepareDetect(uint32_t) override;
    int SetDetectMode(int32_t) override;
    int32_t GetDetectMode() override { return 0; }
    int SetResultDataType(EQxResultDataType eType) override;
    EQxResultDataType GetResultDataType() override;

    // IQxDetectMultiDevLaser
    bool IsMasterDev(IQxDevice* pIDevice) override;
    bool UsesDevice(IQxDevice* pIDevice) override;
    bool GetMasterDevice(IQxDevice** ppIDevice) override;
    void SwitchExternTrigger(int32_t nTriggerType) override;
    void EnableCalcMatrix(bool bEnable) override;
    void EnableUseAllPoint(bool bEnable) override;
    void SetOverlayProcessType(int32_t nType) override;
    int32_t GetOverlayProcessType() override;
    int UpdateCalibration() override;
    void SetOptionFlag(bool bFlag) override;
    int QueryParamRange(int32_t nType, uint32_t* pnMin, uint32_t* pnMax) override;
    int SetMulDevType(int32_t nType) override;
    int32_t GetMulDevType() override { return m_nMulDevType; }
    int SetStaticDevScanMode(int32_t nMode) override;
    int32_t GetStaticDevScanMode() override { return m_nStaticDevScanMode; }
    void SetStatusNotify(IQxMulDevNotify* pINotify) override;
    bool IsSupportHighFrequenceFallingEdge() override;
    int RedoPointCloudFusion(int32_t nCount, IQxDevice* const* ppIDevices, const SQxLdMulDevCalibInfo* pInfos,
                             SQxLdReFusionPointCloud* pOut) override;
    int ReleaseReFusionPointCloud(SQxLdReFusionPointCloud* pCloud) override;

    // Ours: the group source (no reference) for tests and the exports.
    CQxMultiEyeSourceData* DataSource() const { return m_pIDataSource; }
    // Capture thread: one fused frame.
    void _OnCaptureData(IQxDetectResult* pIResult);

private:
    int _Detect(IQxDetectLaserResult** ppIResult);
    // Tool-level travel back to the start of a scan (m_oParamLock held).
    void _ResetTravel();
    // Programs every head's scan step and sets up the per-head records (start of a scan).
    void _PrepareDevices();
    // The per-device path is in force: trigger mode 10 or group kind 1.
    bool _IsPerDevicePath();
    static IQxDevice* _GetResultDevice(CQxTrellonDetectMulDevLaserResult* pResult);
    // One frame's travel on either path (m_oParamLock held); szPath starts its warning.
    void _CalcTravel(IQxDetectLaserResult* pIResult, SQxLaserTravelTrack& sTrack, IQxEncoderSuite* pISuite,
                     SQxLaserResultAfterProcParam& sParam, const char* szPath);
    void _CachePointCloud(IQxDetectLaserResult* pIResult);
    void _ClearPointCloudCache();
    void _ReleaseHffeRecords();
    void _SaveTestData(IQxDetectLaserResult* pIResult);

    CQxMultiEyeSourceData* m_pIDataSource = nullptr;
    std::atomic<double> m_dMinSlotDeep{2.0};
    // The result of the last single detection.
    TQxCurrentResult<IQxDetectLaserResult> m_oResult;

    IQxTestDataSaver* m_pITestDataSaver = nullptr;
    IQxSurfacePool* m_pISurfacePool = nullptr;
    IQxDataCaptureEngine* m_pICaptureEngine = nullptr;
    CQxDetectMultiDeviceCaptureCB* m_pICaptureCB = nullptr;
    IQxSignal* m_pIStopSignal = nullptr;
    IQxEyeAlgoFactory* m_pIAlgoFactory = nullptr;
    std::map<IQxDevice*, HffeEncodeData*> m_mapHffeEncodeData;  // under m_oParamLock
    std::atomic<int32_t> m_nMulDevType{0};
    std::atomic<int32_t> m_nStaticDevScanMode{0};

    // Point-cloud cache.
    std::mutex m_oCacheLock;
    bool m_bEnablePointCloudCache = false;
    int32_t m_eResultDataType = -1;
    std::vector<CQxTrellonDetectMulDevLaserResult*> m_vetPointCloudCache;
    uint32_t m_nCacheFrameLimit = kDefaultCacheFrameLimit;
    bool m_bCacheFullLogged = false;
    std::atomic<bool> m_bScanRunning{false};
};

// Codes of this tool.
constexpr int kMulDevLaserFilterOff = kLaserFilterOff;  // the filter asked for is not switched on
