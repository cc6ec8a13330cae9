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
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "head/chain/device_defaults.h"
#include "head/chain/device_records.h"
#include "head/locked_queue.h"
#include "head/operation_lock.h"
#include "head/frames/frame_assembler.h"
#include "head/point_convert_param.h"
#include "head/xilinx_device_records.h"
#include "kernel/event.h"
#include "kernel/pair_runner.h"
#include "kernel/safe.h"
#include "qxld/qxld_device.h"
#include "qxld/qxld_errors.h"

class CQxXilinxDeviceDataStore;
class CQxXilinxEyeCmdExecuter;
class CQxXilinxHardwareLaserAlgo;
class IQxHardwareLaserAlgo;
class CQxXilinxPointConvertor;
class IQxDeviceCalibDataOpera;
class IQxDeviceDebugInterface;
class IQxDeviceSensorInterface;
class IQxHardwareLaserLight;
class IQxHardwareStatusInfo;
class IQxHardwareStrobeLaser;
class IQxInnerFileSystemOpera;
class IQxKestrinProductInterface;
class IQxMapData;
class IQxRGBCamera;
class IQxSwingMotorDevice;
class IQxSwingMotorCoverInterface;
class IQxDeviceNotify;
class IQxEvent;
class IQxEyeDeviceDataCallBack;
class IQxLogisticsAdditionData;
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
// Swing-scan in-order delivery: far above the frames of one scan, so only a hole that is never
// filled (or a consumer that stopped) reaches them.
constexpr int32_t kXilinxLaserRequestQueueCapacity = 4096;
constexpr size_t kXilinxSwingPendingCapacity = 8192;
// Largest transfer (typed push 101) the host accepts from a head.
constexpr int32_t kXilinxMaxTransferSize = 64 * 1024 * 1024;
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
    // Connects the command channel and caches what the head reports (see the open steps in
    // xilinx_trellon_device_open.cpp). 0 at once when already open; -69999 without a
    // channel; the read's code when the data mode, frame rate, Q matrix or both ROI blocks
    // cannot be read; -1 for a camera-feature block that does not decode. On failure the
    // channel is released again. Called before the device is shared; Stop from another
    // thread ends the connect tries early.
    int Open(const SQxDeviceOpenParam* pParam) override;
    // Stops a running stream (when the global setting says so) and empties every queue; the
    // channel stays, so IsOpen stays true. A reconnect in progress gives up.
    int Close() override;
    bool IsOpen() override { return m_pICmdExecuter != nullptr; }
    // Ends both threads (2000 ms wait each); they are not made again. A reconnect in
    // progress gives up, and later reconnects answer -1 at once.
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

    // IQxEyeDevice
    // The Q matrix in use, 16 doubles row by row; no head access. The calibration
    // interface's fresh read keeps its own overload.
    using CQxDeviceChainDefaults::GetImageCalibMatrix;
    int GetImageCalibMatrix(double* pdQMatrix) override;
    // Thread: the application's system thread. Never waits for the operation mutex (a busy
    // device answers false); sends command 203 at most once per heartbeat period and counts
    // an acknowledgement that does not come within it as a failure; three failures in a row
    // (or a send that finds the link down) put the head offline. Changes of the online state
    // reach the status notify as 2 (online) and 4 (offline).
    bool CheckHeartBeat() override;
    int64_t HeartBeatDueInMs() override;
    // One reconnect of the command channel (one connect try, at most the connect time-out),
    // then the firmware text is refreshed and a stream the head still runs is restarted.
    // -1 when not open or stopped; the channel's code when the connect fails. Gives up
    // between steps once Stop or Close is called from another thread.
    int ReConnectDevice() override;
    int ReservedA() override { return 0; }
    bool IsEnableDenoiseMode() override;
    int ConfigEyeExpose(int32_t nCamera, int32_t nExpose) override;
    int GetConfigEyeExpose(int32_t* pnCamera, int32_t* pnExpose) override;
    int SetCameraGain(int32_t nSensor, uint16_t nGain) override;
    int GetCameraGain(int32_t nSensor, uint16_t* pnGain) override;
    int SetFrameRate(uint16_t nRate) override;
    int GetFrameRate(uint16_t* pnRate) override;

    // IQxTrellonDevice
    uint32_t GetDescriptorWord() override { return m_sDeviceInfo.nHardwareVersion; }
    // Waits for the stop signal of the last capture, then sets data mode 1 (picture-transfer
    // mode) or 0 and answers that write's code.
    int WaitStopSignal() override;
    int ReservedA(void*, int32_t) override { return 0; }
    void AbortCapture() override;
    bool IsCapturing() override { return m_bCapturing; }
    int EnableAutoSwitchMode(bool bEnable, int32_t nMode) override;
    int ReservedB(int32_t) override { return QXLD_E_NOT_SUPPORTED; }
    int ReservedC() override { return QXLD_E_NOT_SUPPORTED; }
    int ReservedD(int32_t) override { return QXLD_E_NOT_SUPPORTED; }
    int EnableTransPicMode(bool bEnable) override;
    bool IsEnableTransPicMode() override { return m_bTransPicMode; }
    int SetDeviceGap(uint16_t) override { return QXLD_E_NOT_SUPPORTED; }
    int SetDeviceTriggerN(uint32_t, uint32_t) override { return QXLD_E_NOT_SUPPORTED; }
    void EnableReservedMode(bool) override {}
    bool IsEnableReservedMode() override { return true; }
    int SetCustomCommand(uint16_t, uint16_t, uint32_t) override { return QXLD_E_NOT_SUPPORTED; }
    int GetCustomCommand(uint16_t, uint16_t, void*) override { return QXLD_E_NOT_SUPPORTED; }
    // The heartbeat runs from CheckHeartBeat; it is not switched here.
    int EnableHeartBeat(bool, bool, uint32_t, int32_t) override { return QXLD_E_NOT_SUPPORTED; }
    int SetSPICustomData(const void*, int32_t) override { return QXLD_E_NOT_SUPPORTED; }
    int ReservedE() override { return QXLD_E_NOT_SUPPORTED; }
    int EnableCheckTriggerStatus(bool) override { return QXLD_E_NOT_SUPPORTED; }
    int EnableStreamListener(bool, int32_t) override { return QXLD_E_NOT_SUPPORTED; }
    // Writes the head's data-mode value for the mode; the kept mode does not change.
    int SwitchTrellonImageDataMode(int32_t nMode) override;
    int32_t GetTrellonImageDataMode() override { return m_nDataMode; }
    int EnableTrellonSwitchModeWhenDetect(bool) override { return 0; }
    bool IsEnableTrellonSwitchModeWhenDetect() override { return false; }
    int EnableAutoRotateSwingToStopAngle(bool bEnable) override;
    bool IsEnableAutoRotateSwingToStopAngle() override { return m_bAutoRotateSwingToStopAngle; }
    int RaiseDeviceEvent(uint32_t nCode) override { return OnStatusNotify(nCode); }
    bool IsStreamStoppedAtOpen() override { return m_bStreamStoppedAtOpen; }

    // Capture control (xilinx_trellon_device_capture.cpp). StartCapture keeps the data
    // callback (no reference) even on a capturing device, where it only replaces it; frames
    // reach it from the process thread. StopCapture returns once the process thread is idle.
    int StartCapture(int32_t nMode, IQxEyeDeviceDataCallBack* pIDataCallBack, IQxSignal** ppISignal) override;
    int StopCapture() override;
    // One frame while no stream runs (-79971 while capturing).
    int Detect(int32_t nMode, IQxDataBlock** ppIBlock) override;
    int Detect(IQxTrellonResultBlock** ppIBlock) override;
    int GetImage(IQxSurface** ppILeft, IQxSurface** ppIRight, int32_t nTimeOut) override;
    int GetVersion(SQxLdVersionInfo* pVersion) override;
    // Clears the data callback when it is pIDataCallBack and returns once no call into it is
    // running; later frames are not delivered until a start gives a callback again. Must not
    // be called from inside the callback.
    void ClearDataCallBack(IQxEyeDeviceDataCallBack* pIDataCallBack);

    // IQxXilinxDeviceTCPTransferCallBack, on the TCP receive thread. Without a status
    // notify nothing happens; with one, code 4 (link lost) clears the online flag and every
    // code is passed on.
    int OnStatusNotify(uint32_t nCode) override;
    // Pushes and unclaimed replies from the receive thread; never waits for the head.
    int OnRecvPacket(const SQxXilinxCmdPacket* pPacket, IQxMemBlock* pIBlock) override;

    // IQxKestrinDevice
    int32_t GetProjectType() override { return m_nProjectType; }
    int GetOriResolution(SQxVideoResolution* pResolution) override;
    int QueryParamRange(int32_t nType, int32_t* pnMin, int32_t* pnMax) override;
    int EnableGauss(bool bFirst, bool bSecond) override;
    int IsEnableGauss(bool* pbFirst, bool* pbSecond) override;
    int SetLogisticsDataMode(uint8_t nMode) override;
    int32_t GetROIMaxWidth() override { return m_nMaxROISpan; }
    int32_t GetROIMinWidth() override { return m_nROIFormatParam; }
    int GetSensorStatus(uint8_t* pbyStatus) override;
    // A fresh read of 0x100034, 0 when it fails; the kept word stays as read at open.
    uint32_t GetCapability() override;
    // The same value to 0x100114 and then 0x100100; the second write's code.
    int SetRGBDPostFrameNum(int32_t nCount) override;
    int EnableSaveOriData(bool bEnable) override;
    bool IsEnableSaveOriData() override { return m_bSaveOriData; }
    bool IsConnected() override { return m_bOnline; }
    int WriteReg700044(const char* szText) override;
    int EnableOutputColor2D(bool bEnable) override;
    bool GetAutoDetectResultSurface(IQxSurface** ppISurface) override;
    int EnableCompressWithRGB(bool bEnable) override;
    bool IsEnableCompressWithRGB() override { return m_bCompressWithRGB; }
    int EnableSwingDebugMode(bool bEnable) override;
    int EnableEncoderTimeStamp(bool bEnable) override;
    int SetROIOffsetAngle(float fFirst, float fSecond) override;
    int GetROIOffsetAngle(float* pfFirst, float* pfSecond) override;
    // Always writes the bool (false after a failed read); the read's code.
    int IsRgbImageRotate180(bool* pbRotate) override;
    int EnableRotateRGBImage(bool bEnable) override;
    int IsEnableRotateRGBImage(bool* pbEnable) override;
    int SetRGBRotateType(int32_t nType) override;
    int GetRGBRotateType(int32_t* pnType) override;
    int WriteReg740010(const void* pData, uint32_t nLength) override;
    int WriteReg740018(const void* pData, uint32_t nLength) override;
    int IsSupportEmulationMode() override;
    int EnableEmulationMode(bool bEnable) override;
    int IsEnableEmulationMode(bool* pbEnable) override;
    int ConfigEmulationResolution(const SQxVideoResolution* pResolution) override;
    int GetEmulationResolution(SQxVideoResolution* pResolution) override;
    int ConfigDetectEnvLevel(int32_t nType, int32_t nLevel) override;
    int GetConfigDetectEnvLevel(int32_t* pnTypeLevel) override;
    int GetDetectEnvLevelRange(int32_t nType, int32_t* pnRange) override;
    int SetLRSensorImageType(int32_t nLeft, int32_t nRight) override;
    int SetMaxWorkRange(double dMin, double dMax) override;
    int GetMaxWorkRange(double* pdMin, double* pdMax) override;
    int SetImageBitDepth(int32_t nDepth) override;
    int32_t GetImageBitDepth() override { return m_nImageBitDepth; }
    int SetImageConvertAlignPos(int32_t nPos) override;
    int32_t GetImageConvertAlignPos() override { return m_nImageConvertAlignPos; }
    int IsEnableCompress(bool* pbEnable) override;
    int EnableCompress(bool bEnable) override;
    int SetAntiReflectGainType(int32_t nType) override;
    int GetAntiReflectGainType(int32_t* pnType) override;
    int SetAntiReflectCmpsDirType(int32_t nType) override;
    int GetAntiReflectCmpsDirType(int32_t* pnType) override;
    int SetAntiReflectCmpsDot(int32_t nDot) override;
    int GetAntiReflectCmpsDot(int32_t* pnDot) override;
    int EnableAntiReflectDebug(bool bEnable) override;
    int IsEnableAntiReflectDebug(bool* pbEnable) override;
    // Eight bytes: the index, then the value.
    int WriteDebugRegister(uint32_t nIndex, uint32_t nValue) override;
    int SetLRRGBExpose(int32_t nExpose) override;
    int GetLRRGBExpose(int32_t* pnExpose) override;
    int EnableLocalMapDataLoad(bool bEnable) override;
    int IsEnableLocalMapDataLoad(bool* pbEnable) override;
    int SetCaptureMode(int32_t nMode) override;
    int GetCaptureMode(int32_t* pnMode) override;
    bool IsSupportCaptureMode() override { return m_bSupportCaptureMode; }
    int ConfigSideCaptureExpose(int32_t nCamera, int32_t nExpose) override;
    int GetSideCaptureExpose(int32_t* pnCamera, int32_t* pnExpose) override;
    int IsSupportSideCapture(bool* pbSupport) override;
    int IsSupportLowExp(bool* pbSupport) override;
    int EnableLowExp(bool bEnable) override;
    int IsEnableLowExp(bool* pbEnable) override;
    // -79993 while no valid tracking-scan parameter set is kept, or for a null out-pointer.
    int GetTrackingScanPara(SQxLdTrackingScanPara* pPara) override;
    int EnableTrackingDetect(bool bEnable) override;
    int EnableISPBeautify(bool bEnable) override;
    int IsEnableISPBeautify(bool* pbEnable) override;
    int EnableISPAWB(bool bEnable) override;
    int IsEnableISPAWB(bool* pbEnable) override;
    int EnableISPCCM(bool bEnable) override;
    int IsEnableISPCCM(bool* pbEnable) override;
    int SetDataLost(bool bLost) override;
    bool IsDataLost() override { return m_bDataLost; }
    // Without an enabled swing motor: AbortCapture at once; else waits for the stop signal.
    int WaitStopDetectSignal() override;
    int IsSupportCamFeatureData(bool* pbSupport) override;
    // Writes the feature frame {1, low half, high half} at the start of the 255-byte block,
    // keeps the flags and adjusts sensor type, output channel, exposure and gains to them.
    int SetCamFeatureData(int32_t nFlags) override;
    int GetCamFeatureData(int32_t* pnFlags) override;
    int IsSupportMulRate(bool* pbSupport) override;
    int EnableMulRate(bool bEnable) override;
    int IsEnableMulRate(bool* pbEnable) override;
    // -59998 when the cycle (unsigned) is below count + 2 x inter rate.
    int SetHDRConfig(int32_t nCycle, int32_t nInterRate, int32_t nLowExpNum) override;
    int GetHDRConfig(int32_t* pnCycle, int32_t* pnInterRate, int32_t* pnLowExpNum) override;
    int IsSupportTrigDelay(bool* pbSupport) override;
    int IsSupportTimeStamp(bool* pbSupport) override;
    int EnableTimeStamp(bool bEnable) override;
    int IsEnableTimeStamp(bool* pbEnable) override;
    // Time stamps on: the head clock (0x120028) / 100; off: 0 without head access.
    int GetTimeStamp(uint64_t* pnTimeStamp) override;

    // The plain register settings, one line each in the table.
    // clang-format off
