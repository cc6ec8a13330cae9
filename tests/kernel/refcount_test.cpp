/*
 * Checks how reference-counted objects come into being, are shared and die. A probe that counts
 * its own destructions shows when the last Release deletes it, first on one thread and then under
 * four threads at once. A two-thread harness then makes both holders of a block or a pool element
 * drop their references together, round after round. The remaining tests run the same probe
 * through the Safe helpers and QxRef, which wrap those AddRef and Release calls.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "kernel/mem_block.h"
#include "kernel/pool_element.h"
#include "kernel/safe.h"
#include "kernel/unknown.h"

namespace {

// Adds one to a counter owned by the test, so the counter must outlive the probe. A value of 1
// proves deletion happened exactly once.
struct Probe : IQxUnknown {
    explicit Probe(int* pDestroyed) : m_pDestroyed(pDestroyed) {}
    ~Probe() override { ++*m_pDestroyed; }
    int* m_pDestroyed;
};

TEST(RefCount, AddRefAndReleaseFollowTheCountTable)
{
    int nDestroyed = 0;
    auto* p = new Probe(&nDestroyed);
    EXPECT_EQ(p->RefCount(), 1);
    EXPECT_EQ(p->AddRef(), 1);  // count before
    EXPECT_EQ(p->RefCount(), 2);
    EXPECT_EQ(p->Release(), 1);  // count after
    EXPECT_EQ(nDestroyed, 0);
    EXPECT_EQ(p->Release(), 0);
    EXPECT_EQ(nDestroyed, 1);
}

TEST(RefCount, ConcurrentAddRefReleaseKeepsTheCount)
{
    int nDestroyed = 0;
    auto* p = new Probe(&nDestroyed);
    std::vector<std::thread> vetThreads;
    for (int t = 0; t < 4; ++t) {
        vetThreads.emplace_back([p] {
            // The creator's reference is held throughout, so these pairs never bring the count to
            // zero. An update lost between threads would show as a final count other than 1.
            for (int i = 0; i < 10000; ++i) {
                p->AddRef();
                p->Release();
            }
        });
    }
    for (auto& th : vetThreads) {
        th.join();
    }
    EXPECT_EQ(p->RefCount(), 1);
    EXPECT_EQ(nDestroyed, 0);
    p->Release();
    EXPECT_EQ(nDestroyed, 1);
}

// Two holders of one object drop their references at the same moment, over and over: the
// thread that is not last must not touch the object the other one deletes (caught by the
// sanitizers when it does); every round must end.
template <class FnMake>
void ReleaseOnTwoThreadsAtOnce(FnMake fnMake)
{
    constexpr int kMaxRounds = 20000;
    // Stops after 20000 rounds or about one second, whichever comes first, so slow sanitizer runs
    // stay short.
    const auto tpEnd = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    std::atomic<IQxUnknown*> pShared{nullptr};
    std::atomic<bool> bLast{false};
    std::atomic<int> nArrived{0};
    std::atomic<int> nDone{0};
    std::thread other([&] {
        while (true) {
            IQxUnknown* p = nullptr;
            while ((p = pShared.load()) == nullptr) {
                if (bLast.load()) {
                    return;
                }
                std::this_thread::yield();
            }
            pShared.store(nullptr);
            nArrived.fetch_add(1);
            // Meeting point: both sides add one per round, so an odd count means one is still
            // missing. In the first round the taker makes it 1 and waits, the maker makes it 2,
            // and both go on to Release.
            while (nArrived.load() % 2 != 0) {
                std::this_thread::yield();
            }
            p->Release();
            nDone.fetch_add(1);
        }
    });
    int nRounds = 0;
    for (; nRounds < kMaxRounds && std::chrono::steady_clock::now() < tpEnd; ++nRounds) {
        IQxUnknown* p = fnMake();
        if (p == nullptr) {
            // Records the failure and breaks instead of returning, because the other thread must
            // still be told to stop and be joined.
            ADD_FAILURE() << "nothing made";
            break;
        }
        p->AddRef();
        // Read before the pointer is published; read later, it might already include this round's
        // Release and the wait below would never end.
        const int nBefore = nDone.load();
        pShared.store(p);
        while (pShared.load() != nullptr) {
            std::this_thread::yield();
        }
        nArrived.fetch_add(1);
        while (nArrived.load() % 2 != 0) {
            std::this_thread::yield();
        }
        p->Release();
        while (nDone.load() == nBefore) {
            std::this_thread::yield();
        }
    }
    bLast = true;
    other.join();
    EXPECT_EQ(nDone.load(), nRounds);
}

struct PlainElement final : IQxPoolElement {
    void Reset() override {}
};

TEST(RefCount, BlockReleasedOnTwoThreadsAtOnce)
{
    ReleaseOnTwoThreadsAtOnce([]() -> IQxUnknown* {
        IQxMemBlock* p = nullptr;
        return QxCreateCustomMemBlock(64, &p) ? p : nullptr;
    });
}

// A result made outside any pool, shared by two threads (a delivery and a saver).
TEST(RefCount, PoollessElementReleasedOnTwoThreadsAtOnce)
{
    ReleaseOnTwoThreadsAtOnce([]() -> IQxUnknown* { return new PlainElement(); });
}

TEST(SafeHelpers, NullInputsDoNothingAndReleasedVariablesAreNull)
{
    int nDestroyed = 0;
    SafeRelease<Probe>(nullptr);
    Probe* pNull = nullptr;
    SafeRelease(&pNull);
    SafeAddRef<Probe>(nullptr);
    EXPECT_EQ(pNull, nullptr);

    Probe* p = new Probe(&nDestroyed);
    SafeAddRef(p);
    Probe* pSecond = p;
    SafeRelease(&pSecond);
    EXPECT_EQ(pSecond, nullptr);
    EXPECT_EQ(nDestroyed, 0);
    SafeRelease(&p);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(nDestroyed, 1);
    SafeRelease(&p);  // a second release of the same variable is harmless
    EXPECT_EQ(nDestroyed, 1);

    int* pArray = new int[4];
    SafeDeleteArray(&pArray);
    EXPECT_EQ(pArray, nullptr);
    int* pOne = new int(1);
    SafeDelete(&pOne);
    EXPECT_EQ(pOne, nullptr);
}

TEST(SafeHelpers, ReleaseAllSkipsNullEntriesAndEmptiesTheVector)
{
    int nDestroyed = 0;
    std::vector<Probe*> vet = {new Probe(&nDestroyed), nullptr, new Probe(&nDestroyed)};
    SafeReleaseAll(vet);
    EXPECT_TRUE(vet.empty());
    EXPECT_EQ(nDestroyed, 2);
}

TEST(SafeHelpers, QxRefReleasesOnEveryExit)
{
    int nDestroyed = 0;
    {
        QxRef<Probe> ref(new Probe(&nDestroyed));
        // Share adds a reference, 1 to 2, while the move below hands it over without changing the
        // count. Leaving the scope drops both.
        QxRef<Probe> shared = QxRef<Probe>::Share(ref.Get());
        EXPECT_EQ(ref->RefCount(), 2);
        QxRef<Probe> moved = std::move(shared);
        EXPECT_FALSE(shared);
        EXPECT_EQ(moved->RefCount(), 2);
    }
    EXPECT_EQ(nDestroyed, 1);
}

}  // namespace
