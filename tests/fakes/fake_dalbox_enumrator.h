// The fake Dalbox library's finder: its research lists two boxes held in memory.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "sdk/dalbox_enumrator.h"

class CQxFakeDalboxEnumrator : public IQxDalboxEnumrator {
public:
    CQxFakeDalboxEnumrator();

    // Lists "Dalbox-A" and "Dalbox-B"; always 0.
    int ResearchDevice() override;
    int GetDeviceCount() override;
    // False for an index out of range or a null record.
    bool GetDeviceInfo(int nIndex, void* pRecord) override;

protected:
    ~CQxFakeDalboxEnumrator() override;

private:
    using Record = std::array<uint8_t, kDalboxRecordSize>;

    std::mutex m_oLock;
    std::vector<Record> m_vetRecords;
};
