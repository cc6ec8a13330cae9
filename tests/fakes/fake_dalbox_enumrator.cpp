/*
 * Serves a finder's queries from memory: a research rebuilds the record list from a constant
 * table, and the count and info calls read that list under the same lock. Before the first
 * research the list is empty, so the count is 0 and each index is refused.
 */
#include "fake_dalbox_enumrator.h"

#include <cstring>

#include "fake_library_state.h"
#include "fake_records.h"

namespace {

const SQxFakeDevice kBoxes[] = {
    {QXLD_DEVICE_DALBOX, 0, "Dalbox-A", "127.31.0.1", "02:31:00:00:00:01", "DALBOX-FAKE-GUID-0001",
     "DBX-0001"},
    {QXLD_DEVICE_DALBOX, 0, "Dalbox-B", "127.31.0.2", "02:31:00:00:00:02", "DALBOX-FAKE-GUID-0002",
     "DBX-0002"},
};

}  // namespace

CQxFakeDalboxEnumrator::CQxFakeDalboxEnumrator()
{
    CQxFakeLibraryState::Get().m_nLiveFinders.fetch_add(1);
}

CQxFakeDalboxEnumrator::~CQxFakeDalboxEnumrator()
{
    CQxFakeLibraryState::Get().m_nLiveFinders.fetch_sub(1);
}

int CQxFakeDalboxEnumrator::ResearchDevice()
{
    // Recorded before m_oLock is taken, so the shared state is not called with the list locked.
    CQxFakeLibraryState::Get().RecordResearch(0);
    std::lock_guard<std::mutex> guard(m_oLock);
    // Without this a second research would leave four records instead of two.
    m_vetRecords.clear();
    for (const SQxFakeDevice& sBox : kBoxes) {
        Record aRecord{};
        QxFakeMakeDalboxRecord(sBox, aRecord.data());
        m_vetRecords.push_back(aRecord);
    }
    return 0;
}

int CQxFakeDalboxEnumrator::GetDeviceCount()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return static_cast<int>(m_vetRecords.size());
}

bool CQxFakeDalboxEnumrator::GetDeviceInfo(int nIndex, void* pRecord)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    if (pRecord == nullptr || nIndex < 0 || static_cast<size_t>(nIndex) >= m_vetRecords.size()) {
        return false;
    }
    // The copy has a fixed length, so the caller's buffer must hold kDalboxRecordSize bytes.
    std::memcpy(pRecord, m_vetRecords[static_cast<size_t>(nIndex)].data(), kDalboxRecordSize);
    return true;
}
