// CQxMultiEyeSourceData: a group of laser heads as one data source. The group is formed from
// each head's multi-device product data: group index 0 is the master, above 0 a slave, each
// with its convert matrix into the group's frame, Y range and order value. Automatic
// detection streams every head into a callback of its own and gathers one frame per head
// into a fused result; a one-after-another scan of static heads moves from head to head on
// each head's finish signal, from the source's task thread.
//
// Threads: the host's thread (through the multi-head tool), the capture thread of the source's
// capture (GetAutoDetectResult, between StartAutoDetect and StopAutoDetect), the heads' stream
// threads (the callbacks) and the task thread. Starts, stops, the task thread's start of the
// next head and every use of the master are serialised by one scan lock; the callback list is
// shared under m_oCallBackLock and every holder keeps the callbacks it uses alive. Settings are
// atomic values read at the next start or result. One thread gathers at a time.
//
// Operations that assume a master answer -79993 (false or 0 where they give no code) when
// UpdateCalibration left none (every head answered and none holds the master's record). An
// update with a head that does not answer keeps the group as it was.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "fusion/gather_time_match.h"
#include "fusion/mul_dev_records.h"
#include "fusion/multi_data_source.h"
#include "fusion/multi_eye_device_data_callback.h"

class CQxTrellonDetectMulDevLaserResult;
class IQxDetectLaserResult;
class IQxEyeAlgoFactory;
class IQxEyeProductDataReader;
class IQxRandomMemBlockPool;
class IQxSignal;
class IQxSurfacePool;
class IQxThread;

// One head of the group.
struct _SQxDeviceSourceInfo {
    IQxDevice* pIDevice = nullptr;
    double dConvertMatrix[12] = {};
    double dYRange[2] = {-9999999999999.0, 9999999999999.0};
    int32_t nDeviceOrder = -1;
};

class CQxMultiEyeSourceData final : public IQxMultiDataSource {
public:
    using CallBackPtr = std::shared_ptr<CQxMultiEyeDeviceDataCallBack>;

    CQxMultiEyeSourceData();
    ~CQxMultiEyeSourceData() override;

    bool Init(IQxRandomMemBlockPool* pIMemPool, IQxEyeAlgoFactory* pIAlgoFactory, IQxSurfacePool* pISurfacePool,
              const std::vector<IQxDevice*>& vetDevice);

    // IQxDataSource
    int GetImage(IQxSurfaceCollection** ppICollection) override;
    int Detect(int eDetectType, IQxDetectResult** ppIResult) override;
    int StartCapture() override;
    int GetCaptureImage(IQxSurfaceCollection** ppICollection) override;
    int StopCapture() override;
    int StartAutoDetect(int eDetectType) override;
    int GetAutoDetectResult(IQxDetectResult** ppIResult, IQxEvent* pIStopEvent) override;
    int StopAutoDetect() override;
    int SetThres(uint32_t nThres) override;
    int32_t GetThres() override;
    int GetResolution(SQxVideoResolution* pResolution) override;
    bool IsCapturing() override;
    int GetStandard(double* pdStandard13) override;
    int SetStandard(int32_t nValue, const std::vector<SQxLdROIRect>& vetTop,
                    const std::vector<SQxLdROIRect>& vetBtm) override;
    int ClearStandard() override;
    bool IsMasterDev(IQxDevice* pIDevice) override;

    // IQxMultiDataSource
    void SwitchExternTrigger(int32_t nTriggerType) override;
    void EnableCalcMatrix(bool bEnable) override { m_bEnableCalcMatrix = bEnable; }
    void EnableUseAllPoint(bool bEnable) override { m_bUseAllPoint = bEnable; }
    void SetOverlayProcessType(int32_t nType) override { m_nOverlayProcessType = nType; }
    int32_t GetOverlayProcessType() override { return m_nOverlayProcessType; }
    // Reads every head's record aside and takes the group only when every head answered; else
    // the first failing head's code, the group unchanged.
    int UpdateCalibration() override;
    void SetOptionFlag(bool bFlag) override { m_bOptionFlag = bFlag; }
    bool GetMasterDevice(IQxDevice** ppIDevice) override;
    int32_t GetDeviceCount() override { return static_cast<int32_t>(m_vetDeviceSource.size()); }
    bool GetDevice(int32_t nIndex, IQxDevice** ppIDevice) override;
    int32_t GetExternTriggerMode() override { return m_eExternTriggerMode; }
    void SetMulDevType(int32_t nType) override { m_nMulDevType = nType; }
    int32_t GetMulDevType() override { return m_nMulDevType; }
    void SetStaticDevScanMode(int32_t nMode) override { m_nStaticDevScanMode = nMode; }
    int32_t GetStaticDevScanMode() override { return m_nStaticDevScanMode; }
    void SetStatusNotify(IQxMulDevNotify* pINotify) override;
    bool IsSupportHighFrequenceFallingEdge() override;

