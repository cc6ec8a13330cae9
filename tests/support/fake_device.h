// An in-memory device with a kind and a GUID; every other operation answers "not supported".
#pragma once

#include <atomic>
#include <cstring>

#include "head/chain/base_device_defaults.h"

namespace qxtest {

// Overrides a handful of calls and leaves the rest to TQxDeviceDefaults. GetDeviceInfo returns a
// view of the object's own buffer, so that pointer is good only while the device lives.
class FakeDevice : public TQxDeviceDefaults<IQxDevice> {
public:
    explicit FakeDevice(int nKind = 4, const char* szGUID = "{FAKE}") : m_nKind(nKind)
    {
        std::memset(m_aInfo, 0, sizeof(m_aInfo));
        // At most size - 1 bytes go into the zeroed buffer, so an overlong GUID is cut but still
        // ends in a zero.
        std::strncpy(m_aInfo + kDeviceInfoGuidOffset, szGUID, kDeviceInfoGuidSize - 1);
    }
    int GetDeviceType() override { return m_nKind; }
    const SQxLdEyeDeviceInfoEx* GetDeviceInfo() override
    {
        return reinterpret_cast<const SQxLdEyeDeviceInfoEx*>(m_aInfo);
    }
    int Open(const SQxDeviceOpenParam*) override { return 0; }
    int Close() override
    {
        ++m_nCloseCalls;
        return 0;
    }
    bool IsOpen() override { return true; }

    std::atomic<int> m_nCloseCalls{0};

private:
    int m_nKind;
    char m_aInfo[1084];
};

}  // namespace qxtest
