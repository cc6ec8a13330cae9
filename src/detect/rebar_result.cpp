#include "detect/rebar_result.h"

#include <cstring>

#include "kernel/safe.h"
#include "kernel/surface.h"

CQxDetectRebarResult::CQxDetectRebarResult(const SQxDalboxRebarResult& sResult)
    : m_pISurface(sResult.pISurface), m_nTimeStamp(sResult.nTimeStamp), m_vetRebar(sResult.vetRebar)
{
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