#define QX_REG_SET(Name, Type, Address, Width) int Name(Type v) override;
#define QX_REG_SET_BYTES(Name, PtrType, Address, Width) int Name(PtrType p) override;
#define QX_REG_TRIGGER(Name, Address) int Name() override;
#define QX_REG_GET_BUFFER(Name, Type, Address, Width) int Name(Type* p) override;
#define QX_REG_GET_COPY(Name, Type, Address, Width) int Name(Type* p) override;
#define QX_REG_VALUE(Name, Type, Address, Width, Rule) Type Name(int32_t* pnError = nullptr) override;
#define QX_CAP_BIT(Name, Bit) bool Name() override { return (m_nCapability & (1u << (Bit))) != 0; }
#include "head/xilinx_trellon_device_registers.inc"
#include "head/xilinx_trellon_device_trigger_regs.inc"
#undef QX_REG_SET
#undef QX_REG_SET_BYTES
#undef QX_REG_TRIGGER
#undef QX_REG_GET_BUFFER
#undef QX_REG_GET_COPY
#undef QX_REG_VALUE
#undef QX_CAP_BIT
    // clang-format on

    // Head addresses from 0x40000000 up; the data area is address - 0x40000000, taken modulo
    // 2^32 as the head expects (the data store's 0x1000200 goes out as area 0xC1000200).
    // Writes go through the data store's lock and drop its window where they overlap it.
    int WriteDeviceMemory(uint32_t nAddress, const void* pData, int32_t nLength) override;
    int ReadDeviceMemory(uint32_t nAddress, void* pBuffer, int32_t nLength) override;
    void OnlyTransOriImage(bool bEnable) override { m_bOnlyTransOriImage = bEnable; }
    // 0 and the store with a reference, or -1 and null when there is none.
    int GetDeviceAppDataStore(IQxDeviceAppDataStore** ppIDataStore) override;

    // Sub-devices: each handed out with a reference, false and null while there is none.
    bool GetSwingMotorDevice(IQxSwingMotorDevice** ppISwingMotor) override;
    // Swing board (xilinx_trellon_device_swing.cpp): the search for a board fitted after open,
    // the laser forwarders and the linear-actuator cover.
    int FindSwing(bool* pbFound) override;
    bool IsSupportTurnOffLaserLight() override;
    int TurnOffLaserLight(bool bFlag) override;
    bool IsTurnOffLaserLight(int32_t* pnError = nullptr) override;
    bool IsSupportCoverCamera() override;
    int CoverCamera(bool bCover) override;
    int IsCoverCamera(bool* pbCovered) override;
    bool IsSupportLinearActuatorCover() override;
    int SetSupportLinearActuatorDevice(bool bSupport) override;
    int LinearActuatorFindZero() override;
    int LinearActuatorMFindZero() override;
    int EnableLinearActuatorCover(bool bEnable) override;
    int IsEnableLinearActuatorCover(bool* pbEnabled) override;
    int LinearActuatorSaveClosePos() override;
    int SetOpenCoverRound(uint8_t nRound) override;
    int GetOpenCoverRound(int32_t* pnRound) override;
    int SetDustOpenAngle(uint8_t nOpening) override;
    int GetDustOpenAngle(int32_t* pnOpening) override;
    int SetCloseCoverOffset(uint16_t nOffset) override;
    int GetCloseCoverOffset(int32_t* pnOffset) override;
    bool GetRGBCamera(IQxRGBCamera** ppIRGBCamera) override;
    bool GetDeviceCalibDataOpera(IQxDeviceCalibDataOpera** ppICalibData) override;
    bool GetHardwareLaserAlgo(IQxHardwareLaserAlgo** ppILaserAlgo) override;
    // Feature objects (xilinx_trellon_device_features.cpp).
    bool GetDeviceDebugInterface(IQxDeviceDebugInterface** ppIDebug) override;
    bool GetHardwareStatusInfo(IQxHardwareStatusInfo** ppIStatus) override;
    bool GetHardwareLaserLight(IQxHardwareLaserLight** ppILaserLight) override;
    bool GetHardwareStrobeLaser(IQxHardwareStrobeLaser** ppIStrobe) override;
    // The next three are made on their first call while open.
    bool GetDeviceSensorInterface(IQxDeviceSensorInterface** ppISensor) override;
    bool GetKestrinProductInterface(IQxKestrinProductInterface** ppIProduct) override;
    bool GetInnerFileSystemOpera(IQxInnerFileSystemOpera** ppIFileSystem) override;
    // Forwarded to the strobe laser (the application's system thread runs it).
    void CheckAutoTurnOffStrobeLaser() override;
    int64_t AutoTurnOffDueInMs() override;

    // Calibration maps and ROIs (xilinx_trellon_device_calib.cpp, _roi.cpp).
    // Both make the map first when it is missing. Without a map the resolution is {0, 0}
    // (logged) and the answer still 0.
    int GetCalibResolution(SQxVideoResolution* pResolution) override;
    bool GetMapData(IQxMapData** ppIMapData) override;
    // The configured (calibrated) left and right ROIs as last read back from the head.
    int GetCalibROI(SQxLdROIRect* pLeftROI, SQxLdROIRect* pRightROI) override;
    // With the calibration ROI on: the configured ROIs set again; else 0.
    int UpdateCalibROI() override;
    int EnableCalibROI(bool bEnable) override { return _SetCalibROIEnable(bEnable); }
    bool IsEnableCalibROI() override { return m_bCalibROIFlag; }
    // False only while the calibration ROI is on and a calibration map exists.
    bool IsRawDetectROI() override { return !(m_bCalibROIFlag && m_pIMapData != nullptr); }

    // Colour projection through the point convertor made by EnableOutputColor2D; -80000
    // without one. Pixels that have no colour are {-1, -1}.
    int CalcColor2DFrom3D(const SQxLd3DPoint* pPoint, int32_t* pnPixel) override;
    // {fx, 0, cx; 0, fy, cy; 0, 0, 1}, the 3 x 4 rotation-translation with {0, 0, 0, 1}
    // below, the table size and a copy of the remap table (free it with ReleaseRGBMapData).
    int GetRGBCalibParam(float* pfCameraMatrix, float* pfRTMatrix, int32_t* pnMapSize, void** ppMapData) override;
    void ReleaseRGBMapData(void** ppMapData) override;

    // Sub-device forwarders (laser algorithm, laser light): -80000 without the object.
    int SetLinePDMinGap(int32_t nGap) override;
    int GetLinePDMinGap(int32_t* pnGap) override;
    bool IsSupportChangeLaserLightLevel() override;
    // {0, 0} and -80000 without a laser-light controller.
    SQxLdLaserLightRange GetExtLaserLightRange(int32_t* pnError = nullptr) override;
    // The level is remapped by the controller when a swing motor is present.
    int SetLaserLightLevel(int32_t nLevel) override;
    int32_t GetLaserLightLevel(int32_t* pnError = nullptr) override;

    // Detect ROI and bin mode (xilinx_trellon_device_calib_ops.cpp).
    // The pair in calibrated coordinates while IsRawDetectROI is false, else in sensor ones.
    int ConfigDetectROI(const SQxLdROIRect* pLeftROI, const SQxLdROIRect* pRightROI) override;
    // Reads the ROI block back; the pair in the coordinates ConfigDetectROI takes, from the
    // kept values when the read fails (its code is still answered).
    int GetConfigDetectROI(SQxLdROIRect* pLeftROI, SQxLdROIRect* pRightROI) override;
    int GetRawDetectROI(SQxLdROIRect* pLeftROI, SQxLdROIRect* pRightROI) override;
    int SetImageCalibMatrix(const double* pdQMatrix) override;
    int EnableBinMode(bool bEnable) override;
    // -80002 through pnError on heads without bin support.
    bool IsEnableBinMode(int32_t* pnError = nullptr) override;
    int GetBinScale(float* pfScaleX, float* pfScaleY) override;
    int GetMapScale(int32_t* pnScaleX, int32_t* pnScaleY) override;

    // Calibration interface and left-eye records (xilinx_trellon_device_calib_iface.cpp); the
    // plain register slots are rows of the register table.
    // The offset becomes the one in use unless bin mode uses the C-mode set.
    int SetParallaxOffset(int32_t nOffset) override;
    // 128 bytes; -79971 while capturing.
    int SetInverseRT(const void* pMatrix) override;
    int ResetInverseRT() override;
    void PrepareCalibMap() override;
    // Not while capturing: frames in flight use the map.
    void ReleaseCalibMap() override;
    bool IsSupportCMode() override;
    // -80000 without the C-mode capability. In bin mode the matrix becomes the one in use
    // whatever the write answered.
    int SetCModeQMatrix(const void* pMatrix) override;
    int GetCModeQMatrix(void* pBuffer) override;
    int SetCModeParallaxOffset(int32_t nOffset) override;
    int32_t GetCModeParallaxOffset(int32_t* pnError = nullptr) override;
    // Stored under keys 14-16 first, then used for points.
    int SetConvertMatrix(const void* pMatrix) override;
    void GetConvertMatrix(void* pBuffer) override;
    // The flag is kept only once key 28 holds it.
    int EnableLeftEyeOrigin(bool bEnable) override;
    int IsEnableLeftEyeOrigin(bool* pbEnable) override;
    // 14 doubles under keys 29-31.
    int SaveLeftEyeCalibData(const double* pdData) override;
    int QueryLeftEyeCalibData(double* pdData) override;
    // 16 doubles each, under keys 32-34 and 35-37; kept once all three pieces are stored.
    int SaveLeftEye2StereoMatrix(const double* pdMatrix) override;
    int SaveStereo2LeftEyeMatrix(const double* pdMatrix) override;
    int QueryLeftEye2StereoMatrix(double* pdMatrix) override;
    int QueryStereo2LeftEyeMatrix(double* pdMatrix) override;

    // Dust cover and camera servo (xilinx_trellon_device_cover.cpp; the plain servo registers
    // are rows of the register table). Refusals answer -59998 and write or store nothing: a
    // pulse-width index outside {0 covered, 1 open}, a covered width below the open one, a
    // negative width, a move count below 1, a configuration type outside 0..2.
    int EnableAutoCoverControl(bool bEnable) override;
    bool IsEnableAutoCoverControl() override { return m_bAutoCoverControl; }
    int SetAutoCoverControlParam(const SQxAutoCoverControlParam* pParam) override;
    void GetAutoCoverControlParam(SQxAutoCoverControlParam* pParam) override;
    bool IsSupportIOControl() override;
    // Writes true after a failed read; the read's code.
    int IsEnableIOControl(bool* pbEnable) override;
    int SetCameraServoStatusPlusWidth(int32_t nIndex, int32_t nWidth) override;
    int GetCameraServoStatusPlusWidth(int32_t nIndex, int32_t* pnWidth) override;
    int SetCameraServoSpeedCycle(int32_t nCycle) override;
    int GetCameraServoSpeedCycle(int32_t* pnCycle) override;
    int SetCameraServoWaitTime(int32_t nWaitTime) override;
    int GetCameraServoWaitTime(int32_t* pnWaitTime) override;
    int SetCameraServoMoveCount(int32_t nMoveCount) override;
    int GetCameraServoMoveCount(int32_t* pnMoveCount) override;
    int InstallServoMotor(bool bInstall) override;
    bool IsInstallServoMotor() override { return m_bServoInstalled; }
    int SaveDustCoverConfigType(int32_t nType) override;
    int ApplyDustCoverConfigType(int32_t nType) override;
    int QueryDustCoverConfigType(int32_t* pnType) override;
    // The servo ramp of CoverCamera: blocks for the whole movement; a failing register write
    // ends it with its code.
    int _ServoCoverCamera(bool bCover);
    std::mutex m_mtxServo;  // the kept servo block against concurrent setters and ramps

    // Trigger interface (xilinx_trellon_device_trigger.cpp; the plain rows are in
    // xilinx_trellon_device_trigger_regs.inc). No device lock: the executor serialises.
    // Types 2 and 3 use 0x400120, type 9 0x400124; any other type -80000 without head access.
    int SetTriggerDelay(int32_t nType, int32_t nDelay) override;
    int GetTriggerDelay(int32_t nType, int32_t* pnDelay) override;
    int GenerateTriggerSignal() override;
    // True only when 0x100050 reads exactly 1.
    bool GetTriggerPolar(int32_t* pnError = nullptr) override;
    int IgnoreTriggerExtSignal(bool bIgnore) override;
    int EnableTriggerHwExtEn(bool bEnable) override;
    // 0x1000F0; older heads that refuse it take modes 0 and 1 in 0x100058.
    int SetStrobeTriggerOutMode(int32_t nMode) override;
    int GetStrobeTriggerOutMode(int32_t* pnMode) override;
    int HasTriggerSignalToCamera(bool* pbHas) override;
    // -1 for a null record; the code of the second read (the counts are written before it).
    int GetCameraTriggerEncoderData(SQxLdCameraTriggerEncoderData* pData) override;

    // Network configuration and identity over the command channel
    // (xilinx_trellon_device_network.cpp). The kept address texts change under the operation
    // mutex, which the reconnection holds while it reads them.
    // Address, mask and gateway are 4 bytes each. Host ARP entries of the head's card follow
    // the new address only when the head took it (code 0).
    int ConfigEthernetInfo(const uint8_t* pbyIP, const int32_t* pnMask, const int32_t* pnGateway) override;
    // Outputs change only on 0 with a reply of at least 16 bytes; a shorter one gives -79951.
    int QueryEthernetInfo(uint8_t* pbyIP, uint8_t* pbyMask, uint8_t* pbyGateway) override;
    int SetDeviceMac(const uint8_t* pbyMac) override;
    int ChangeEthernetIPType(int32_t nMode) override;
    // 0 when the query fails or its reply is shorter than 4 bytes.
    int32_t GetEthernetIPType() override;
    void UpdateDeviceIP(const uint8_t* pbyIP) override;
    // 16 bytes to 0x100030.
    int SetDeviceID(const void* pID) override;
    // The name and its NUL to 0x1000B4; -59998 for null or more than 31 characters.
    int RenameDeviceName(const char* szName) override;
    // pnSpeed[0]: link speed of the host card the head was found on (untouched when the card
    // is gone); pnSpeed[1]: the head's own (0x710018), whose read gives the result.
    int CheckNetworkSpeed(int32_t* pnSpeed) override;
    // Command 12 with the payload; with pReply, the first nReplySize reply bytes (-79951 for a
    // shorter reply, pReply untouched).
    int _NetworkCommand(const uint8_t* pPayload, uint32_t nLength, uint8_t* pReply, uint32_t nReplySize);
    void _SetKeptIP(const uint8_t* pbyIP);

    // Data areas, ROI offsets by angle and conversions (xilinx_trellon_device_areas.cpp).
    // Data-area transfers hold the executor's transfer lock, so transfers of several threads
    // never interleave their pieces.
    int ReadExtendData(uint32_t nOffset, void* pBuffer, uint32_t nLength) override;
    int WriteExtendData(uint32_t nOffset, const void* pData, uint32_t nLength) override;
    // -79945 unless offset + length <= 0x20000 (checked without wrapping).
    int ReadUserData(uint32_t nOffset, void* pBuffer, uint32_t nLength) override;
    int WriteUserData(uint32_t nOffset, const void* pData, uint32_t nLength) override;
    // Register 0x500044 read with the angle: two offsets; -79929 for a reply of another size.
    int QueryROIOffsetFromAngle(float fAngle, int32_t* pnOffset) override;
    // -1 without a swing motor; maximum angle x 10 + 1.
    int GetROITraceTableSize(int32_t* pnSize) override;
    // One query per 0.1 degree from 0; -1 without a swing motor or for too small a capacity.
    int GetROITraceTable(int32_t* pnLeft, int32_t* pnRight, uint32_t nCapacity) override;
    // Writes the kept side images as raw bytes; a file that cannot be opened is skipped
    // (logged). Always 0.
    int SaveLRBayerImage(const char* szLeftPath, const char* szRightPath) override;
    // Left pixel of a head point through the Q matrix; -80000 without the point convertor.
    int Calc2DPointFrom3DPoint(const SQxLd3DPoint* pPoint, int32_t* pnPixel) override;
    // One colour image of the head (register 0x100128, read in image data mode 2). The reply
    // is u32 width, u32 height, u32 image type (EQxLdImageType), then the rows without gaps;
    // it becomes a surface through the colour conversion (sensor type, rotation, white balance,
    // colour correction, beautify as configured). -59998 for a null out-pointer; the mode
    // switch's or the read's code; -1 when no surface came (a reply that does not hold its
    // image is logged and gives -1).
    int GetRGBImage(IQxSurface** ppISurface) override;
    // The conversion of a colour reply into a surface; null when it fails.
    IQxSurface* _ConvertColorReply(const uint8_t* pData, uint32_t nLength);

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
    // Open with the global bin-mode-ROI switch: the binned-ROI flag, output resolution and the
    // caller's (unbinned) ROI records from the head's flags and ROIs.
    void _RecomputeBinModeROIs();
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
    // The 3D reference into the conversion parameters: the debug interface's three ints, else
    // the calibration data's doubles as fixed point x 1024 (z 0); left as it was when both fail.
    void _Load3DReference();
    // The height compensation table of data area 0x68000000 for frame assembly; an area that
    // cannot be read or does not hold a table leaves the table empty.
    void _LoadCompensation();
    std::shared_ptr<const std::vector<SQxHeightCompensation>> _Compensation() const { return m_spCompensation; }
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
    // Writes the mode's data-mode value and keeps the mode on success.
    int _SwitchImageDataMode(int32_t nMode);
    // Left/right sensor image types from the head's sensor type (0x400218): type 1 gives
    // 3 and 6 (colour), any other leaves the right one and makes the left one 7 (grey).
    void _UpdateSensorImageType();

    // ---- Detection ROI (xilinx_trellon_device_roi.cpp) ----
    // Checks, converts and writes a left/right ROI pair, then reads back what the head took.
    // bSensorCoordinates is the raw-ROI flag handed to the sensor-path check. Codes: -79971
    // while capturing, -79924 out of range or unequal tops (calibrated path), the check's
    // code (sensor path), a command-207 code (-79929 for a reply shorter than 16 bytes) or
    // the register code; on every failure the head's ROI registers are left unwritten by the
    // failing step and the kept ROIs unchanged.
    int _ConfigDetectROI(const SQxLdROIRect& sLeft, const SQxLdROIRect& sRight, bool bSensorCoordinates);
    // Calibrated pair -> aligned sensor pair (lefts and tops down to multiples of 32, widths
    // up to 32 and at least 64, heights up to 128 and at least 256, kept inside the sensor).
    // A minimum of -1 means none. Needs the calibration map; without one the outputs are
    // the inputs.
    void _FormatCalibROI(const SQxLdROIRect& sLeft, const SQxLdROIRect& sRight, SQxLdROIRect* pLeft,
                         SQxLdROIRect* pRight, int32_t nMinWidth, int32_t nMinHeight);
    // Command 207 operations 0 to 3. Each answers the head's code, or -79929 when a
    // successful reply is shorter than the value it carries (4 or 16 bytes); outputs are
    // written only on success.
    int _QueryColorMapFeature(uint32_t* pnFeature);
    int _MapROIToColor(const SQxLdROIRect& sLeft, const SQxLdROIRect& sRight, SQxLdROIRect* pColor);
    int _MapROIToCalibColor(const SQxLdROIRect& sLeft, const SQxLdROIRect& sRight, SQxLdROIRect* pCalibColor);
    int _MapCalibColorToColor(const SQxLdROIRect& sCalibColor, SQxLdROIRect* pColor);

    // ---- Calibration maps (xilinx_trellon_device_calib.cpp) ----
    // Makes the calibration map when it is missing: from "./MapData/<id>_SMap.dat" with
    // local map loading on (written after a fresh read from the head), else from the head.
    // A failure leaves no map.
    void _CreateCalibMap();
    // nMapW groups of nMapH 8-byte entries (column after column) -> row after row.
    static void TransposeMapData(const uint8_t* pSource, uint8_t* pDestination, uint32_t nMapW, uint32_t nMapH);
    int _SwitchCalibROI(bool bEnable);
    // -80000 without capability bit 0x100; 0 when the flag already matches; else the switch,
    // then 0x100090 and the flag on success (the write's code).
    int _SetCalibROIEnable(bool bEnable);
    IQxMapData* _MapData() const { return m_pIMapData; }
    // The caller's records of the last setting made with bin scaling in force.
    void _GetUnscaledROIs(SQxLdROIRect* pLeft, SQxLdROIRect* pRight) const
    {
        *pLeft = m_sScaledLeftROI;
        *pRight = m_sScaledRightROI;
    }
    SQxVideoResolution _CalibResolution() const { return m_sCalibResolution; }
    CQxXilinxPointConvertor* _PointConvertor() const { return m_pPointConvertor; }
    bool _OutputColor2D() const { return m_bOutputColor2D; }
    // The debug interface made at open (no reference; null before).
    IQxDeviceDebugInterface* _DebugInterface() const { return m_pIDebugInterface; }
    // Test hook: the colour camera the device uses (one reference taken; null drops it).
    void _SetRGBCameraForTest(IQxRGBCamera* pICamera);
    // Test hook: the swing motor the device uses (one reference taken; null drops it).
    void _SetSwingMotorForTest(IQxSwingMotorDevice* pISwingMotor);
    // Test hook: a head without laser-algorithm object from now on.
    void _DropLaserAlgoForTest();

    // Emulation file readers. The map readers append 8 (forward map) or 64 (fitting map)
    // bytes per line and return the bytes written, or -1 for a missing or empty file.
    static int32_t _LoadForwardMapFile(const char* szPath, std::vector<uint8_t>& vetOut);
    static int32_t _LoadFittingMapFile(const char* szPath, std::vector<uint8_t>& vetOut);
    // "<prefix>_para_verilog.txt"; -89997 when it does not exist or cannot be read.
    static int32_t _LoadVerilogParamFile(const char* szPrefix, SQxVerilogPara* pPara);

    // Cached values (tests and later operations).
    SQxPointConvertParam* _FrameParam() const { return m_pFrameParamData; }
    void _GetBinScale(float* pfX, float* pfY) const;
    SQxVideoResolution _OriResolution() const { return m_sOriResolution; }
    SQxVideoResolution _StreamResolution() const
    {
        std::lock_guard<std::mutex> guard(m_oResolutionLock);
        return m_sResolution;
    }
    void _GetMapScale(int32_t* pnX, int32_t* pnY) const;
    uint32_t _Capability() const { return m_nCapability; }
    double _TimeUnit() const { return m_dTimeUnit; }
    bool _ThreadsRunning() const;
    void _GetQMatrix(double* pdMatrix) const;
    // Raw left and right ROIs, then the two calibration ROIs.
    void _GetROIs(SQxLdROIRect* pROIs) const;
    int32_t _DataMode() const { return m_nDataMode; }
    int32_t _FrameRate() const { return m_nFrameRate; }
    int32_t _PointCapacity() const { return m_nPointCapacity; }
    bool _BinMode() const { return m_bBinMode; }
    bool _CalibROIFlag() const { return m_bCalibROIFlag; }
    // The debug interface's switch that turns the side images of streamed frames.
    bool _RotateImages() const;
    void _GetFrameLayout(int32_t* pnHeader, int32_t* pnSection) const;
    double _EncoderPeriod() const { return m_dEncoderPeriod; }
    uint32_t _ColorMapFeature() const { return m_nColorMapFeature; }
    bool _LeftEyeOrigin() const { return m_bLeftEyeOrigin; }
    bool _AutoCoverControl() const { return m_bAutoCoverControl; }
    SQxAutoCoverControlParam _AutoCoverParam() const
    {
        std::lock_guard<std::mutex> guard(m_oKeptLock);
        return m_sAutoCoverParam;
    }
    void _GetServoParams(int32_t* pnBlock) const;
    void _GetSensorImageTypes(int32_t* pnLeft, int32_t* pnRight) const;
    int32_t _PupilDistance() const { return m_nPupilDistance; }
    bool _Online() const { return m_bOnline; }

    // Frame assembly (xilinx_trellon_device_frames.cpp). The head's layout values as read at open.
    SQxHeadFrameLayout _FrameLayout() const;
    // The conversion parameters in force as an immutable version shared with the blocks made
    // from now on; a new version is made when the device's parameters changed since the last.
    std::shared_ptr<const SQxPointConvertParam> _FrameParamVersion();
    // The frame index total of a raw index; after a restarted stream it continues from the last.
    uint64_t _ConvertFrameIndex(uint32_t nRaw);
    // True once for the restarts of the head's stream since *pnSeen, which it brings up to date.
    bool _TakeStreamRestart(uint32_t* pnSeen) const;
    // A laser frame (bKindWord: divided-rebar push) into a result block: 0, or the refusal code
    // of the frame (logged). Takes the oldest colour surface of the colour queue. bRotate turns
    // the side images; bCalibROI rectifies them through the calibration map (raw-data switch off);
    // bNoColorMap keeps points from taking colours from the colour image.
    int _CreateResultBlock(bool bKindWord, IQxMemBlock* pIFrame, bool bSingleCapture, IQxTrellonResultBlock** ppIBlock,
                           bool bRotate = false, bool bCalibROI = false, bool bNoColorMap = false);
    // An infrared circle-mark frame (push kind 5) into its mark block: 0 or the frame's code.
    int _CreateInfraredMarkBlock(IQxMemBlock* pIFrame, bool bRotate, bool bCalibROI,
                                 IQxXilinxInfraredMarkDataBlock** ppIBlock);
    // A logistics laser frame (push kind 4) into its block, stamped through the laser suites:
    // 0, -79928 without data, -79926 for a frame too short, -1 otherwise.
    int _CreateLogisticsLaserBlock(IQxMemBlock* pIFrame, IQxLogisticsLaserDataBlock** ppIBlock);
    // Side-image geometry of a frame: rotation, and rectification with the calibration map and
    // the calibrated rectangles when bRectify is set and the device has a map.
    // bLaserFrame: swinging takes each image's rectangle from the map, and bin scaling scales.
    SQxImageGeometry _FrameGeometry(bool bRotate, bool bRectify, IQxMapData* pIMap, bool bLaserFrame);
    // The calibration map with a reference (empty when none); ReleaseCalibMap may run meanwhile.
    QxRef<IQxMapData> _MapRef();
    // Replaces the map (null releases it); callers hold the operation mutex.
    void _SetMap(IQxMapData* pIMap);
    // The run's per-frame warnings, one line each with its count; called when a run ends.
    void _ReportRunWarnings();
    std::atomic<uint32_t> m_nSectionsDisagree{0};
    std::atomic<uint32_t> m_nFirstDisagree[3] = {};  // left, right, 3D index of the first

    // Swing-scan in-order delivery (xilinx_trellon_device_inorder.cpp), on the receive thread.
    // The frame index of a raw laser block as the head wrote it; 0 (logged) when the block is
    // too short to hold it.
    uint32_t _GetLaserBlockFrameIdx(IQxMemBlock* pIBlock);
    bool _IsLaserFrameUnavailable(uint32_t nIndex);
    // Takes the caller's reference; true when the block went into the process queue.
    bool _PushLaserBlockInOrder(IQxMemBlock* pIBlock);
    void _FlushPendingLaserBlocks();
    // Command 209 for a range (indexes as ordered here); the head's answer code. The frames it
    // reports unavailable are kept only while the order is still nRun.
    int _RequestLaserData(const SQxXilinxGetLaserData* pRange, uint32_t nRun);
    // One frame by command 9 into a block: a head result block (or, for detect type 18, an
    // infrared-mark block). 0 or the head's or the assembly's code.
    int _SingleCapture(int32_t nDetectType, IQxDataBlock** ppIBlock, bool bSingleCapture);
    void _KeepLastImage(IQxSurface* pILeft);
    // The process loop's gate for one head result block; delivers it or drops it.
    void _OutputResultBlock(IQxTrellonResultBlock* pIBlock);
    // State of the in-order path, for tests.
    size_t _PendingLaserBlocks();
    size_t _ProcessQueueSize() { return m_oPushDataQueue.Size(); }

    // ---- Colour image chain and HDR rule (xilinx_trellon_device_color.cpp) ----
    // HDR state of a capture: which centre frames are delivered, withheld or kept as the
    // reference of the molten-pool composite. Touched by the process thread while a capture
    // runs and by capture start while it is paused.
    struct SQxRGBHDRState {
        bool bEnableHDR = false;
        uint32_t nLowExpNum = 0;
        bool bHasReference = false;
        int32_t nFrameCount = 0;
        IQxSurface* pIReference = nullptr;  // one reference
        int32_t nHDRImageMode = 0;
        SQxLdROIRect sMoltenPoolROI{};
        uint32_t nLastFrameIdx = 0;
    };
    // A kind-10 or kind-11 push into a finished colour surface (*ppISurface null on entry,
    // the surface or null on return); the colour frame word when pnFrameIdx is given.
    void _ConvertCenterImage(IQxMemBlock* pIBlock, IQxSurface** ppISurface, uint32_t* pnFrameIdx);
    // True when the centre frame goes out; may replace the surface (the HDR composite). The
    // index keeps its low 16 bits on return.
    bool _CenterImageProcess(IQxSurface** ppISurface, uint32_t* pnFrameIdx);
    // The reference with the current frame's molten-pool region pasted in, as a new surface
    // that shares no pixels with the reference; replaces *ppISurface.
    bool _RGBHDROverlayProcess(SQxRGBHDRState* pState, IQxSurface** ppISurface);
    void _InitHDRState(SQxRGBHDRState* pState);
    void _ResetHDRState(SQxRGBHDRState* pState);
    // Kinds 10 and 11 on the process thread; a centre-only result block to deliver, or null.
    void _ProcessColorPush(const SQxXilinxPushDataEle& sEle, IQxTrellonResultBlock** ppIOutput);
    // A colour push's time stamp: the colour suite's total (taken with the host's receive time
    // for the centre image), or the raw stamp with the raw-data switch on.
    uint64_t _ColorTimeStamp(uint32_t nRaw, IQxMemBlock* pIBlock, bool bCenter);
    // Releases the kept colour surfaces and the HDR reference.
    void _ReleaseColorState();
    // The centre and second colour images; only while the process loop is paused.
    void _ReleaseColorSurfaces();
    SQxRGBHDRState& _HDRState() { return m_sHDRState; }
    bool _HoldsColorSurfacesForTest() const { return m_pICenterSurface != nullptr || m_pISecondSurface != nullptr; }

