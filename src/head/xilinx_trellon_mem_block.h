// A view: a block standing for a byte range inside another block, keeping that block alive.
// Replies, pushed packets and frame sections are handed on as views instead of copies. The
// view the receive thread hands on for a packet carries when the host received it; others,
// made on the frame path, carry none and cost no clock read.
#pragma once

#include <chrono>
#include <cstdint>

#include "kernel/mem_block.h"

class CQxXilinxTrellonMemBlock : public IQxMemBlock {
public:
    CQxXilinxTrellonMemBlock(IQxMemBlock* pIParent, uint8_t* pData, uint32_t nLength, bool bLockParent,
                             std::chrono::steady_clock::time_point tpReceived = {});
    ~CQxXilinxTrellonMemBlock() override;

    // With the lock-parent flag the parent is locked first; false when it refuses.
    bool Lock(SQxMemBlockInfo* pInfo) override;
    void Unlock() override;
    std::chrono::steady_clock::time_point GetTime() override;
    // Drops the parent; the view is not used afterwards.
    void Detach() override;
    virtual void Reserved() {}
    // When the host received the bytes; the clock's epoch when not known.
    std::chrono::steady_clock::time_point ReceivedAt() const { return m_tpReceived; }

private:
    IQxMemBlock* m_pIParent;
    uint8_t* m_pData;
    uint32_t m_nLength;
    bool m_bLockParent;
    std::chrono::steady_clock::time_point m_tpReceived;
};

// The caller guarantees that [pData, pData + nLength) lies inside the parent's data.
// Views have no owner pool; the last Release destroys the view and releases the parent.
bool QxCreateXilinxTrellonMemBlock(IQxMemBlock* pIParent, uint8_t* pData, uint32_t nLength, bool bLockParent,
                                   IQxMemBlock** ppIBlock);
// A view of a packet the host received at tpReceived.
bool QxCreateReceivedMemBlock(IQxMemBlock* pIParent, uint8_t* pData, uint32_t nLength,
                              std::chrono::steady_clock::time_point tpReceived, IQxMemBlock** ppIBlock);

// When the host received a block's bytes: a received view's time; for another block, the time
// it answers (a pooled block: when it was made; a view without one: now).
std::chrono::steady_clock::time_point QxBlockReceivedAt(IQxMemBlock* pIBlock);
// The same in microseconds of the steady clock, as the time-stamp suites take it.
uint64_t QxBlockReceivedUs(IQxMemBlock* pIBlock);
