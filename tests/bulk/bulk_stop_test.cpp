// The stop of the aggregate and grain tools against a host that is slow in its callback or
// stops from inside it: the stop answers once the loop left the run, no frame of the stopped
// run reaches the host after that, and the frames still waiting go with the run.
// The host's last reference going inside the callback ends the tool once the callback returned.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <thread>

#include "bulk_fixture.h"
#include "tools/aggregate/detect_aggregate.h"
#include "tools/aggregate/trellon_aggregate_algo.h"
#include "tools/bulk/bulk_work_loop.h"
#include "tools/grain/trellon_detect_grain.h"
#include "tools/grain/trellon_detect_grain_algo.h"

namespace {

using namespace qxbulk;

// Holds the thread that calls Hold until Let.
class Gate {
public:
    void Hold()
    {
        std::unique_lock<std::mutex> lock(m_oLock);
        m_bHolding = true;
        m_cv.notify_all();
        m_cv.wait(lock, [&] { return m_bLet; });
    }
    bool WaitHolding()
    {
        std::unique_lock<std::mutex> lock(m_oLock);
        return m_cv.wait_for(lock, 10s, [&] { return m_bHolding; });
    }
    void Let()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        m_bLet = true;
        m_cv.notify_all();
    }

private:
    std::mutex m_oLock;
    std::condition_variable m_cv;
    bool m_bHolding = false;
    bool m_bLet = false;
};

// Records every result, then runs the test's step with the result's number (from 0) on the
// thread that delivered it.
class ScriptedSink final : public IQxEyeDeviceSink {
public:
    explicit ScriptedSink(std::function<void(size_t)> fnStep) : m_fnStep(std::move(fnStep)) {}
    void OnDetectResult(IQxDetectResult* pIResult) override
    {
        const size_t n = m_nCalls.fetch_add(1);
        m_oSeen.OnDetectResult(pIResult);
        m_fnStep(n);
    }
    void OnLaserResult(IQxDetectLaserResult*, bool) override {}
    // A release that leaves the test's own reference the last is the tool letting the sink go,
    // in its destructor: counted, with the thread it ran on.
    int32_t Release() override
    {
        const std::thread::id idHere = std::this_thread::get_id();
        const int32_t nAfter = IQxEyeDeviceSink::Release();
        if (nAfter == 1) {
            m_idLetGo.store(idHere);
            ++m_nLetGo;
        }
        return nAfter;
    }
    size_t Calls() const { return m_nCalls.load(); }
    std::vector<SSeen> Seen() { return m_oSeen.Seen(); }
    int LetGo() const { return m_nLetGo.load(); }
    std::thread::id LetGoThread() const { return m_idLetGo.load(); }

private:
    const std::function<void(size_t)> m_fnStep;
    std::atomic<size_t> m_nCalls{0};
    RecordingSink m_oSeen;
    std::atomic<int> m_nLetGo{0};
    std::atomic<std::thread::id> m_idLetGo{};
};

// Every frame is a detection, so both tools deliver every frame.
class BulkStop : public BulkToolTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        BulkToolTest::SetUp();
        ASSERT_EQ(Create(GetParam()), 0);
        if (auto* pAggregate = Tool<IQxDetectAggregate>()) {
            AggregateHook<FnFakeVoid>("fakeAggregateReset")();
            ASSERT_EQ(pAggregate->ConfigFilterHeight(900.0), 0);
            ASSERT_EQ(pAggregate->ConfigRunSpeed(0, 10000.0), 0);
        } else {
            CounterHook<FnFakeVoid>("fakeCounterReset")();
            ASSERT_EQ(Tool<IQxDetectGrain>()->ConfigFilterHeight(900.0), 0);
            ASSERT_EQ(Tool<IQxDetectGrain>()->ConfigRunSpeed(0, 10000.0), 0);
        }
        SetConveyor(Loads({{0, 100000}}));
    }
    CQxBulkWorkLoop* Loop() { return Tool<CQxBulkWorkLoop>(); }
    // What the host may do once the stop answered: start the next load's count afresh.
    void ResetCalc()
    {
        QxRef<IQxEyeAlgo> algo;
        ASSERT_EQ(m_pTool->GetAlgo(algo.Out()), 0);
        if (auto* pAggregate = dynamic_cast<IQxTrellonAggregateAlgo*>(algo.Get())) {
            pAggregate->ResetCalc();
        } else {
            dynamic_cast<IQxTrellonGrainAlgo*>(algo.Get())->ResetCalc();
        }
    }
    // Starts into the sink and holds its first result until nBehind more frames wait behind it.
    void StartWithABatchBehind(ScriptedSink* pSink, Gate* pGate, uint64_t nBehind)
    {
        m_pTool->SetResultSink(pSink);
        ASSERT_EQ(m_pTool->StartAutoDetect(true), 0);
        ASSERT_TRUE(pGate->WaitHolding());
        const uint64_t nPushed = m_pStream->FramesPushed();
        ASSERT_TRUE(qxtest::WaitUntil([&] { return m_pStream->FramesPushed() >= nPushed + nBehind; }, 10s));
    }
};

