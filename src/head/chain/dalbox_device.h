// Device interface of the Dalbox sibling library: the eye-device operations in their usual
// places, then its own. The SDK reaches it by casting an IQxDevice of kind 1.
// Its own operations answer "not supported" until a device implements them.
#pragma once

#include <cstdint>
#include <vector>

#include "head/chain/device_default_answers.h"
#include "head/chain/eye_device.h"

class IQxDetectResult;
class IQxEyeDeviceDataCallBack;
class IQxSignal;
class IQxSurface;
class IQxTrellonResultBlock;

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

// The detection face of a Dalbox device: the shape and agricultural detectors reach the box
// through it (by run-time cast of the device they are given) and send their numbered commands.
// Not reference counted itself: a detector holds the device it was cast from.
class IQxDalboxDetectDevice {
public:
    // One numbered command with its data (null, 0 for none); 0 when the head accepted it.
    virtual int SendCommand(int32_t nCommand, const void* pData, uint32_t nLength, bool bWait, int32_t nTimeOut) = 0;

protected:
    ~IQxDalboxDetectDevice() = default;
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
    // Picture transfer: the box sends its images along with its results.
    virtual int EnableTransPicMode(bool bEnable)
    {
        (void)bEnable;
        return QxDefaultAnswers::NotSupported("IQxDalboxDevice::EnableTransPicMode");
    }
    // Trigger mode: the box's own query.
    virtual int GetTriggerMode(int32_t* pnMode)
    {
        (void)pnMode;
        return QxDefaultAnswers::NotSupported("IQxDalboxDevice::GetTriggerMode");
    }

