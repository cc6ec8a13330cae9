// A pool serving requests of any size as consecutive views carved out of large blocks from a
// parent pool. A large block is freed once the pool has moved on and its last view is gone.
#pragma once

#include <cstdint>
#include <mutex>

#include "kernel/mem_block.h"

constexpr uint32_t kXilinxPoolBlockSize = 0xC00000;  // 12 MiB

class CQxXilinxRandomMemPool : public IQxRandomMemBlockPool {
public:
    explicit CQxXilinxRandomMemPool(IQxRandomMemBlockPool* pIParent);
    ~CQxXilinxRandomMemPool() override;

    // Views go back to nobody: they free themselves.
    bool ReturnBlock(IQxMemBlock*) override { return true; }
    void Update() override {}
    uint32_t Query() override;
    // A view of exactly nSize bytes. A request larger than the block size gets a large block
    // of its own. Size 0 is refused.
    bool RequestBlock(uint32_t nSize, IQxMemBlock** ppIBlock) override;

private:
    IQxRandomMemBlockPool* m_pIParent;
    uint32_t m_nBlockSize = kXilinxPoolBlockSize;
    IQxMemBlock* m_pICurMemBlock = nullptr;
    uint8_t* m_pCurWritePtr = nullptr;
    uint32_t m_nLeftSize = 0;
    // One receive thread is the usual user; the lock keeps a second one from tearing the cursor.
    std::mutex m_oLock;
};

bool QxCreateXilinxRandomMemPool(IQxRandomMemBlockPool* pIParent, IQxRandomMemBlockPool** ppIPool);
