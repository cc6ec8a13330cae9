// Home of the diagnostic objects: test eye, test-data saver, debug profile and the test-data
// notify a test host may register. Published in the global settings while the SDK runs.
// Making a factory installs the crash handler (crash_handler.h); its destruction puts the
// handlers back that were there before. Every operation is thread-safe.
#pragma once

#include <cstdint>

#include "kernel/device.h"
#include "kernel/unknown.h"

class IQxTestEye;
class IQxTestDataSaver;
class IQxDebugProfile;
class IQxDetectResult;

// Implemented by a test host; called from capture and device threads.
class IQxTestDataNotify : public IQxUnknown {
public:
    virtual void OnTestResult(IQxDevice* pIDevice, IQxDetectResult* pIResult) = 0;
    virtual void OnIntValue(IQxDevice* pIDevice, int64_t nValue) = 0;
    virtual void OnDoubleValue(IQxDevice* pIDevice, double dValue) = 0;
    virtual void OnDoublePair(IQxDevice* pIDevice, double dFirst, double dSecond) = 0;
    virtual void OnSecondDoubleValue(IQxDevice* pIDevice, double dValue) = 0;
    virtual void OnBlockQueue(IQxDevice* pIDevice, void* pBlockQueue) = 0;
    virtual void OnData(IQxDevice* pIDevice, int nKind, const void* pData) = 0;
};

class IQxTestFactory : public IQxUnknown {
public:
    // Made on first use; each call hands out a new reference to the same eye.
    virtual bool GetTestEye(IQxTestEye** ppITestEye) = 0;
    virtual bool GetTestDataSaver(IQxTestDataSaver** ppISaver) = 0;
    virtual bool GetTestDataNotify(IQxTestDataNotify** ppINotify) = 0;
    virtual void SetTestDataNotify(IQxTestDataNotify* pINotify) = 0;
    // No reference: the profile lives as long as the factory.
    virtual bool GetDebugProfile(IQxDebugProfile** ppIProfile) = 0;
};

bool QxCreateTestFactory(IQxTestFactory** ppIFactory);
