/*
 * Answers the time stamp and frame index from the held block, or 0 for both without a block, and
 * creates such results.
 */
#include "capture/pub_detect_infrared_mark_result.h"

#include <new>

uint64_t CQxPubDetectInfraredMarkResult::GetTimeStamp()
{
    return m_pIDataBlock != nullptr ? m_pIDataBlock->GetTimeStamp() : 0;
}

uint64_t CQxPubDetectInfraredMarkResult::GetFrameIndex()
{
    return m_pIDataBlock != nullptr ? m_pIDataBlock->GetFrameIndex() : 0;
}

bool QxCreatePubDetectInfraredMarkResult(IQxXilinxInfraredMarkDataBlock* pIBlock,
                                         IQxDetectInfraredMarkResult** ppIResult)
{
    if (ppIResult == nullptr) {
        return false;
    }
    *ppIResult = new (std::nothrow) CQxPubDetectInfraredMarkResult(pIBlock);
    // The nothrow new gives null when memory runs out.
    return *ppIResult != nullptr;
}
