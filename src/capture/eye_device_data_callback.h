// Receiver of a device's data. No reference count: the capture object that registers it keeps
// it alive while the device may call it.
#pragma once

#include "capture/data_capture.h"

class IQxSurface;

class IQxEyeDeviceDataCallBack {
public:
    virtual ~IQxEyeDeviceDataCallBack() = default;
    // One image pair with its frame information; the caller keeps its references.
    virtual void OnSurfaceData(IQxSurface* pILeftSurface, IQxSurface* pIRightSurface, SQxFrameProps* pProps) = 0;
    // One data block (laser result block, image-bearing block or another typed block); the
    // caller keeps its reference, a receiver that keeps the block takes its own.
    virtual void OnDataBlock(IQxDataBlock* pIDataBlock) = 0;
};
