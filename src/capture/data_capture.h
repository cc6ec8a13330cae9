// Capture objects and the receivers of captured frames.
#pragma once

#include <cstdint>
#include <vector>

#include "kernel/device.h"
#include "kernel/unknown.h"
#include "qxld/qxld_types.h"

class IQxSurfaceCollection;
class IQxDetectResult;
class IQxDataBlock;
class IQxSignal;
class IQxEvent;

// Frame information handed with every image frame; zeros where the capture has none.
struct SQxFrameProps {
    uint64_t nFrameIndex;
    uint64_t nTimeStamp;
};
static_assert(sizeof(SQxFrameProps) == 16, "SQxFrameProps is 16 bytes");

// Receiver of frames. Called on the capture's thread; the collection and result belong to
// the capture, which releases them after the call.
class IQxDataCaptureCallBack : public IQxUnknown {
public:
    virtual void OnCaptureImage(IQxUnknown* pIDevice, IQxSurfaceCollection* pICollection,
                                const SQxFrameProps* pProps) = 0;
    virtual void OnCaptureData(IQxUnknown* pIDevice, IQxDetectResult* pIResult) = 0;
    virtual void OnCaptureLaserBlock(IQxDevice* pIDevice, IQxDataBlock* pIDataBlock) = 0;
    // true asks for raw laser blocks instead of converted results.
    virtual bool IsCaptureLaserBlock() { return false; }
};

// One capture object per device or data source.
class IQxDataCapture : public IQxUnknown {
public:
    virtual int GetImage(IQxSurfaceCollection** ppICollection) = 0;
    virtual int Detect(int eDetectType, IQxDetectResult** ppIResult) = 0;
    virtual int StartAutoDetect(int eDetectType, IQxDataCaptureCallBack* pICallBack, IQxSignal** ppISignal) = 0;
    virtual int StopAutoDetect() = 0;
    virtual int StartCapture(IQxDataCaptureCallBack* pICallBack) = 0;
    virtual int StopCapture() = 0;
};

// A source of frames that is not a device (software laser scan, several heads as one). It
// does the device work itself; its capture (QxCreateSourceDataCapture) only starts and stops
// it and hands on what GetAutoDetectResult produces.
class IQxDataSource : public IQxUnknown {
public:
    virtual int GetImage(IQxSurfaceCollection** ppICollection) = 0;
    virtual int Detect(int eDetectType, IQxDetectResult** ppIResult) = 0;
    virtual int StartCapture() = 0;
    // The oldest image pair the running image capture queued; none queued: -79959.
    virtual int GetCaptureImage(IQxSurfaceCollection** ppICollection) = 0;
    virtual int StopCapture() = 0;
    virtual int StartAutoDetect(int eDetectType) = 0;
    // 0 with one reference on the result. A source that waits for its next result gives up
    // when pIAbortEvent is set.
    virtual int GetAutoDetectResult(IQxDetectResult** ppIResult, IQxEvent* pIAbortEvent) = 0;
    virtual int StopAutoDetect() = 0;
    // The laser threshold (0..255; above: -79960) and its read-back (the value itself).
    virtual int SetThres(uint32_t nThres) = 0;
    virtual int32_t GetThres() = 0;
    virtual int GetResolution(SQxVideoResolution* pResolution) = 0;
    virtual bool IsCapturing() = 0;
    // The laser standard: thirteen doubles (104 bytes) measured on a reference object from
    // the points inside the two rectangle lists, kept by the head.
    virtual int GetStandard(double* pdStandard13) = 0;
    virtual int SetStandard(int32_t nValue, const std::vector<SQxLdROIRect>& vetTop,
                            const std::vector<SQxLdROIRect>& vetBtm) = 0;
    virtual int ClearStandard() = 0;
    // True when the device is the master head of the source's group.
    virtual bool IsMasterDev(IQxDevice* pIDevice) = 0;
};
