/*
 * Hands out memory by moving a write cursor through a block taken from the parent pool and
 * wrapping each piece in a view. Block, cursor and remaining size change together under the lock,
 * and a new block is fetched when the remainder is too small.
 */
#include "head/xilinx_random_mem_pool.h"

#include <algorithm>
#include <new>

#include "head/xilinx_trellon_mem_block.h"
#include "kernel/log.h"
#include "kernel/safe.h"

CQxXilinxRandomMemPool::CQxXilinxRandomMemPool(IQxRandomMemBlockPool* pIParent) : m_pIParent(pIParent)
{
    SafeAddRef(m_pIParent);
}

CQxXilinxRandomMemPool::~CQxXilinxRandomMemPool()
{
    SafeRelease(&m_pICurMemBlock);
    SafeRelease(&m_pIParent);
}

uint32_t CQxXilinxRandomMemPool::Query() { return m_pIParent != nullptr ? m_pIParent->Query() : 0; }

bool CQxXilinxRandomMemPool::RequestBlock(uint32_t nSize, IQxMemBlock** ppIBlock)
{
    if (ppIBlock == nullptr) {
        return false;
    }
    *ppIBlock = nullptr;
    if (nSize == 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "Query Block Size 0??");
        return false;
    }
    std::lock_guard<std::mutex> guard(m_oLock);
    if (m_nLeftSize < nSize) {
        // The rest of the current block is abandoned; its views keep it alive as long as needed.
        SafeRelease(&m_pICurMemBlock);
        m_pCurWritePtr = nullptr;
        m_nLeftSize = 0;
        // The first request finds 0 bytes left. For 100 bytes it asks the parent for 12582912, and
        // 12582812 remain afterwards if the block has exactly that size.
        const uint32_t nReqSize = std::max(m_nBlockSize, nSize);
        IQxMemBlock* pINew = nullptr;
        if (m_pIParent == nullptr || !m_pIParent->RequestBlock(nReqSize, &pINew) || pINew == nullptr) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "Req Mem Block Failed %u", nReqSize);
            return false;
        }
        SQxMemBlockInfo sInfo{};
        // The block's reported length becomes the remaining size, so it must cover at least this
        // request.
        if (!pINew->Lock(&sInfo) || sInfo.pData == nullptr || sInfo.nLength < nSize) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "Req Mem Block Failed %u", nReqSize);
            pINew->Release();
            return false;
        }
        pINew->Unlock();
        m_pICurMemBlock = pINew;
        m_pCurWritePtr = sInfo.pData;
        m_nLeftSize = sInfo.nLength;
    }
    if (!QxCreateXilinxTrellonMemBlock(m_pICurMemBlock, m_pCurWritePtr, nSize, false, ppIBlock)) {
        return false;
    }
    // The cursor moves only once the view exists, so a failed creation uses up no room.
    m_pCurWritePtr += nSize;
    m_nLeftSize -= nSize;
    return true;
}

bool QxCreateXilinxRandomMemPool(IQxRandomMemBlockPool* pIParent, IQxRandomMemBlockPool** ppIPool)
{
    if (ppIPool == nullptr) {
        return false;
    }
    *ppIPool = nullptr;
    if (pIParent == nullptr) {
        return false;
    }
    *ppIPool = new (std::nothrow) CQxXilinxRandomMemPool(pIParent);
    return *ppIPool != nullptr;
}
