// Base interface of every device object the SDK opens. The full chain of device
// interfaces derives from it; the kernel only needs identity.
#pragma once

#include <cstddef>

#include "kernel/unknown.h"

struct SQxLdEyeDeviceInfoEx;

// Byte offset and size of the GUID text inside every device description record.
constexpr size_t kDeviceInfoGuidOffset = 106;
constexpr size_t kDeviceInfoGuidSize = 64;

class IQxDevice : public IQxUnknown {
public:
    // 1 Dalbox, 2 Trellon, 3 Corvane, 4 Kestrin; 0 for no valid device.
    virtual int GetDeviceType() = 0;
    // The device's description record (owned by the device), or null.
    virtual const SQxLdEyeDeviceInfoEx* GetDeviceInfo() = 0;
};

// The GUID text of a device's description, or "" when it has none.
const char* QxDeviceGUID(IQxDevice* pIDevice);
