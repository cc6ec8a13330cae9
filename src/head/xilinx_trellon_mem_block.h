// A view: a block standing for a byte range inside another block, keeping that block alive.
// Replies, pushed packets and frame sections are handed on as views instead of copies.
#pragma once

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

private:
    IQxMemBlock* m_pIParent;
    uint8_t* m_pData;
    uint32_t m_nLength;
    bool m_bLockParent;
};

// The caller guarantees that [pData, pData + nLength) lies inside the parent's data.
// Views have no owner pool; the last Release destroys the view and releases the parent.
bool QxCreateXilinxTrellonMemBlock(IQxMemBlock* pIParent, uint8_t* pData, uint32_t nLength, bool bLockParent,
                                   IQxMemBlock** ppIBlock);
