// The list of open devices, shared by the application and its service threads.
#pragma once

#include <cstdint>

#include "kernel/device.h"

class IQxDeviceManager : public IQxUnknown {
public:
    // Count-first listing: with a null array *pCount receives the number of devices; otherwise
    // up to *pCount devices are written, each with a reference, and *pCount receives the number
    // written. False for a null count.
    virtual bool GetOpenDevices(IQxDevice** ppIDevices, int32_t* pCount) = 0;
    virtual bool Contains(IQxDevice* pIDevice) = 0;
    // Takes a reference; false for null or a device already present.
    virtual bool AddDevice(IQxDevice* pIDevice) = 0;
    // Drops the manager's reference; false when absent.
    virtual bool RemoveDevice(IQxDevice* pIDevice) = 0;
    // The device whose GUID text matches, with a reference.
    virtual bool FindByGUID(const char* szGUID, IQxDevice** ppIDevice) = 0;
};

bool QxCreateDeviceManager(IQxDeviceManager** ppIManager);
