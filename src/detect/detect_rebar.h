// The counter tool's interfaces (detect kinds 17 and 20): a Dalbox head counts rebars under its
// laser line; the tool streams the head's laser lines and fetches its count on request.
#pragma once

#include <cstdint>

#include "capture/algo_factory.h"
#include "detect/detect.h"
#include "detect/detect_result.h"

class IQxDevice;
class IQxSurface;
struct SQxLdRebarInfo;

// One count of the head (kind 17), made by the tool, not pooled.
class IQxDetectRebarResult : public IQxDetectResult {
public:
    // The count's image with a reference; false when there is none.
    virtual bool GetResultSurface(IQxSurface** ppISurface) = 0;
    // The records (null for none) and their number.
    virtual const SQxLdRebarInfo* GetRebarResult(int32_t* pnCount) = 0;
    // The head's 56-byte block of the count.
    virtual const uint8_t* GetResultInfo() = 0;
    virtual void SetTimeStamp(int32_t nTimeStamp) = 0;
};

// The host-side face of the head's counting: every operation is one head command and answers
// the head's code.
class IQxDetectRebarDalboxAlgo : public IQxEyeAlgo {
public:
    virtual int ConfigDetectRange(int32_t nFrontDis, int32_t nBackDis) = 0;
    virtual int SetCountTimeOut(int32_t nTimeOut) = 0;
    // -79970 (nothing sent) while the head does not capture; otherwise the count with one
    // reference, or the head's code.
    virtual int GetCounterResult(int32_t nRunDirection, IQxDetectRebarResult** ppIResult) = 0;
    virtual int ConfigRunSpeed(double dSpeed) = 0;
    virtual int ConfigMarkSize(uint64_t nMarkSize) = 0;
};

class IQxDetectRebar : public IQxDetect {
public:
    virtual int ConfigDetectValue(int32_t nValue) = 0;
    // Sent to the head at every start.
    virtual int ConfigRunSpeedValue(double dSpeed) = 0;
    // Sent to the head when the count is fetched.
    virtual int SetRunDirection(int32_t nDirection) = 0;
    virtual int ConfigDetectRange(uint32_t nFrontDis, uint32_t nBackDis) = 0;
    virtual int GetCounterResult(IQxDetectRebarResult** ppIResult) = 0;
    virtual int ConfigMarkSize(uint64_t nMarkSize) = 0;
    // -80000 on a head without the Dalbox interface.
    virtual int EnableSimpleResultMode(bool bEnable) = 0;
};

// Kind 17 (head mode 17) and kind 20 (head mode 20); both report kind 17. False (and null) for a
// null device or out-pointer, or without a capture engine.
bool QxCreateDetectRebar(const SQxDetectCreateParam* pParam, IQxDevice* pIDevice, IQxDetect** ppIDetect);
bool QxCreateDetectCounter(const SQxDetectCreateParam* pParam, IQxDevice* pIDevice, IQxDetect** ppIDetect);
bool QxCreateDetectRebarByMode(const SQxDetectCreateParam* pParam, int32_t nMode, IQxDevice* pIDevice,
                               IQxDetect** ppIDetect);
