// The grain tool on a simulated head over a conveyor: restarts, frames left at a stop, the
// travel and the settings while running.
#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "bulk_fixture.h"
#include "detect/detect_laser_result.h"
#include "qxld/qxld_errors.h"
#include "qxld/qxld_points.h"
#include "tools/grain/trellon_detect_grain.h"

namespace {

using namespace qxbulk;

// Runs the grain tool over a simulated conveyor and checks the recorded results by their index.
// The indexes rest on one sequence: from the moment a load is on the belt, ten detections stay
// Unknown, the eleventh is Begin Work and the later ones are Work. Most tests set the conveyor
// first, then let RunCount or RunUntil start the tool and collect results in a RecordingSink.
// HoldingSink instead blocks the processing thread, so that a stop can be made while frames are
// waiting.
class GrainTool : public BulkToolTest {
protected:
    void SetUp() override
    {
        BulkToolTest::SetUp();
        ASSERT_EQ(Create(14), 0);
        // A plain view of the object m_pTool owns, holding no reference, so it must not be used
        // once m_pTool is reset.
        m_pGrain = dynamic_cast<IQxDetectGrain*>(m_pTool.Get());
        ASSERT_NE(m_pGrain, nullptr);
        CounterHook<FnFakeVoid>("fakeCounterReset")();
        ASSERT_EQ(m_pGrain->ConfigFilterHeight(900.0), 0);
    }
    IQxDetectGrain* m_pGrain = nullptr;
};

// A sink that holds the processing thread on its first result until released.
class HoldingSink final : public IQxEyeDeviceSink {
public:
    // Records the result first, then blocks the calling thread until Let. The release is
    // permanent, so results after it pass straight through.
    void OnDetectResult(IQxDetectResult* pIResult) override
    {
        m_oSeen.OnDetectResult(pIResult);
        std::unique_lock<std::mutex> lock(m_oLock);
        m_bHolding = true;
        m_cv.notify_all();
        // The wait gives up the lock while it sleeps, which lets WaitHolding and Let in. The
        // predicate covers spurious wakeups and a Let that came first.
        m_cv.wait(lock, [&] { return m_bReleased; });
    }
    void OnLaserResult(IQxDetectLaserResult*, bool) override {}
    bool WaitHolding()
    {
        std::unique_lock<std::mutex> lock(m_oLock);
        // False after ten seconds, so a run that delivers nothing fails the test instead of
        // hanging it.
        return m_cv.wait_for(lock, 10s, [&] { return m_bHolding; });
    }
    void Let()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        m_bReleased = true;
        m_cv.notify_all();
    }

private:
    RecordingSink m_oSeen;
    std::mutex m_oLock;
    std::condition_variable m_cv;
    bool m_bHolding = false;
    bool m_bReleased = false;
};

TEST_F(GrainTool, RestartBeginsInUnknownWithCountersAtZero)
{
    SetConveyor(Loads({{0, 100000}}));
    // The first run ends in Work.
    QxRef<RecordingSink> sink = RunCount(20);
    // Index 15 lies well past the ten Unknown detections and the Begin Work at index 10.
    ASSERT_EQ(sink->Seen()[15].nState, QXLD_WORK_STATE_WORK);
    // The second starts over: ten detections in Unknown, Begin Work on the eleventh.
    sink = RunCount(12);
    const std::vector<SSeen> seen = sink->Seen();
    ASSERT_GE(seen.size(), 12u);
    for (size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(seen[i].nState, i < 10 ? QXLD_WORK_STATE_UNKNOWN : i == 10 ? QXLD_WORK_STATE_BEGIN : QXLD_WORK_STATE_WORK)
            << i;
    }
}

