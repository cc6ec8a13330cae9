// The laser-line tool's interface (detect kind 0): single profiles or continuous runs of
// laser lines, their after-processing settings, the travel of the scanned object, the slot
// evaluation and a cache of the last run's point cloud.
#pragma once

#include <cstddef>
#include <cstdint>

#include "detect/detect.h"
#include "head/frames/laser_after_proc_param.h"
#include "qxld/qxld_points.h"
#include "qxld/qxld_types.h"

class IQxDetectLaserPeakValleyResult;
class IQxDevice;

// One cached line, handed to the host in an array the tool allocates (72 bytes; the layout of
// the exported laser-line record). The point arrays belong to the cached result.
struct SQxCachedLaserLine {
    const void* p3DPoints;
    const void* p2DPoints;
    uint32_t nPointCnt;
    uint32_t nReserved0;
    double dTotleStep;
    double dStep;
    uint64_t nFrameIndex;
    uint64_t nTimeStamp;
    uint32_t nEncoderValue;
    float fSwingAngle;
    uint8_t bSwingTurn;
    uint8_t nReserved1[7];
};
static_assert(sizeof(SQxCachedLaserLine) == 72, "SQxCachedLaserLine is 72 bytes");
static_assert(offsetof(SQxCachedLaserLine, dTotleStep) == 24, "SQxCachedLaserLine.dTotleStep");
static_assert(offsetof(SQxCachedLaserLine, nEncoderValue) == 56, "SQxCachedLaserLine.nEncoderValue");
static_assert(offsetof(SQxCachedLaserLine, bSwingTurn) == 64, "SQxCachedLaserLine.bSwingTurn");

class IQxDetectLaser : public IQxDetect {
public:
    // Frames from the host's software laser scan instead of the head's laser line.
    virtual int EnableLocalDetect(bool bEnable) = 0;

    // Laser threshold of the head, 0..255.
    virtual int SetThres(int32_t nThres) = 0;
    virtual int32_t GetThres() = 0;
    // Fits the laser standard from one frame's points inside the rectangles and stores it in
    // the head.
    virtual int SetStandard(int32_t nValue, const SQxLdROIRect* pListA, int32_t nCountA,
                            const SQxLdROIRect* pListB, int32_t nCountB) = 0;
    virtual int ClearStandard() = 0;
    virtual int SetDeviceDetectValue(uint32_t nValue) = 0;
    virtual uint32_t GetDeviceDetectValue() = 0;
    virtual int SetMinSlotDeep(double dDeep) = 0;
    virtual double GetMinSlotDeep() = 0;
    // Peaks and valleys of the current result, with a reference.
    virtual int GetSlotResult(IQxDetectLaserPeakValleyResult** ppIResult) = 0;
    virtual int SetLineFilterRange(int32_t nType, const SQxLaserFilterRange* pRange) = 0;
    virtual int GetLineFilterRange(int32_t nType, SQxLaserFilterRange* pRange) = 0;
    virtual void EnableLineFilter(int32_t nType, bool bEnable) = 0;
    virtual bool IsEnableLineFilter(int32_t nType) = 0;
    virtual int SetFilterInfo(const SQxLaserFilterRange* pXRange, const SQxLaserFilterRange* pYRange,
                              const SQxLaserFilterRange* pZRange, int32_t nFlags) = 0;
    virtual int GetFilterInfo(SQxLaserFilterRange* pXRange, SQxLaserFilterRange* pYRange,
                              SQxLaserFilterRange* pZRange, int32_t* pnFlags) = 0;
    virtual int ConfigLineMaxDeviation(double dDeviation) = 0;