    // Our own settings and counts.
    // Frames each head's queue keeps before the oldest goes (0: the default of 64); taken by
    // the callbacks of the next start.
    void SetQueueCapacity(uint32_t nFrames) { m_nQueueCapacity = nFrames; }
    // Frames lost since the last start: dropped from full queues or as stale by the gather.
    uint64_t DroppedFrames() const { return m_spWake->nDropped.load(); }
    // Of them, frames no other head had a frame of the same time for (a head that stalled or
    // runs at another rate).
    uint64_t UnpairedFrames() const { return m_spWake->nUnpaired.load(); }
    // Blocks of the last scans that were no laser frames.
    uint64_t IgnoredBlocks() const { return m_spWake->nIgnored.load(); }
    // Callbacks of the running automatic detection.
    size_t CallBackCount();
    const _SQxDeviceSourceInfo& SourceInfo(size_t n) const { return m_vetDeviceSource[n]; }

    // Test hooks. The gather hook runs on the gathering thread once every head's frame of one
    // index has been seen, before any is taken (set it while no gather runs). The finish hook
    // runs on the task thread when it has taken a finished head's signal (false) and once it
    // has dealt with it (true).
    void SetGatherHookForTest(std::function<void()> fnHook) { m_fnGatherHook = std::move(fnHook); }
    void SetFinishHookForTest(std::function<void(bool)> fnHook);

private:
    // The group at creation from every head's product data; false when the reader cannot be had.
    bool _ReadGroup(const std::vector<IQxDevice*>& vetDevice);
    bool _GetReader(IQxEyeProductDataReader** ppIReader);
    static int _ReadHead(IQxEyeProductDataReader* pIReader, IQxDevice* pIDevice, bool bOrder,
                         _SQxDeviceSourceInfo& sInfo, int* pnCode);
    // The master (null: none) with a reference, and its entry's values.
    void _SetMaster(IQxDevice* pIDevice, const _SQxDeviceSourceInfo& sInfo);
    int _PrepareDevice(IQxDevice* pIDevice, int32_t nTriggerMode);
    int _PrepareAllDevices();
    int32_t _SlaveTriggerMode() const;
    void _SaveTransPicMode();
    void _RestoreTransPicMode();
    CallBackPtr _MakeCallBack(int32_t bUseConvertMatrix, const _SQxDeviceSourceInfo& sInfo, IQxDevice* pIDevice);
    int _StartSyncAutoDetect();
    int _StartStaticAutoDetect();
    int _StartStaticDevice();
    // A head's finish taken with hand-over count nHandOver: the next head starts unless a
    // newer signal has been handed over since.
    void _OnStaticDeviceFinished(uint64_t nHandOver);
    // Stops every head; removes the callbacks when every stop succeeded (bForce: always).
    int _StopAutoDetect(bool bForce);
    // Removes the callbacks when the stop result is 0 (bForce: always); a head that did not
    // stop may still call its callback, so then they all stay.
    void _DropCallBacksOnceStopped(int nStopResult, bool bForce);
    // Takes each callback off its head: no head calls into one after this returns, so the
    // source may let it go (a gather that holds it keeps it alive). Never under m_oCallBackLock.
    static void _DetachCallBacks(const std::vector<CallBackPtr>& vetCallBacks);
    unsigned _OnTaskThread(IQxEvent* pIStopEvent);
    // Takes the finish signal the task thread waits on (one reference); null lets it go.
    void _SetFinishSignal(IQxSignal* pISignal);
    int _GetSyncAutoDetectResult(IQxDetectResult** ppIResult, IQxEvent* pIStopEvent);
    int _GetSingleAutoDetectResult(IQxDetectResult** ppIResult, IQxEvent* pIStopEvent);
    std::vector<CallBackPtr> _CopyCallBacks();
    // Waits until a callback delivers or the stop event is set; false without a stop event.
    bool _WaitForFrames(uint64_t nSeenSeq, IQxEvent* pIStopEvent);
    static void _AppendRecord(std::vector<SQxBlockResultPair>& vetPairs, const SQxBlockResultPair& sPair);
    static void _ReleaseRecords(std::vector<SQxBlockResultPair>& vetPairs);
    SQxBlockResultPair _RecordOf(const CallBackPtr& spCallBack, _SQxRecvFrameInfo& sFrame);
    int _MakeResult(std::vector<SQxBlockResultPair>& vetPairs, bool bUseAllPoint, IQxDetectResult** ppIResult);
    int _DetectOnMaster(IQxDetectLaserResult** ppILaserResult);

