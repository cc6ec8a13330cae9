/*
 * Exercises a sub-allocating memory pool and the block views it hands out. A recording parent pool
 * shows how many large blocks are requested and of what size, while the addresses of the returned
 * views show how they are carved up. A block that refuses to lock shows whether a view passes Lock
 * on to its parent. Lifetime is checked through reference counts: the tests drop the pool or the
 * parent handle first and expect the remaining views to keep the memory alive.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "head/xilinx_random_mem_pool.h"
#include "head/xilinx_trellon_mem_block.h"
#include "kernel/safe.h"

namespace {

constexpr uint32_t kMiB = 1024 * 1024;

// A parent pool that records what it lends and can refuse.
class CountingPool : public IQxRandomMemBlockPool {
public:
    // The parent's answers are fixed so that forwarding can be seen: a Query of 77 can reach the
    // caller only if the pool under test passes the call on.
    bool ReturnBlock(IQxMemBlock*) override { return true; }
    void Update() override {}
    uint32_t Query() override { return 77; }
    bool RequestBlock(uint32_t nSize, IQxMemBlock** pp) override
    {
        // Refusal comes before the size is recorded, so vetSizes lists only the requests that went
        // on to create a block.
        if (bRefuse) {
            return false;
        }
        vetSizes.push_back(nSize);
        return QxCreateCustomMemBlock(nSize, pp);
    }
    bool bRefuse = false;
    std::vector<uint32_t> vetSizes;
};

// A block that refuses to lock and counts live instances.
class StubbornBlock : public IQxMemBlock {
public:
    // The counter belongs to the test and must outlive the block, because the destructor still
    // writes to it.
    explicit StubbornBlock(int* pLive) : m_pLive(pLive) { ++*m_pLive; }
    ~StubbornBlock() override { --*m_pLive; }
    bool Lock(SQxMemBlockInfo*) override { return false; }
    void Unlock() override {}
    std::chrono::steady_clock::time_point GetTime() override { return {}; }
    void Detach() override {}

private:
    int* m_pLive;
};

// The address is returned after Unlock, so the caller must still hold a reference to the block
// when it uses the pointer.
uint8_t* DataOf(IQxMemBlock* p)
{
    SQxMemBlockInfo s{};
    EXPECT_TRUE(p->Lock(&s));
    p->Unlock();
    return s.pData;
}

// The first two 5 MiB views are adjacent in one large block. The third no longer fits in the rest,
// so a second block of kXilinxPoolBlockSize is requested and the remainder of the first is not
// used for it.
TEST(XilinxRandomMemPool, CarvesConsecutiveViewsOutOfLargeBlocks)
{
    CountingPool* pParent = new CountingPool();
    QxRef<IQxRandomMemBlockPool> pool;
    ASSERT_TRUE(QxCreateXilinxRandomMemPool(pParent, pool.Out()));
    QxRef<IQxMemBlock> a, b, c;
    ASSERT_TRUE(pool->RequestBlock(5 * kMiB, a.Out()));
    ASSERT_TRUE(pool->RequestBlock(5 * kMiB, b.Out()));
    EXPECT_EQ(DataOf(b.Get()), DataOf(a.Get()) + 5 * kMiB);
    ASSERT_TRUE(pool->RequestBlock(5 * kMiB, c.Out()));
    ASSERT_EQ(pParent->vetSizes.size(), 2u);
    EXPECT_EQ(pParent->vetSizes[0], kXilinxPoolBlockSize);
    EXPECT_EQ(pParent->vetSizes[1], kXilinxPoolBlockSize);
    SQxMemBlockInfo s{};
    ASSERT_TRUE(c->Lock(&s));
    EXPECT_EQ(s.nLength, 5 * kMiB);
    c->Unlock();
    EXPECT_EQ(pool->Query(), 77u);
    // Gives up the reference that came with new while the pool handle is still in scope, which
    // relies on the pool holding a reference of its own.
    pParent->Release();
}

TEST(XilinxRandomMemPool, OversizedRequestGetsItsOwnBlock)
{
    CountingPool* pParent = new CountingPool();
    QxRef<IQxRandomMemBlockPool> pool;
    ASSERT_TRUE(QxCreateXilinxRandomMemPool(pParent, pool.Out()));
    QxRef<IQxMemBlock> a, b;
    ASSERT_TRUE(pool->RequestBlock(20 * kMiB, a.Out()));
    // One byte would fit anywhere, yet it causes a request for a standard block: the oversized
    // block serves its one request and is not carved further.
    ASSERT_TRUE(pool->RequestBlock(1, b.Out()));
    ASSERT_EQ(pParent->vetSizes.size(), 2u);
    EXPECT_EQ(pParent->vetSizes[0], 20 * kMiB);
    EXPECT_EQ(pParent->vetSizes[1], kXilinxPoolBlockSize);
    pParent->Release();
}

TEST(XilinxRandomMemPool, SizeZeroAndParentRefusalFailWithoutChange)
{
    CountingPool* pParent = new CountingPool();
    QxRef<IQxRandomMemBlockPool> pool;
    ASSERT_TRUE(QxCreateXilinxRandomMemPool(pParent, pool.Out()));
    QxRef<IQxMemBlock> a;
    // Size 0 is rejected before the parent is asked, which the empty vetSizes confirms.
    EXPECT_FALSE(pool->RequestBlock(0, a.Out()));
    EXPECT_FALSE(a);
    EXPECT_TRUE(pParent->vetSizes.empty());
    pParent->bRefuse = true;
    EXPECT_FALSE(pool->RequestBlock(16, a.Out()));
    pParent->bRefuse = false;
    // The same request succeeds once the parent lends again, so a failed refill must leave the
    // pool in a state it can continue from.
    EXPECT_TRUE(pool->RequestBlock(16, a.Out()));
    pParent->Release();
}

TEST(XilinxRandomMemPool, ViewsKeepTheirLargeBlockAfterThePoolIsGone)
{
    QxRef<IQxRandomMemBlockPool> parent;
    ASSERT_TRUE(QxCreateRandomMemPool(0.0, parent.Out()));
    QxRef<IQxMemBlock> view;
    {
        QxRef<IQxRandomMemBlockPool> pool;
        ASSERT_TRUE(QxCreateXilinxRandomMemPool(parent.Get(), pool.Out()));
        ASSERT_TRUE(pool->RequestBlock(1000, view.Out()));
        std::memset(DataOf(view.Get()), 0x5A, 1000);
    }
    EXPECT_EQ(parent->Query(), kXilinxPoolBlockSize);  // still lent out
    EXPECT_EQ(DataOf(view.Get())[999], 0x5A);
    // Order matters here: the last view has to go first, so that the large block is free when
    // Update runs and Query can drop to 0.
    view.Reset();
    parent->Update();
    EXPECT_EQ(parent->Query(), 0u);
}

// Both views share one parent that refuses Lock. With the flag false the view locks by itself and
// reports its own pointer and length; with true the parent's refusal becomes the view's. Each view
// holds a reference, so the parent dies only with the second Reset.
TEST(XilinxTrellonMemBlock, LockParentFlagDecidesWhetherTheParentIsAsked)
{
    int nLive = 0;
    IQxMemBlock* pParent = new StubbornBlock(&nLive);
    uint8_t byData[8] = {};
    QxRef<IQxMemBlock> loose, tied;
    ASSERT_TRUE(QxCreateXilinxTrellonMemBlock(pParent, byData, 8, false, loose.Out()));
    ASSERT_TRUE(QxCreateXilinxTrellonMemBlock(pParent, byData + 2, 4, true, tied.Out()));
    pParent->Release();  // the views keep it
    EXPECT_EQ(nLive, 1);
    SQxMemBlockInfo s{};
    ASSERT_TRUE(loose->Lock(&s));
    EXPECT_EQ(s.pData, byData);
    EXPECT_EQ(s.nLength, 8u);
    loose->Unlock();
    EXPECT_FALSE(tied->Lock(&s));
    loose.Reset();
    EXPECT_EQ(nLive, 1);
    tied.Reset();
    EXPECT_EQ(nLive, 0);
}

}  // namespace
