// The laser-line tool of one Trellon, Kestrin or Dalbox head.
//
// Thread safety: host threads call every operation; the capture thread calls
// _OnCaptureLaserResult. The after-processing record and the travel settings are guarded by
// m_oParamLock (the capture thread takes a snapshot per frame); the cache by m_oCacheLock; the
// current result and its slot result by their holder, m_oResult.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "capture/data_capture.h"
#include "detect/current_result.h"
#include "detect/detect_laser.h"
#include "detect/detect_laser_peak_valley_result.h"
#include "detect/detect_laser_result.h"
#include "head/frames/laser_after_proc_param.h"
#include "qxld/qxld_errors.h"
#include "tools/laser/laser_tool_params.h"

class IQxDetectLaserResult;
class IQxDataCaptureEngine;
class IQxDeviceAppDataStore;
class IQxEncoderSuite;
class IQxSignal;
class IQxSurfacePool;
class IQxEyeAlgoFactory;
class IQxSoftwareLaserScanDataSource;
class IQxTestDataSaver;
class CQxTrellonDetectLaser;

using CQxDetectLaserCaptureCB = TQxLaserCaptureCB<CQxTrellonDetectLaser>;

class CQxTrellonDetectLaser final : public TQxLaserToolParams<IQxDetectLaser> {
public:
    // Lines the cache keeps unless the host sets another limit.
    static constexpr uint32_t kDefaultCacheLineLimit = 200000;

    CQxTrellonDetectLaser() : TQxLaserToolParams(QXLD_E_NULL_INPUT) {}
    ~CQxTrellonDetectLaser() override;
    bool Init(const SQxDetectCreateParam* pParam, IQxDevice* pIDevice);

    // IQxDetect
    int32_t GetDetectType() override { return keDetectType_Laser; }
    void GetResolution(SQxVideoResolution* pResolution) override;
    int Detect() override;
    int StartAutoDetect(bool bStart) override;
    bool IsAutoDetecting() override;
    int GetDetectResult(IQxDetectResult** ppIDetectResult) override;
    int GetAlgo(IQxEyeAlgo** ppIEyeAlgo) override;

    int EnableLocalDetect(bool bEnable) override;
    int SetThres(int32_t nThres) override;
    int32_t GetThres() override;
    int SetStandard(int32_t nValue, const SQxLdROIRect* pListA, int32_t nCountA, const SQxLdROIRect* pListB,
                    int32_t nCountB) override;
    int ClearStandard() override;
    int SetDeviceDetectValue(uint32_t nValue) override;
    uint32_t GetDeviceDetectValue() override;
    int SetMinSlotDeep(double dDeep) override;
    double GetMinSlotDeep() override;
    int GetSlotResult(IQxDetectLaserPeakValleyResult** ppIResult) override;
    void EnableLineFilter(int32_t nType, bool bEnable) override;

    int ConfigObjRunSpeedValue(double dSpeed) override;
    double GetObjRunSpeedValue() override;
    int ConfigBeginOffsetValue(double dOffset) override;
    int SetLocalLaserMode(int32_t nMode) override;
    int SetCacheSize(int32_t nSize) override;
    int ConfigRollerRadius(double dRadius) override;
    int SetPointCloudProcMode(int32_t nMode) override;
    void SetEncoderParamType(int32_t nType) override;
    void SetEncoderResolution(int32_t nResolution) override;
    void SetEncoderDistancePerPulse(double dDistance) override;
    int SetCaptureInterval(uint32_t nInterval) override;
    int SetCaptureDistance(double dDistance) override;
    int SetFixedStep(double dStep) override;
    double GetFixedStep() override;

    void SaveLaserResult(const char* szPath) override;
    int EnableFillPoint(bool bEnable) override;
    bool IsEnableFillPoint() override;
    double CalcFrameStep(int32_t* pnCode) override;
    int SetKeepFrontPoint(bool bKeep) override;
    bool GetKeepFrontPoint() override;
    int SetOutputLaserLinesEachTime(uint32_t nLines) override;
    uint32_t GetOutputLaserLinesEachTime() override;

    int EnablePointCloudCache(bool bEnable) override;
    bool IsEnablePointCloudCache() override;
    int SetPointCloudCacheDataType(EQxResultDataType eType) override;
    EQxResultDataType GetPointCloudCacheDataType() override;
    int GetCached3DPointBy2DPos(SQxLd2DPoint sPos, SQxLd3DPoint* pPoint) override;
    int GetCachedPointCloudData(EQxResultDataType* peType, uint32_t* pnLineCnt, SQxCachedLaserLine** ppLines) override;
    int ReleaseCachedPointCloudData(int32_t nLineCnt, SQxCachedLaserLine** ppLines) override;
    void SetCacheLineLimit(uint32_t nLines) override;
    uint32_t GetCacheLineLimit() override;
    // One-shot preparation.
    int PrepareDetect(uint32_t nValue) override;
    int SetDetectMode(int32_t nMode) override;
    int32_t GetDetectMode() override { return m_nDetectMode; }
    int SetResultDataType(EQxResultDataType eType) override { return SetPointCloudCacheDataType(eType); }
    EQxResultDataType GetResultDataType() override { return GetPointCloudCacheDataType(); }

