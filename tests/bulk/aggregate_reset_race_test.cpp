// The aggregate adapter's reset (a start in continuous mode, or a new load) against the work
// loop adding frames and against a second start's reset, held at a known point: the reset is
// stopped inside the release of the first frame it lets go. Every frame taken in is let go
// exactly once, and the frames added while a reset is under way are the new load's.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bulk_devices.h"
#include "bulk_fixture.h"
#include "capi/host_call_probe.h"
#include "tools/aggregate/trellon_aggregate_algo.h"

namespace {

using namespace qxbulk;
using namespace std::chrono_literals;
using SReleaseHold = qxhostcall::SGate;  // held at the first release once armed

// A frame the test owns (its own reference is the first): the adapter's references come and go
// on top of it and never delete it; one release too many shows as a count below 1.
class CHeldFrame final : public IQxDetectAggregateResult {
public:
    CHeldFrame(uint64_t nTimeStamp, SReleaseHold* pHold) : m_nTimeStamp(nTimeStamp), m_pHold(pHold) {}
    int32_t Release() override
    {
        if (m_pHold != nullptr) {
            m_pHold->Pass();
        }
        const int32_t nAfter = --m_nRefs;
        if (nAfter < 1) {
            m_bOverReleased = true;
        }
        return nAfter;
    }
    int32_t AddRef() override { return ++m_nRefs; }
    void Reset() override {}
    bool GetLRSurface(IQxSurface**, IQxSurface**) override { return false; }
    uint64_t GetTimeStamp() override { return m_nTimeStamp; }
    int32_t GetWorkState() override { return 2; }
    const SQxLd3DPosition* Get3DResult(int32_t* pnCount) override
    {
        *pnCount = 2;
        return m_sPoints;
    }
    int32_t Refs() const { return m_nRefs.load(); }
    bool OverReleased() const { return m_bOverReleased.load(); }

private:
    const uint64_t m_nTimeStamp;
    SReleaseHold* m_pHold;
    std::atomic<int32_t> m_nRefs{1};
    std::atomic<bool> m_bOverReleased{false};
    SQxLd3DPosition m_sPoints[2] = {{0, 0, 1, 0, 5}, {1, 0, 2, 0, 5}};
};

class AggregateResetRace : public qxtest::WorkDirTest {
protected:
    void SetUp() override
    {
        ASSERT_EQ(LoadFakeModule(kQxAlgoSlotMultiCalib), 0);
        AggregateHook<FnFakeVoid>("fakeAggregateReset")();
        IQxTrellonAggregateAlgo* p = nullptr;
        ASSERT_TRUE(QxCreateTrellonAggregateAlgo(&p));
        m_pAlgo = QxRef<IQxTrellonAggregateAlgo>(p);
    }
    void TearDown() override { m_pAlgo.Reset(); }

    // Frames with time stamps from nFirst on, the first of them held at its release.
    void Add(int n, uint64_t nFirst, SReleaseHold* pHoldFirst = nullptr)
    {
        for (int i = 0; i < n; ++i) {
            m_vetFrames.push_back(std::make_unique<CHeldFrame>(nFirst + i, i == 0 ? pHoldFirst : nullptr));
            m_pAlgo->AddLaserResult(m_vetFrames.back().get());
        }
    }
    // A reset on its own thread, held inside its first release.
    std::thread HeldReset()
    {
        m_oHold.Arm();
        std::thread reset([this] { m_pAlgo->ResetCalc(); });
        EXPECT_TRUE(m_oHold.WaitHeld()) << "the reset never let a frame go";
        return reset;
    }
    // The module's chain of the last computation, as time stamps.
    std::vector<uint64_t> CountedStamps()
    {
        std::vector<SQxFakeAggregateFrame> v(64);
        v.resize(static_cast<size_t>(AggregateHook<FnFakeAggregateChain>("fakeAggregateChain")(v.data(), 64)));
        std::vector<uint64_t> vetStamps;
        for (const SQxFakeAggregateFrame& f : v) {
            vetStamps.push_back(f.nTimeStamp);
        }
        return vetStamps;
    }
    void ExpectNoneOverReleased()
    {
        for (const auto& p : m_vetFrames) {
            EXPECT_FALSE(p->OverReleased()) << "frame " << p->GetTimeStamp() << " let go twice";
        }
    }

    SReleaseHold m_oHold;
    QxRef<IQxTrellonAggregateAlgo> m_pAlgo;
    std::vector<std::unique_ptr<CHeldFrame>> m_vetFrames;  // outlive the adapter's references
};

TEST_F(AggregateResetRace, FramesTheWorkLoopAddsDuringAResetStartTheNewLoad)
{
    Add(3, 100, &m_oHold);
    std::thread reset = HeldReset();
    // The work loop goes on meanwhile: enough frames for the list to grow.
    std::atomic<bool> bAdded{false};
    std::thread loop([&] {
        Add(13, 200);
        bAdded = true;
    });
    // The loop may wait for the reset, but must not be lost by it.
    qxtest::WaitUntil([&] { return bAdded.load(); }, 2s);
    m_oHold.Let();
    reset.join();
    loop.join();

    ExpectNoneOverReleased();
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(m_vetFrames[i]->Refs(), 1) << "the old load's frame " << i << " is still held";
    }
    for (size_t i = 3; i < m_vetFrames.size(); ++i) {
        EXPECT_EQ(m_vetFrames[i]->Refs(), 2) << "the new load lost frame " << m_vetFrames[i]->GetTimeStamp();
    }
    ASSERT_EQ(m_pAlgo->CalcCount(), 0);
    std::vector<uint64_t> vetExpected;
    for (uint64_t n = 200; n < 213; ++n) {
        vetExpected.push_back(n);
    }
    EXPECT_EQ(CountedStamps(), vetExpected) << "the count read other frames than the new load's";
    m_pAlgo->ResetCalc();
    for (const auto& p : m_vetFrames) {
        EXPECT_EQ(p->Refs(), 1);
    }
}

TEST_F(AggregateResetRace, ASecondStartsResetLetsNoFrameGoTwice)
{
    Add(5, 100, &m_oHold);
    std::thread first = HeldReset();
    std::atomic<bool> bSecondDone{false};
    std::thread second([&] {
        m_pAlgo->ResetCalc();
        bSecondDone = true;
    });
    qxtest::WaitUntil([&] { return bSecondDone.load(); }, 2s);
    m_oHold.Let();
    first.join();
    second.join();

    ExpectNoneOverReleased();
    for (const auto& p : m_vetFrames) {
        EXPECT_EQ(p->Refs(), 1) << "frame " << p->GetTimeStamp();
    }
    // Both resets leave an empty load behind: nothing to count.
    EXPECT_EQ(m_pAlgo->CalcCount(), kAggregateNotComputed);
}

TEST_F(AggregateResetRace, ACountDuringAResetReadsOnlyFramesStillHeld)
{
    Add(4, 100, &m_oHold);
    std::thread reset = HeldReset();
    Add(3, 300);
    // A stop's count beside the reset: the old load is out of the list, the new one is whole.
    EXPECT_EQ(m_pAlgo->CalcCount(), 0);
    EXPECT_EQ(CountedStamps(), (std::vector<uint64_t>{300, 301, 302}));
    m_oHold.Let();
    reset.join();
    ExpectNoneOverReleased();
}

}  // namespace
