// The host-side object of one Xilinx head (device kind 4, the Kestrin head): its copy of
// the head's description, pools, point-conversion parameters, queues, the two service
// threads that live from creation to Stop, its command channel while open, its data store
// and its six counter suites.
//
// Operations not written yet answer through CQxDeviceChainDefaults (-80000 and a log line).
//
// Threads: host threads call the chain operations; the TCP receive thread calls the
// transfer callback; the process and request threads run the loops. The operation mutex
// (recursive) guards capture-level operations; queues have their own locks.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "head/chain/device_defaults.h"
#include "head/locked_queue.h"
#include "head/point_convert_param.h"
#include "head/xilinx_device_records.h"
#include "qxld/qxld_device.h"

class CQxXilinxDeviceDataStore;
class CQxXilinxEyeCmdExecuter;
class IQxDeviceNotify;
class IQxEvent;
class IQxMemBlock;
class IQxRandomMemBlockPool;
class IQxSignal;
class IQxSurface;
class IQxSurfacePool;
class IQxThread;
class IQxTimeStampConvertSuite;
class IQxValueConvertSuite;

// Queue bounds. The process and colour queues get the same bounds again at every capture start.
constexpr int32_t kXilinxPushQueueCapacity = 1000;
constexpr int32_t kXilinxCenterSurfaceQueueCapacity = 20;
constexpr int32_t kXilinxLaserRequestQueueCapacity = 1000;
constexpr int kXilinxThreadStopWaitMs = 2000;
constexpr uint32_t kXilinxDeviceMemoryBase = 0x40000000;
constexpr uint32_t kXilinxCustomData2Size = 1024;

// The continuity checkers of the laser and colour streams (made at open).
struct SQxDeviceConvertSuites {
    IQxTimeStampConvertSuite* pITimeStamp = nullptr;     // "PXR TimeStamp Check %p"
    IQxValueConvertSuite* pIFrame = nullptr;             // "PXR Frame Check %p"
    IQxValueConvertSuite* pIEncoder = nullptr;           // "PXR Encoder Check %p"
    IQxValueConvertSuite* pIRGBFrame = nullptr;          // "RGB PXR Frame Check %p"
    IQxTimeStampConvertSuite* pIRGBTimeStamp = nullptr;  // "RGB PXR TimeStamp Check %p"
    IQxValueConvertSuite* pIRGBEncoder = nullptr;        // "RGB PXR Encoder Check %p"
};

class CQxXilinxTrellonDevice : public CQxDeviceChainDefaults {
public:
    CQxXilinxTrellonDevice();

    // Once, right after construction: copies the description (kind 4 only), keeps both
    // pools, makes the conversion parameters, the two events and starts both threads.
    bool Init(IQxSurfacePool* pISurfacePool, IQxRandomMemBlockPool* pIMemPool, const SQxLdEyeDeviceInfoEx* pInfo);

    // IQxDevice
    const SQxLdEyeDeviceInfoEx* GetDeviceInfo() override { return &m_sDeviceInfo; }
    bool IsOpen() override { return m_pICmdExecuter != nullptr; }
    // Ends both threads (2000 ms wait each); they are not made again.
    void Stop() override;
    void SetDeviceStatusNotify(IQxDeviceNotify* pINotify) override;
    void SetDeviceListener(IQxDeviceListener* pIListener) override { m_pIDeviceListener = pIListener; }
    uint32_t GetDetectCapability() override;
    int GetResolution(SQxVideoResolution* pResolution) override;
    void Lock() override { m_oOperationMutex.lock(); }
    void Unlock() override { m_oOperationMutex.unlock(); }
    // Kinds 1 (area 0x400A9C00), 2 (0x40000800, always 1024 bytes on the wire) and 3
    // (0x48001000). Kind 2 never reads or writes past the caller's buffer: a shorter read
    // gets the first bytes, a shorter write is padded with zeros.
    int ReadCustomData(int32_t nKind, void* pBuffer, uint32_t nCapacity, uint32_t* pnLength) override;
    int WriteCustomData(int32_t nKind, const void* pData, uint32_t nLength) override;
    int GetDeviceConstants(int32_t* pnFirst, int32_t* pnSecond) override;

    // IQxKestrinDevice
    // Head addresses from 0x40000000 up; the data area is address - 0x40000000, taken modulo
    // 2^32 as the head expects (the data store's 0x1000200 goes out as area 0xC1000200).
    // Writes go through the data store's lock and drop its window where they overlap it.
    int WriteDeviceMemory(uint32_t nAddress, const void* pData, int32_t nLength) override;
    int ReadDeviceMemory(uint32_t nAddress, void* pBuffer, int32_t nLength) override;
    void OnlyTransOriImage(bool bEnable) override { m_bOnlyTransOriImage = bEnable; }
    // 0 and the store with a reference, or -1 and null when there is none.
    int GetDeviceAppDataStore(IQxDeviceAppDataStore** ppIDataStore) override;