    // Block stream of a group of heads: every laser frame goes to the callback's OnDataBlock
    // from the box's own thread until the stop returns. With ppIFinishSignal the box hands out
    // a new finish signal (one reference) that it raises when its scan has ended and cancels
    // at the stop. -79971 while the box streams.
    virtual int StartBlockCapture(IQxEyeDeviceDataCallBack* pICallBack, IQxSignal** ppIFinishSignal)
    {
        (void)pICallBack;
        (void)ppIFinishSignal;
        return QxDefaultAnswers::NotSupported("IQxDalboxDevice::StartBlockCapture");
    }
    virtual int StopBlockCapture() { return QxDefaultAnswers::NotSupported("IQxDalboxDevice::StopBlockCapture"); }
    // Picture-transfer mode (0 or 1); the read takes the channel, 0 for the box's own.
    virtual uint8_t GetTransPicMode(int32_t nChannel)
    {
        (void)nChannel;
        return 0;
    }
    virtual int SetTransPicMode(uint8_t nMode)
    {
        (void)nMode;
        return QxDefaultAnswers::NotSupported("IQxDalboxDevice::SetTransPicMode");
    }
    // Trigger mode of the box's stream (1 free run, 2 and 10 external).
    virtual int SetTriggerMode(int32_t nMode)
    {
        (void)nMode;
        return QxDefaultAnswers::NotSupported("IQxDalboxDevice::SetTriggerMode");
    }
    // Waits until the box is idle after a stop; 0 when it is.
    virtual int WaitIdle() { return QxDefaultAnswers::NotSupported("IQxDalboxDevice::WaitIdle"); }
    // One single detection as a head result block (one reference).
    virtual int DetectBlock(IQxTrellonResultBlock** ppIBlock)
    {
        (void)ppIBlock;
        return QxDefaultAnswers::NotSupported("IQxDalboxDevice::DetectBlock");
    }
    // Detection thresholds and switches of the box. The state getters IsEnableEyeROI and
    // IsEnableEdgeImage answer a code and write 0 or 1; IsEnableEnhancedDetection and
    // IsEnableDetectLowLevelLaser answer the state and write a code (pointer may be null).
    virtual int ConfigThres(int32_t nFirst, int32_t nSecond)
    {
        (void)nFirst;
        (void)nSecond;
        return QxDefaultAnswers::NotSupported("IQxDalboxDevice::ConfigThres");
    }
    virtual int GetDetectThres(int32_t* pnFirst, int32_t* pnSecond)
    {
        (void)pnFirst;
        (void)pnSecond;
        return QxDefaultAnswers::NotSupported("IQxDalboxDevice::GetDetectThres");
    }
    virtual int SetExposeThres(int32_t nFirst, int32_t nSecond)
    {
        (void)nFirst;
        (void)nSecond;
        return QxDefaultAnswers::NotSupported("IQxDalboxDevice::SetExposeThres");
    }
    virtual int GetExposeThres(int32_t* pnFirst, int32_t* pnSecond)
    {
        (void)pnFirst;
        (void)pnSecond;
        return QxDefaultAnswers::NotSupported("IQxDalboxDevice::GetExposeThres");
    }
    virtual int EnableEyeROI(bool bEnable)
    {
        (void)bEnable;
        return QxDefaultAnswers::NotSupported("IQxDalboxDevice::EnableEyeROI");
    }
    virtual int IsEnableEyeROI(int32_t* pnState)
    {
        (void)pnState;
        return QxDefaultAnswers::NotSupported("IQxDalboxDevice::IsEnableEyeROI");
    }
    virtual int EnableEdgeImage(bool bEnable)
    {
        (void)bEnable;
        return QxDefaultAnswers::NotSupported("IQxDalboxDevice::EnableEdgeImage");
    }
    virtual int IsEnableEdgeImage(int32_t* pnState)
    {
        (void)pnState;
        return QxDefaultAnswers::NotSupported("IQxDalboxDevice::IsEnableEdgeImage");
    }
    virtual int EnableEnhancedDetection(bool bEnable)
    {
        (void)bEnable;
        return QxDefaultAnswers::NotSupported("IQxDalboxDevice::EnableEnhancedDetection");
    }
    virtual bool IsEnableEnhancedDetection(int32_t* pnError)
    {
        if (pnError != nullptr) {
            *pnError = QxDefaultAnswers::NotSupported("IQxDalboxDevice::IsEnableEnhancedDetection");
        }
        return false;
    }
    virtual int EnableDetectLowLevelLaser(bool bEnable)
    {
        (void)bEnable;
        return QxDefaultAnswers::NotSupported("IQxDalboxDevice::EnableDetectLowLevelLaser");
    }
    virtual bool IsEnableDetectLowLevelLaser(int32_t* pnError)
    {
        if (pnError != nullptr) {
            *pnError = QxDefaultAnswers::NotSupported("IQxDalboxDevice::IsEnableDetectLowLevelLaser");
        }
        return false;
    }
    // Robot calibration of the box: a 4 x 4 matrix of doubles.
    virtual int GetRobotCalibParam(double* pMatrix)
    {
        (void)pMatrix;
        return QxDefaultAnswers::NotSupported("IQxDalboxDevice::GetRobotCalibParam");
    }
    virtual int SetRobotCalibParam(const double* pMatrix)
    {
        (void)pMatrix;
        return QxDefaultAnswers::NotSupported("IQxDalboxDevice::SetRobotCalibParam");
    }
    // The receiver of the box's own replies (null: none). Setting null returns only after a
    // call to the old receiver that is running has ended.
    virtual void SetDeviceCallBack(IQxDalboxDeviceCallBack* pICallBack) { (void)pICallBack; }
    // Settings of the box's own detection (3D model objects, gangue, counting).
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

    // QueryCommand with the number of bytes the box replied into *pnReplied (at most the
    // record's 648). The library reports short replies here; the default takes an accepted
    // query as a whole record.
    virtual int QueryCommandReply(int32_t nCommand, const void* pData, uint32_t nLength, SQxDalboxNotifyData* pReply,
                                  uint32_t* pnReplied)
    {
        const int nResult = QueryCommand(nCommand, pData, nLength, pReply);
        if (pnReplied != nullptr) {
            *pnReplied = nResult == 0 ? static_cast<uint32_t>(sizeof(SQxDalboxNotifyData)) : 0u;
        }
        return nResult;
    }