private:
    SQxRGBHDRState m_sHDRState{};
    IQxSurface* m_pICenterSurface = nullptr;  // last centre image (kind 10)
    IQxSurface* m_pISecondSurface = nullptr;  // last second colour image (kind 11)
    int32_t m_nDetectType = -1;               // detect type given at capture start

    // ---- Colour point data (xilinx_trellon_device_rgb_points.cpp) ----
    std::atomic<bool> m_bRGBPointData{false};
    bool m_bRGBPointDataAtHead = false;  // the head was last told to add colour; under the operation mutex
public:
    int EnableRGBPointData(bool bEnable) override;
    bool IsEnableRGBPointData() override { return m_bRGBPointData; }
    // Capture start: tells the head to add colour to the points when asked for and possible,
    // and to stop adding it when an earlier start turned it on. The register write's code.
    int _ApplyRGBPointData();

public:
    // Takes the oldest element off the process queue (its reference goes to the caller).
    bool _PopProcessElement(SQxXilinxPushDataEle* pEle) { return m_oPushDataQueue.TryPop(*pEle); }
    size_t _LogisticsRecords() const { return m_nLogisticsRecords; }
    int32_t _ProcessState() const { return m_nProcessState; }
    // Left image kept by the last GetImage (rectified where a calibration map allows), or null.
    IQxSurface* _LastImage() const { return m_pILastImage; }
    // Pushes the device dropped as malformed, oversized or unknown.
    uint64_t _DroppedPushes() const { return m_nDroppedPushes; }
    // Frames of the current (or last) capture the process queue could not take.
    uint64_t _RefusedFrames() const { return m_nRefusedFrames; }
    uint64_t _OverCapacityFrames() const { return m_nOverCapacityFrames; }
    // Smaller caps of the pending list and the request queue, for tests.
    void _SetInOrderCapsForTest(size_t nPending, int32_t nRequests);
    // Test hook: the last admitted index of a running capture (unwrapped).
    void _SetLastOrderedFrameForTest(uint32_t nIndex)
    {
        std::lock_guard<std::mutex> guard(m_oInOrderLock);
        m_nLastOrderedFrame = nIndex;
    }
    uint64_t _LostLaserFrames()
    {
        std::lock_guard<std::mutex> guard(m_oInOrderLock);
        return m_nLostFrames;
    }

    // Firmware update, system projects and raw commands (xilinx_trellon_device_update.cpp).
    // Transfers run on the caller's thread under the executor's transfer lock, not the
    // operation mutex; every piece waits for the head's acknowledgement.
    int WriteUpdateInfo(const void* pInfo) override;
    int ReadUpdateInfo(void* pBuffer) override;
    int WriteUpdateTag(const void* pTag) override;
    int ReadUpdateTag(void* pBuffer) override;
    // -89981: the file does not open; -89972: the data ran short of its announced length.
    int UpdateFromMemory(int32_t nUpdateType, const char* szProject, const char* szVersion, IQxPackageStream* pIStream,
                         IQxUpdateProgressCallBack* pIProgress) override;
    int UpdateFromFile(int32_t nUpdateType, const char* szProject, const char* szVersion, const char* szPath,
                       IQxUpdateProgressCallBack* pIProgress) override;
    int SendUpdateParam(int32_t nFirst, int32_t nSecond) override;
    int EnableUpdateMode(bool bEnable) override;
    int SwitchSystemPrj(int32_t nProject) override;
    int32_t GetCurrentSystemPrj() override;
    int SetSystemPrjParam(int32_t nValue) override;
    // The pointer stays valid until the next call on this device from any thread; callers
    // that share the device use CopySystemPrjArray instead.
    const char* GetSystemPrjArray(int32_t* pnCount) override;
    // Asks the head for its projects and copies up to nCapacity 64-byte names out under the
    // list's lock; *pnCount gets the number copied. 0 or the head's code (count 0).
    int CopySystemPrjArray(char* pNames, int32_t nCapacity, int32_t* pnCount);
    int32_t GetSystemPrjValue() override;
    // A reply larger than the capacity is not copied; the answer stays the head's code.
    int SendCommand(int32_t nCommand, const void* pPayload, int32_t nLength, void* pReply,
                    uint32_t nReplyCapacity) override;
    int SendDataToPeta(const void* pData, int32_t nLength) override;
    int ActivePetaLinux(bool bActive) override;
    int SendCustomDataToPS(const void* pData, uint32_t nLength) override;
    int ActivePSChannel(bool bActive) override;

