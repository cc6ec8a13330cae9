// A view: a block standing for a byte range inside another block, keeping that block alive.
// Replies, pushed packets and frame sections are handed on as views instead of copies. A view
// keeps when its bytes came in: the moment it was made, or its parent view's, so a frame's
// sections carry the time the host received the frame.
#pragma once

#include <chrono>
#include <cstdint>

#include "kernel/mem_block.h"

class CQxXilinxTrellonMemBlock : public IQxMemBlock {
public:
    CQxXilinxTrellonMemBlock(IQxMemBlock* pIParent, uint8_t* pData, uint32_t nLength, bool bLockParent);
    ~CQxXilinxTrellonMemBlock() override;

    // With the lock-parent flag the parent is locked first; false when it refuses.
    bool Lock(SQxMemBlockInfo* pInfo) override;
    void Unlock() override;
    std::chrono::steady_clock::time_point GetTime() override;
    // Drops the parent; the view is not used afterwards.
    void Detach() override;
    virtual void Reserved() {}
    std::chrono::steady_clock::time_point MadeAt() const { return m_tpMade; }

private:
    IQxMemBlock* m_pIParent;
    uint8_t* m_pData;
    uint32_t m_nLength;
    bool m_bLockParent;
    std::chrono::steady_clock::time_point m_tpMade;
};

// The caller guarantees that [pData, pData + nLength) lies inside the parent's data.
// Views have no owner pool; the last Release destroys the view and releases the parent.
bool QxCreateXilinxTrellonMemBlock(IQxMemBlock* pIParent, uint8_t* pData, uint32_t nLength, bool bLockParent,
                                   IQxMemBlock** ppIBlock);

// When the host received a block's bytes: a view's making (or its parent view's); for another
// block, the time it answers.
std::chrono::steady_clock::time_point QxBlockReceivedAt(IQxMemBlock* pIBlock);
// The same in microseconds of the steady clock, as the time-stamp suites take it.
uint64_t QxBlockReceivedUs(IQxMemBlock* pIBlock);
