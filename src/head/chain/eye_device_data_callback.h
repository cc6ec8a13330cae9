// Receiver of a device's data: the capture objects hand it to a device at capture start.
// Not reference counted; the receiver outlives the capture it was given for.
#pragma once

struct SQxFrameProps;
class IQxDataBlock;
class IQxSurface;

class IQxEyeDeviceDataCallBack {
public:
    virtual ~IQxEyeDeviceDataCallBack() = default;
    // One image pair and its frame information; the caller keeps its references.
    virtual void OnSurfaceData(IQxSurface* pILeftSurface, IQxSurface* pIRightSurface, SQxFrameProps* pProps) = 0;
    // One data block; the caller keeps its reference, a receiver that keeps it takes its own.
    virtual void OnDataBlock(IQxDataBlock* pIDataBlock) = 0;
};
