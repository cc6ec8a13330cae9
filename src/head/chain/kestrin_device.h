// Kestrin device: every setting and service of the Xilinx head. Only devices whose kind is 4
// offer it; callers reach it by an interface cast after checking the kind.
#pragma once

#include <cstdint>

#include "head/chain/device_records.h"
#include "head/chain/trellon_device.h"

// Only pointers to these types appear below, so incomplete types are enough. Code that calls
// through one of them needs that type's own header.
class IQxDataBlock;
class IQxDeviceAppDataStore;
class IQxDeviceCalibDataOpera;
class IQxDeviceDebugInterface;
class IQxDeviceSecureInterface;
class IQxDeviceSensorInterface;
class IQxHardwareLaserLight;
class IQxHardwareStatusInfo;
class IQxHardwareStrobeLaser;
class IQxInnerFileSystemOpera;
class IQxKestrinProductInterface;
class IQxMapData;
class IQxSurface;
struct OtherParam;

// Nearly everything here is pure virtual, so a concrete device defines it or inherits an answer
// from CQxDeviceChainDefaults. Watch the result shapes: an int result is a code with 0 for success
// and the data behind pointers, a bool or value result is the data itself, with an optional
// pnError for the code. Keep the declaration order, since callers built against this header reach
// the operations by their position.
class IQxKestrinDevice : public IQxTrellonDevice {
public:
    // Callers compare this with 4 before they cast to this interface, so an override with another
    // value would hide the whole interface from them.
    int GetDeviceType() override { return 4; }

    // The Trellon interface's Detect keeps its own slot beside the one below.
    using IQxTrellonDevice::Detect;

