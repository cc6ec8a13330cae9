// The one data-capture engine: one capture object per device or data source, and the list of
// signals that heads hand out when automatic result capture starts.
#pragma once

#include <functional>
#include <vector>

#include "capture/data_capture.h"

class IQxDataCaptureEngine : public IQxUnknown {
public:
    struct SQxWaitSignalInfo {
        IQxDevice* pIDevice;  // one reference
        IQxSignal* pISignal;  // one reference
    };

    virtual int GetImage(IQxDataSource* pIDataSource, IQxSurfaceCollection** ppICollection) = 0;
    virtual int GetImage(IQxDevice* pIDevice, IQxSurfaceCollection** ppICollection) = 0;
    virtual int Detect(IQxDataSource* pIDataSource, int eDetectType, IQxDetectResult** ppIResult) = 0;
    virtual int Detect(IQxDevice* pIDevice, int eDetectType, IQxDetectResult** ppIResult) = 0;
    virtual int StartCapture(IQxDevice* pIDevice, IQxDataCaptureCallBack* pICallBack) = 0;
    virtual int StopCapture(IQxDevice* pIDevice) = 0;
    virtual int StartAutoDetect(IQxDataSource* pIDataSource, int eDetectType, IQxDataCaptureCallBack* pICallBack,
                                IQxSignal** ppISignal) = 0;
    virtual int StartAutoDetect(IQxDevice* pIDevice, int eDetectType, IQxDataCaptureCallBack* pICallBack,
                                IQxSignal** ppISignal) = 0;
    virtual int StopAutoDetect(IQxDataSource* pIDataSource) = 0;
    virtual int StopAutoDetect(IQxDevice* pIDevice) = 0;
    virtual int RemoveCapture(IQxUnknown* pIDevice) = 0;
    // Appends every entry whose signal was raised (its references go to the caller); drops
    // cancelled ones; keeps pending ones.
    virtual void PollWaitSignals(std::vector<SQxWaitSignalInfo>* pvetSignals) = 0;
    // Entries still waiting: while there are any, someone has to poll.
    virtual size_t WaitSignalCount() = 0;
};

bool QxCreateDataCaptureEngine(IQxDataCaptureEngine** ppIEngine);

// Makes the capture object of a device by its kind. Kinds without a capture class answer
// false; *pbKnownKind tells whether the kind is one the SDK captures from (1 to 4).
bool QxCreateDeviceCapture(IQxDevice* pIDevice, IQxDataCapture** ppICapture, bool* pbKnownKind);
bool QxCreateDataSourceCapture(IQxDataSource* pIDataSource, IQxDataCapture** ppICapture);

// Tests only: a maker asked first for every device capture (an empty one takes it back).
using QxDeviceCaptureCreator = std::function<bool(IQxDevice*, IQxDataCapture**)>;
void QxSetDeviceCaptureCreatorForTest(QxDeviceCaptureCreator fnCreator);
