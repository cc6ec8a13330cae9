// The finder interface of one family of heads. The device enumerator of the SDK drives one
// per family; it lists what the finder found since its last research.
#pragma once

#include <cstdint>
#include <vector>

#include "kernel/unknown.h"
#include "qxld/qxld_device.h"

class IQxEyeDeviceEnumrator : public IQxUnknown {
public:
    // Clears the list and searches; always 0 (an empty list is the caller's to judge).
    virtual int ResearchDevice(uint32_t nFlags) = 0;
    // Copies min(nCapacity, count) records; returns the count found.
    virtual int GetDeviceList(SQxLdEyeDeviceInfoEx* pInfos, int nCapacity) = 0;
    virtual void CopyDeviceList(std::vector<SQxLdEyeDeviceInfoEx>& vetInfos) = 0;
    // 0 and the listed record with that GUID, or -79964.
    virtual int QueryDeviceDetail(const char* szGUID, SQxLdEyeDeviceInfoEx* pInfo) = 0;
    virtual int UpdateDeviceInfo(const char* szGUID, const uint8_t* pbyIP) = 0;
    virtual bool IsSupportDevice(const SQxLdEyeDeviceInfoEx* pInfo) = 0;
    // True and the head's current record when the listed head with that GUID answers at szIP.
    virtual bool QueryDevice(const char* szGUID, const char* szIP, SQxLdEyeDeviceInfoEx* pInfo) = 0;
};

// Search flag of the built-in heads.
constexpr uint32_t kXilinxResearchFlag = 0x10;