TEST_F(GrainTool, FramesWaitingAtTheStopAreNotTakenByTheNextRun)
{
    SetConveyor(Loads({{0, 100000}}));
    QxRef<HoldingSink> holding(new HoldingSink());
    m_pTool->SetResultSink(holding.Get());
    ASSERT_EQ(m_pTool->StartAutoDetect(true), 0);
    ASSERT_TRUE(holding->WaitHolding());
    // Frames pile up behind the held one; the stop waits for the loop.
    ASSERT_TRUE(qxtest::WaitUntil([&] { return m_pStream->FramesPushed() >= 30; }, 10s));
    // The stop needs its own thread: it waits for the loop, the loop is blocked in the sink, and
    // Let comes later on this thread. Called here directly it would never return.
    std::thread stop([&] { EXPECT_EQ(m_pTool->StartAutoDetect(false), 0); });
    // The sink is released only once the stop has taken hold. Released earlier, the loop could
    // work off the waiting frames as part of the first run.
    ASSERT_TRUE(qxtest::WaitUntil([&] { return !m_pTool->IsAutoDetecting(); }, 10s));
    holding->Let();
    stop.join();
    m_pTool->ClearResultSink();
    // The next run sees only its own frames: profiles of another width.
    SQxSimConveyor c = Loads({{0, 100000}});
    // The usual profile has 64 points, as the single-shot test shows, so a frame left from the
    // first run would stand out against 48.
    c.nPoints = 48;
    SetConveyor(c);
    const QxRef<RecordingSink> sink = RunUntil([](RecordingSink* s) { return s->Count() >= 20; });
    for (const SSeen& s : sink->Seen()) {
        EXPECT_EQ(s.nLaserPoints, 48);
    }
}

TEST_F(GrainTool, KeptPointsCarryTheTravelAndTheFramesPointsDoNot)
{
    ASSERT_EQ(m_pGrain->ConfigRunSpeed(5, 10000.0), 0);  // any non-zero flag runs backwards
    // The load starts at index 20, so 20 to 29 are Unknown, 30 is Begin Work and 31 is the first
    // result whose kept points have moved.
    SetConveyor(Loads({{20, 100000}}));
    const QxRef<RecordingSink> sink = RunCount(46);
    const std::vector<SSeen> seen = sink->Seen();
    ASSERT_GE(seen.size(), 46u);
    for (size_t i = 20; i < 46; ++i) {
        EXPECT_NEAR(seen[i].dFirstLaserX, -100.0, 1e-3) << i;
        if (i > 30) {  // moving since Begin Work
            EXPECT_LT(seen[i].dFirstX, seen[i - 1].dFirstX) << i;
        } else {
            EXPECT_NEAR(seen[i].dFirstX, -100.0, 1e-3) << i;
        }
    }
}

TEST_F(GrainTool, FilterHeightChangesWhileRunningTheSpeedDoesNot)
{
    SetConveyor(Loads({{0, 100000}}));
    bool bChanged = false;
    const QxRef<RecordingSink> sink = RunUntil([&](RecordingSink* s) {
        // The predicate is asked again and again during the run, so the flag makes the change
        // happen once.
        if (s->Count() >= 15 && !bChanged) {
            bChanged = true;
            EXPECT_EQ(m_pGrain->ConfigRunSpeed(0, 1.0), QXLD_E_BUSY);
            EXPECT_EQ(m_pGrain->ConfigFilterHeight(0.0), 0);
        }
        return s->Count() >= 40;
    });
    const std::vector<SSeen> seen = sink->Seen();
    ASSERT_GE(seen.size(), 40u);
    // Index 5 was recorded before the change, which waits for 15 results.
    EXPECT_GT(seen[5].nPoints, 0);
    EXPECT_EQ(seen.back().nPoints, 0);  // the new height keeps nothing
}

TEST_F(GrainTool, SingleShotBecomesTheCurrentResult)
{
    SetConveyor(Loads({{0, 100000}}));
    IQxDetectResult* pIResult = nullptr;
    EXPECT_EQ(m_pTool->GetDetectResult(&pIResult), QXLD_E_NO_RESULT);
    ASSERT_EQ(m_pTool->Detect(), 0);
    ASSERT_EQ(m_pTool->GetDetectResult(&pIResult), 0);
    QxRef<IQxDetectResult> result(pIResult);
    auto* pILaser = dynamic_cast<IQxDetectLaserResult*>(result.Get());
    ASSERT_NE(pILaser, nullptr);
    int32_t nCount = 0;
    EXPECT_NE(pILaser->Get3DResult(keResultDataType_Position, &nCount), nullptr);
    EXPECT_EQ(nCount, 64);
}

TEST_F(GrainTool, DestroyedWhileFramesArrive)
{
    SetConveyor(Loads({{0, 100000}}));
    // The last argument leaves the tool running when the condition is met, which the next check
    // confirms.
    const QxRef<RecordingSink> sink = RunUntil([](RecordingSink* s) { return s->Count() >= 15; }, false);
    EXPECT_TRUE(m_pGrain->IsAutoDetecting());
    m_pTool.Reset();  // running, its sink still set
    // Counted after the reset, so results delivered during the teardown are allowed. Only one
    // arriving later, within the 100 ms, fails the test.
    const size_t nAfter = sink->Count();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(sink->Count(), nAfter);
}

}  // namespace
