// The aggregate tool on a simulated head over a conveyor: the work states of the loads, the
// chain of frames the module gets at End Work, the travel, settings refused while running,
// continuous mode, and the stop and destruction while frames arrive.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "bulk_fixture.h"
#include "qxld/qxld_errors.h"
#include "tools/aggregate/detect_aggregate.h"
#include "tools/aggregate/trellon_aggregate_algo.h"

namespace {

using namespace qxbulk;

class AggregateTool : public BulkToolTest {
protected:
    void SetUp() override
    {
        BulkToolTest::SetUp();
        ASSERT_EQ(Create(16), 0);
        m_pAggregate = dynamic_cast<IQxDetectAggregate*>(m_pTool.Get());
        ASSERT_NE(m_pAggregate, nullptr);
        AggregateHook<FnFakeVoid>("fakeAggregateReset")();
        ASSERT_EQ(m_pAggregate->ConfigFilterHeight(900.0), 0);
    }
    int Calcs() { return AggregateHook<int (*)()>("fakeAggregateCalcs")(); }
    std::vector<SQxFakeAggregateFrame> Chain()
    {
        std::vector<SQxFakeAggregateFrame> v(1024);
        const int n = AggregateHook<FnFakeAggregateChain>("fakeAggregateChain")(v.data(), 1024);
        v.resize(static_cast<size_t>(std::min(n, 1024)));
        return v;
    }
    // The frames of a chain, found by their time stamps among the results a sink saw.
    static std::vector<uint32_t> ChainFrames(const std::vector<SQxFakeAggregateFrame>& v, const std::vector<SSeen>& seen)
    {
        std::vector<uint32_t> out;
        for (const auto& f : v) {
            uint32_t nFrame = UINT32_MAX;
            for (const SSeen& s : seen) {
                if (s.nTimeStamp == f.nTimeStamp) {
                    nFrame = s.Frame();
                }
            }
            out.push_back(nFrame);
        }
        return out;
    }
    static std::vector<uint32_t> Range(uint32_t nFirst, uint32_t nLast)
    {
        std::vector<uint32_t> v;
        for (uint32_t i = nFirst; i <= nLast; ++i) {
            v.push_back(i);
        }
        return v;
    }
    // Frame -> state of every result the sink got.
    static std::vector<std::pair<uint32_t, int32_t>> States(const std::vector<SSeen>& v)
    {
        std::vector<std::pair<uint32_t, int32_t>> out;
        for (const SSeen& s : v) {
            out.emplace_back(s.Frame(), s.nState);
        }
        return out;
    }

