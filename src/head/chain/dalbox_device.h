// Device interface of the Dalbox sibling library: the eye-device operations in their usual
// places, then its own. The SDK reaches it by casting an IQxDevice of kind 1.
// Its own operations answer "not supported" until a device implements them.
#pragma once

#include <cstdint>
#include <vector>

#include "head/chain/device_default_answers.h"
#include "head/chain/eye_device.h"

class IQxDetectResult;
class IQxSurface;

// Receiver of what a box sends by itself (notifications and object lists), registered with
// SetDeviceCallBack; called on the box library's own thread. Receivers answer 0 for what they
// took.
class IQxDalboxDeviceCallBack {
public:
    virtual int OnDeviceData(int32_t nCommand, const void* pData, uint32_t nLength) = 0;

protected:
    ~IQxDalboxDeviceCallBack() = default;
};

// One object the box counted; its fields are the box library's, passed on unread.
struct SQxLdRebarInfo {
    uint8_t byData[56];
};
static_assert(sizeof(SQxLdRebarInfo) == 56, "SQxLdRebarInfo is 56 bytes");

// The box's last count, filled by ReadCounterResult: the caller hands it empty and takes its
// own reference on the image (the record holds one that the caller releases).
struct SQxDalboxRebarResult {
    int32_t nTimeStamp = 0;
    std::vector<SQxLdRebarInfo> vetRebar;
    std::vector<uint8_t> vetReserved;  // the box's second list; not read
    uint8_t byInfo[56] = {};
    IQxSurface* pISurface = nullptr;
};

// The answer of a box query: the head's reply from its first byte.
struct SQxDalboxNotifyData {
    uint8_t byData[648];
};
static_assert(sizeof(SQxDalboxNotifyData) == 648, "SQxDalboxNotifyData is 648 bytes");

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

    // Receivers and settings of the box's own detection (3D model objects, gangue, counting).
    // Registers the receiver of what the box sends by itself; null removes it, and no call
    // reaches the old receiver once this returns.
    virtual void SetDeviceCallBack(IQxDalboxDeviceCallBack* pICallBack) { (void)pICallBack; }
    // Distance range, thresholds and minimum edge count of 3D model detection; 0 when taken.
    virtual int ConfigDetectDistance(uint32_t nMin, uint32_t nMax)
    {
        (void)nMin;
        (void)nMax;
        return QxDefaultAnswers::NotSupported("IQxDalboxDevice::ConfigDetectDistance");
    }
    virtual int ConfigDetectThres(double dThres1, double dThres2, double dThres3)
    {
        (void)dThres1;
        (void)dThres2;
        (void)dThres3;
        return QxDefaultAnswers::NotSupported("IQxDalboxDevice::ConfigDetectThres");
    }
    virtual int ConfigDetectMinEdges(uint32_t nMinEdges)
    {
        (void)nMinEdges;
        return QxDefaultAnswers::NotSupported("IQxDalboxDevice::ConfigDetectMinEdges");
    }
    // The model the box looks for, an opaque block only the box reads.
    virtual int SetDetectObject(const void* pData, uint32_t nLength)
    {
        (void)pData;
        (void)nLength;
        return QxDefaultAnswers::NotSupported("IQxDalboxDevice::SetDetectObject");
    }
    // The box's last count into the caller's empty record; 0 when it was read.
    virtual int ReadCounterResult(SQxDalboxRebarResult* pResult)
    {
        (void)pResult;
        return QxDefaultAnswers::NotSupported("IQxDalboxDevice::ReadCounterResult");
    }
};
