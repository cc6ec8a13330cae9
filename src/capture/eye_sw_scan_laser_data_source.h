// Local detection: a data source over one Trellon or Kestrin head whose laser results come
// from the laser-scan module (through IQxLaserScanAlgo) run on the head's image pairs.
//
// Automatic detection: a head that pushes its frames (the Xilinx head) streams into this
// source, which keeps the newest few result blocks (older ones are dropped with a log line);
// a head that is pulled is asked for its next block. GetAutoDetectResult waits up to
// kSwScanResultWaitMs for a block, so the capture loop asking it does not spin, and answers
// -79989 (QXLD_E_NO_RESULT) when none came.
#pragma once

#include "capture/data_capture.h"
#include "qxld/qxld_types.h"

class IQxEyeAlgoFactory;
class IQxSurfacePool;

constexpr int kSwScanResultWaitMs = 20;
constexpr size_t kSwScanBlockQueueCapacity = 8;

class IQxSoftwareLaserScanDataSource : public IQxDataSource {
public:
    virtual int SetScanROI(const SQxLdROIRect* pLeft, const SQxLdROIRect* pRight) = 0;
    virtual int SetScanParams(int nParamA, int nParamB) = 0;
    virtual int EnableScanOption(bool bEnable) = 0;
    virtual int SetScanCount(int nCount) = 0;
};

// Needs a head of kind 2 or 4 whose Q matrix can be read and the laser-scan module (slot 7).
// False and null otherwise.
bool QxCreateSoftwareLaserScanDataSource(IQxEyeAlgoFactory* pIFactory, IQxSurfacePool* pISurfacePool,
                                         IQxDevice* pIDevice, IQxSoftwareLaserScanDataSource** ppISource);
