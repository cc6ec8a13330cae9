// Device interface of the Corvane sibling library: a Trellon device of kind 3 whose image
// stream delivers left/right pairs, pushed to a data callback or fetched by the caller.
#pragma once

#include <cstdint>

#include "capture/data_capture.h"
#include "head/chain/device_default_answers.h"
#include "head/chain/trellon_device.h"

class IQxSurface;

class IQxCorvaneDevice : public IQxTrellonDevice {
public:
    int GetDeviceType() override { return 3; }

    using IQxTrellonDevice::StartCapture;
    // Starts the image stream. Push mode: pairs go to pIDataCallBack's OnSurfaceData from the
    // device's thread until StopCapture returns. Pull mode: pairs wait for GetImageFrame.
    virtual int StartCapture(IQxEyeDeviceDataCallBack* pIDataCallBack) = 0;
    // Pull mode: the next pair, a reference on each surface; 0 when one was handed out within
    // nTimeOut ms. The record is the caller's frame information, passed as it stands.
    virtual int GetImageFrame(IQxSurface** ppILeft, IQxSurface** ppIRight, SQxFrameProps sProps,
                              int32_t nTimeOut) = 0;
    // True when the device calls the data callback itself.
    virtual bool IsPushDataMode() = 0;

    // Colour and exposure settings; "not supported" until a device implements them.
    // 9 floats, row by row.
    virtual int ConfigColorCortectMatrix(const float* pfMatrix)
    {
        (void)pfMatrix;
        return QxDefaultAnswers::NotSupported("IQxCorvaneDevice::ConfigColorCortectMatrix");
    }
    virtual int EnableColorCortectMatrix(bool bEnable)
    {
        (void)bEnable;
        return QxDefaultAnswers::NotSupported("IQxCorvaneDevice::EnableColorCortectMatrix");
    }
    virtual int EnableAWBInfo(void* pInfo)
    {
        (void)pInfo;
        return QxDefaultAnswers::NotSupported("IQxCorvaneDevice::EnableAWBInfo");
    }
    virtual int DisableAWBInfo(double dValue)
    {
        (void)dValue;
        return QxDefaultAnswers::NotSupported("IQxCorvaneDevice::DisableAWBInfo");
    }
    virtual int ConfigExposureValue(uint16_t nValue)
    {
        (void)nValue;
        return QxDefaultAnswers::NotSupported("IQxCorvaneDevice::ConfigExposureValue");
    }
};