private:
    struct SQxUpdateSource;
    int _UpdateTransfer(int32_t nUpdateType, SQxUpdateSource& sSource, IQxUpdateProgressCallBack* pIProgress);
    int _SendUpdateOp(const void* pPayload, uint32_t nLength);
    int _QuerySystemPrjList(std::vector<char>& vetNames);
    std::mutex m_oSystemPrjLock;
    std::vector<char> m_vetSystemPrj;  // 64-byte names, under m_oSystemPrjLock

public:
    // Tracking scan and output-rate thinning (xilinx_trellon_device_tracking.cpp). The
    // parameter operations run on host threads; the thinning on the process thread.
    int SetTrackingScanPara(const SQxLdTrackingScanPara* pPara, int32_t nOutputFrameRate) override;
    // Saves the current settings first, unless the head is already in the mode.
    int SetToTrackingScanMode(SQxLdTrackingScanPara* pApplied) override;
    int RestoreToNonTrackingScanMode(SQxLdTrackingScanPara* pRestored) override;
    int _checkTrackingScanPara(const SQxLdTrackingScanPara& sPara);
    int _GetCurTrackingScanPara(SQxLdTrackingScanPara* pPara);
    int _ApplyTrackingScanPara(SQxLdTrackingScanPara* pPara, bool bTakeHighest);
    int _LoadTrackingScanPara(SQxLdTrackingScanPara* pPara);
    int _SaveTrackingScanPara(const SQxLdTrackingScanPara& sPara);
    void _ResetOutputRateFilter();
    // Takes the caller's reference; answers the block to hand on (a reference for the
    // caller) or null.
    IQxTrellonResultBlock* _FilterOutputRate(IQxTrellonResultBlock* pIBlock);
    // Thinning rate in force (0: every frame), for tests.
    void _SetOutputRateForTest(uint32_t nRate) { m_nTrackingOutputRate = nRate; }
    // Tracking detection state, for tests of the tracking exports.
    bool _IsTrackingDetectForTest() const { return m_bTrackingDetect; }

