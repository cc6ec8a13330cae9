// What one fake sibling library records for the tests' hooks (fake_entries.h). Every library
// is built with its own copy, so one library's hooks see only its own devices and finders.
// Thread-safe: the SDK calls devices and finders from its own threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "kernel/device.h"

class CQxFakeLibraryState {
public:
    static CQxFakeLibraryState& Get();

    void RecordOpen(const SQxDeviceOpenParam& sParam);
    // Number of Open calls; the last parameters into pParam when one came.
    int LastOpen(SQxDeviceOpenParam* pParam);
    void RecordResearch(uint32_t nFlags);
    // Number of researches; the last kind bits into *pnFlags when not null.
    int LastResearch(uint32_t* pnFlags);
    // Forgets the records; the live counts stay.
    void Reset();

    // Counted by the devices and finders themselves.
    std::atomic<int> m_nCloseCount{0};
    std::atomic<int> m_nReconnectCount{0};
    std::atomic<int> m_nLiveDevices{0};
    std::atomic<int> m_nLiveFinders{0};

private:
    std::mutex m_oLock;
    int m_nOpenCount = 0;
    SQxDeviceOpenParam m_sLastOpen{};
    int m_nResearchCount = 0;
    uint32_t m_nLastResearchFlags = 0;
};

// Forgets what one library records beyond the common state; each library defines it.
void QxFakeResetLibrary();