    std::vector<_SQxDeviceSourceInfo> m_vetDeviceSource;
    IQxEyeAlgoFactory* m_pIAlgoFactory = nullptr;
    IQxSurfacePool* m_pISurfacePool = nullptr;
    IQxDevice* m_pIMasterDevice = nullptr;
    _SQxDeviceSourceInfo m_sMasterSourceInfo;
    bool m_bTransPicModeSaved = false;
    uint8_t m_nSavedTransPicMode = 0;
    CallBackPtr m_pICaptureCB;
    std::mutex m_oCallBackLock;
    std::vector<CallBackPtr> m_vetDeviceCB;
    std::atomic<uint64_t> m_nNextFrameIndex{0};
    std::atomic<int32_t> m_eExternTriggerMode{1};
    std::atomic<bool> m_bEnableCalcMatrix{true};
    std::atomic<bool> m_bUseAllPoint{false};
    std::atomic<int32_t> m_nOverlayProcessType{0};
    std::atomic<bool> m_bOptionFlag{true};
    IQxRandomMemBlockPool* m_pIRandomBlockPool = nullptr;
    std::atomic<int32_t> m_nMulDevType{0};
    std::atomic<int32_t> m_nStaticDevScanMode{0};
    int32_t m_nCurDevIndex = 0;  // under m_oCallBackLock
    IQxMulDevNotify* m_pIStatusNotify = nullptr;  // under m_oCallBackLock
    IQxSignal* m_pIDevFinishSignal = nullptr;     // under m_oCallBackLock
    IQxThread* m_pITaskThread = nullptr;

    // Ours.
    std::recursive_mutex m_oScanLock;   // starts, stops, the task thread's next head
    bool m_bStaticScanRunning = false;  // under m_oScanLock
    std::shared_ptr<SQxGatherWake> m_spWake;
    std::atomic<uint32_t> m_nQueueCapacity{0};
    // Wakes the task thread: a finish signal handed over, settled, or the stop event set.
    std::mutex m_oTaskLock;
    std::condition_variable m_oTaskCond;
    uint64_t m_nTaskSeq = 0;
    uint64_t m_nFinishWaker = 0;      // under m_oCallBackLock
    uint64_t m_nFinishHandOver = 0;   // signals handed over so far; under m_oCallBackLock
    void _WakeTask();
    void _CallFinishHook(bool bHandled);
    std::function<void()> m_fnGatherHook;
    CQxGatherTimeMatch m_oTimeMatch;  // the gathering thread's
    std::function<void(bool)> m_fnFinishHook;  // under m_oCallBackLock
};

// Makes and initialises a source over the devices; false (out null) when that fails.
bool QxCreateMultiEyeSourceData(IQxRandomMemBlockPool* pIMemPool, IQxEyeAlgoFactory* pIAlgoFactory,
                                IQxSurfacePool* pISurfacePool, const std::vector<IQxDevice*>& vetDevice,
                                CQxMultiEyeSourceData** ppISource);
