#include "capture/pub_detect_infrared_mark_result.h"

#include <new>

#include "kernel/safe.h"

// Without a block (after Reset, or made from none) the result answers as an empty detection.

CQxPubDetectInfraredMarkResult::CQxPubDetectInfraredMarkResult(IQxXilinxInfraredMarkDataBlock* pIBlock)
    : m_pIBlock(pIBlock)
{
    SafeAddRef(m_pIBlock);
}

CQxPubDetectInfraredMarkResult::~CQxPubDetectInfraredMarkResult() { SafeRelease(&m_pIBlock); }

void CQxPubDetectInfraredMarkResult::Reset() { SafeRelease(&m_pIBlock); }

bool CQxPubDetectInfraredMarkResult::GetLRSurface(IQxSurface** ppILeft, IQxSurface** ppIRight)
{
    return m_pIBlock != nullptr && m_pIBlock->GetLRSurface(ppILeft, ppIRight);
}

uint64_t CQxPubDetectInfraredMarkResult::GetTimeStamp() { return m_pIBlock != nullptr ? m_pIBlock->GetTimeStamp() : 0; }

uint64_t CQxPubDetectInfraredMarkResult::GetFrameIndex()
{
    return m_pIBlock != nullptr ? m_pIBlock->GetFrameIndex() : 0;
}

const SQxCircleMarkPosInfo* CQxPubDetectInfraredMarkResult::Get3DResult(int* pnCount)
{
    if (m_pIBlock != nullptr) {
        return m_pIBlock->GetMarkObjects(pnCount);
    }
    if (pnCount != nullptr) {
        *pnCount = 0;
    }
    return nullptr;
}

void CQxPubDetectInfraredMarkResult::SaveToFolder(const char* szPath)
{
    if (m_pIBlock != nullptr) {
        m_pIBlock->SaveToFolder(szPath);
    }
}

bool QxCreatePubDetectInfraredMarkResult(IQxXilinxInfraredMarkDataBlock* pIBlock,
                                         IQxDetectInfraredMarkResult** ppIResult)
{
    if (ppIResult == nullptr) {
        return false;
    }
    *ppIResult = new (std::nothrow) CQxPubDetectInfraredMarkResult(pIBlock);
    return *ppIResult != nullptr;
}