    // The result is the value itself and there is no error pointer, so the number is all a caller
    // gets.
    virtual int32_t GetProjectType() = 0;
    // Signature ours: int result, 0.
    virtual int GetOriResolution(SQxVideoResolution* pResolution) = 0;
    // Signature ours: int result, 0.
    virtual int GetCalibResolution(SQxVideoResolution* pResolution) = 0;
    // One single-shot frame of the given mode; mode 18 hands out an infrared-mark block, so the out
    // type is the base block. Signature ours: the base block type.
    virtual int Detect(int32_t nMode, IQxDataBlock** ppIBlock) = 0;
    // The default answer of -80000 writes neither limit, so check the result before using the
    // range.
    virtual int QueryParamRange(int32_t nType, int32_t* pnMin, int32_t* pnMax) = 0;
    // The block is raw bytes with an explicit length; a terminating NUL plays no part.
    virtual int WriteUserData(uint32_t nOffset, const void* pData, uint32_t nLength) = 0;
    virtual int ReadUserData(uint32_t nOffset, void* pBuffer, uint32_t nLength) = 0;
    virtual int GetRawDetectROI(SQxLdROIRect* pLeftROI, SQxLdROIRect* pRightROI) = 0;
    // Accessors answer true on success, the reverse of the int operations where 0 is success. An
    // unimplemented one sets the pointer to null and answers false without logging, so callers may
    // probe freely.
    virtual bool GetHardwareStatusInfo(IQxHardwareStatusInfo** ppIStatusInfo) = 0;
    virtual bool GetInnerFileSystemOpera(IQxInnerFileSystemOpera** ppIFileSystem) = 0;
    // Signature ours: accessor shape.
    virtual bool GetMapData(IQxMapData** ppIMapData) = 0;
    // The default answer is 0.0 with -80000 in *pnError; without the pointer that looks like a
    // head that has just started.
    virtual double GetSystemRuntime(int32_t* pnError = nullptr) = 0;
    virtual int WriteReg710000(int32_t nValue) = 0;
    virtual int ReadReg710000(int32_t* pnValue) = 0;
    // Pass pnError when the difference matters: false means either "off" or "not answered", and
    // only the code tells them apart.
    virtual bool IsOnlyResult(int32_t* pnError = nullptr) = 0;
    virtual int EnableConvertMatrixData(bool bEnable) = 0;
    // Support queries come in three shapes here: a plain bool as in this one, a code with a bool
    // pointer as in IsSupportSideCapture, and a code where 0 means yes as in
    // IsSupportEmulationMode. Treating one shape as another can invert the answer.
    virtual bool IsSupportCapBit14() = 0;
    virtual int EnableLowPowerMode(bool bEnable) = 0;
    // The result is a code and the state arrives through pbEnable. Used directly as a condition,
    // the result misleads: success (0) reads as false and -80000 reads as true.
    virtual int IsEnableLowPowerMode(bool* pbEnable) = 0;
    virtual int EnterLowPowerDuration(double dDuration) = 0;
    virtual int GetLowPowerDuration(double* pdDuration) = 0;
    virtual int WriteReg100210(int32_t nValue) = 0;
    virtual int ReadReg100210(int32_t* pnValue) = 0;
    // Both switches are set in one call. To change one, read the pair with IsEnableGauss and pass
    // the other back unchanged.
    virtual int EnableGauss(bool bFirst, bool bSecond) = 0;
    // Either pointer may be null.
    virtual int IsEnableGauss(bool* pbFirst, bool* pbSecond) = 0;
    // Signature ours: a byte, int result 0. Non-zero: box outlines of logistics records are
    // floats (the logistics tool asks for that once the head took parameter 41).
    virtual int SetLogisticsDataMode(uint8_t nMode) = 0;
    // Head addresses from 0x40000000 up.
    virtual int WriteDeviceMemory(uint32_t nAddress, const void* pData, int32_t nLength) = 0;
    // nLength is signed here, unlike in ReadUserData, so an unsigned size above 2147483647 would
    // arrive as a negative number.
    virtual int ReadDeviceMemory(uint32_t nAddress, void* pBuffer, int32_t nLength) = 0;
    // Signature ours: nothing to report.
    virtual void OnlyTransOriImage(bool bEnable) = 0;
    virtual int32_t GetROIMaxWidth() = 0;
    virtual int32_t GetROIMinWidth() = 0;
    virtual int GetCalibROI(SQxLdROIRect* pLeftROI, SQxLdROIRect* pRightROI) = 0;
    virtual int UpdateCalibROI() = 0;
    // 32 bytes.
    virtual int ReadReg100094(void* pBuffer) = 0;
    // Left, right and colour sensor: 3 bytes. Signature ours: int result, 0.
    virtual int GetSensorStatus(uint8_t* pbyStatus) = 0;
    virtual int SendDataToPeta(const void* pData, int32_t nLength) = 0;
    virtual int ActivePetaLinux(bool bActive) = 0;
    virtual int EnableOutputLaserLine(bool bEnable) = 0;
    virtual bool IsEnableOutputLaserLine(int32_t* pnError = nullptr) = 0;
    virtual int EnableOutputCoalData(bool bEnable) = 0;
    virtual bool IsEnableOutputCoalData(int32_t* pnError = nullptr) = 0;
    // Takes an unsigned length, while SendDataToPeta takes a signed one; mind the conversion when
    // one buffer size serves both.
    virtual int SendCustomDataToPS(const void* pData, uint32_t nLength) = 0;
    virtual int ActivePSChannel(bool bActive) = 0;
    virtual bool QueryStreamStatus(int32_t* pnError = nullptr) = 0;
    virtual int RenameDeviceName(const char* szName) = 0;
    // 16 bytes.
    virtual int ReadReg700030(void* pBuffer) = 0;
    virtual bool IsSupportBin() = 0;
    // A device without its own bin operations answers false from IsSupportBin and -80000 here, so
    // ask the former first.
    virtual int EnableBinMode(bool bEnable) = 0;
    virtual bool IsEnableBinMode(int32_t* pnError = nullptr) = 0;
    // Signature ours: int result, 0.
    virtual int GetBinScale(float* pfScaleX, float* pfScaleY) = 0;
    // 0 is both a possible rate and the default answer; *pnError separates them.
    virtual uint16_t QueryRunningFPS(int32_t* pnError = nullptr) = 0;
    // The limit is a 32-bit int, but SetFrameRate takes 16 bits. Passing the same number to both
    // is sound only up to 65535: 70000 would become 4464 there.
    virtual int SetLimitFPS(int32_t nFPS) = 0;
    virtual int32_t GetLimitFPS(int32_t* pnError = nullptr) = 0;
    virtual int32_t GetSensorType(int32_t* pnError = nullptr) = 0;
    // A fresh read; 0 when it fails.
    virtual uint32_t GetCapability() = 0;
    virtual int SetRGBDPostFrameNum(int32_t nNum) = 0;
    virtual int GetRGBDPostFrameNum(int32_t* pnNum) = 0;
    virtual int SetRGBDFineTune(float fValue) = 0;
    virtual int GetRGBDFineTune(float* pfValue) = 0;
    virtual int WriteReg100108(int32_t nValue) = 0;
    virtual int ReadReg100108(int32_t* pnValue) = 0;
    virtual int WriteReg10010C(float fValue) = 0;
    virtual int ReadReg10010C(float* pfValue) = 0;
    virtual int SetRGBOffsetDistance(float fDistance) = 0;
    virtual int GetRGBOffsetDistance(float* pfDistance) = 0;
    // Nothing but a code comes back; the computed plane is not handed to the caller by this call.
    virtual int ComputeLaserPlane() = 0;
    virtual int EnableSaveOriData(bool bEnable) = 0;
    virtual bool IsEnableSaveOriData() = 0;
    // A separate question from CheckHeartBeat, which tells whether the head is considered alive.
    virtual bool IsConnected() = 0;
    // 0 with a reference, or -1 and null.
    virtual int GetDeviceAppDataStore(IQxDeviceAppDataStore** ppIDataStore) = 0;
    virtual int SetGraySource(int32_t nSource) = 0;
    virtual int GetGraySource(int32_t* pnSource) = 0;
    // Three 32-bit words.
    virtual int GetEncoderStatus(uint32_t* pnStatus) = 0;
    virtual int ResetEncoder() = 0;
    virtual bool IsSupportIntensityData() = 0;
    virtual bool IsSupportAsyncRGB() = 0;
    // No length goes with the text, so it must end in a NUL. WriteReg740010 and WriteReg740018
    // take a byte block with a length instead.
    virtual int WriteReg700044(const char* szText) = 0;
    virtual int WriteReg710024(int32_t nValue) = 0;
    virtual int ReadReg710024(int32_t* pnValue) = 0;
    virtual int TriggerReg710020() = 0;
    virtual int SetOutputLaserInterval(int32_t nInterval) = 0;
    virtual int GetOutputLaserInterval(int32_t* pnInterval) = 0;
    virtual int EnableOnlyOutputTearResult(bool bEnable) = 0;
    virtual bool IsEnableOnlyOutputTearResult(int32_t* pnError = nullptr) = 0;
    // The sense is inverted against the Enable operations: true stops the stream data and false
    // lets it flow again.
    virtual int DisableStreamData(bool bDisable) = 0;
    // Because of the inverted sense, a failed read that answers false looks like a running stream
    // unless pnError is checked.
    virtual bool IsDisableStreamData(int32_t* pnError = nullptr) = 0;
    // The parameter is a bool, so any non-zero number a caller passes arrives as true.
    // WriteReg100210 takes a full 32-bit value.
    virtual int WriteReg100208(bool bValue) = 0;
    virtual int WriteReg10020C(bool bValue) = 0;
    // No query for this switch is declared beside it, so a caller that needs the state later has
    // to remember what it set.
    virtual int EnableOutputColor2D(bool bEnable) = 0;
    virtual int EnableTrans3DRGBImage(bool bEnable) = 0;
    virtual bool IsEnableTrans3DRGBImage(int32_t* pnError = nullptr) = 0;
    virtual bool GetAutoDetectResultSurface(IQxSurface** ppISurface) = 0;
    virtual int EnableCompressWithRGB(bool bEnable) = 0;
    virtual bool IsEnableCompressWithRGB() = 0;
    virtual int EnableSwingDebugMode(bool bEnable) = 0;
    // Signature ours: int result, 0.
    virtual int GetMapScale(int32_t* pnScaleX, int32_t* pnScaleY) = 0;
    // The debug interface derives from IQxUnknown and is handed out by this accessor. The
    // calibration, Ethernet and update side interfaces are reached by an interface cast instead,
    // so the two kinds are not obtained the same way.
    virtual bool GetDeviceDebugInterface(IQxDeviceDebugInterface** ppIDebug) = 0;
    virtual bool GetDeviceCalibDataOpera(IQxDeviceCalibDataOpera** ppICalibData) = 0;
    virtual bool GetHardwareLaserLight(IQxHardwareLaserLight** ppILaserLight) = 0;
    virtual bool GetHardwareStrobeLaser(IQxHardwareStrobeLaser** ppIStrobeLaser) = 0;
    virtual bool GetDeviceSecureInterface(IQxDeviceSecureInterface** ppISecure) = 0;
    virtual bool GetKestrinProductInterface(IQxKestrinProductInterface** ppIProduct) = 0;
    virtual bool GetDeviceSensorInterface(IQxDeviceSensorInterface** ppISensor) = 0;
    // The default answer leaves *ppISurface untouched, unlike the accessors above, which null it.
    // Set the pointer to null before the call.
    virtual int GetRGBImage(IQxSurface** ppISurface) = 0;
    virtual int CoverCamera(bool bCover) = 0;
    virtual int IsCoverCamera(bool* pbCover) = 0;
    // The wait follows the kept SQxAutoCoverControlParam. With the initial values, a 500 ms step
    // and a 2000 ms limit, it spans four poll steps.
    virtual int EnableAutoCoverControl(bool bEnable) = 0;
    virtual bool IsEnableAutoCoverControl() = 0;
    // Signature ours: the record type.
    virtual int SetAutoCoverControlParam(const SQxAutoCoverControlParam* pParam) = 0;
    // Signature ours: the record type.
    virtual void GetAutoCoverControlParam(SQxAutoCoverControlParam* pParam) = 0;
    virtual bool IsSupportIOControl() = 0;
    virtual int EnableIOControl(bool bEnable) = 0;
    // IsSupportIOControl returns its answer directly, but this one returns a code and writes the
    // state to *pbEnable.
    virtual int IsEnableIOControl(bool* pbEnable) = 0;
    virtual int SetIOControlDbcTh(int32_t nThreshold) = 0;
    virtual int GetIOControlDbcTh(int32_t* pnThreshold) = 0;
    virtual int SetCameraServoPola(int32_t nPolarity) = 0;
    virtual int GetCameraServoPola(int32_t* pnPolarity) = 0;
    // Index 0 covered, 1 open.
    virtual int SetCameraServoStatusPlusWidth(int32_t nIndex, int32_t nWidth) = 0;
    // Uses the setter's index, 0 covered and 1 open, so reading the full setup takes two calls.
    virtual int GetCameraServoStatusPlusWidth(int32_t nIndex, int32_t* pnWidth) = 0;
    virtual int SetCameraServoSpeedCycle(int32_t nCycle) = 0;
    virtual int GetCameraServoSpeedCycle(int32_t* pnCycle) = 0;
    virtual int SetCameraServoWaitTime(int32_t nWaitTime) = 0;
    virtual int GetCameraServoWaitTime(int32_t* pnWaitTime) = 0;
    virtual int SetCameraServoMoveCount(int32_t nMoveCount) = 0;
    virtual int GetCameraServoMoveCount(int32_t* pnMoveCount) = 0;
    // Moves the servo at once.
    virtual int SetCameraServoPlusWidth(int32_t nWidth) = 0;
    // Separate from IsSupportLinearActuatorCover: a device answers each on its own, and both are
    // false by default.
    virtual bool IsSupportCoverCamera() = 0;
    virtual bool IsSupportLinearActuatorCover() = 0;
    // Lets the host state that the actuator is there. IsSupportCoverCamera has no such setter.
    virtual int SetSupportLinearActuatorDevice(bool bSupport) = 0;
    virtual int LinearActuatorFindZero() = 0;
    virtual int LinearActuatorMFindZero() = 0;
    virtual int EnableLinearActuatorCover(bool bEnable) = 0;
    virtual int IsEnableLinearActuatorCover(bool* pbEnable) = 0;
    // The call takes no position, so the caller cannot name one; the device decides what it
    // stores.
    virtual int LinearActuatorSaveClosePos() = 0;
    // A value of its own beside the covered and open widths of SetCameraServoStatusPlusWidth.
    // SetCameraServoPlusWidth is the one that moves the servo at once.
    virtual int SetCameraServoDefaultPlusWidth(int32_t nWidth) = 0;
    virtual int GetCameraServoDefaultPlusWidth(int32_t* pnWidth) = 0;
    // Only 0 to 255 fits: 300 would arrive as 44. The getter writes a full int32_t, so do not
    // point it at a byte.
    virtual int SetOpenCoverRound(uint8_t nRound) = 0;
    virtual int GetOpenCoverRound(int32_t* pnRound) = 0;
    // One byte again, so a full turn cannot be expressed: 360 would arrive as 104.
    virtual int SetDustOpenAngle(uint8_t nAngle) = 0;
    virtual int GetDustOpenAngle(int32_t* pnAngle) = 0;
    // Unsigned 16 bits: a negative offset wraps, -1 arriving as 65535.
    virtual int SetCloseCoverOffset(uint16_t nOffset) = 0;
    virtual int GetCloseCoverOffset(int32_t* pnOffset) = 0;
    // Not the same switch as EnableTimeStamp, which has its own support query and getter.
    virtual int EnableEncoderTimeStamp(bool bEnable) = 0;
    // Left and right offset: 2 ints.
    virtual int QueryROIOffsetFromAngle(float fAngle, int32_t* pnOffset) = 0;
    virtual bool IsSupportHighFrequenceFallingEdge() = 0;
    virtual bool IsSupportEndAngleThres() = 0;
    // Left and right are set together; to move one side only, read both with GetROIOffsetAngle
    // first.
    virtual int SetROIOffsetAngle(float fLeft, float fRight) = 0;
    virtual int GetROIOffsetAngle(float* pfLeft, float* pfRight) = 0;
    virtual int GetROITraceTableSize(int32_t* pnSize) = 0;
    // One nCapacity covers two arrays, so both must be at least that large. Ask
    // GetROITraceTableSize first to size them.
    virtual int GetROITraceTable(int32_t* pnLeft, int32_t* pnRight, uint32_t nCapacity) = 0;
    virtual int IsRgbImageRotate180(bool* pbRotate) = 0;
    virtual int SetRgbImageRotate180(bool bRotate) = 0;
    // Host card link speed, head speed: 2 ints.
    virtual int CheckNetworkSpeed(int32_t* pnSpeed) = 0;
    virtual int SetPupilDistance(int32_t nDistance) = 0;
    virtual int GetPupilDistance(int32_t* pnDistance) = 0;
    virtual int EnableQuickMode(bool bEnable) = 0;
    virtual int IsEnableQuickMode(bool* pbEnable) = 0;
    // Separate from SetRgbImageRotate180, and each has its own query. The kind of rotation goes
    // through SetRGBRotateType.
    virtual int EnableRotateRGBImage(bool bEnable) = 0;
    virtual int IsEnableRotateRGBImage(bool* pbEnable) = 0;
    virtual int SetRGBRotateType(int32_t nType) = 0;
    virtual int GetRGBRotateType(int32_t* pnType) = 0;
    virtual int WriteReg740010(const void* pData, uint32_t nLength) = 0;
    virtual int TriggerReg740014() = 0;
    virtual int WriteReg740018(const void* pData, uint32_t nLength) = 0;
    // 0 means supported.
    virtual int IsSupportEmulationMode() = 0;
    // Check IsSupportEmulationMode() == 0 beforehand; testing it as a bool would let the
    // unsupported case through, since -80000 counts as true.
    virtual int EnableEmulationMode(bool bEnable) = 0;
    virtual int IsEnableEmulationMode(bool* pbEnable) = 0;
    virtual int ConfigEmulationResolution(const SQxVideoResolution* pResolution) = 0;
    virtual int GetEmulationResolution(SQxVideoResolution* pResolution) = 0;
    // OtherParam is only declared in this header, so a caller that fills one needs its definition.
    virtual int ConfigEmulationParam(
        const char* szEmulationDir,
        const char* szCalibDir,
        const char* szParamPrefix,
        OtherParam* pOtherParam) = 0;
    // No pixels pass through this call: it carries only a text prefix and a trigger number.
    virtual int PushEmulationDetectImageData(const char* szPrefix, int32_t nTrigger) = 0;
    // Saving and applying are two calls that each take the type. Pass the same nType to both when
    // the stored and the active choice should agree.
    virtual int SaveDustCoverConfigType(int32_t nType) = 0;
    virtual int ApplyDustCoverConfigType(int32_t nType) = 0;
    virtual int QueryDustCoverConfigType(int32_t* pnType) = 0;
    // The matrices between the left-eye and stereo frames are saved by two independent calls, one
    // per direction. A new calibration has to write both, or the two directions no longer match.
    virtual int EnableLeftEyeOrigin(bool bEnable) = 0;
    virtual int IsEnableLeftEyeOrigin(bool* pbEnable) = 0;
    // 14 doubles.
    virtual int SaveLeftEyeCalibData(const double* pdData) = 0;
    // 14 doubles.
    virtual int QueryLeftEyeCalibData(double* pdData) = 0;
    // 16 doubles.
    virtual int SaveLeftEye2StereoMatrix(const double* pdMatrix) = 0;
    // 16 doubles.
    virtual int SaveStereo2LeftEyeMatrix(const double* pdMatrix) = 0;
    // 16 doubles.
    virtual int QueryLeftEye2StereoMatrix(double* pdMatrix) = 0;
    // 16 doubles.
    virtual int QueryStereo2LeftEyeMatrix(double* pdMatrix) = 0;
    // Sets one type per call. Take the allowed levels from GetDetectEnvLevelRange with the same
    // nType; GetConfigDetectEnvLevel then reports type and level together.
    virtual int ConfigDetectEnvLevel(int32_t nType, int32_t nLevel) = 0;
    // Type and level: 2 ints.
    virtual int GetConfigDetectEnvLevel(int32_t* pnEnvLevel) = 0;
    // Lowest and highest level: 2 ints.
    virtual int GetDetectEnvLevelRange(int32_t nType, int32_t* pnRange) = 0;
    // 8 bytes.
    virtual int GetLaserContrastRatio(void* pBuffer) = 0;
    virtual int GetSwingEncode(int32_t* pnEncode) = 0;
    // The left and right sensors share one type here; only the colour sensor has its own argument.
    virtual int SetLRSensorImageType(int32_t nLeftRightType, int32_t nColorType) = 0;
    // Both are doubles, so swapped arguments compile unnoticed: near comes first, far second.
    virtual int SetMaxWorkRange(double dNear, double dFar) = 0;
    virtual int GetMaxWorkRange(double* pdNear, double* pdFar) = 0;
    virtual int SetImageBitDepth(int32_t nBitDepth) = 0;
    virtual int32_t GetImageBitDepth() = 0;
    virtual int SetImageConvertAlignPos(int32_t nAlignPos) = 0;
    virtual int32_t GetImageConvertAlignPos() = 0;
    // Returns a code, with the state in *pbEnable. IsEnableCompressWithRGB, the query of the other
    // compress switch, returns the state itself.
    virtual int IsEnableCompress(bool* pbEnable) = 0;
    virtual int EnableCompress(bool bEnable) = 0;
    virtual int SetModbusBaudRate(int32_t nBaudRate) = 0;
    virtual int GetModbusBaudRate(int32_t* pnBaudRate) = 0;
    // Colour-image pixel {u, v}: 2 ints.
    virtual int CalcColor2DFrom3D(const SQxLd3DPoint* pPoint, int32_t* pnPixel) = 0;
    virtual int SetAntiReflectGainType(int32_t nType) = 0;
    virtual int GetAntiReflectGainType(int32_t* pnType) = 0;
    virtual int SetAntiReflectCmpsDirType(int32_t nType) = 0;
    virtual int GetAntiReflectCmpsDirType(int32_t* pnType) = 0;
    virtual int SetAntiReflectCmpsDot(int32_t nDot) = 0;
    virtual int GetAntiReflectCmpsDot(int32_t* pnDot) = 0;
    virtual int EnableAntiReflectDebug(bool bEnable) = 0;
    virtual int IsEnableAntiReflectDebug(bool* pbEnable) = 0;
    virtual int InstallServoMotor(bool bInstall) = 0;
    virtual bool IsInstallServoMotor() = 0;
    // Takes an index, not a head address as WriteDeviceMemory does.
    virtual int WriteDebugRegister(uint32_t nIndex, uint32_t nValue) = 0;
    // 4096 bytes.
    virtual int SetSensorColorMapData(const void* pData) = 0;
    // 4096 bytes.
    virtual int GetSensorColorMapData(void* pBuffer) = 0;
    virtual int Enable485Signal(bool bEnable) = 0;
    virtual int IsEnable485Signal(bool* pbEnable) = 0;
    virtual int SetRGBOutputChannel(int32_t nChannel) = 0;
    virtual int GetRGBOutputChannel(int32_t* pnChannel) = 0;
    virtual int SetLRSensorType(int32_t nType) = 0;
    virtual int GetLRSensorType(int32_t* pnType) = 0;
    // One exposure value with no camera argument, unlike ConfigEyeExpose, which names the camera.
    virtual int SetLRRGBExpose(int32_t nExpose) = 0;
    virtual int GetLRRGBExpose(int32_t* pnExpose) = 0;
    // Each image needs its own path; the same path twice would make both land on one file.
    virtual int SaveLRBayerImage(const char* szLeftPath, const char* szRightPath) = 0;
    // Left-image pixel {u, v}: 2 ints.
    virtual int Calc2DPointFrom3DPoint(const SQxLd3DPoint* pPoint, int32_t* pnPixel) = 0;
    virtual int EnableLocalMapDataLoad(bool bEnable) = 0;
    virtual int IsEnableLocalMapDataLoad(bool* pbEnable) = 0;
    // Made for repeated calls from a service thread, hence no result. AutoTurnOffDueInMs says how
    // long that thread may sleep: handle its -1 (nothing to switch off) before using the number as
    // a time. With a heartbeat due in 120 ms, -1 leaves a sleep of 120, while 40 shortens it to
    // 40.
    virtual void CheckAutoTurnOffStrobeLaser() = 0;
    // Milliseconds until CheckHeartBeat next has work (0: now); the service thread that calls
    // it sleeps no longer than that.
    virtual int64_t HeartBeatDueInMs() { return 0; }
    // Milliseconds until CheckAutoTurnOffStrobeLaser has a strobe to switch off (0: now); -1
    // while there is none.
    virtual int64_t AutoTurnOffDueInMs() { return -1; }
    virtual int SetCaptureMode(int32_t nMode) = 0;
    virtual int GetCaptureMode(int32_t* pnMode) = 0;
    virtual bool IsSupportCaptureMode() = 0;
    virtual int ConfigSideCaptureExpose(int32_t nCamera, int32_t nExpose) = 0;
    // The camera comes back through a pointer beside its exposure, whereas GetCameraGain has the
    // caller name the camera.
    virtual int GetSideCaptureExpose(int32_t* pnCamera, int32_t* pnExpose) = 0;
    // Two answers: the code says whether the question was answered, *pbSupport what the answer is.
    // The default writes nothing there, so start the variable at false.
    virtual int IsSupportSideCapture(bool* pbSupport) = 0;
    virtual int EnableSideCapture(bool bEnable) = 0;
    virtual int IsEnableSideCapture(bool* pbEnable) = 0;
    virtual int IsSupportLowExp(bool* pbSupport) = 0;
    virtual int EnableLowExp(bool bEnable) = 0;
    virtual int IsEnableLowExp(bool* pbEnable) = 0;
    // A null record takes the current head settings.
    virtual int SetTrackingScanPara(
        const SQxLdTrackingScanPara* pPara, int32_t nOutputFrameRate) = 0;
    // Fills the whole 64-byte record. Before handing it back to SetTrackingScanPara, make sure
    // bIsEnableCalibROI is 0.
    virtual int GetTrackingScanPara(SQxLdTrackingScanPara* pPara) = 0;
    // pApplied may be null.
    virtual int SetToTrackingScanMode(SQxLdTrackingScanPara* pApplied) = 0;
    // pRestored may be null.
    virtual int RestoreToNonTrackingScanMode(SQxLdTrackingScanPara* pRestored) = 0;
    // A switch apart from SetToTrackingScanMode and RestoreToNonTrackingScanMode, which change the
    // scan mode and can report the settings.
    virtual int EnableTrackingDetect(bool bEnable) = 0;
    // Beautify, AWB and CCM are three separate switches, each with its own query, so setting one
    // calls for no change to the others.
    virtual int EnableISPBeautify(bool bEnable) = 0;
    virtual int IsEnableISPBeautify(bool* pbEnable) = 0;
    virtual int EnableISPAWB(bool bEnable) = 0;
    virtual int IsEnableISPAWB(bool* pbEnable) = 0;
    virtual int EnableISPCCM(bool bEnable) = 0;
    virtual int IsEnableISPCCM(bool* pbEnable) = 0;
    // The flag is set from outside through this call; pass false to clear it once the loss has
    // been dealt with.
    virtual int SetDataLost(bool bLost) = 0;
    virtual bool IsDataLost() = 0;
    // Signature ours: int result.
    virtual int WaitStopDetectSignal() = 0;
    // A result of 0 with *pbFound false is a search that worked and found nothing, not a failure.
    virtual int FindSwing(bool* pbFound) = 0;
    virtual int IsSupportCamFeatureData(bool* pbSupport) = 0;
    // Replaces the whole flag word. To add a flag, read it with GetCamFeatureData first: 5 with
    // flag 2 added is written as 7.
    virtual int SetCamFeatureData(int32_t nFlags) = 0;
    virtual int GetCamFeatureData(int32_t* pnFlags) = 0;
    virtual int IsSupportMulRate(bool* pbSupport) = 0;
    virtual int EnableMulRate(bool bEnable) = 0;
    virtual int IsEnableMulRate(bool* pbEnable) = 0;
    virtual int SetMulInterRate(int32_t nRate) = 0;
    virtual int GetMulInterRate(int32_t* pnRate) = 0;
    virtual int SetMulRateCycle(int32_t nCycle) = 0;
    virtual int GetMulRateCycle(int32_t* pnCycle) = 0;
    virtual int SetLowExpNum(int32_t nNum) = 0;
    virtual int GetLowExpNum(int32_t* pnNum) = 0;
    // Sets in one call what SetMulRateCycle, SetMulInterRate and SetLowExpNum set one by one. All
    // three are int32_t, so a wrong order compiles: cycle, inter rate, low-exposure count.
    virtual int SetHDRConfig(int32_t nCycle, int32_t nInterRate, int32_t nLowExpNum) = 0;
    virtual int GetHDRConfig(int32_t* pnCycle, int32_t* pnInterRate, int32_t* pnLowExpNum) = 0;
    virtual int IsSupportTrigDelay(bool* pbSupport) = 0;
    virtual int SetTrigDelay(int32_t nDelay) = 0;
    virtual int GetTrigDelay(int32_t* pnDelay) = 0;
    // 9 and 16 floats, 2 ints; free the table with ReleaseRGBMapData.
    virtual int GetRGBCalibParam(
        float* pfCameraMatrix, float* pfRTMatrix, int32_t* pnMapSize, void** ppMapData) = 0;
    // The table was handed out by the device, so it goes back through this call rather than
    // through free or delete. It takes the address of the caller's pointer, not the pointer
    // itself.
    virtual void ReleaseRGBMapData(void** ppMapData) = 0;
    virtual int IsSupportTimeStamp(bool* pbSupport) = 0;
    virtual int EnableTimeStamp(bool bEnable) = 0;
    virtual int IsEnableTimeStamp(bool* pbEnable) = 0;
    // The stamp is 64 bits wide; storing it in an int32_t would cut off the upper half.
    virtual int GetTimeStamp(uint64_t* pnTimeStamp) = 0;
    virtual bool IsSupportTurnOffLaserLight() = 0;
    // True switches the light off and false allows it again, so do not read the argument as "light
    // on".
    virtual int TurnOffLaserLight(bool bTurnOff) = 0;
    // The error pointer is required.
    virtual bool IsTurnOffLaserLight(int32_t* pnError) = 0;
    virtual bool IsSupportChangeLaserLightLevel() = 0;
    // The default answer is the range 0 to 0 with -80000 in *pnError. A caller that clamps a level
    // to it unchecked would end up at 0.
    virtual SQxLdLaserLightRange GetExtLaserLightRange(int32_t* pnError = nullptr) = 0;
    // Keep nLevel within nMin and nMax of GetExtLaserLightRange, and ask
    // IsSupportChangeLaserLightLevel first.
    virtual int SetLaserLightLevel(int32_t nLevel) = 0;
    virtual int32_t GetLaserLightLevel(int32_t* pnError = nullptr) = 0;
    // Colour point data: kept by the device and applied at the next capture start. Signature
    // ours: int result, 0.
    virtual int EnableRGBPointData(bool bEnable) = 0;
    // Reports the kept setting. After a change during a capture it can differ from what that
    // capture delivers, since the setting takes effect at the next start.
    virtual bool IsEnableRGBPointData() = 0;
};
