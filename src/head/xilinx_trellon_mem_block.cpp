/*
 * Presents a byte range of an existing block as a block of its own, without copying. Both create
 * functions go through CreateView, which checks the arguments and builds a view that holds a
 * reference on its parent until Detach or destruction. Locking reaches the parent only when the
 * view was made with the lock-parent flag, so a successful Lock must be paired with Unlock before
 * Detach. The last two functions read back the receive time a view carries.
 */
#include "head/xilinx_trellon_mem_block.h"

#include <new>

#include "kernel/safe.h"

CQxXilinxTrellonMemBlock::CQxXilinxTrellonMemBlock(IQxMemBlock* pIParent, uint8_t* pData, uint32_t nLength,
                                                   bool bLockParent, std::chrono::steady_clock::time_point tpReceived)
    : m_pIParent(pIParent), m_pData(pData), m_nLength(nLength), m_bLockParent(bLockParent), m_tpReceived(tpReceived)
{
    SafeAddRef(m_pIParent);
}

CQxXilinxTrellonMemBlock::~CQxXilinxTrellonMemBlock() { Detach(); }

bool CQxXilinxTrellonMemBlock::Lock(SQxMemBlockInfo* pInfo)
{
    if (pInfo == nullptr) {
        return false;
    }
    if (m_bLockParent) {
        SQxMemBlockInfo sParent{};
        // The parent's own pointer and length are discarded: its lock is taken only for its
        // effect, and the caller gets the view's range.
        if (m_pIParent == nullptr || !m_pIParent->Lock(&sParent)) {
            return false;
        }
    }
    pInfo->pData = m_pData;
    pInfo->nLength = m_nLength;
    return true;
}

void CQxXilinxTrellonMemBlock::Unlock()
{
    if (m_bLockParent && m_pIParent != nullptr) {
        m_pIParent->Unlock();
    }
}

std::chrono::steady_clock::time_point CQxXilinxTrellonMemBlock::GetTime() { return std::chrono::steady_clock::now(); }

void CQxXilinxTrellonMemBlock::Detach() { SafeRelease(&m_pIParent); }

namespace {

bool CreateView(IQxMemBlock* pIParent, uint8_t* pData, uint32_t nLength, bool bLockParent,
                std::chrono::steady_clock::time_point tpReceived, IQxMemBlock** ppIBlock)
{
    if (ppIBlock == nullptr) {
        return false;
    }
    *ppIBlock = nullptr;
    // A null pointer with length 0 is accepted and gives an empty view.
    if (pIParent == nullptr || (pData == nullptr && nLength != 0)) {
        return false;
    }
    *ppIBlock = new (std::nothrow) CQxXilinxTrellonMemBlock(pIParent, pData, nLength, bLockParent, tpReceived);
    return *ppIBlock != nullptr;
}

}  // namespace

bool QxCreateXilinxTrellonMemBlock(IQxMemBlock* pIParent, uint8_t* pData, uint32_t nLength, bool bLockParent,
                                   IQxMemBlock** ppIBlock)
{
    return CreateView(pIParent, pData, nLength, bLockParent, {}, ppIBlock);
}

bool QxCreateReceivedMemBlock(IQxMemBlock* pIParent, uint8_t* pData, uint32_t nLength,
                              std::chrono::steady_clock::time_point tpReceived, IQxMemBlock** ppIBlock)
{
    return CreateView(pIParent, pData, nLength, true, tpReceived, ppIBlock);
}

std::chrono::steady_clock::time_point QxBlockReceivedAt(IQxMemBlock* pIBlock)
{
    if (pIBlock == nullptr) {
        return std::chrono::steady_clock::now();
    }
    // The cast is needed because GetTime on a view answers the current time, not the stored one.
    const auto* pView = dynamic_cast<const CQxXilinxTrellonMemBlock*>(pIBlock);
    if (pView == nullptr) {
        return pIBlock->GetTime();
    }
    const auto tp = pView->ReceivedAt();
    return tp != std::chrono::steady_clock::time_point{} ? tp : std::chrono::steady_clock::now();
}

uint64_t QxBlockReceivedUs(IQxMemBlock* pIBlock)
{
    const auto d = QxBlockReceivedAt(pIBlock).time_since_epoch();
    const int64_t n = std::chrono::duration_cast<std::chrono::microseconds>(d).count();
    // A negative count would turn into a huge unsigned value, so it becomes 0; 1,234,567 ns gives
    // 1234.
    return n > 0 ? static_cast<uint64_t>(n) : 0;
}