    IQxDetectAggregate* m_pAggregate = nullptr;
};

// Ten detections stay Unknown, the eleventh begins the load; after End Work the counter of
// detections keeps its value, so a load right behind begins on its second frame.
TEST_F(AggregateTool, LoadsBeginOnTheEleventhDetectionAndEndOnTheEleventhMiss)
{
    // A load of 10 frames, one of 11, then one with a single detection after 10 misses, and
    // a load right after the End Work frame.
    SetConveyor(Loads({{20, 29}, {60, 70}, {100, 119}, {130, 130}, {142, 150}}));
    // The head waits for the tool frame by frame: a frame that came while a load is counted, or
    // behind the End Work frame, would be dropped and shift every state after it.
    auto* pLoop = dynamic_cast<CQxBulkWorkLoop*>(m_pTool.Get());
    ASSERT_NE(pLoop, nullptr);
    uint64_t nDropped = UINT64_MAX;
    const QxRef<RecordingSink> sink = RunPaced([&](RecordingSink*) {
        // Up to the third count every frame reached the state machine.
        nDropped = pLoop->DropCount();
        return Calcs() >= 3;
    });
    EXPECT_EQ(nDropped, 0u);

    std::vector<std::pair<uint32_t, int32_t>> expected;
    for (uint32_t i = 20; i <= 29; ++i) {
        expected.emplace_back(i, QXLD_WORK_STATE_UNKNOWN);  // ten do not begin a load
    }
    for (uint32_t i = 60; i <= 69; ++i) {
        expected.emplace_back(i, QXLD_WORK_STATE_UNKNOWN);
    }
    expected.emplace_back(70, QXLD_WORK_STATE_BEGIN);  // the eleventh does
    // 71..81 are misses: End Work on 81 with no result.
    for (uint32_t i = 100; i <= 109; ++i) {
        expected.emplace_back(i, QXLD_WORK_STATE_UNKNOWN);
    }
    expected.emplace_back(110, QXLD_WORK_STATE_BEGIN);
    for (uint32_t i = 111; i <= 119; ++i) {
        expected.emplace_back(i, QXLD_WORK_STATE_WORK);
    }
    expected.emplace_back(130, QXLD_WORK_STATE_WORK);  // the ten misses before start over
    // End Work on 141 (eleventh miss); 142 is Unknown, and the count kept from the last load
    // begins the next one at once.
    expected.emplace_back(142, QXLD_WORK_STATE_UNKNOWN);
    expected.emplace_back(143, QXLD_WORK_STATE_BEGIN);
    for (uint32_t i = 144; i <= 150; ++i) {
        expected.emplace_back(i, QXLD_WORK_STATE_WORK);
    }
    std::vector<std::pair<uint32_t, int32_t>> seen = States(sink->Seen());
    seen.resize(std::min(seen.size(), expected.size()));
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(m_pAggregate->StartAutoDetect(false), 0);
    // The second chain: the Begin Work frame, then the Work frames after the first one, and the
    // lone detection.
    std::vector<uint32_t> vetChain = ChainFrames(Chain(), sink->Seen());
    ASSERT_GE(Calcs(), 3);
    std::vector<uint32_t> vetExpected = {143};
    for (uint32_t i = 145; i <= 150; ++i) {
        vetExpected.push_back(i);
    }
    EXPECT_EQ(vetChain, vetExpected);
}

TEST_F(AggregateTool, ModuleGetsTheLoadsFramesAsAChainAtEndWork)
{
    SetConveyor(Loads({{20, 39}}));
    const QxRef<RecordingSink> sink = RunUntil([&](RecordingSink*) { return Calcs() >= 1; });
    const std::vector<SQxFakeAggregateFrame> chain = Chain();
    std::vector<uint32_t> vetExpected = {30};
    for (uint32_t i = 32; i <= 39; ++i) {
        vetExpected.push_back(i);
    }
    EXPECT_EQ(ChainFrames(chain, sink->Seen()), vetExpected);
    for (size_t i = 0; i < chain.size(); ++i) {
        EXPECT_EQ(chain[i].nIndex, static_cast<int32_t>(i));
        EXPECT_GT(chain[i].nPointCount, 0);
    }
    // The unscripted module counts the one load it got.
    QxRef<IQxEyeAlgo> algo;
    ASSERT_EQ(m_pAggregate->GetAlgo(algo.Out()), 0);
    auto* pAlgo = dynamic_cast<IQxTrellonAggregateAlgo*>(algo.Get());
    ASSERT_NE(pAlgo, nullptr);
    EXPECT_TRUE(pAlgo->IsRedayDetect());
    EXPECT_EQ(pAlgo->GetResultCount(), 1);
}

TEST_F(AggregateTool, KeptPointsAreTheLoadsAndCarryTheTravel)
{
    struct Case {
        const char* szName;
        std::vector<std::pair<int32_t, double>> vetSpeeds;  // applied in order
        double dSpeed;                                      // the signed speed that results
    };
    const Case cases[] = {
        {"direction 0", {{0, -10000.0}}, 10000.0},
        {"direction 1", {{1, 10000.0}}, -10000.0},
        {"direction 2 keeps the speed", {{1, 6000.0}, {2, 10000.0}}, -6000.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        for (const auto& [nDirection, dSpeed] : c.vetSpeeds) {
            EXPECT_EQ(m_pAggregate->ConfigRunSpeed(nDirection, dSpeed), 0);
        }
        SetConveyor(Loads({{20, 39}}));
        const QxRef<RecordingSink> sink = RunPast(39);
        const std::vector<SSeen> seen = sink->Seen();
        ASSERT_GE(seen.size(), 20u);
        ASSERT_EQ(seen[10].Frame(), 30u);  // Begin Work
        const uint64_t nBegin = seen[10].nTimeStamp;
        uint64_t nPrevious = nBegin;
        for (const SSeen& s : seen) {
            const uint32_t nFrame = s.Frame();
            // Unknown frames restart the travel; the load's travel counts from Begin Work.
            const bool bMoving = nFrame > 30;
            const double dTotal = bMoving ? static_cast<double>(s.nTimeStamp - nBegin) * c.dSpeed * 1e-6 : 0.0;
            const double dStep = bMoving ? static_cast<double>(s.nTimeStamp - nPrevious) * c.dSpeed * 1e-6 : 0.0;
            EXPECT_NEAR(s.dTotal, dTotal, 1e-6) << nFrame;
            EXPECT_NEAR(s.dStep, dStep, 1e-6) << nFrame;
            if (bMoving) {
                EXPECT_NE(s.dStep, 0.0) << nFrame;
                nPrevious = s.nTimeStamp;
            }
            // Only the load's columns are kept: 3 grains over 80 % of 64 columns.
            EXPECT_GT(s.nPoints, 40) << nFrame;
            EXPECT_LT(s.nPoints, 64) << nFrame;
            EXPECT_NEAR(s.dFirstX, -100.0 + dTotal, 1e-3) << nFrame;
        }
    }
}

TEST_F(AggregateTool, SettingsAreRefusedWhileRunningAndKept)
{
    SetConveyor(Loads({{20, 39}}));
    ASSERT_EQ(m_pAggregate->ConfigRunSpeed(0, 10000.0), 0);
    RunUntil(
        [&](RecordingSink* s) {
            EXPECT_EQ(m_pAggregate->ConfigFilterHeight(0.0), QXLD_E_BUSY);
            EXPECT_EQ(m_pAggregate->ConfigRunSpeed(1, 500.0), QXLD_E_BUSY);
            return s->Count() >= 15;
        });
    // The refused values did not take: the next run detects with 900 and moves forward.
    const QxRef<RecordingSink> sink = RunPast(35);
    const std::vector<SSeen> seen = sink->Seen();
    ASSERT_FALSE(seen.empty());
    EXPECT_GT(seen.back().dStep, 0.0);
}

TEST_F(AggregateTool, FilterHeightZeroNeverDetects)
{
    ASSERT_EQ(m_pAggregate->ConfigFilterHeight(0.0), 0);
    SetConveyor(Loads({{5, 60}}));
    const QxRef<RecordingSink> sink = RunUntil([&](RecordingSink*) { return m_pStream->FramesPushed() >= 80; });
    EXPECT_EQ(sink->Count(), 0u);
    EXPECT_EQ(Calcs(), 0);
}

TEST_F(AggregateTool, ContinuousModeAnnouncesTheRunAndCountsEveryFrame)
{
    m_pAggregate->SwitchDetect(true);
    SetConveyor(Loads({{5, 15}}));
    const QxRef<RecordingSink> sink = RunUntil([](RecordingSink* s) { return s->Count() >= 30; });
    const std::vector<SSeen> seen = sink->Seen();
    ASSERT_GE(seen.size(), 31u);
    for (const SSeen* p : {&seen.front(), &seen.back()}) {
        EXPECT_EQ(p->nPoints, 0);
        EXPECT_TRUE(p->bNullPoints);
        EXPECT_EQ(p->nTimeStamp, 0u);
        EXPECT_EQ(p->nFrameIndex, 0u);
        EXPECT_EQ(p->dTotal, 0.0);
        EXPECT_EQ(p->dStep, 0.0);
    }
    EXPECT_EQ(seen.front().nState, QXLD_WORK_STATE_BEGIN);
    EXPECT_EQ(seen.back().nState, QXLD_WORK_STATE_END);
    size_t nWithPoints = 0;
    for (size_t i = 1; i + 1 < seen.size(); ++i) {
        EXPECT_EQ(seen[i].nState, QXLD_WORK_STATE_WORK);
        const uint32_t nFrame = seen[i].Frame();
        EXPECT_EQ(seen[i].nPoints > 0, nFrame >= 5 && nFrame <= 15) << nFrame;
        nWithPoints += seen[i].nPoints > 0;
    }
    EXPECT_EQ(nWithPoints, 11u);
    // The stop counted every frame of the run.
    EXPECT_EQ(Calcs(), 1);
    EXPECT_EQ(Chain().size(), seen.size() - 2);
}

TEST_F(AggregateTool, NothingIsProcessedAfterTheStop)
{
    SetConveyor(Loads({{0, 100000}}));
    const QxRef<RecordingSink> sink = RunUntil([](RecordingSink* s) { return s->Count() >= 20; });
    const size_t nAtStop = sink->Count();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(sink->Count(), nAtStop);
    EXPECT_FALSE(m_pAggregate->IsAutoDetecting());
    EXPECT_EQ(m_pAggregate->StartAutoDetect(false), 0);  // not running: nothing to stop
}

TEST_F(AggregateTool, DestroyedWhileFramesArrive)
{
    SetConveyor(Loads({{0, 100000}}));
    const QxRef<RecordingSink> sink = RunUntil([](RecordingSink* s) { return s->Count() >= 15; }, false);
    EXPECT_TRUE(m_pAggregate->IsAutoDetecting());
    m_pTool.Reset();  // running, its sink still set
    const size_t nAfter = sink->Count();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(sink->Count(), nAfter);
}

}  // namespace