    // Capture thread: one frame of continuous detection.
    void _OnCaptureLaserResult(IQxDetectLaserResult* pIResult);
    void _OnCaptureData(IQxDetectResult* pIResult)
    {
        _OnCaptureLaserResult(dynamic_cast<IQxDetectLaserResult*>(pIResult));
    }
    // The travel of one frame into the record (capture thread, m_oParamLock held).
    void _CalcResultStep(IQxDetectLaserResult* pIResult);

private:
    int _DetectByDevice(IQxDetectLaserResult** ppIResult);
    int _DetectByLocalScan(IQxDetectLaserResult** ppIResult);
    // The head's detection windows: -80000 for a head without them.
    int _ReadDetectROI(SQxLdROIRect* pLeft, SQxLdROIRect* pRight);
    // The head's detection windows handed to the local scan source.
    int _SetScanROI();
    int _ReadColumnRange(SQxLaserResultAfterProcParam* pParam);
    void _ReadStandard();
    void _RestoreSettings();
    // A speed or fixed step (not negative) kept with the run's sign and stored under nKey.
    int _SetSignedTravel(double dValue, double& dStored, uint32_t nKey);
    // Into the head's settings store, when the head has one.
    void _StoreSetting(uint32_t nKey, const void* pData, uint32_t nLength) override;
    void _StoreFilters() override;
    int _WriteStandardRecord(const uint8_t* pRecord);
    void _CachePointCloud(IQxDetectLaserResult* pIResult);
    void _ClearPointCloudCache();
    // Tells a Kestrin head how the run's travel is measured (speed or encoder).
    void _ApplyLaserStep();
    // Test-data recording of continuous runs (trellon_detect_laser_test_data.cpp).
    void _TakeTestDataSaver();
    bool _IsRecordingTestData() const;
    void _BeginTestData();
    void _AddTestData(IQxDetectLaserResult* pIResult);
    void _EndTestData();

    IQxDevice* m_pIDevice = nullptr;
    int m_nDeviceType = 0;
    // Read when a slot result is made; a change drops the one made before.
    std::atomic<double> m_dMinSlotDeep{2.0};
    // The result of the last single detection and its slot result, made on demand.
    TQxCurrentResult<IQxDetectLaserResult, IQxDetectLaserPeakValleyResult> m_oResult;

    // Guarded by m_oParamLock with the record and the travel settings.
    bool m_bCalcStep = false;
    uint32_t m_nOutputLineCounter = 0;
    // Set by a host thread, read by the stop and per frame on the capture thread.
    std::atomic<uint32_t> m_nOutputLaserLinesEachTime{1};

    IQxSurfacePool* m_pISurfacePool = nullptr;
    IQxDataCaptureEngine* m_pICaptureEngine = nullptr;
    CQxDetectLaserCaptureCB* m_pCaptureCB = nullptr;
    IQxSignal* m_pIWaitSignal = nullptr;
    IQxEyeAlgoFactory* m_pIAlgoFactory = nullptr;
    IQxDeviceAppDataStore* m_pIAppDataStore = nullptr;
    // Local detection: frames from the host's software laser scan of the head's images.
    IQxSoftwareLaserScanDataSource* m_pIDataSource = nullptr;
    // Records runs while the debug profile's DebugInfo switch is on; one reference or null.
    IQxTestDataSaver* m_pITestDataSaver = nullptr;
    std::atomic<bool> m_bLocalDetect{false};
    std::atomic<int32_t> m_nDetectMode{0};

    // Point-cloud cache.
    std::mutex m_oCacheLock;
    bool m_bEnablePointCloudCache = false;
    EQxResultDataType m_eCacheDataType = keResultDataType_None;
    std::vector<IQxDetectLaserResult*> m_vetCachedResult;
    uint32_t m_nCacheLineLimit = kDefaultCacheLineLimit;
    bool m_bCacheFullLogged = false;
};

// The laser standard record kept in custom data area 1 of the head.
constexpr uint32_t kLaserStandardRecordSize = 108;
constexpr int32_t kLaserStandardArea = 1;

// Codes of this tool.
constexpr int kLaserThresRange = -79960;   // threshold outside 0..255
constexpr int kLaserStandardFit = -79986;  // a rectangle list empty or the fit failed
constexpr int kLaserPixelNotFound = -79964;
constexpr int kLaserCacheEmpty = -79932;
// Box commands of the laser threshold: set, query.
constexpr int32_t kDalboxSetThres = 87;
constexpr int32_t kDalboxGetThres = 88;
