// The receiver of a device's data: capture objects carry it as a second base. It has no
// reference count; the device holds the pointer only while a capture runs.
#pragma once

#include "capture/data_capture.h"

class IQxDataBlock;
class IQxSurface;

class IQxEyeDeviceDataCallBack {
public:
    virtual ~IQxEyeDeviceDataCallBack() = default;
    // One image pair with its frame information; the caller keeps its references.
    virtual void OnSurfaceData(IQxSurface* pILeftSurface, IQxSurface* pIRightSurface, SQxFrameProps* pProps) = 0;
    // One data block (a laser result block, an image-bearing block, a logistics or
    // infrared-mark block). The caller keeps its reference; a receiver that keeps the block
    // takes its own. Called on the device's process thread.
    virtual void OnDataBlock(IQxDataBlock* pIDataBlock) = 0;
};
