// Base interface of every device object the SDK opens. The chain of device interfaces
// (eye, eye-detect, Trellon, Kestrin) derives from it; slot order is shared with the sibling
// device libraries, so operations are only ever appended at the end of an interface.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/unknown.h"

struct SQxLdEyeDeviceInfoEx;
struct SQxVideoResolution;
class IQxDeviceNotify;
class IQxDeviceListener;

// Byte offset and size of the GUID text inside every device description record.
constexpr size_t kDeviceInfoGuidOffset = 106;
constexpr size_t kDeviceInfoGuidSize = 64;

// What every device's Open receives.
struct SQxDeviceOpenParam {
    int32_t nWidth;
    int32_t nHeight;
    int32_t nInitValue;   // the value the host gave QxLd_Init
    int32_t nMode;        // 0 to 5
    uint8_t bStopStream;  // stop a running stream at open
    uint8_t reserved[3];
};
static_assert(sizeof(SQxDeviceOpenParam) == 20, "SQxDeviceOpenParam is 20 bytes");

// Calling shapes of the whole chain: an int result is 0 or a negative code (-80000: not
// supported by this device) and out-pointers are written on success only; a value result is
// the value itself, with the code in an optional int out-pointer; a flag answers what the
// device keeps, without an error path; an accessor hands out a sub-device with a reference.
class IQxDevice : public IQxUnknown {
public:
    // 1 Dalbox, 2 Trellon, 3 Corvane, 4 Kestrin; 0 for no valid device.
    virtual int GetDeviceType() = 0;
    // The device's description record (owned by the device), or null.
    virtual const SQxLdEyeDeviceInfoEx* GetDeviceInfo() = 0;
    virtual int Open(const SQxDeviceOpenParam* pParam) = 0;
    virtual int Close() = 0;
    virtual bool IsOpen() = 0;
    // Ends the worker threads; the last call before the final release. Signature ours: callers
    // ignore a result.
    virtual void Stop() = 0;
    // Keeps a reference; null removes it. Signature ours: nothing to report.
    virtual void SetDeviceStatusNotify(IQxDeviceNotify* pINotify) = 0;
    // No reference is taken. Signature ours: nothing to report.
    virtual void SetDeviceListener(IQxDeviceListener* pIListener) = 0;
    // Bits of the detections that run on the head.
    virtual uint32_t GetDetectCapability() = 0;
    // Current image-stream size. Signature ours: int result, 0.
    virtual int GetResolution(SQxVideoResolution* pResolution) = 0;
    // The operation mutex is recursive.
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    // Capacity in; the stored length out (the Xilinx head leaves it untouched). Signature ours: as
    // the custom-data exports pass it.
    virtual int ReadCustomData(
        int32_t nKind, void* pBuffer, uint32_t nCapacity, uint32_t* pnLength) = 0;
    virtual int WriteCustomData(int32_t nKind, const void* pData, uint32_t nLength) = 0;
    // Signature ours: as ReadUserData.
    virtual int ReadExtendData(uint32_t nOffset, void* pBuffer, uint32_t nLength) = 0;
    // Signature ours: as WriteUserData.
    virtual int WriteExtendData(uint32_t nOffset, const void* pData, uint32_t nLength) = 0;
    // Signature ours: int result, 0.
    virtual int GetDeviceConstants(int32_t* pnFirst, int32_t* pnSecond) = 0;
};

// The GUID text of a device's description, or "" when it has none.
const char* QxDeviceGUID(IQxDevice* pIDevice);
