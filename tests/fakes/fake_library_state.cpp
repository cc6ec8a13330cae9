/*
 * Keeps a singleton record of what the fake devices and finders were asked to do and hands it to
 * tests through plain C functions. Open and research records share m_oLock, the set of status
 * sources has a lock of its own, and the other counts are atomics read without a lock. The C
 * functions go through the singleton; the reset also clears the operation log and the library's
 * own records.
 */
#include "fake_library_state.h"

#include <cstring>

#include "fake_entries.h"
#include "fake_op_log.h"

CQxFakeLibraryState& CQxFakeLibraryState::Get()
{
    static CQxFakeLibraryState s;
    return s;
}

void CQxFakeLibraryState::RecordOpen(const SQxDeviceOpenParam& sParam)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    ++m_nOpenCount;
    m_sLastOpen = sParam;
}

int CQxFakeLibraryState::LastOpen(SQxDeviceOpenParam* pParam)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    // Before the first open *pParam stays as it was, so a caller looks at the returned count
    // first.
    if (pParam != nullptr && m_nOpenCount > 0) {
        *pParam = m_sLastOpen;
    }
    return m_nOpenCount;
}

void CQxFakeLibraryState::RecordResearch(uint32_t nFlags)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    ++m_nResearchCount;
    m_nLastResearchFlags = nFlags;
}

int CQxFakeLibraryState::LastResearch(uint32_t* pnFlags)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    if (pnFlags != nullptr) {
        *pnFlags = m_nLastResearchFlags;
    }
    return m_nResearchCount;
}

void CQxFakeLibraryState::Reset()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    m_nOpenCount = 0;
    m_sLastOpen = SQxDeviceOpenParam{};
    m_nResearchCount = 0;
    m_nLastResearchFlags = 0;
    // The two live counts are left out: zeroing them while a device or finder exists would lose it
    // from the count.
    m_nCloseCount = 0;
    m_nReconnectCount = 0;
    m_nCustomDataReads = 0;
}

void CQxFakeLibraryState::AddStatusSource(IQxFakeStatusSource* pSource)
{
    std::lock_guard<std::mutex> guard(m_oSourceLock);
    m_setSources.insert(pSource);
}

void CQxFakeLibraryState::RemoveStatusSource(IQxFakeStatusSource* pSource)
{
    std::lock_guard<std::mutex> guard(m_oSourceLock);
    m_setSources.erase(pSource);
}

int CQxFakeLibraryState::RaiseStatus(int nStatus)
{
    // Held for the whole loop, so RemoveStatusSource waits for the report to end and no pointer
    // goes stale here. The mutex is not recursive: a source must not add or remove itself from
    // inside its RaiseStatus.
    std::lock_guard<std::mutex> guard(m_oSourceLock);
    int nReached = 0;
    for (IQxFakeStatusSource* pSource : m_setSources) {
        nReached += pSource->RaiseStatus(nStatus) ? 1 : 0;
    }
    return nReached;
}

extern "C" {

int QxFakeRaiseStatus(int nStatus)
{
    return CQxFakeLibraryState::Get().RaiseStatus(nStatus);
}

int QxFakeLastOpenParam(void* pOut20Bytes)
{
    SQxDeviceOpenParam sParam{};
    const int nCount = CQxFakeLibraryState::Get().LastOpen(&sParam);
    // The buffer needs room for a whole SQxDeviceOpenParam and is untouched while the count is 0.
    if (pOut20Bytes != nullptr && nCount > 0) {
        std::memcpy(pOut20Bytes, &sParam, sizeof(sParam));
    }
    return nCount;
}

int QxFakeCloseCount(void)
{
    return CQxFakeLibraryState::Get().m_nCloseCount.load();
}

int QxFakeReconnectCount(void)
{
    return CQxFakeLibraryState::Get().m_nReconnectCount.load();
}

int QxFakeResearchCount(uint32_t* pnFlags)
{
    return CQxFakeLibraryState::Get().LastResearch(pnFlags);
}

int QxFakeLiveDevices(void)
{
    return CQxFakeLibraryState::Get().m_nLiveDevices.load();
}

int QxFakeCustomDataReads(void)
{
    return CQxFakeLibraryState::Get().m_nCustomDataReads.load();
}

int QxFakeLiveFinders(void)
{
    return CQxFakeLibraryState::Get().m_nLiveFinders.load();
}

void QxFakeReset(void)
{
    CQxFakeLibraryState::Get().Reset();
    QxFakeResetOps();
    QxFakeResetLibrary();
}

}  // extern "C"
