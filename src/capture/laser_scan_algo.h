// Adapter of the laser-scan module (slot 7): fills both images of a head result block to
// 1536 x 2048, hands them with the head's Q matrix and the scan settings to the module and
// turns the points it finds into a laser result. One thread at a time per adapter.
#pragma once

#include "capture/algo_factory.h"
#include "qxld/qxld_types.h"

class IQxDetectLaserResult;
class IQxSurfacePool;
class IQxTrellonResultBlock;
struct SQxLaserResultAfterProcParam;

class IQxLaserScanAlgo : public IQxEyeAlgo {
public:
    virtual int SetScanROI(const SQxLdROIRect* pLeft, const SQxLdROIRect* pRight) = 0;
    virtual int SetScanParams(int nParamA, int nParamB) = 0;
    virtual int EnableScanOption(bool bEnable) = 0;
    // -1 (count unchanged) below 1.
    virtual int SetScanCount(int nCount) = 0;
    // Always hands out a new result (empty when nothing was scanned); 0, or -79993 for a null
    // block or out-pointer.
    virtual int LaserScan(IQxTrellonResultBlock* pIResultBlock, const SQxLaserResultAfterProcParam* pParam,
                          IQxDetectLaserResult** ppIResult) = 0;
};

// Slot 7 must be loaded. False and null when an entry point is missing or the module's
// resource cannot be made.
bool QxCreateLaserScanAlgo(IQxSurfacePool* pISurfacePool, const double dQMatrix[16], IQxLaserScanAlgo** ppIAlgo);

// The record the module's scan entry takes for each image.
struct SQxLaserScanImage {
    int32_t nChannels;  // 3 for RGB/BGR, 1 for one byte per pixel
    int32_t nWidth;
    int32_t nHeight;
    int32_t nUnused;
    const uint8_t* pData;
};
static_assert(sizeof(SQxLaserScanImage) == 24, "SQxLaserScanImage is 24 bytes");
