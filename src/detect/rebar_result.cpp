/*
 * Keeps one count as a copy of its records and info block plus a counted reference to its image,
 * which the constructor takes and Reset or the destructor gives back. Getters lend pointers into
 * the object, except the surface, which goes out with a reference for the caller.
 */
#include "detect/rebar_result.h"

#include <atomic>
#include <cstring>
#include <new>

#include "kernel/safe.h"
#include "kernel/surface.h"

namespace {

std::atomic<int> g_nRebarCopyFaultAfter{-1};

std::vector<SQxLdRebarInfo> CopyRebarRecords(const std::vector<SQxLdRebarInfo>& vetRecords)
{
    // Counts down atomically, and a failed exchange reloads n. Starting from 2, two copies pass,
    // the third sees 0, leaves -1 behind and throws.
    int n = g_nRebarCopyFaultAfter.load();
    while (n >= 0 && !g_nRebarCopyFaultAfter.compare_exchange_weak(n, n - 1)) {
    }
    if (n == 0) {
        throw std::bad_alloc();
    }
    return vetRecords;
}

}  // namespace

void QxSetRebarCopyFaultForTest(int nSkip) { g_nRebarCopyFaultAfter.store(nSkip < 0 ? -1 : nSkip); }

CQxDetectRebarResult::CQxDetectRebarResult(const SQxDalboxRebarResult& sResult)
    : m_pISurface(sResult.pISurface), m_nTimeStamp(sResult.nTimeStamp), m_vetRebar(CopyRebarRecords(sResult.vetRebar))
{
    // Comes after the record copy, which can throw: the destructor would not run then, and a
    // reference taken earlier would stay held.
    SafeAddRef(m_pISurface);
    std::memcpy(m_byInfo, sResult.byInfo, sizeof(m_byInfo));
}

CQxDetectRebarResult::~CQxDetectRebarResult() { SafeRelease(&m_pISurface); }

void CQxDetectRebarResult::Reset()
{
    m_vetRebar.clear();
    SafeRelease(&m_pISurface);
    m_nTimeStamp = 0;
}

bool CQxDetectRebarResult::GetResultSurface(IQxSurface** ppISurface)
{
    if (ppISurface == nullptr) {
        return false;
    }
    SafeAddRef(m_pISurface);
    *ppISurface = m_pISurface;
    return m_pISurface != nullptr;
}

const SQxLdRebarInfo* CQxDetectRebarResult::GetRebarResult(int32_t* pnCount)
{
    if (pnCount != nullptr) {
        *pnCount = static_cast<int32_t>(m_vetRebar.size());
    }
    return m_vetRebar.empty() ? nullptr : m_vetRebar.data();
}
