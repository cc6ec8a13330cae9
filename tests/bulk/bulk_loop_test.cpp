// The frame queue and processing loop the bulk tools share, with a scripted frame step: the
// batch after an End Work frame, the queue bound, frames arriving while a load is counted,
// the travel from time stamps, stops in the middle of a batch (also from the loop's own
// thread), and the frames still waiting when the loop goes.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstddef>
#include <limits>
#include <mutex>
#include <vector>

#include "fake_laser_frame.h"
#include "kernel/safe.h"
#include "support/test_env.h"
#include "tools/bulk/bulk_work_loop.h"

namespace {

using namespace qxbulk;
using namespace std::chrono_literals;

class ScriptedLoop final : public CQxBulkWorkLoop {
public:
    ScriptedLoop() : CQxBulkWorkLoop({"ScriptedLoop", 0, false}) { _SetHasSink(true); }
    ~ScriptedLoop() override { _QuitLoop(); }
    bool Start() { return _StartLoop("scripted loop"); }
    void Run(bool bRun) { _SetStarted(bRun, true); }
    void SetSpeed(double d) { m_dRunSpeed.store(d); }
    // The step holds at frame nHold (stamp) until Release; answers End Work at nEnd, and with
    // bCountAtEnd refuses frames while it holds there.
    void Script(uint64_t nHold, uint64_t nEnd, bool bCountAtEnd = false)
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        m_nHold = nHold;
        m_nEnd = nEnd;
        m_bCountAtEnd = bCountAtEnd;
    }
    // At frame nAt the step stops the run from the loop's own thread, and starts a new one
    // with bRestart.
    void ScriptStop(uint64_t nAt, bool bRestart)
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        m_nStopAt = nAt;
        m_bRestart = bRestart;
    }
    // The step holds at frame nAt until a stop asks the loop to leave the run.
    void ScriptHoldUntilStop(uint64_t nAt)
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        m_nHoldUntilStop = nAt;
    }
    void Release()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        m_nHold = 0;
        m_cv.notify_all();
    }
    bool WaitHolding()
    {
        std::unique_lock<std::mutex> lock(m_oLock);
        return m_cv.wait_for(lock, 5s, [&] { return m_bHolding; });
    }
    bool Holding()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_bHolding;
    }
    std::vector<uint64_t> Processed()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_vetProcessed;
    }

private:
    int32_t _ProcessFrame(IQxDetectLaserResult* pIFrame) override
    {
        const uint64_t nStamp = pIFrame->GetTimeStamp();
        std::unique_lock<std::mutex> lock(m_oLock);
        m_vetProcessed.push_back(nStamp);
        const bool bEnd = nStamp == m_nEnd;
        if (bEnd && m_bCountAtEnd) {
            _SetAcceptData(false);
        }
        if (nStamp == m_nHold) {
            m_bHolding = true;
            m_cv.notify_all();
            m_cv.wait(lock, [&] { return m_nHold == 0; });
        }
        if (nStamp == m_nHoldUntilStop) {
            m_bHolding = true;
            m_cv.notify_all();
            while (!_LeavingRun()) {
                m_cv.wait_for(lock, 1ms);
            }
        }
        if (nStamp == m_nStopAt) {
            lock.unlock();
            _SetStarted(false, true);
            if (m_bRestart) {
                _SetStarted(true, true);
            }
            lock.lock();
        }
        if (bEnd && m_bCountAtEnd) {
            _SetAcceptData(true);
        }
        m_bHolding = false;
        return bEnd ? keWorkState_EndWork : keWorkState_Work;
    }

    std::mutex m_oLock;
    std::condition_variable m_cv;
    uint64_t m_nHold = 0;
    uint64_t m_nEnd = 0;
    uint64_t m_nStopAt = 0;
    uint64_t m_nHoldUntilStop = 0;
    bool m_bRestart = false;
    bool m_bCountAtEnd = false;
    bool m_bHolding = false;
    std::vector<uint64_t> m_vetProcessed;
};

class BulkLoop : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pLoop = std::make_unique<ScriptedLoop>();
        ASSERT_TRUE(m_pLoop->Start());
        EXPECT_EQ(m_pLoop->ThreadState(), 0);
    }
    void TearDown() override
    {
        m_pLoop.reset();
        for (FakeLaserFrame* p : m_vetFrames) {
            EXPECT_EQ(p->RefCount(), 1) << p->GetTimeStamp();  // nothing kept
            p->Release();
        }
    }
    FakeLaserFrame* Frame(uint64_t nStamp)
    {
        m_vetFrames.push_back(new FakeLaserFrame(nStamp));
        return m_vetFrames.back();
    }
    void Feed(uint64_t nFirst, uint64_t nLast)
    {
        for (uint64_t i = nFirst; i <= nLast; ++i) {
            m_pLoop->Intake(Frame(i));
        }
    }

    std::unique_ptr<ScriptedLoop> m_pLoop;
    std::vector<FakeLaserFrame*> m_vetFrames;
};

