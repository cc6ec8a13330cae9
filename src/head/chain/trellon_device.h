// Trellon device: capture control, trigger mode, sub-device accessors, raw commands and the
// image data mode. The sibling Trellon library implements it; the Xilinx head builds on it.
#pragma once

#include <cstdint>

#include "head/chain/eye_detect_device.h"

class IQxEyeDeviceDataCallBack;
class IQxHardwareLaserAlgo;
class IQxRGBCamera;
class IQxSignal;
class IQxSwingMotorDevice;
class IQxTrellonResultBlock;

class IQxTrellonDevice : public IQxEyeDetectDevice {
public:
    // A device that stops at this interface is a Trellon head.
    int GetDeviceType() override { return 2; }

    // The eye interface's ReservedA keeps its own slot beside the one below.
    using IQxEyeDevice::ReservedA;

    virtual uint32_t GetDescriptorWord() = 0;
    virtual int SetLinePDMinGap(int32_t nGap) = 0;
    virtual int GetLinePDMinGap(int32_t* pnGap) = 0;
    // One single-shot frame, mode 0.
    virtual int Detect(IQxTrellonResultBlock** ppIBlock) = 0;
    virtual int WaitStopSignal() = 0;
    // ppISignal may be null.
    virtual int StartCapture(
        int32_t nMode, IQxEyeDeviceDataCallBack* pIDataCallBack, IQxSignal** ppISignal) = 0;
    // Reserved slot.
    virtual int ReservedA(void* pParam, int32_t nValue) = 0;
    virtual int StopCapture() = 0;
    virtual void AbortCapture() = 0;
    virtual bool IsCapturing() = 0;
    virtual int EnableAutoSwitchMode(bool bEnable, int32_t nMode) = 0;
    // Reserved slot.
    virtual int ReservedB(int32_t nValue) = 0;
    // Reserved slot.
    virtual int ReservedC() = 0;
    // Reserved slot.
    virtual int ReservedD(int32_t nValue) = 0;
    virtual int EnableTransPicMode(bool bEnable) = 0;
    virtual bool IsEnableTransPicMode() = 0;
    virtual int EnableLaserAccelerator(bool bEnable) = 0;
    virtual int SetTriggerMode(int32_t nMode) = 0;
    virtual int GetTriggerMode(int32_t* pnMode) = 0;
    virtual int ConfigDynamicROI(bool bEnable) = 0;
    virtual bool IsConfigDynamicROI(int32_t* pnError = nullptr) = 0;
    // Not offered by the Xilinx head. Signature ours: the argument as the sibling devices take it.
    virtual int SetDeviceGap(uint16_t nGap) = 0;
    // Not offered by the Xilinx head. Signature ours: no caller pins the types.
    virtual int SetDeviceTriggerN(uint32_t nFirst, uint32_t nSecond) = 0;
    virtual void EnableReservedMode(bool bEnable) = 0;
    virtual bool IsEnableReservedMode() = 0;
    virtual bool GetSwingMotorDevice(IQxSwingMotorDevice** ppISwingMotor) = 0;
    virtual bool GetRGBCamera(IQxRGBCamera** ppIRGBCamera) = 0;
    virtual bool GetHardwareLaserAlgo(IQxHardwareLaserAlgo** ppILaserAlgo) = 0;
    // Not offered by the Xilinx head. The words and value are the sibling library's.
    virtual int SetCustomCommand(uint16_t nGroup, uint16_t nCommand, uint32_t nValue) = 0;
    // Not offered by the Xilinx head. What pResult receives is the sibling library's.
    virtual int GetCustomCommand(uint16_t nGroup, uint16_t nCommand, void* pResult) = 0;
    // Not offered by the Xilinx head. Signature ours: no caller pins the types.
    virtual int EnableHeartBeat(bool bEnable, bool bAutoReconnect, uint32_t nValue, int32_t nInterval) = 0;
    // Not offered by the Xilinx head.
    virtual int SetSPICustomData(const void* pData, int32_t nLength) = 0;
    // Raw head command; pReply null = no reply data.
    virtual int SendCommand(
        int32_t nCommand,
        const void* pPayload,
        int32_t nLength,
        void* pReply,
        uint32_t nReplyCapacity) = 0;
    // Reserved slot.
    virtual int ReservedE() = 0;
    // Not offered by the Xilinx head.
    virtual int EnableCheckTriggerStatus(bool bEnable) = 0;
    // Not offered by the Xilinx head. Signature ours: no caller pins the types.
    virtual int EnableStreamListener(bool bEnable, int32_t nValue) = 0;
    virtual int SwitchTrellonImageDataMode(int32_t nMode) = 0;
    virtual int32_t GetTrellonImageDataMode() = 0;
    virtual int EnableTrellonSwitchModeWhenDetect(bool bEnable) = 0;
    virtual bool IsEnableTrellonSwitchModeWhenDetect() = 0;
    virtual int EnableAutoRotateSwingToStopAngle(bool bEnable) = 0;
    virtual bool IsEnableAutoRotateSwingToStopAngle() = 0;
    // As if the transport reported the code.
    virtual int RaiseDeviceEvent(uint32_t nCode) = 0;
    virtual bool IsStreamStoppedAtOpen() = 0;
    // Detect value of the sibling library's Trellon heads, handed over before each single
    // detection; the Xilinx head refuses both. Signature ours: int results.
    virtual int SetDeviceDetectValue(uint32_t nValue) = 0;
    virtual int GetDeviceDetectValue() = 0;
};
