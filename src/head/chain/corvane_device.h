// Device interface of the Corvane sibling library: a Trellon device of kind 3 whose image
// stream delivers left/right pairs, pushed to a data callback or fetched by the caller.
#pragma once

#include <cstdint>

#include "capture/data_capture.h"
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
};