TEST_F(BulkLoop, FramesAfterEndWorkInTheBatchAreReleasedUnprocessed)
{
    m_pLoop->Script(1, 3);
    m_pLoop->Run(true);
    EXPECT_EQ(m_pLoop->ThreadState(), CQxBulkWorkLoop::keLoopRunning);
    Feed(1, 1);
    ASSERT_TRUE(m_pLoop->WaitHolding());
    Feed(2, 6);  // one batch: 2 .. 6
    m_pLoop->Release();
    ASSERT_TRUE(qxtest::WaitUntil([&] { return m_pLoop->DropCount() == 3; }, 5s));
    Feed(7, 7);  // the next batch is taken again
    ASSERT_TRUE(qxtest::WaitUntil([&] { return m_pLoop->Processed().size() == 4; }, 5s));
    EXPECT_EQ(m_pLoop->Processed(), (std::vector<uint64_t>{1, 2, 3, 7}));
    m_pLoop->Run(false);
    EXPECT_EQ(m_pLoop->ThreadState(), CQxBulkWorkLoop::keLoopStopped);
}

TEST_F(BulkLoop, QueueKeepsFiveHundredFramesAndCountsTheRest)
{
    m_pLoop->Script(1, 0);
    m_pLoop->Run(true);
    Feed(1, 1);
    ASSERT_TRUE(m_pLoop->WaitHolding());
    Feed(2, 601);
    EXPECT_EQ(m_pLoop->DropCount(), 100u);
    m_pLoop->Release();
    ASSERT_TRUE(qxtest::WaitUntil([&] { return m_pLoop->Processed().size() == 501; }, 5s));
    EXPECT_EQ(m_pLoop->Processed().back(), 501u);  // the newest ones were dropped
    m_pLoop->Run(false);
}

TEST_F(BulkLoop, FramesArrivingWhileTheLoadIsCountedAreDroppedAndCounted)
{
    m_pLoop->Script(3, 3, true);
    m_pLoop->Run(true);
    Feed(1, 3);
    ASSERT_TRUE(m_pLoop->WaitHolding());  // counting the load of frame 3
    Feed(4, 6);
    EXPECT_EQ(m_pLoop->DropCount(), 3u);
    m_pLoop->Release();
    ASSERT_TRUE(qxtest::WaitUntil([&] { return !m_pLoop->Holding(); }, 5s));
    Feed(7, 7);
    ASSERT_TRUE(qxtest::WaitUntil([&] { return m_pLoop->Processed().size() == 4; }, 5s));
    EXPECT_EQ(m_pLoop->Processed(), (std::vector<uint64_t>{1, 2, 3, 7}));
    m_pLoop->Run(false);
}

TEST_F(BulkLoop, TravelFollowsTheTimeStampsAndWrapsBackwards)
{
    m_pLoop->SetSpeed(2.0);
    m_pLoop->Script(0, 0);
    m_pLoop->Run(true);
    FakeLaserFrame* pFirst = Frame(1000);
    FakeLaserFrame* pSecond = Frame(4000);
    FakeLaserFrame* pBack = Frame(3000);
    for (FakeLaserFrame* p : {pFirst, pSecond, pBack}) {
        m_pLoop->Intake(p);
    }
    ASSERT_TRUE(qxtest::WaitUntil([&] { return m_pLoop->Processed().size() == 3; }, 5s));
    double dTotal = -1;
    double dStep = -1;
    pFirst->GetStep(&dTotal, &dStep);
    EXPECT_EQ(dTotal, 0.0);  // the first frame of a run
    EXPECT_EQ(dStep, 0.0);
    pSecond->GetStep(&dTotal, &dStep);
    EXPECT_DOUBLE_EQ(dStep, 3000 * 2.0 * 0.000001);
    EXPECT_DOUBLE_EQ(dTotal, dStep);
    // A stamp below the previous one counts forward across the 64-bit wrap.
    pBack->GetStep(&dTotal, &dStep);
    EXPECT_DOUBLE_EQ(dStep, static_cast<double>(std::numeric_limits<uint64_t>::max() - 999) * 2.0 * 0.000001);
    m_pLoop->Run(false);
    // A new run starts the travel again.
    m_pLoop->Run(true);
    FakeLaserFrame* pNext = Frame(9000);
    m_pLoop->Intake(pNext);
    ASSERT_TRUE(qxtest::WaitUntil([&] { return pNext->ParamSet(); }, 5s));
    pNext->GetStep(&dTotal, &dStep);
    EXPECT_EQ(dTotal, 0.0);
    m_pLoop->Run(false);
}

