/*
 * Presents a pushed mark block as a detection result by forwarding the queries to it, without
 * copying its marks. The constructor takes a reference on the block, and Reset or the destructor
 * gives it back. After Reset the queries answer as for an empty result.
 */
#include "detect/trellon_infrared_mark_result.h"

#include "kernel/safe.h"

CQxTrellonInfraredMarkResult::CQxTrellonInfraredMarkResult(IQxXilinxInfraredMarkDataBlock* pIBlock)
    : m_pIDataBlock(pIBlock)
{
    SafeAddRef(m_pIDataBlock);
}

CQxTrellonInfraredMarkResult::~CQxTrellonInfraredMarkResult() { SafeRelease(&m_pIDataBlock); }

void CQxTrellonInfraredMarkResult::Reset() { SafeRelease(&m_pIDataBlock); }

bool CQxTrellonInfraredMarkResult::GetLRSurface(IQxSurface** ppILeft, IQxSurface** ppIRight)
{
    // Without a block the right-hand side is not evaluated, so neither out-pointer is written.
    return m_pIDataBlock != nullptr && m_pIDataBlock->GetLRSurface(ppILeft, ppIRight);
}

const SQxCircleMarkPosInfo* CQxTrellonInfraredMarkResult::Get3DResult(int* pnCount)
{
    if (m_pIDataBlock != nullptr) {
        return m_pIDataBlock->GetMarkObjects(pnCount);
    }
    // The count is zeroed so that a caller looping over it does not use a stale number with the
    // null pointer.
    if (pnCount != nullptr) {
        *pnCount = 0;
    }
    return nullptr;
}

void CQxTrellonInfraredMarkResult::SaveToFolder(const char* szPath)
{
    if (m_pIDataBlock != nullptr) {
        m_pIDataBlock->SaveToFolder(szPath);
    }
}

bool QxCreateTrellonInfraredMarkResult(IQxXilinxInfraredMarkDataBlock* pIBlock,
                                       IQxDetectInfraredMarkResult** ppIResult)
{
    if (ppIResult == nullptr) {
        return false;
    }
    *ppIResult = nullptr;
    // The out-pointer is already null here, so a failed call leaves no old result in the caller's
    // hands.
    if (pIBlock == nullptr) {
        return false;
    }
    *ppIResult = new CQxTrellonInfraredMarkResult(pIBlock);
    return true;
}
