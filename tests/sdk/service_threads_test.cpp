#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "head/chain/device_defaults.h"
#include "kernel/device_manager.h"
#include "kernel/global_setting.h"
#include "sdk_fixture.h"

namespace {

using namespace std::chrono_literals;

// A head that counts what the service threads ask of it.
class CountingHead : public CQxDeviceChainDefaults {
public:
    bool CheckHeartBeat() override
    {
        ++m_nHeartBeats;
        return true;
    }
    void CheckAutoTurnOffStrobeLaser() override { ++m_nStrobeChecks; }
    bool IsConnected() override { return m_bConnected; }
    int ReConnectDevice() override
    {
        ++m_nReconnects;
        return 0;
    }
    void AbortCapture() override { ++m_nAborts; }
    bool IsDataLost() override { return m_bDataLost; }
    int SetDataLost(bool bLost) override
    {
        m_bDataLost = bLost;
        return 0;
    }
    int RaiseDeviceEvent(uint32_t nCode) override
    {
        m_nLastEvent = static_cast<int>(nCode);
        return 0;
    }

    std::atomic<int> m_nHeartBeats{0};
    std::atomic<int> m_nStrobeChecks{0};
    std::atomic<int> m_nReconnects{0};
    std::atomic<int> m_nAborts{0};
    std::atomic<int> m_nLastEvent{0};
    std::atomic<bool> m_bConnected{true};
    std::atomic<bool> m_bDataLost{false};
};

using qxtest::WaitUntil;

class ServiceThreadsTest : public qxtest::WorkDirTest {
protected:
    void Start(bool bHeartBeat)
    {
        QxGlobalSetting::SetHeartBeat(bHeartBeat);
        ASSERT_EQ(SDKInit(0), 0);
        QxRef<IQxDeviceManager> mgr;
        ASSERT_TRUE(GetApplication()->QueryDeviceManager(mgr.Out()));
        mgr->AddDevice(m_head.Get());
    }
    void TearDown() override
    {
        SDKDestroy();
        QxGlobalSetting::SetHeartBeat(true);
    }

    QxRef<CountingHead> m_head{new CountingHead()};
};

TEST_F(ServiceThreadsTest, SystemThreadChecksHeartbeatsAndStrobe)
{
    Start(true);
    EXPECT_TRUE(WaitUntil([&] { return m_head->m_nHeartBeats >= 3 && m_head->m_nStrobeChecks >= 3; }, 5s));
}

TEST_F(ServiceThreadsTest, HeartbeatSwitchOffStopsHeartbeatsAndReconnectsOnly)
{
    m_head->m_bConnected = false;
    Start(false);
    EXPECT_TRUE(WaitUntil([&] { return m_head->m_nStrobeChecks >= 20; }, 5s));
    EXPECT_EQ(m_head->m_nHeartBeats.load(), 0);
    EXPECT_EQ(m_head->m_nReconnects.load(), 0);
}

TEST_F(ServiceThreadsTest, DisconnectedHeadIsReconnectedAtMostOncePerPeriod)
{
    m_head->m_bConnected = false;
    Start(true);
    ASSERT_TRUE(WaitUntil([&] { return m_head->m_nReconnects >= 1; }, 10s));
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(m_head->m_nReconnects.load(), 1);
}

TEST_F(ServiceThreadsTest, DeviceLostReportAbortsCaptureAndClearsDataLoss)
{
    Start(true);
    m_head->m_bDataLost = true;
    GetApplication()->OnDeviceLost(m_head.Get());
    GetApplication()->OnDeviceLost(m_head.Get());
    ASSERT_TRUE(WaitUntil([&] { return m_head->m_nAborts >= 2; }, 5s));
    EXPECT_FALSE(m_head->m_bDataLost.load());
    EXPECT_EQ(m_head->m_nLastEvent.load(), 10);
    EXPECT_TRUE(WaitUntil([&] { return GetApplication()->PendingTaskCount() == 0; }, 2s));
}

TEST_F(ServiceThreadsTest, RefusedTaskThreadStillRunsTheTaskAndKeepsTheTaskThread)
{
    Start(true);
    const int nBase = m_head->RefCount();
    CQxApplication::SetTaskStartFaultsForTest(1);
    GetApplication()->OnDeviceLost(m_head.Get());
    ASSERT_TRUE(WaitUntil([&] { return m_head->m_nAborts >= 1; }, 5s)) << "the task was dropped";
    EXPECT_TRUE(WaitUntil([&] { return m_head->RefCount() == nBase; }, 2s)) << "the task's reference leaked";
    // The task thread lives on: the next report is handled as usual.
    GetApplication()->OnDeviceLost(m_head.Get());
    EXPECT_TRUE(WaitUntil([&] { return m_head->m_nAborts >= 2; }, 5s));
    EXPECT_TRUE(WaitUntil([&] { return m_head->RefCount() == nBase; }, 2s));
    CQxApplication::SetTaskStartFaultsForTest(0);
}

TEST_F(ServiceThreadsTest, ShutdownWaitsForRunningTasksAndLeavesNoThread)
{
    const int nBefore = qxtest::ThreadCount();
    Start(true);
    GetApplication()->OnDeviceLost(m_head.Get());
    SDKDestroy();
    EXPECT_EQ(qxtest::ThreadCount(), nBefore);
    EXPECT_EQ(m_head->RefCount(), 1);  // every task gave its reference back
}

}  // namespace