    // Travel of the scanned object.
    virtual void SetObjRunDirection(uint32_t nDirection) = 0;
    virtual uint32_t GetObjRunDirection() = 0;
    virtual int ConfigObjRunSpeedValue(double dSpeed) = 0;
    virtual double GetObjRunSpeedValue() = 0;
    // Travel of the next frame; may be called while a run goes on.
    virtual int ConfigBeginOffsetValue(double dOffset) = 0;
    virtual int SetLocalLaserMode(int32_t nMode) = 0;
    virtual int SetCacheSize(int32_t nSize) = 0;
    virtual int SetYFlipMode(int32_t nMode) = 0;
    // Whether the laser standard is applied.
    virtual bool IsCalibration() = 0;
    virtual int ConfigRollerRadius(double dRadius) = 0;
    virtual double GetRollerRadius() = 0;
    // 1 speed, 2 encoder, 3 fixed step.
    virtual int SetPointCloudProcMode(int32_t nMode) = 0;
    virtual int32_t GetPointCloudProcMode() = 0;
    virtual void SetEncoderParamType(int32_t nType) = 0;
    virtual int32_t GetEncoderParamType() = 0;
    virtual void SetEncoderResolution(int32_t nResolution) = 0;
    virtual int32_t GetEncoderResolution() = 0;
    virtual void SetEncoderDistancePerPulse(double dDistance) = 0;
    virtual double GetEncoderDistancePerPulse() = 0;
    virtual int SetCaptureInterval(uint32_t nInterval) = 0;
    virtual uint32_t GetCaptureInterval() = 0;
    // Travel after which a continuous run ends; 0 means no limit.
    virtual int SetCaptureDistance(double dDistance) = 0;
    virtual double GetCaptureDistance(int32_t* pnCode) = 0;
    virtual int SetFixedStep(double dStep) = 0;
    virtual double GetFixedStep() = 0;

    virtual void SaveLaserResult(const char* szPath) = 0;
    virtual int EnableFillPoint(bool bEnable) = 0;
    virtual bool IsEnableFillPoint() = 0;
    // Expected travel of one frame; the code goes to pnCode when given.
    virtual double CalcFrameStep(int32_t* pnCode) = 0;
    virtual void EnableOutputTearData(bool bEnable) = 0;
    virtual bool IsEnableOutputTearData() = 0;
    virtual int SetKeepFrontPoint(bool bKeep) = 0;
    virtual bool GetKeepFrontPoint() = 0;
    // Frames per sink batch, 1..10000.
    virtual int SetOutputLaserLinesEachTime(uint32_t nLines) = 0;
    virtual uint32_t GetOutputLaserLinesEachTime() = 0;

    // Point-cloud cache of the last continuous run.
    virtual int EnablePointCloudCache(bool bEnable) = 0;
    virtual bool IsEnablePointCloudCache() = 0;
    virtual int SetPointCloudCacheDataType(EQxResultDataType eType) = 0;
    virtual EQxResultDataType GetPointCloudCacheDataType() = 0;
    virtual int GetCached3DPointBy2DPos(SQxLd2DPoint sPos, SQxLd3DPoint* pPoint) = 0;
    // An allocated array of the cached lines; returned through ReleaseCachedPointCloudData.
    virtual int GetCachedPointCloudData(EQxResultDataType* peType, uint32_t* pnLineCnt,
                                        SQxCachedLaserLine** ppLines) = 0;
    virtual int ReleaseCachedPointCloudData(int32_t nLineCnt, SQxCachedLaserLine** ppLines) = 0;

    // Most lines the cache keeps (0: no limit); further lines of a run are not cached.
    virtual void SetCacheLineLimit(uint32_t nLines) = 0;
    virtual uint32_t GetCacheLineLimit() = 0;

    // Called right before a one-shot Detect: hands nValue to the head (Trellon and Kestrin
    // heads) or answers 0 (Dalbox); -80000 for other devices. Callers ignore the answer.
    virtual int PrepareDetect(uint32_t nValue) = 0;
    // Detection mode for the head; kept by the tool whether the head takes it or not.
    virtual int SetDetectMode(int32_t nMode) = 0;
    virtual int32_t GetDetectMode() = 0;
    // Point record type of the run's results (the cache's type); refused while running.
    virtual int SetResultDataType(EQxResultDataType eType) = 0;
    virtual EQxResultDataType GetResultDataType() = 0;
    // The option the host gave the automatic-detection start; kept, not acted on.
    virtual void SetAutoDetectOption(int32_t nOption) = 0;
    virtual int32_t GetAutoDetectOption() = 0;
};

// The laser-line tool over a Trellon, Kestrin or Dalbox head; false and null otherwise.
bool QxCreateTrellonDetectLaser(const SQxDetectCreateParam* pParam, IQxDevice* pIDevice,
                                IQxDetectLaser** ppIDetect);