    // The box's own networks: its camera ports, its adapters, a third network and Wi-Fi. The
    // settings records are the box library's and pass through unread; none of them is
    // logged (they carry addresses and the Wi-Fi key). 0 when the box took or filled them.
    virtual int ConfigEyeNetWork(const void* p1, const void* p2, const void* p3)
    {
        (void)p1, (void)p2, (void)p3;
        return QxDefaultAnswers::NotSupported("IQxDalboxDevice::ConfigEyeNetWork");
    }
    virtual int GetConfigEyeNetWork(void* p1, void* p2, void* p3)
    {
        (void)p1, (void)p2, (void)p3;
        return QxDefaultAnswers::NotSupported("IQxDalboxDevice::GetConfigEyeNetWork");
    }
    virtual int ConfigNetWorkAdapterIP(uint32_t nAdapter, const void* pAddress)
    {
        (void)nAdapter, (void)pAddress;
        return QxDefaultAnswers::NotSupported("IQxDalboxDevice::ConfigNetWorkAdapterIP");
    }
    virtual int GetNetWorkAdapterIP(uint32_t nAdapter, void* pAddress)
    {
        (void)nAdapter, (void)pAddress;
        return QxDefaultAnswers::NotSupported("IQxDalboxDevice::GetNetWorkAdapterIP");
    }
    virtual int ConfigThridNetWorkInfo(const void* pSettings, uint32_t nValue, bool bFlag)
    {
        (void)pSettings, (void)nValue, (void)bFlag;
        return QxDefaultAnswers::NotSupported("IQxDalboxDevice::ConfigThridNetWorkInfo");
    }
    virtual int GetConfigThridNetWorkInfo(void* p1, void* p2, bool* pbEnable)
    {
        (void)p1, (void)p2, (void)pbEnable;
        return QxDefaultAnswers::NotSupported("IQxDalboxDevice::GetConfigThridNetWorkInfo");
    }
    virtual int ConfigWifiInfo(const void* p1, const void* p2, const void* p3, const void* p4)
    {
        (void)p1, (void)p2, (void)p3, (void)p4;
        return QxDefaultAnswers::NotSupported("IQxDalboxDevice::ConfigWifiInfo");
    }
    virtual int GetConfigWifiInfo(void* p1, void* p2, void* p3, void* p4)
    {
        (void)p1, (void)p2, (void)p3, (void)p4;
        return QxDefaultAnswers::NotSupported("IQxDalboxDevice::GetConfigWifiInfo");
    }

    // Identity and diagnostics of the box; the values are the box library's, passed unread.
    virtual int SetDebugCode(double dCode)
    {
        (void)dCode;
        return QxDefaultAnswers::NotSupported("IQxDalboxDevice::SetDebugCode");
    }
    virtual int SetLogType(uint32_t nType)
    {
        (void)nType;
        return QxDefaultAnswers::NotSupported("IQxDalboxDevice::SetLogType");
    }
    virtual int SetDeviceGap(uint16_t nGap)
    {
        (void)nGap;
        return QxDefaultAnswers::NotSupported("IQxDalboxDevice::SetDeviceGap");
    }
    // A 64-byte name buffer (the name in its first 32 bytes, the rest zero).
    virtual int RenameDeviceName(const char* szName64)
    {
        (void)szName64;
        return QxDefaultAnswers::NotSupported("IQxDalboxDevice::RenameDeviceName");
    }
    // The box's counting mode, set without a counter tool.
    virtual int SetCounterDetectMode(int32_t nMode)
    {
        (void)nMode;
        return QxDefaultAnswers::NotSupported("IQxDalboxDevice::SetCounterDetectMode");
    }
    // The number of targets the gangue sorting aims at.
    virtual int SetGangueTargetCount(int32_t nCount)
    {
        (void)nCount;
        return QxDefaultAnswers::NotSupported("IQxDalboxDevice::SetGangueTargetCount");
    }
};