INSTANTIATE_TEST_SUITE_P(Tools, BulkStop, ::testing::Values(16, 14),
                         [](const ::testing::TestParamInfo<int>& i) { return i.param == 16 ? "Aggregate" : "Grain"; });

TEST_P(BulkStop, AStopWhileTheHostIsSlowInTheMiddleOfABatchWaitsForTheFrameInHand)
{
    Gate gate;
    std::atomic<bool> bStopAnswered{false};
    std::atomic<size_t> nAfterStop{0};
    QxRef<ScriptedSink> sink(new ScriptedSink([&](size_t n) {
        if (bStopAnswered.load()) {
            ++nAfterStop;
        }
        if (n == 0) {
            gate.Hold();
        } else {
            std::this_thread::sleep_for(100ms);  // a slow host: the batch behind takes seconds
        }
    }));
    StartWithABatchBehind(sink.Get(), &gate, 80);
    gate.Let();
    ASSERT_TRUE(qxtest::WaitUntil([&] { return sink->Calls() >= 2; }, 10s));  // inside the batch
    EXPECT_EQ(m_pTool->StartAutoDetect(false), 0);
    bStopAnswered.store(true);
    const size_t nAtStop = sink->Calls();
    EXPECT_EQ(Loop()->ThreadState(), CQxBulkWorkLoop::keLoopStopped) << "the stop answered while the loop ran";
    EXPECT_LT(nAtStop, 40u) << "the stop waited for the whole batch";
    EXPECT_GT(Loop()->DropCount(), 0u) << "the rest of the batch is counted as dropped";
    // The host's count and its restart run beside no loop (ThreadSanitizer watches this).
    ResetCalc();
    const QxRef<RecordingSink> next = RunCount(5);
    m_pTool->ClearResultSink();
    m_pTool.Reset();  // joins the loop: whatever it still had to deliver has been delivered
    EXPECT_EQ(nAfterStop.load(), 0u);
    EXPECT_EQ(sink->Calls(), nAtStop);
}

// A stop from inside the callback runs on the loop's own thread: it answers at once, and the
// loop leaves the run when the callback returns.
TEST_P(BulkStop, AStopFromInsideTheCallbackEndsTheRunAfterThatFrame)
{
    Gate gate;
    std::atomic<bool> bStopped{false};
    std::atomic<int> nStop{-1};
    QxRef<ScriptedSink> sink(new ScriptedSink([&](size_t n) {
        if (n == 0) {
            gate.Hold();
        } else if (n == 2) {
            nStop.store(m_pTool->StartAutoDetect(false));
            bStopped.store(true);
        }
    }));
    StartWithABatchBehind(sink.Get(), &gate, 40);
    gate.Let();
    ASSERT_TRUE(qxtest::WaitUntil([&] { return bStopped.load(); }, 10s));
    ASSERT_TRUE(qxtest::WaitUntil([&] { return Loop()->ThreadState() == CQxBulkWorkLoop::keLoopStopped; }, 10s));
    EXPECT_EQ(nStop.load(), 0);
    EXPECT_FALSE(m_pTool->IsAutoDetecting());
    EXPECT_EQ(sink->Calls(), 3u) << "frames of the stopped run reached the host";
    // The host starts again from its own thread.
    m_pTool->ClearResultSink();
    const QxRef<RecordingSink> next = RunCount(5);
    EXPECT_GE(next->Count(), 5u);
    EXPECT_EQ(sink->Calls(), 3u);
}

