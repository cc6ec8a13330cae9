// The fake Trellon library's finder of Trellon and Corvane heads, held in memory. Its research
// lists the heads whose kind bit it is given: 0x2 the Trellon head, 0x4 the Corvane head
// (flag 0x2000), 0x8 the small Corvane head (flag 0x1000).
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "head/eye_device_enumrator.h"

class CQxFakeTrellonEnumrator : public IQxEyeDeviceEnumrator {
public:
    CQxFakeTrellonEnumrator();

    int ResearchDevice(uint32_t nFlags) override;
    int GetDeviceList(SQxLdEyeDeviceInfoEx* pInfos, int nCapacity) override;
    void CopyDeviceList(std::vector<SQxLdEyeDeviceInfoEx>& vetInfos) override;
    // -59998 for a null argument.
    int QueryDeviceDetail(const char* szGUID, SQxLdEyeDeviceInfoEx* pInfo) override;
    // Rewrites the listed head's address texts; 0, or -79964 for a head not listed.
    int UpdateDeviceInfo(const char* szGUID, const uint8_t* pbyIP) override;
    // Kinds 2 and 3.
    bool IsSupportDevice(const SQxLdEyeDeviceInfoEx* pInfo) override;
    // True when the listed head with that GUID has that address text.
    bool QueryDevice(const char* szGUID, const char* szIP, SQxLdEyeDeviceInfoEx* pInfo) override;

protected:
    ~CQxFakeTrellonEnumrator() override;

private:
    // The listed head with that GUID, or null. Called with m_oLock held.
    SQxLdEyeDeviceInfoEx* _Find(const char* szGUID);

    std::mutex m_oLock;
    std::vector<SQxLdEyeDeviceInfoEx> m_vetInfos;
};
