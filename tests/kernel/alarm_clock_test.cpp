/*
 * Takes one alarm clock through its states of idle, running, ran out and stopped, and checks which
 * of them it reports. Query gives the state at once, while Wait blocks until the clock ends or its
 * own limit in milliseconds passes, with -1 for no limit. The fixture makes a new clock for each
 * test, so a test begins idle and has to call Start first.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "kernel/alarm_clock.h"
#include "kernel/safe.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class AlarmClockTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(QxCreateAlarmClock(m_clock.Out())); }
    QxRef<IQxAlarmClock> m_clock;
};

TEST_F(AlarmClockTest, RunsOutAfterItsTime)
{
    EXPECT_EQ(m_clock->Query(), IQxAlarmClock::keIdle);
    EXPECT_EQ(m_clock->Wait(-1), IQxAlarmClock::keIdle);  // nothing to wait for

    const auto tpStart = Clock::now();
    m_clock->Start(50);
    EXPECT_EQ(m_clock->Query(), IQxAlarmClock::keRunning);
    EXPECT_EQ(m_clock->Wait(-1), IQxAlarmClock::keRanOut);
    EXPECT_GE(Clock::now() - tpStart, 50ms);
    EXPECT_EQ(m_clock->Query(), IQxAlarmClock::keRanOut);

    // A Stop after it ran out does not hide that it did.
    m_clock->Stop();
    EXPECT_EQ(m_clock->Query(), IQxAlarmClock::keRanOut);
    EXPECT_FALSE(m_clock->Refresh());

    // With no time to run, the clock has already run out at the first Query.
    m_clock->Start(0);
    EXPECT_EQ(m_clock->Query(), IQxAlarmClock::keRanOut);
}

TEST_F(AlarmClockTest, StopEndsAWaitEarly)
{
    // The clock runs for 60 s, so a wait that ends below the 30 s bound can only have been ended
    // by the Stop about 30 ms in.
    m_clock->Start(60000);
    std::thread stopper([this] {
        std::this_thread::sleep_for(30ms);
        m_clock->Stop();
    });
    const auto tpStart = Clock::now();
    EXPECT_EQ(m_clock->Wait(-1), IQxAlarmClock::keStopped);
    EXPECT_LT(Clock::now() - tpStart, 30s);
    // The thread uses the fixture's clock through this, so it must be joined before the test ends.
    stopper.join();
    EXPECT_EQ(m_clock->Query(), IQxAlarmClock::keStopped);

    // A Stop before anyone waits is still seen by the wait.
    m_clock->Start(60000);
    m_clock->Stop();
    EXPECT_EQ(m_clock->Wait(-1), IQxAlarmClock::keStopped);

    // Start rearms a stopped clock.
    m_clock->Start(60000);
    EXPECT_EQ(m_clock->Query(), IQxAlarmClock::keRunning);
}

TEST_F(AlarmClockTest, WaitTimesOutWhileTheClockRuns)
{
    m_clock->Start(60000);
    const auto tpStart = Clock::now();
    EXPECT_EQ(m_clock->Wait(20), IQxAlarmClock::keRunning);
    EXPECT_GE(Clock::now() - tpStart, 20ms);
    // A limit of 0 only polls: it reports the running clock without blocking.
    EXPECT_EQ(m_clock->Wait(0), IQxAlarmClock::keRunning);
}

TEST_F(AlarmClockTest, RefreshPushesTheDeadlineBack)
{
    EXPECT_FALSE(m_clock->Refresh());  // idle: nothing to refresh
    EXPECT_EQ(m_clock->Query(), IQxAlarmClock::keIdle);

    const auto tpStart = Clock::now();
    m_clock->Start(1000);
    std::this_thread::sleep_for(200ms);
    const auto tpRefresh = Clock::now();
    // Refresh starts the full 1000 ms again, here about 200 ms in, so the end comes at 1200 ms or
    // later. Without it the clock would run out near 1000 ms and both bounds below would fail.
    ASSERT_TRUE(m_clock->Refresh());
    EXPECT_EQ(m_clock->Wait(-1), IQxAlarmClock::keRanOut);
    const auto tpEnd = Clock::now();
    EXPECT_GE(tpEnd - tpRefresh, 1000ms);
    EXPECT_GE(tpEnd - tpStart, 1200ms);
}

TEST_F(AlarmClockTest, EveryWaiterWakesOnStop)
{
    m_clock->Start(60000);
    int arrStates[3] = {};
    std::thread arrWaiters[3];
    for (int i = 0; i < 3; ++i) {
        // The index is captured by value because the loop goes on changing it. Each thread writes
        // its own slot, and the slots are read only after the joins, so no lock is needed.
        arrWaiters[i] = std::thread([this, &arrStates, i] { arrStates[i] = m_clock->Wait(-1); });
    }
    // Gives the threads time to block in Wait. One that starts late still gets keStopped, as the
    // clock remembers the Stop.
    std::this_thread::sleep_for(20ms);
    m_clock->Stop();
    for (auto& t : arrWaiters) {
        t.join();
    }
    for (int nState : arrStates) {
        EXPECT_EQ(nState, IQxAlarmClock::keStopped);
    }
}

}  // namespace