    // ---- Device-internal operations (the open path, capture, frame assembly and tests) ----

    // -79988 while no command executor exists, else 0.
    int _CheckCmdExecuter() const { return m_pICmdExecuter != nullptr ? 0 : -79988; }
    CQxXilinxEyeCmdExecuter* _CmdExecuter() const { return m_pICmdExecuter; }

    // Start-up steps of the open path, each usable on its own.
    // Makes the command channel to the description's address with this device as push
    // receiver; 0, or -69999 when the head cannot be reached.
    int _ConnectCmdExecuter();
    // Capability word (0x100034, 0 when unreadable) and project type (0x700000).
    void _ReadHeadIdentity();
    // Both resolutions from the description, then _UpdateResolutionScale.
    void _InitResolution();
    // Stream resolution from 0x710008/0x71000C; when it differs from the description's the
    // bin scale is description / stream per axis. A head reporting 0 is ignored (logged).
    void _UpdateResolutionScale();
    // 0x710004, 0x71002C and the map scale factors 0x710030/0x710034 (0 is ignored).
    void _ReadLayoutRegisters();
    // Tick length (0x10005C with capability bit 0x10, else 5e-9 s), frame-header version
    // (0x100078: non-zero gives 16-bit frame indexes), and the time-stamp wrap of the
    // head's hardware version.
    void _ReadCounterSettings();
    // The application data store over this device's memory.
    int _CreateDataStore();
    // Store keys 14, 15, 16 (6, 6, 4 doubles); the first failing read's code.
    int _ReadConvertMatrix(double* pdMatrix);
    // _ReadConvertMatrix into the conversion parameters, the identity when it fails.
    void _LoadConvertMatrix();
    // Makes the six suites when missing and configures them from the description's wraps.
    bool _CreateConvertSuites();
    void _ResetConvertSuites();
    void _StopConvertSuites();
    const SQxDeviceConvertSuites& _ConvertSuites() const { return m_sSuites; }
    // The two calibration maps as blocks of (width / map scale x) x (height / map scale y)
    // x 8 bytes: command 204 at a link speed of 1000, else the stored map areas. True with
    // both blocks (a reference each) only when both were fetched.
    bool _QueryCalibMapBlocks(IQxMemBlock** ppILeft, IQxMemBlock** ppIRight);
    uint32_t _CalibMapSize() const;

    // Register and command operations; each returns the executor's code (-79988 when closed).
    int _EnterApp();
    int _LeaveApp();
    int _WriteServoSpeedCycle(uint32_t nCycle);
    int _ReadServoPulseWidth(uint32_t* pnWidth);
    int _WriteServoPulseWidth(uint32_t nWidth);
    // Six i32: mode, three widths/periods, move count, wait time. A reply of another size
    // than 24 bytes gives -79929 and leaves the block untouched.
    int _ReadServoParams(int32_t* pnBlock);
    int _WriteServoParams(const int32_t* pnBlock);
    int _ReadTimeStamp(uint64_t* pnTimeStamp);
    int _WriteROIBlock(const SQxLdROIRect* pROIs);  // four rectangles, 64 bytes
    // Command 100 with {sub-command, data}, acknowledged without reply data.
    int _SendParamCommand(uint32_t nSubCommand, const void* pData, uint32_t nLength);
    static void _FreeCachedImage(SQxCachedSideImage& sImage);

    // Emulation file readers. The map readers append 8 (forward map) or 64 (fitting map)
    // bytes per line and return the bytes written, or -1 for a missing or empty file.
    static int32_t _LoadForwardMapFile(const char* szPath, std::vector<uint8_t>& vetOut);
    static int32_t _LoadFittingMapFile(const char* szPath, std::vector<uint8_t>& vetOut);
    // "<prefix>_para_verilog.txt"; -89997 when it does not exist.
    static int32_t _LoadVerilogParamFile(const char* szPrefix, SQxVerilogPara* pPara);

