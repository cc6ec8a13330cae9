// Home of the diagnostic objects: test eye, test-data saver, debug profile and the test-data
// notify a test host may register. Published in the global settings while the SDK runs.
// Making a factory installs the crash handler (crash_handler.h); its destruction puts the
// handlers back that were there before. Every operation is thread-safe.
#pragma once

#include <cstdint>

#include "kernel/debug_profile.h"
#include "kernel/device.h"
#include "kernel/global_setting.h"
#include "kernel/safe.h"
#include "kernel/unknown.h"

class IQxTestEye;
class IQxTestDataSaver;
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

// The factory published to capture and device threads. Readers take it with a reference and
// hold that only for the call, so a factory cleared meanwhile (QxLd_Destroy) outlives the use.
// Publishing takes a reference; null clears it.
inline void QxPublishTestFactory(IQxTestFactory* pIFactory)
{
    QxGlobalSetting::SetTestFactoryObject(pIFactory);
}

// Only QxPublishTestFactory stores the object, so it is a factory.
inline QxRef<IQxTestFactory> QxGetTestFactory()
{
    return QxRef<IQxTestFactory>(static_cast<IQxTestFactory*>(QxGlobalSetting::GetTestFactoryObject().Detach()));
}

// The published factory's notify, with a reference; empty without a factory or a notify.
inline QxRef<IQxTestDataNotify> QxGetTestDataNotify()
{
    QxRef<IQxTestDataNotify> notify;
    const QxRef<IQxTestFactory> factory = QxGetTestFactory();
    if (factory && !factory->GetTestDataNotify(notify.Out())) {
        notify.Reset();
    }
    return notify;
}

// The published factory's test-data saver with a reference, or null.
inline IQxTestDataSaver* QxTakeTestDataSaver()
{
    IQxTestDataSaver* pISaver = nullptr;
    const QxRef<IQxTestFactory> factory = QxGetTestFactory();
    if (!factory || !factory->GetTestDataSaver(&pISaver)) {
        pISaver = nullptr;
    }
    return pISaver;
}

// True while the published factory's debug profile has the switch on. The profile lives as
// long as its factory: the reference is held across the call.
inline bool QxIsDebugSwitchOn(bool (IQxDebugProfile::*pfnSwitch)())
{
    const QxRef<IQxTestFactory> factory = QxGetTestFactory();
    IQxDebugProfile* pIProfile = nullptr;
    return factory && factory->GetDebugProfile(&pIProfile) && pIProfile != nullptr && (pIProfile->*pfnSwitch)();
}
