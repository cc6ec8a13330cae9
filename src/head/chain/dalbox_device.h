// Device interface of the Dalbox sibling library: the eye-device operations in their usual
// places, then its own. The SDK reaches it by casting an IQxDevice of kind 1.
// Its own operations answer "not supported" until a device implements them.
#pragma once

#include <cstdint>

#include "head/chain/device_default_answers.h"
#include "head/chain/eye_device.h"

class IQxDetectResult;
class IQxSurface;

// The answer of a box query: the head's reply from its first byte.
struct SQxDalboxNotifyData {
    uint8_t byData[648];
};
static_assert(sizeof(SQxDalboxNotifyData) == 648, "SQxDalboxNotifyData is 648 bytes");

// Receiver of the replies a box sends on its own (template lists, parameter answers), called
// on the box library's thread.
class IQxDalboxDeviceCallBack {
public:
    virtual int OnDeviceData(int32_t nCommand, const void* pData, int32_t nLength) = 0;

protected:
    ~IQxDalboxDeviceCallBack() = default;
};

class IQxDalboxDevice : public IQxEyeDevice {
public:
    // One detection now with the head's own parameter record (null, size 0 for none); the
    // result with one reference.
    virtual int Detect(const void* pParam, uint32_t nParamSize, IQxDetectResult** ppIResult)
    {
        (void)pParam;
        (void)nParamSize;
        (void)ppIResult;
        return QxDefaultAnswers::NotSupported("IQxDalboxDevice::Detect");
    }
    virtual int StartImageCapture() { return QxDefaultAnswers::NotSupported("IQxDalboxDevice::StartImageCapture"); }
    // The next pair of the image stream, a reference on each surface; 0 when one came within
    // nTimeOut ms.
    virtual int GetImagePair(IQxSurface** ppILeft, IQxSurface** ppIRight, int32_t nTimeOut)
    {
        (void)ppILeft;
        (void)ppIRight;
        (void)nTimeOut;
        return QxDefaultAnswers::NotSupported("IQxDalboxDevice::GetImagePair");
    }
    virtual int StopImageCapture() { return QxDefaultAnswers::NotSupported("IQxDalboxDevice::StopImageCapture"); }
    virtual int StartResultCapture(int32_t eDetectType)
    {
        (void)eDetectType;
        return QxDefaultAnswers::NotSupported("IQxDalboxDevice::StartResultCapture");
    }
    // The next result of the result stream with one reference; 0 when one came within nTimeOut ms.
    virtual int GetDetectResult(IQxDetectResult** ppIResult, int32_t nTimeOut)
    {
        (void)ppIResult;
        (void)nTimeOut;
        return QxDefaultAnswers::NotSupported("IQxDalboxDevice::GetDetectResult");
    }
    virtual int StopResultCapture() { return QxDefaultAnswers::NotSupported("IQxDalboxDevice::StopResultCapture"); }
    // True while an image or result stream runs.
    virtual bool IsCapturing() { return false; }
    // Laser accelerator of the box.
    virtual int EnableLaserAccelerator(bool bEnable)
    {
        (void)bEnable;
        return QxDefaultAnswers::NotSupported("IQxDalboxDevice::EnableLaserAccelerator");
    }
    // The box's image-quality level.
    virtual int ConfigImageQuality(int32_t nQuality)
    {
        (void)nQuality;
        return QxDefaultAnswers::NotSupported("IQxDalboxDevice::ConfigImageQuality");
    }
    // Detection ROI of the box: the parallax offset that belongs to its Q matrix, and the
    // dynamic ROI switch.
    virtual int GetParallaxOffset(int32_t* pnOffset)
    {
        (void)pnOffset;
        return QxDefaultAnswers::NotSupported("IQxDalboxDevice::GetParallaxOffset");
    }
    virtual int ConfigDynamicROI(bool bEnable)
    {
        (void)bEnable;
        return QxDefaultAnswers::NotSupported("IQxDalboxDevice::ConfigDynamicROI");
    }

    // Commands and detection modes of the box's own laser detection.
    // One numbered command with its data; 0 when the head accepted it.
    virtual int SendCommand(int32_t nCommand, const void* pData, uint32_t nLength, bool bWait, int32_t nTimeOut)
    {
        (void)nCommand;
        (void)pData;
        (void)nLength;
        (void)bWait;
        (void)nTimeOut;
        return QxDefaultAnswers::NotSupported("IQxDalboxDevice::SendCommand");
    }
    // A command whose answer is written to pReply when it answers 0.
    virtual int QueryCommand(int32_t nCommand, const void* pData, uint32_t nLength, SQxDalboxNotifyData* pReply)
    {
        (void)nCommand;
        (void)pData;
        (void)nLength;
        (void)pReply;
        return QxDefaultAnswers::NotSupported("IQxDalboxDevice::QueryCommand");
    }
    // Puts the head into a detection mode (the laser line is mode 0); 0 when it did.
    virtual int SwitchDetectMode(int32_t nMode, const void* pParam, uint32_t nLength)
    {
        (void)nMode;
        (void)pParam;
        (void)nLength;
        return QxDefaultAnswers::NotSupported("IQxDalboxDevice::SwitchDetectMode");
    }
    // The head's own laser detection on or off.
    virtual int EnableLocalDetect(bool bEnable)
    {
        (void)bEnable;
        return QxDefaultAnswers::NotSupported("IQxDalboxDevice::EnableLocalDetect");
    }
    // Trigger mode: the box's own query.
    virtual int GetTriggerMode(int32_t* pnMode)
    {
        (void)pnMode;
        return QxDefaultAnswers::NotSupported("IQxDalboxDevice::GetTriggerMode");
    }
    // The receiver of the box's own replies (null: none). Setting null returns only after a
    // call to the old receiver that is running has ended.
    virtual void SetDeviceCallBack(IQxDalboxDeviceCallBack* pICallBack) { (void)pICallBack; }
};
