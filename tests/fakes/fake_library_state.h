// What one fake sibling library records for the tests' hooks (fake_entries.h). Every library
// is built with its own copy, so one library's hooks see only its own devices and finders.
// Thread-safe: the SDK calls devices and finders from its own threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>

#include "kernel/device.h"

// A device that can report a status to the notifier the SDK gave it.
class IQxFakeStatusSource {
public:
    // True when a notifier was there to receive it.
    virtual bool RaiseStatus(int nStatus) = 0;

protected:
    ~IQxFakeStatusSource() = default;
};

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

    // Live devices, for status reports. A device leaves before it is destroyed, and waits
    // for a report in progress.
    void AddStatusSource(IQxFakeStatusSource* pSource);
    void RemoveStatusSource(IQxFakeStatusSource* pSource);
    // Reports nStatus from every live device; the number of notifiers that received it.
    int RaiseStatus(int nStatus);

    // Counted by the devices and finders themselves.
    std::atomic<int> m_nCloseCount{0};
    std::atomic<int> m_nReconnectCount{0};
    std::atomic<int> m_nLiveDevices{0};
    std::atomic<int> m_nLiveFinders{0};
    std::atomic<int> m_nCustomDataReads{0};

private:
    std::mutex m_oLock;
    int m_nOpenCount = 0;
    SQxDeviceOpenParam m_sLastOpen{};
    int m_nResearchCount = 0;
    uint32_t m_nLastResearchFlags = 0;
    std::mutex m_oSourceLock;
    std::set<IQxFakeStatusSource*> m_setSources;
};

// Forgets what one library records beyond the common state; each library defines it.
void QxFakeResetLibrary();