// The frames waiting at a stop go with the stopped run: the next run sees only its own frames,
// and its travel starts from its first frame. The aggregate tool keeps its work state across
// runs, so a run stopped in Work goes on in Work.
TEST_P(BulkStop, FramesWaitingAtTheStopAreNotTakenByTheNextRun)
{
    Gate gate;
    QxRef<ScriptedSink> sink(new ScriptedSink([&](size_t n) {
        if (n == 15) {  // in Work
            gate.Hold();
        }
    }));
    m_pTool->SetResultSink(sink.Get());
    ASSERT_EQ(m_pTool->StartAutoDetect(true), 0);
    ASSERT_TRUE(gate.WaitHolding());
    const uint64_t nPushed = m_pStream->FramesPushed();
    ASSERT_TRUE(qxtest::WaitUntil([&] { return m_pStream->FramesPushed() >= nPushed + 30; }, 10s));
    std::thread stop([&] { EXPECT_EQ(m_pTool->StartAutoDetect(false), 0); });
    ASSERT_TRUE(qxtest::WaitUntil([&] { return !m_pTool->IsAutoDetecting(); }, 10s));
    gate.Let();
    stop.join();
    m_pTool->ClearResultSink();

    // The next run's frames are told apart by where the line begins.
    SQxSimConveyor c = Loads({{0, 100000}});
    c.fMinX = -50.0f;
    SetConveyor(c);
    const QxRef<RecordingSink> next = RunCount(20);
    const std::vector<SSeen> seen = next->Seen();
    ASSERT_GE(seen.size(), 20u);
    const bool bAggregate = GetParam() == 16;
    if (bAggregate) {
        EXPECT_EQ(seen.front().nState, QXLD_WORK_STATE_WORK);
        EXPECT_EQ(seen.front().dTotal, 0.0);
        EXPECT_EQ(seen.front().dStep, 0.0);
    }
    EXPECT_NEAR(seen.front().dFirstX, -50.0, 1e-3) << "the first frame of the run moved";
    for (size_t i = 0; i < seen.size(); ++i) {
        const double dLineStart = bAggregate ? seen[i].dFirstX - seen[i].dTotal : seen[i].dFirstLaserX;
        EXPECT_NEAR(dLineStart, -50.0, 1e-3) << i;
    }
}

}  // namespace

namespace {

// The host's last reference to the tool goes while the tool's own callback still runs: as when
// the host ends the tool from one thread while an export called from the callback holds the
// tool for the length of its call. The tool must end once the callback returned, deleted once
// and not on the thread the callback ran on (its destructor joins that thread), and deliver
// nothing after that reference went.
using BulkLastRelease = BulkStop;

INSTANTIATE_TEST_SUITE_P(Tools, BulkLastRelease, ::testing::Values(16, 14),
                         [](const ::testing::TestParamInfo<int>& i) { return i.param == 16 ? "Aggregate" : "Grain"; });

TEST_P(BulkLastRelease, TheLastReferenceDroppedInsideTheCallbackEndsTheToolOnceTheCallbackReturns)
{
    const auto fnLive = GetParam() == 16 ? AggregateHook<int (*)()>("fakeAggregateLive")
                                         : CounterHook<int (*)()>("fakeCounterLive");
    ASSERT_EQ(fnLive(), 1);
    Gate gate;
    IQxDetect* const pITool = m_pTool.Get();
    std::atomic<bool> bReturned{false};
    std::atomic<std::thread::id> idDelivering{};
    QxRef<ScriptedSink> sink(new ScriptedSink([&](size_t n) {
        if (n == 0) {
            idDelivering.store(std::this_thread::get_id());
            // What an export called from the callback holds over its call.
            const QxRef<IQxDetect> held = QxRef<IQxDetect>::Share(pITool);
            gate.Hold();
        }
        bReturned.store(true);
    }));
    m_pTool->SetResultSink(sink.Get());
    ASSERT_EQ(m_pTool->StartAutoDetect(true), 0);
    ASSERT_TRUE(gate.WaitHolding());
    const uint64_t nPushed = m_pStream->FramesPushed();
    ASSERT_TRUE(qxtest::WaitUntil([&] { return m_pStream->FramesPushed() >= nPushed + 5; }, 10s));
    m_pTool.Reset();  // the host's end, from its own thread
    EXPECT_FALSE(bReturned.load());
    gate.Let();
    // The tool ends by itself: its module goes, and the frames behind go undelivered.
    EXPECT_TRUE(qxtest::WaitUntil([&] { return fnLive() == 0; }, 10s)) << "the tool never ended";
    EXPECT_TRUE(qxtest::WaitUntil([&] { return sink->RefCount() == 1; }, 10s)) << "the sink was kept";
    EXPECT_EQ(sink->Calls(), 1u) << "the tool delivered after the host's last reference went";
    EXPECT_EQ(sink->LetGo(), 1);
    EXPECT_NE(sink->LetGoThread(), idDelivering.load()) << "the tool was deleted on its delivering thread";
    EXPECT_NE(sink->LetGoThread(), std::this_thread::get_id());
}

}  // namespace