private:
    SQxLdTrackingScanPara m_sTrackingScanParaBackUp{};
    bool m_bInTrackingScanMode = false;
    std::atomic<uint32_t> m_nTrackingOutputRate{0};  // nOutputFrameRate of the kept set
    std::mutex m_oOutputFilterLock;
    uint32_t m_nOutputCount = 0;
    uint64_t m_nOutputFirstTime = 0;
    uint64_t m_nOutputDueTime = 0;
    IQxTrellonResultBlock* m_pIHeldBlock = nullptr;  // one reference, under m_oOutputFilterLock

public:
    // Emulation data and the laser-plane fit (xilinx_trellon_device_emulation.cpp).
    int ConfigEmulationParam(const char* szEmulationDir, const char* szCalibDir, const char* szParamPrefix,
                             OtherParam* pOtherParam) override;
    int PushEmulationDetectImageData(const char* szPrefix, int32_t nTrigger) override;
    // -79989 with fewer than 3 points or a plane that is not finite; nothing is written then.
    int ComputeLaserPlane() override;

protected:
    ~CQxXilinxTrellonDevice() override;

private:
    // The open steps after the channel exists; 0 or the code Open answers.
    int _ReadHeadSettings(const SQxDeviceOpenParam* pParam);
    int _ReadQMatrix();
    int _ReadDetectROIs();
    void _ReadInverseRT();
    void _ReadStoredSettings();
    void _ReadServoSettings();
    int _ReadCamFeature();
    // Makes the debug interface over this open's channel (xilinx_trellon_device_features.cpp).
    void _CreateDebugInterface();
    // The colour camera, with capability bit 0x2 (made again at every open).
    void _CreateRGBCamera();
    // Status information, laser light and strobe laser, each when absent.
    void _CreateFeatureObjects();
    // Drops every feature object (an open that failed: they hold its channel).
    void _ReleaseFeatureObjects();
    // Camera-feature flags 0x2 with a pupil distance of 90 or 130: strobe on and the
    // anti-reflection gain type 2.
    void _ApplyStrobeProduct(int32_t nFlags, int32_t nPupilDistance);
    // The strobe time follows the exposure on heads that support a strobe: 0 or the code of
    // SetStrobeTime.
    int _StrobeFollowExposure(int32_t nExpose);
    bool _StrobeSupported();
    // Passes a status code to the notify (when one is set), outside every lock.
    void _NotifyStatus(int nStatus);
    // True once Stop was called, or a stop, end or close since nCloseCount was taken.
    bool _ReconnectAborted(uint32_t nCloseCount) const { return m_bStopped || m_nCloseCount != nCloseCount; }
    // A stop, end or close begins: a reconnect in progress gives up at its next step.
    void _AbortReconnect() { ++m_nCloseCount; }
    // The reconnect's reading of the head's information; false (and offline) when it does not
    // answer or is another head than the one opened.
    bool _ReconnectedHeadIsOurs();
    // Under m_oHeartBeatLock, once a period: judges the head by what it sent on this
    // connection since the last check. True when a heartbeat is to go out.
    bool _JudgeLocked(bool* pbResult);
    // An open's connection: its head is ours and online.
    void _TrustConnection();
    // Generic register helpers (-79988 while closed).
    int _RegWrite(uint32_t nAddress, const void* pData, uint32_t nLength);
    int _RegRead(uint32_t nAddress, void* pBuffer, uint32_t nLength);
    // The anti-reflection gate: a swing motor that is enabled, or a strobe that is supported.
    bool _AntiReflectAllowed();
    bool _IsSwingMotorEnabled() const;
    // Swing enabled, single-scan mode and data mode 0: laser blocks go through in-order delivery.
    bool _IsInOrderPath() const;
    // Push demultiplexer helpers (receive thread).
    void _QueuePush(int32_t nKind, IQxMemBlock* pIBlock, const char* szFullText);
    // Counts a frame the process queue refused; the first of a capture is a warning.
    void _CountRefusedFrame();
    // Counts a streamed frame with more points than the capacity: it is delivered, but its
    // points are never converted. The first of a capture is a warning.
    void _CountOverCapacityFrame(uint32_t nPoints);
    // At stop: the capture's totals of refused and over-capacity frames, those that are not 0.
    void _WarnCaptureLosses();
    void _OnTypedPush(uint32_t nSubKind, IQxMemBlock* pIBlock, const uint8_t* pData, uint32_t nLength);
    void _OnTransferData(IQxMemBlock* pIBlock, const uint8_t* pData, uint32_t nLength);
    void _OnSwingTimeOut(const uint8_t* pData, uint32_t nLength, bool bFirstOfRun);
    void _OnDeviceStatusEx(int nEvent, void* pData, int nLength);
    // Counts and logs a dropped push (first of each kind at warning level).
    void _DropPush(const char* szWhy, uint32_t nCommand, uint32_t nSubKind);
    // Process loop helpers (process thread).
    bool _IsLogisticsCapture() const { return m_nProjectType == 2 && m_nDetectType == 22; }
    void _ProcessElement(const SQxXilinxPushDataEle& sEle, IQxTrellonResultBlock** ppILastResult);
    void _Deliver(IQxDataBlock* pIBlock);
    void _ReleaseLogisticsRecords();
    // In-order helpers, under m_oInOrderLock.
    int _AdmitLaserBlock(IQxMemBlock* pIBlock, uint32_t nIndex);
    uint32_t _UnwrapFrameIdx(uint32_t nRaw) const;
    void _QueueLaserRequest(uint32_t nStart, uint32_t nEnd);
    // Sorts the pending list by index, arrival order among equals.
    void _SortPendingLaserBlocks();
    // The missing frames before the oldest waiting one (list sorted) count as lost.
    void _SkipToPendingFront();
    // True when a frame of this raw index steps back behind the run ordered so far.
    bool _StepsBackFromRun(uint32_t nRaw);
    // The head's stream started again: what waits goes out in order, then the order starts
    // again from the new run's first frame.
    void _RestartOrder();
    // The capture's finish signal with a reference, or null.
    QxRef<IQxSignal> _FinishSignal();
    // Sets the pause event and waits until the process thread is idle: it ends the callback
    // in progress and delivers nothing more.
    void _PauseProcessLoop();
    // _PauseProcessLoop's two halves: the request, and whether the process thread still ends the
    // element it holds (never on that thread itself).
    void _AskProcessPause();
    bool _ProcessLoopBusy() const;
    // Drops the frames still queued (held back for order, or waiting for the process thread)
    // and answers how many; the loop is paused or gone.
    uint64_t _DropQueuedFrames();
    // Makes the swing object when the capability word has bit 0x200 and there is none yet.
    void _CreateSwingMotor();
    // Status 26 when the swing board's extended status carries its alarm bit.
    void _NotifySwingAlarm();
    IQxSwingMotorCoverInterface* _SwingCover() const;
    // Swing capture: the head's swing angle step (degrees per encoder unit) read at capture start.
    void _LoadSwingAngleResolution();
    std::atomic<float> m_fAngleResolution{0.1f};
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
    // Timed, so a reconnect can wait for it and still notice a Stop.
    CQxOperationLock m_oOperationMutex;
    std::mutex m_oNotifyLock;  // guards m_pIDeviceNotify against the receive thread

    // Connection life. The heartbeat's fields are under m_oHeartBeatLock, not the operation
    // mutex: a host call that holds that one must not keep a hung head from being noticed.
    std::mutex m_oHeartBeatLock;
    uint32_t m_nHeartBeatFailCount = 0;
    std::chrono::steady_clock::time_point m_tLastHeartBeat{};  // the last check
    bool m_bBeating = false;             // a check is between its judgement and its stamp
    uint32_t m_nBeatConnection = 0;      // the connection the last check looked at
    uint32_t m_nTrustedConnection = 0;   // the connection whose head was found to be ours
    // Set when a reconnect found another head (another serial) on the address: it is not
    // taken over, the device stays offline until the host closes it.
    std::atomic<bool> m_bOtherHead{false};
    std::atomic<bool> m_bLastOnline{false};  // what the notify was last told
    std::atomic<bool> m_bStopped{false};
    std::atomic<uint32_t> m_nCloseCount{0};
    IQxEvent* m_pIAbortEvent = nullptr;  // set by Stop: connect tries of an open end

    // Head values read at open.
    uint32_t m_nCapability = 0;
    int32_t m_nProjectType = 0;
    uint32_t m_nFrameHeaderVersion = 0;
    SQxLdROIRect m_sLeftROI{}, m_sRightROI{}, m_sCalibROI[2]{};
    SQxLdROIRect m_sScaledLeftROI{}, m_sScaledRightROI{};
    double m_dQMatrix[16] = {};
    std::atomic<int32_t> m_nDataMode{0};  // read by the receive thread (in-order path)
    std::atomic<int32_t> m_nFrameRate{0};  // set under the operation mutex, read by any host thread
    double m_dTimeUnit = 0.0;
    // Wrap of the raw time stamps for this hardware version; the record's field keeps 0xFFFFFFFF.
    uint32_t m_nTimeStampMask = 0xFFFFFFFF;
    int32_t m_nMaxROISpan = 512;
    std::atomic<int32_t> m_nROIFormatParam{64};  // minimum ROI width; the format export reads it unlocked
    int32_t m_nMapScaleX = 1;
    int32_t m_nMapScaleY = 1;
    SQxVideoResolution m_sOriResolution{};
    // The output resolution record: written under the operation mutex and m_oResolutionLock,
    // so holders of either may read it; getters and the process thread copy it out under the
    // lock.
    mutable std::mutex m_oResolutionLock;
    SQxVideoResolution m_sResolution{};
    float m_fBinScaleX = 1.0f;
    float m_fBinScaleY = 1.0f;
    bool m_bBinResolution = false;
    bool m_bOnlyTransOriImage = false;
    bool m_bStreamStoppedAtOpen = false;
    uint8_t m_bySensorStatus[3] = {};  // left, right, centre camera phase valid
    std::atomic<bool> m_bBinMode{false};  // 0x400140; read by the process thread
    std::atomic<bool> m_bCalibROIFlag{false};  // 0x100090; read by the process thread
    int32_t m_nPointCapacity = 0;      // largest raw point count of a frame
    double m_dEncoderPeriod = 0.0;     // 0x100214
    int32_t m_nHeaderLength = 256;     // 0x700004
    int32_t m_nSectionLength = 104;    // 0x700008
    uint32_t m_nColorMapFeature = 0;   // command 207
    // Set by host threads, read by the process thread.
    std::atomic<int32_t> m_nLeftSensorImageType{7};
    std::atomic<int32_t> m_nRightSensorImageType{7};

    // Stored in the head's data store (read back at open). Single values are atomics; the
    // records of several values change and are read under m_oKeptLock.
    double m_dLeftEye2Stereo[16] = {};
    double m_dStereo2LeftEye[16] = {};
    mutable std::mutex m_oKeptLock;
    float m_fROIOffsetAngle[2] = {};                           // under m_oKeptLock
    SQxAutoCoverControlParam m_sAutoCoverParam{500, 2000, 10};  // under m_oKeptLock
    std::atomic<bool> m_bAutoCoverControl{false};
    std::atomic<bool> m_bCompress{true};
    std::atomic<bool> m_bLocalMapDataLoad{false};
    std::atomic<bool> m_bLeftEyeOrigin{false};
    int32_t m_nDetectEnvLevel[2] = {-1, 0};  // under m_oKeptLock
    double m_dWorkRange[2] = {};             // under m_oKeptLock
    std::atomic<bool> m_bServoInstalled{false};
    bool m_bServoSettingExists = false;
    int32_t m_nServoParam[6] = {2, 200000, 50000, 2000000, 100, 10};
    std::atomic<int32_t> m_nLRRGBExpose{5000};
    std::atomic<bool> m_bISPAWB{true};
    std::atomic<bool> m_bISPCCM{true};
    std::atomic<bool> m_bISPBeautify{false};
    AlgorithmParams m_sISPParams{30, 50, 0, 1, 0};
    bool m_bAWBAuto = true;
    float m_fAWBCoeffs[3] = {0.0f, 0.0f, 0.0f};

    // Acquisition settings (atomics: host threads set and read them) and what the head
    // supports (learned at open).
    bool m_bSupportSideCapture = false;
    std::atomic<int32_t> m_nSideCaptureExpose{0};
    bool m_bSupportLowExp = false;
    std::atomic<bool> m_bEnableLowExp{false};
    bool m_bSupportCaptureMode = false;
    bool m_bSupportRGBRotateType = false;
    std::atomic<int32_t> m_nRGBRotateType{-1};
    bool m_bSupportMulRate = false;
    std::atomic<bool> m_bMulRate{false};
    bool m_bSupportCamFeature = false;
    std::atomic<int32_t> m_nCamFeatureFlags{0};
    int32_t m_nPupilDistance = 0;
    bool m_bSupportTrigDelay = false;
    bool m_bSupportTimeStamp = false;
    std::atomic<bool> m_bEnableTimeStamp{false};
    std::atomic<bool> m_bOutputColor2D{false};
    // Sub-devices and calibration (released with the device).
    IQxRGBCamera* m_pIRGBCamera = nullptr;
    IQxSwingMotorDevice* m_pISwingMotor = nullptr;
    bool m_bLinearCovered = true;  // the linear actuator's cover state as last moved
    IQxDeviceCalibDataOpera* m_pICalibDataOpera = nullptr;
    CQxXilinxHardwareLaserAlgo* m_pILaserAlgo = nullptr;
    IQxDeviceDebugInterface* m_pIDebugInterface = nullptr;
    IQxHardwareStatusInfo* m_pIStatusInfo = nullptr;
    IQxHardwareLaserLight* m_pILaserLight = nullptr;
    IQxHardwareStrobeLaser* m_pIStrobeLaser = nullptr;
    std::mutex m_mtxFeatures;  // the objects made on first call
    IQxDeviceSensorInterface* m_pISensorInterface = nullptr;
    IQxKestrinProductInterface* m_pIProductInterface = nullptr;
    IQxInnerFileSystemOpera* m_pIFileSystem = nullptr;
    CQxXilinxPointConvertor* m_pPointConvertor = nullptr;
    // Written under the operation mutex and m_oMapLock; the process thread takes its reference
    // under m_oMapLock only.
    IQxMapData* m_pIMapData = nullptr;
    std::mutex m_oMapLock;
    IQxSurface* m_pILastImage = nullptr;  // under m_oOperationMutex
    SQxVideoResolution m_sCalibResolution{};
    SQxVideoResolution m_sOutputResolution{};  // with the output resolution record
    bool m_bOutputResolutionSet = false;  // GetResolution answers m_sOutputResolution
    bool m_bInEmulation = false;       // settings saved by the emulation switch are held
    int32_t m_nSavedTriggerMode = 1;

    // Host-side settings.
    std::atomic<bool> m_bTransPicMode{false};  // set by captures on host threads, read at start
    std::atomic<bool> m_bAutoRotateSwingToStopAngle{true};
    std::atomic<uint8_t> m_nLogisticsDataMode{0};  // host thread writes, process thread reads
    std::atomic<bool> m_bSaveOriData{false};
    std::atomic<bool> m_bCompressWithRGB{false};
    std::atomic<bool> m_bSwingDebugMode{false};
    std::atomic<bool> m_bEncoderTimeStamp{false};
    std::atomic<bool> m_bRotateRGBImage{true};
    std::atomic<int32_t> m_nImageBitDepth{8};
    std::atomic<int32_t> m_nImageConvertAlignPos{0};
    std::atomic<bool> m_bTrackingDetect{false};  // read by the process thread
    std::atomic<bool> m_bDataLost{false};
    std::atomic<bool> m_bAutoSwitchMode{false};
    std::atomic<int32_t> m_nAutoSwitchDataMode{0};
    // The kept tracking set: written under the operation mutex and m_oKeptLock, so holders of
    // either may read it.
    SQxLdTrackingScanPara m_sTrackingScanPara{};
    bool m_bTrackingScanParaValid = false;
    // The last colour frame of an automatic detection; set on the process thread, handed out
    // on the host's.
    std::mutex m_oAutoDetectSurfaceLock;
    IQxSurface* m_pIAutoDetectSurface = nullptr;

    // Capture state.
    std::atomic<bool> m_bCapturing{false};
    std::atomic<bool> m_bAcceptPush{true};
    std::atomic<bool> m_bPushDropLogged{false};
    std::atomic<bool> m_bOnline{false};
    std::atomic<int32_t> m_nProcessState{1};
    std::atomic<std::thread::id> m_idProcess{};  // the process thread, while it runs
    IQxSignal* m_pISignalFinish = nullptr;  // guarded by m_oSignalLock (read by the push and process threads)
    std::mutex m_oSignalLock;
    // No reference; written under the operation mutex, read by the process thread.
    std::atomic<IQxEyeDeviceDataCallBack*> m_pIDataCallBack{nullptr};
    std::mutex m_oDeliverLock;  // held by the process thread while it calls the callback
    std::atomic<int32_t> m_nCaptureMode{-1};
    // Process thread state of a capture.
    int32_t m_nLastScanNo = 0;
    int32_t m_nLineState = 3;
    float m_fLastSwingAngle = 0.0f;
    bool m_bSwingForward = true;
    std::atomic<size_t> m_nLogisticsRecords{0};
    bool m_bColorKindLogged = false;
    // Receive thread state: the last typed push and the transfer of typed push 101.
    uint32_t m_nLastSubKind = 0;
    int32_t m_nTransReceived = 0;
    int32_t m_nTransExpected = 0;
    IQxMemBlock* m_pITransBuffer = nullptr;
    std::atomic<uint64_t> m_nDroppedPushes{0};
    std::atomic<uint64_t> m_nRefusedFrames{0};  // reset by each capture start
    std::atomic<uint64_t> m_nOverCapacityFrames{0};  // likewise
    std::atomic<uint64_t> m_nStopDroppedFrames{0};   // set by each stop
    // Reconnects that started the head's stream again: its frame indexes start again from 0.
    // The index conversion and the in-order path each take every restart up once.
    std::atomic<uint32_t> m_nStreamRestarts{0};
    uint32_t m_nIndexRestartsSeen = 0;  // process thread; capture start while it is paused
    // In-order path: blocks without a frame index and requests the full queue refused; each
    // capture start resets them, so every run logs its first one.
    std::atomic<uint64_t> m_nBadIndexBlocks{0};
    std::atomic<uint64_t> m_nRequestDrops{0};
    std::atomic<bool> m_bSwingDrained{false};

    // Threads and their events.
    IQxThread* m_pIProcessThread = nullptr;
    IQxThread* m_pIRequestThread = nullptr;
    IQxEvent* m_pIPauseEvent = nullptr;  // set: no capture runs, the process loop pauses
    IQxEvent* m_pIStopSignal = nullptr;  // set when a capture or automatic detection has stopped
    IQxEvent* m_pIWakeEvent = nullptr;     // auto-reset: work for the process thread
    IQxEvent* m_pIRequestEvent = nullptr;  // auto-reset: work for the request thread

    // Queues.
    LockedQueue<SQxXilinxPushDataEle> m_oPushDataQueue{kXilinxPushQueueCapacity};
    LockedQueue<IQxSurface*> m_oCenterSurfaceQueue{kXilinxCenterSurfaceQueueCapacity};
    LockedQueue<SQxXilinxGetLaserData> m_oGetLaserDataQueue{kXilinxLaserRequestQueueCapacity};
    std::mutex m_oInOrderLock;  // guards the pending list and the last admitted index
    std::deque<SQxXilinxPushDataEle> m_lstSwingPendingData;
    // Last admitted laser frame index, unwrapped to 32 bits for heads with 16-bit indexes.
    uint32_t m_nLastOrderedFrame = 0xFFFFFFFF;
    size_t m_nPendingCapacity = kXilinxSwingPendingCapacity;
    uint64_t m_nLostFrames = 0;
    uint32_t m_nOrderRestartsSeen = 0;
    // A restart was seen: the first frame that steps back from the old run starts the new one;
    // frames of the old run still on their way are ordered as before.
    bool m_bOrderRestartArmed = false;
    // Changes when the order restarts; a request of an older order leaves no unavailable frames.
    std::atomic<uint32_t> m_nOrderRun{0};
    std::mutex m_oUnavailableLock;
    std::map<uint32_t, int> m_mapUnavailable;
    std::deque<_SqxLogiticsResInfo> m_lstLogisticsRes;

    SQxDeviceConvertSuites m_sSuites;
    // Frame assembly state: the parameter version handed to blocks and the height
    // compensation table (empty until its flash data can be decoded).
    std::mutex m_mtxParamVersion;
    std::shared_ptr<const SQxPointConvertParam> m_spParamVersion;
    std::shared_ptr<const std::vector<SQxHeightCompensation>> m_spCompensation =
        std::make_shared<const std::vector<SQxHeightCompensation>>();
    SQxPointConvertParam* m_pFrameParamData = nullptr;
    // Held while a frame renews both kept images and while they are saved, so a saved pair
    // is always of one frame.
    std::mutex m_oKeptImagesLock;
    SQxCachedSideImage m_sLastLeftImage{};
    SQxCachedSideImage m_sLastRightImage{};
    uint64_t m_nTimeStampBase = 0;
    // Turns and converts a frame's right image while the frame's thread does the left.
    CQxPairRunner m_oSideRunner;
};

// Creates and initialises a head device (one reference). False and null for a null
// out-pointer, a description of another kind than 4, or a failed start.
bool QxCreateXilinxTrellonDevice(const SQxLdEyeDeviceInfoEx* pInfo, IQxSurfacePool* pISurfacePool,
                                 IQxRandomMemBlockPool* pIMemPool, IQxKestrinDevice** ppITrellonDevice);