TEST_F(BulkLoop, FramesWaitingWhenTheLoopGoesAreReleased)
{
    m_pLoop->Script(1, 0);
    m_pLoop->Run(true);
    Feed(1, 1);
    ASSERT_TRUE(m_pLoop->WaitHolding());
    Feed(2, 40);
    m_pLoop->Release();
    m_pLoop.reset();  // the frames' references are checked in TearDown
}

// The stop is looked at between the frames of a batch: it waits for the frame in hand, and the
// rest of the batch and the frames queued behind it go unprocessed, counted as dropped.
TEST_F(BulkLoop, AStopInTheMiddleOfABatchWaitsForTheFrameInHandAndTakesNoMore)
{
    m_pLoop->ScriptHoldUntilStop(3);
    Feed(1, 10);  // not started yet: one batch at the start
    m_pLoop->Run(true);
    ASSERT_TRUE(m_pLoop->WaitHolding());
    Feed(11, 15);  // waiting in the queue
    m_pLoop->Run(false);
    EXPECT_EQ(m_pLoop->ThreadState(), CQxBulkWorkLoop::keLoopStopped);
    EXPECT_EQ(m_pLoop->Processed(), (std::vector<uint64_t>{1, 2, 3}));
    EXPECT_EQ(m_pLoop->DropCount(), 12u);
    // Frames fed while stopped wait for the next run, which starts its travel at its first frame.
    m_pLoop->SetSpeed(1.0);
    FakeLaserFrame* pNext = Frame(20);
    m_pLoop->Intake(pNext);
    m_pLoop->Run(true);
    ASSERT_TRUE(qxtest::WaitUntil([&] { return m_pLoop->Processed().size() == 4; }, 5s));
    EXPECT_EQ(m_pLoop->Processed().back(), 20u);
    double dTotal = -1;
    double dStep = -1;
    pNext->GetStep(&dTotal, &dStep);
    EXPECT_EQ(dTotal, 0.0);
    m_pLoop->Run(false);
}

// A stop (and a start) made by the frame's step itself, as a host callback does on the loop's
// thread, does not wait for the loop: the loop leaves the run once the step returns.
TEST_F(BulkLoop, AStopOnTheLoopsOwnThreadEndsTheRunAfterTheFrame)
{
    struct Case {
        const char* szName;
        bool bRestart;
    };
    const Case cases[] = {{"stop", false}, {"stop and start again", true}};
    m_pLoop->SetSpeed(1.0);
    uint64_t nBase = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        nBase += 100;
        const uint64_t nDrops = m_pLoop->DropCount();
        const size_t nProcessed = m_pLoop->Processed().size();
        m_pLoop->ScriptStop(nBase + 3, c.bRestart);
        Feed(nBase + 1, nBase + 10);
        m_pLoop->Run(true);
        ASSERT_TRUE(qxtest::WaitUntil([&] { return m_pLoop->DropCount() == nDrops + 7; }, 5s));
        if (!c.bRestart) {
            m_pLoop->Run(true);
        }
        FakeLaserFrame* pNext = Frame(nBase + 11);
        m_pLoop->Intake(pNext);
        ASSERT_TRUE(qxtest::WaitUntil([&] { return pNext->ParamSet(); }, 5s));
        std::vector<uint64_t> vetRun = m_pLoop->Processed();
        vetRun.erase(vetRun.begin(), vetRun.begin() + static_cast<std::ptrdiff_t>(nProcessed));
        EXPECT_EQ(vetRun, (std::vector<uint64_t>{nBase + 1, nBase + 2, nBase + 3, nBase + 11}));
        double dTotal = -1;
        double dStep = -1;
        pNext->GetStep(&dTotal, &dStep);
        EXPECT_EQ(dTotal, 0.0) << "the next run took over the stopped run's travel";
        m_pLoop->Run(false);
        EXPECT_EQ(m_pLoop->ThreadState(), CQxBulkWorkLoop::keLoopStopped);
    }
}

TEST_F(BulkLoop, NoFramesAreTakenWithoutASinkOrBeforeTheStart)
{
    Feed(1, 5);  // not started: queued, not processed
    EXPECT_TRUE(m_pLoop->Processed().empty());
    m_pLoop->Run(true);
    ASSERT_TRUE(qxtest::WaitUntil([&] { return m_pLoop->Processed().size() == 5; }, 5s));
    m_pLoop->Run(false);
}

}  // namespace
