// The result pool: bounded hand-out, first-in first-out reuse, shared elements, and a pool
// whose owner lets go while elements are still out.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "detect/detect_result.h"
#include "kernel/pool.h"
#include "kernel/safe.h"

namespace {

// Counts living elements. It is atomic because the threads test may create elements on several
// threads at once.
std::atomic<int> g_nLive{0};

class Element final : public IQxDetectResult {
public:
    Element() { ++g_nLive; }
    ~Element() override { --g_nLive; }
    int32_t GetType() override { return 0; }
    bool GetLRSurface(IQxSurface**, IQxSurface**) override { return false; }
    uint64_t GetTimeStamp() override { return 0; }
    // nResets is not cleared here, so it tells how often the element went back to its pool.
    void Reset() override
    {
        ++nResets;
        nPayload = 0;
    }
    int nResets = 0;
    int nPayload = 0;
};

class PoolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_nLive = 0;
        m_pAlloc = new CQxElementAllocOf<Element>();
    }
    void TearDown() override
    {
        // The test body's own references are gone by now; the allocator's goes before the count is
        // checked.
        SafeRelease(&m_pAlloc);
        EXPECT_EQ(g_nLive.load(), 0) << "every element is deleted once";
    }
    IQxPool<IQxDetectResult>* Make(uint32_t nCapacity)
    {
        IQxPool<IQxDetectResult>* p = nullptr;
        EXPECT_TRUE(QxCreatePool<IQxDetectResult>(m_pAlloc, nCapacity, &p));
        return p;
    }
    // Yields null when the pool refuses. The cast holds because the pools here get their elements
    // from m_pAlloc, which makes Element objects.
    static Element* Take(IQxPool<IQxDetectResult>* pPool)
    {
        IQxDetectResult* p = nullptr;
        return pPool->GetElement(nullptr, &p) ? static_cast<Element*>(p) : nullptr;
    }

    IQxElementAlloc* m_pAlloc = nullptr;
};

TEST_F(PoolTest, CapacityTwoRefusesAThirdAndHandsBackTheReleasedOneCleared)
{
    QxRef<IQxPool<IQxDetectResult>> pool(Make(2));
    Element* a = Take(pool.Get());
    Element* b = Take(pool.Get());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Take(pool.Get()), nullptr);
    a->nPayload = 7;
    EXPECT_EQ(a->Release(), 1);  // the pool's reference is left
    // The pool is full, so this can only succeed by reusing a. One reset and still two living
    // elements show that nothing new was built.
    Element* c = Take(pool.Get());
    EXPECT_EQ(c, a);
    EXPECT_EQ(c->nPayload, 0);
    EXPECT_EQ(c->nResets, 1);
    EXPECT_EQ(g_nLive.load(), 2);
    c->Release();
    b->Release();
}

TEST_F(PoolTest, ElementsComeBackInTheOrderTheyWereHandedBack)
{
    QxRef<IQxPool<IQxDetectResult>> pool(Make(0xFFFFFFFFu));
    Element* a = Take(pool.Get());
    Element* b = Take(pool.Get());
    // Handed back in the opposite order to their creation: first-in first-out gives b first, a
    // stack would give a.
    b->Release();
    a->Release();
    Element* first = Take(pool.Get());
    Element* second = Take(pool.Get());
    EXPECT_EQ(first, b);
    EXPECT_EQ(second, a);
    first->Release();
    second->Release();
}

TEST_F(PoolTest, ASharedElementReturnsOnlyWithItsLastUser)
{
    QxRef<IQxPool<IQxDetectResult>> pool(Make(1));
    Element* a = Take(pool.Get());
    // The count is now 3: the pool's reference, the taker's and this one. The element goes back
    // when it falls to 1.
    a->AddRef();
    EXPECT_EQ(a->Release(), 2);
    EXPECT_EQ(a->nResets, 0);
    EXPECT_EQ(Take(pool.Get()), nullptr) << "still in use";
    EXPECT_EQ(a->Release(), 1);
    EXPECT_EQ(a->nResets, 1);
    Element* b = Take(pool.Get());
    EXPECT_EQ(b, a);
    b->Release();
}

TEST_F(PoolTest, APoolReleasedWhileElementsAreOutLivesUntilTheyReturn)
{
    // A raw pointer, since the test itself drops the owner's reference halfway.
    IQxPool<IQxDetectResult>* pPool = Make(4);
    Element* a = Take(pPool);
    Element* b = Take(pPool);
    b->Release();
    pPool->Release();  // the owner lets go; a is still out
    EXPECT_EQ(g_nLive.load(), 2);
    a->nPayload = 3;
    // The element is deleted during this call, which still returns 1, so a must not be touched
    // afterwards.
    EXPECT_EQ(a->Release(), 1);  // hands a back to the living pool, which then goes
    EXPECT_EQ(g_nLive.load(), 0);
}

TEST_F(PoolTest, RefusedInitHandsOutNothing)
{
    IQxPool<IQxDetectResult>* p = reinterpret_cast<IQxPool<IQxDetectResult>*>(0x1);
    EXPECT_FALSE(QxCreatePool<IQxDetectResult>(m_pAlloc, 0, &p));
    EXPECT_EQ(p, nullptr);
    EXPECT_FALSE(QxCreatePool<IQxDetectResult>(nullptr, 2, &p));
    // A pool that was never initialised refuses to hand out elements, and a failed Init leaves it
    // that way.
    QxRef<CQxPool<IQxDetectResult>> bare(new CQxPool<IQxDetectResult>());
    IQxDetectResult* pOut = nullptr;
    EXPECT_FALSE(bare->GetElement(nullptr, &pOut));
    EXPECT_FALSE(bare->Init(m_pAlloc, 0));
    EXPECT_FALSE(bare->GetElement(nullptr, &pOut));
}

TEST_F(PoolTest, ElementsWithoutPoolAreDeletedAtTheirLastRelease)
{
    auto* p = new Element();
    p->AddRef();
    EXPECT_EQ(p->Release(), 1);
    // One reference is left, so the element can still be read. It belongs to no pool and is
    // therefore not reset.
    EXPECT_EQ(p->nResets, 0);
    EXPECT_EQ(p->Release(), 0);
}

TEST_F(PoolTest, ThreadsTakingAndReturningNeverShareAnElement)
{
    IQxPool<IQxDetectResult>* pPool = Make(3);
    std::atomic<int> nClash{0};
    std::vector<std::thread> vetThreads;
    // Four threads compete for three elements, so a refused take is normal and is skipped.
    for (int t = 0; t < 4; ++t) {
        vetThreads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                Element* e = Take(pPool);
                if (e == nullptr) {
                    continue;
                }
                // A holder sets the payload back to 0 before its release, so another value here
                // means that two threads hold the same element.
                if (e->nPayload != 0) {
                    ++nClash;
                }
                e->nPayload = t + 1;
                e->nPayload = 0;
                e->Release();
            }
        });
    }
    for (std::thread& th : vetThreads) {
        th.join();
    }
    pPool->Release();
    EXPECT_EQ(nClash.load(), 0);
}

}  // namespace
