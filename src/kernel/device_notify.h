// Receivers of device status reports. Called on the reporting device's or tool's thread, which may
// read the head's replies or hold its locks: the SDK's adapters only queue the report for the
// notifier threads (sdk/notify_thread.h).
#pragma once

#include "kernel/unknown.h"

class IQxDevice;

class IQxDeviceNotify : public IQxUnknown {
public:
    virtual void OnDeviceStatus(IQxDevice* pIDevice, int nStatus) = 0;
    virtual void OnDeviceStatusEx(int nEvent, void* pData, int nValue) = 0;
};

class IQxMulDevNotify : public IQxUnknown {
public:
    virtual void OnDeviceStatus(int nStatus) = 0;
};