    // Cached values (tests and later operations).
    SQxPointConvertParam* _FrameParam() const { return m_pFrameParamData; }
    void _GetBinScale(float* pfX, float* pfY) const;
    SQxVideoResolution _OriResolution() const { return m_sOriResolution; }
    SQxVideoResolution _StreamResolution() const { return m_sResolution; }
    void _GetMapScale(int32_t* pnX, int32_t* pnY) const;
    uint32_t _Capability() const { return m_nCapability; }
    double _TimeUnit() const { return m_dTimeUnit; }
    bool _ThreadsRunning() const;

protected:
    ~CQxXilinxTrellonDevice() override;

private:
    unsigned _OnProcessLoop(void* pParam, IQxEvent* pIStopEvent);
    unsigned _OnRequestLoop(void* pParam, IQxEvent* pIStopEvent);
    bool _StartThread(IQxThread** ppIThread, bool bProcess);
    void _StopThreads();
    // Releases every queued element and what it holds.
    void _DrainQueues();
    void _ReleaseConvertSuites();
    int _ReadU32(uint32_t nAddress, uint32_t* pnValue);
    int _WriteU32(uint32_t nAddress, uint32_t nValue);

    // Pools and collaborators.
    IQxRandomMemBlockPool* m_pIMemPool = nullptr;
    IQxSurfacePool* m_pISurfacePool = nullptr;
    IQxDeviceNotify* m_pIDeviceNotify = nullptr;
    IQxDeviceListener* m_pIDeviceListener = nullptr;  // no reference
    CQxXilinxEyeCmdExecuter* m_pICmdExecuter = nullptr;
    CQxXilinxDeviceDataStore* m_pIDataStore = nullptr;

    SQxLdEyeDeviceInfoEx m_sDeviceInfo{};
    std::recursive_mutex m_oOperationMutex;

    // Head values read at open.
    uint32_t m_nCapability = 0;
    int32_t m_nProjectType = 0;
    uint32_t m_nFrameHeaderVersion = 0;
    SQxLdROIRect m_sLeftROI{}, m_sRightROI{}, m_sCalibROI[2]{};
    SQxLdROIRect m_sScaledLeftROI{}, m_sScaledRightROI{};
    double m_dQMatrix[16] = {};
    int32_t m_nDataMode = 0;
    int32_t m_nFrameRate = 0;
    double m_dTimeUnit = 0.0;
    int32_t m_nMaxROISpan = 512;
    int32_t m_nROIFormatParam = 64;
    int32_t m_nMapScaleX = 1;
    int32_t m_nMapScaleY = 1;
    SQxVideoResolution m_sOriResolution{};
    SQxVideoResolution m_sResolution{};
    float m_fBinScaleX = 1.0f;
    float m_fBinScaleY = 1.0f;
    bool m_bBinResolution = false;
    bool m_bOnlyTransOriImage = false;

    // Capture state.
    std::atomic<bool> m_bCapturing{false};
    std::atomic<bool> m_bAcceptPush{true};
    std::atomic<bool> m_bOnline{false};
    std::atomic<int32_t> m_nProcessState{1};
    IQxSignal* m_pISignalFinish = nullptr;
    IQxEyeDeviceDataCallBack* m_pIDataCallBack = nullptr;  // no reference
    int32_t m_nCaptureMode = -1;

    // Threads and their events.
    IQxThread* m_pIProcessThread = nullptr;
    IQxThread* m_pIRequestThread = nullptr;
    IQxEvent* m_pIPauseEvent = nullptr;  // set: no capture runs, the process loop pauses
    IQxEvent* m_pIStopSignal = nullptr;  // set when a capture or automatic detection has stopped

    // Queues.
    LockedQueue<SQxXilinxPushDataEle> m_oPushDataQueue{kXilinxPushQueueCapacity};
    LockedQueue<IQxSurface*> m_oCenterSurfaceQueue{kXilinxCenterSurfaceQueueCapacity};
    LockedQueue<SQxXilinxGetLaserData> m_oGetLaserDataQueue{kXilinxLaserRequestQueueCapacity};
    std::mutex m_oInOrderLock;  // guards the pending list and the last delivered index
    std::deque<SQxXilinxPushDataEle> m_lstSwingPendingData;
    int32_t m_nLastOrderedFrame = -1;
    std::deque<_SqxLogiticsResInfo> m_lstLogisticsRes;

    SQxDeviceConvertSuites m_sSuites;
    SQxPointConvertParam* m_pFrameParamData = nullptr;
    SQxCachedSideImage m_sLastLeftImage{};
    SQxCachedSideImage m_sLastRightImage{};
    uint64_t m_nTimeStampBase = 0;
};

// Creates and initialises a head device (one reference). False and null for a null
// out-pointer, a description of another kind than 4, or a failed start.
bool QxCreateXilinxTrellonDevice(const SQxLdEyeDeviceInfoEx* pInfo, IQxSurfacePool* pISurfacePool,
                                 IQxRandomMemBlockPool* pIMemPool, IQxKestrinDevice** ppITrellonDevice);
