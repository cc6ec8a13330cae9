/*
 * Runs the SDK's service threads against a head that counts what they ask of it, and checks
 * heartbeats, strobe checks, reconnects, loss reports and shutdown. A test sets the head's flags,
 * starts the SDK, provokes an event and then polls the head's counters up to a deadline. Where
 * something must not happen, it waits a fixed time and compares the counter. The heartbeat switch
 * is process-wide and has to be set before SDKInit; the fixture puts it back afterwards.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "capture/data_capture_engine.h"
#include "head/chain/device_defaults.h"
#include "kernel/device_manager.h"
#include "kernel/event.h"
#include "kernel/global_setting.h"
#include "kernel/service_clock.h"
#include "qxld/qxld_errors.h"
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
    // By default a strobe whose switch-off is due and refused: the system thread keeps trying.
    int64_t AutoTurnOffDueInMs() override { return m_nStrobeDueMs; }
    bool IsConnected() override { return m_bConnected; }
    // Reports success but leaves m_bConnected as it is, so the head still looks disconnected
    // afterwards. That gives the service thread a reason to try again, which the once-per-period
    // test depends on.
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
    // Keeps just the latest code, with 0 meaning that no event came. The tests expect 10 after a
    // lost device and 9 after lost data.
    int RaiseDeviceEvent(uint32_t nCode) override
    {
        m_nLastEvent = static_cast<int>(nCode);
        return 0;
    }

    // Service threads write these while the test thread polls them, hence the atomics. The start
    // values describe a connected head that has lost nothing.
    std::atomic<int> m_nHeartBeats{0};
    std::atomic<int> m_nStrobeChecks{0};
    std::atomic<int> m_nReconnects{0};
    std::atomic<int> m_nAborts{0};
    std::atomic<int> m_nLastEvent{0};
    std::atomic<bool> m_bConnected{true};
    std::atomic<bool> m_bDataLost{false};
    // 0 means the switch-off is due now, -1 that nothing is due.
    std::atomic<int64_t> m_nStrobeDueMs{0};
};

using qxtest::WaitUntil;

// A capture whose automatic detection hands out one signal: raising it is how a capture
// tells that it lost data.
class SignalCapture : public IQxDataCapture {
public:
    explicit SignalCapture(IQxSignal* pISignal) : m_signal(QxRef<IQxSignal>::Share(pISignal)) {}
    int GetImage(IQxSurfaceCollection**) override { return QXLD_E_NOT_SUPPORTED; }
    int Detect(int, IQxDetectResult**) override { return QXLD_E_NOT_SUPPORTED; }
    // Hands out the signal given to the constructor, so the test can raise the one the engine
    // waits on. The added reference belongs to the caller.
    int StartAutoDetect(int, IQxDataCaptureCallBack*, IQxSignal** ppISignal) override
    {
        *ppISignal = m_signal.Get();
        m_signal->AddRef();
        return 0;
    }
    int StopAutoDetect() override { return 0; }
    int StartCapture(IQxDataCaptureCallBack*) override { return 0; }
    int StopCapture() override { return 0; }

private:
    QxRef<IQxSignal> m_signal;
};

// The engine is given a callback to start with, but the test follows the signal alone, so images
// and results are dropped.
class IgnoringCallBack : public IQxDataCaptureCallBack {
public:
    void OnCaptureImage(IQxUnknown*, IQxSurfaceCollection*, const SQxFrameProps*) override {}
    void OnCaptureData(IQxUnknown*, IQxDetectResult*) override {}
    void OnCaptureLaserBlock(IQxDevice*, IQxDataBlock*) override {}
};

class ServiceThreadsTest : public qxtest::WorkDirTest {
protected:
    // The heartbeat switch comes before SDKInit, so the threads start with it in place. The head
    // can be added only afterwards, because the device manager is reached through the running
    // application.
    void Start(bool bHeartBeat)
    {
        QxGlobalSetting::SetHeartBeat(bHeartBeat);
        ASSERT_EQ(SDKInit(0), 0);
        QxRef<IQxDeviceManager> mgr;
        ASSERT_TRUE(GetApplication()->QueryDeviceManager(mgr.Out()));
        mgr->AddDevice(m_head.Get());
    }
    // Also runs after a test that has already shut the SDK down, so SDKDestroy is then called a
    // second time. The switch is restored once the threads are gone.
    void TearDown() override
    {
        SDKDestroy();
        QxGlobalSetting::SetHeartBeat(true);
    }

    // The fixture's own reference keeps the head alive past SDKDestroy, so its counters and
    // reference count can still be read then.
    QxRef<CountingHead> m_head{new CountingHead()};
};

TEST_F(ServiceThreadsTest, SystemThreadChecksHeartbeatsAndStrobe)
{
    Start(true);
    // Three of each, because a single call could come from the pass for the newly added head and
    // would not show that the checks repeat.
    EXPECT_TRUE(WaitUntil([&] { return m_head->m_nHeartBeats >= 3 && m_head->m_nStrobeChecks >= 3; }, 5s));
}

TEST_F(ServiceThreadsTest, HeartbeatSwitchOffStopsHeartbeatsAndReconnectsOnly)
{
    // Set before the start, so the threads never see the head connected and a reconnect would be
    // called for at once if the switch allowed it.
    m_head->m_bConnected = false;
    Start(false);
    // Twenty strobe checks prove that the thread kept making passes, which gives the two zero
    // counts below their meaning.
    EXPECT_TRUE(WaitUntil([&] { return m_head->m_nStrobeChecks >= 20; }, 5s));
    EXPECT_EQ(m_head->m_nHeartBeats.load(), 0);
    EXPECT_EQ(m_head->m_nReconnects.load(), 0);
}

// With nothing due the system thread sleeps instead of looking every pass; a strobe switched on
// wakes it, and the switch-off is checked from then on.
TEST_F(ServiceThreadsTest, SystemThreadSleepsUntilAStrobeComesDue)
{
    m_head->m_nStrobeDueMs = -1;
    Start(false);
    ASSERT_TRUE(WaitUntil([&] { return m_head->m_nStrobeChecks >= 1; }, 5s));  // the pass for the new head
    std::this_thread::sleep_for(600ms);
    const int nQuiet = m_head->m_nStrobeChecks.load();
    // Allows one pass beyond the first; a thread that did not sleep would have made far more in
    // 600 ms.
    EXPECT_LE(nQuiet, 2) << "nothing was due: no pass should have run";
    // Must be set before the wake-up: a pass that still read -1 would find nothing due and go back
    // to sleep.
    m_head->m_nStrobeDueMs = 0;
    QxServiceClock::Wake();  // what a strobe switched on says
    EXPECT_TRUE(WaitUntil([&] { return m_head->m_nStrobeChecks >= nQuiet + 3; }, 5s));
}

TEST_F(ServiceThreadsTest, DisconnectedHeadIsReconnectedAtMostOncePerPeriod)
{
    m_head->m_bConnected = false;
    Start(true);
    ASSERT_TRUE(WaitUntil([&] { return m_head->m_nReconnects >= 1; }, 10s));
    // The head stays disconnected all this time, so a second attempt within 1.5 s would show up in
    // the count.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(m_head->m_nReconnects.load(), 1);
}

TEST_F(ServiceThreadsTest, DeviceLostReportAbortsCaptureAndClearsDataLoss)
{
    Start(true);
    // Set beforehand, so that the cleared flag checked below is the work of the report.
    m_head->m_bDataLost = true;
    GetApplication()->OnDeviceLost(m_head.Get());
    // Two reports for the same head must give two aborts; they are not merged into one.
    GetApplication()->OnDeviceLost(m_head.Get());
    ASSERT_TRUE(WaitUntil([&] { return m_head->m_nAborts >= 2; }, 5s));
    EXPECT_FALSE(m_head->m_bDataLost.load());
    EXPECT_EQ(m_head->m_nLastEvent.load(), 10);
    EXPECT_TRUE(WaitUntil([&] { return GetApplication()->PendingTaskCount() == 0; }, 2s));
}

TEST_F(ServiceThreadsTest, RefusedTaskThreadStillRunsTheTaskAndKeepsTheTaskThread)
{
    Start(true);
    // Taken after the start, when the SDK holds its own references. Returning to this number shows
    // that the task gave back what it took.
    const int nBase = m_head->RefCount();
    // Makes the next start of a task thread fail. The setting is static and outlives the
    // application, so the test puts it back to 0 at its end.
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

TEST_F(ServiceThreadsTest, DataLossStopsTheDevicesToolsAndMarksItsDataLost)
{
    Start(true);
    QxRef<CQxSDKDeviceCenter> center;
    ASSERT_TRUE(GetApplication()->QueryDeviceCenter(center.Out()));
    QxRef<CountingHead> other(new CountingHead());
    void* hHead = center->AddDevice(m_head.Get());
    void* hOther = center->AddDevice(other.Get());
    ASSERT_NE(hHead, nullptr);
    ASSERT_NE(hOther, nullptr);
    // Two tools running on the head, one on another head that lost nothing.
    std::vector<QxRef<qxtest::FakeTool>> vetTools;
    // Tools 0 and 1 belong to the head that will lose data, tool 2 to the other one. The checks
    // below address them by these positions.
    for (const auto& [hDevice, nKind] : {std::pair{hHead, 0}, std::pair{hHead, 7}, std::pair{hOther, 7}}) {
        vetTools.emplace_back(new qxtest::FakeTool(nKind));
        vetTools.back()->StartAutoDetect(true);
        // Null is enough here: the call marks the tool as having a sink, and tool 2 still reports
        // one at the end.
        vetTools.back()->SetResultSink(nullptr);
        ASSERT_EQ(center->SetDetect(hDevice, nKind, vetTools.back().Get()), 0);
    }

    QxRef<IQxSignal> signal;
    ASSERT_TRUE(QxKernel::QxCreateSignal(signal.Out()));
    // Replaces the capture for this head alone; false leaves any other device to the usual
    // creation. The new capture's first reference goes to the engine.
    QxSetDeviceCaptureCreatorForTest([&](IQxDevice* pIDevice, IQxDataCapture** ppICapture) {
        if (pIDevice != m_head.Get()) {
            return false;
        }
        *ppICapture = new SignalCapture(signal.Get());
        return true;
    });
    QxRef<IQxDataCaptureEngine> engine;
    ASSERT_TRUE(GetApplication()->QueryDataCaptureEngine(engine.Out()));
    QxRef<IgnoringCallBack> callBack(new IgnoringCallBack());
    QxRef<IQxSignal> handedOut;
    const int nStart = engine->StartAutoDetect(m_head.Get(), 0, callBack.Get(), handedOut.Out());
    // Removed before the result is checked, because a failed assertion leaves the function while
    // the creator still refers to its local variables.
    QxSetDeviceCaptureCreatorForTest(nullptr);
    ASSERT_EQ(nStart, 0);
    EXPECT_EQ(handedOut.Get(), signal.Get());

    // A pending signal is no report.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(m_head->m_nLastEvent.load(), 0);
    EXPECT_TRUE(vetTools[0]->m_bAuto);

    signal->Raise();
    // The checks that follow do not wait, so they rely on the event and the stopping of the tools
    // coming before this flag is set.
    ASSERT_TRUE(WaitUntil([&] { return m_head->m_bDataLost.load(); }, 5s));
    EXPECT_EQ(m_head->m_nLastEvent.load(), 9);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(vetTools[i]->m_bAuto);
        EXPECT_FALSE(vetTools[i]->m_bSink);
    }
    EXPECT_TRUE(vetTools[2]->m_bAuto);
    EXPECT_TRUE(vetTools[2]->m_bSink);
    EXPECT_FALSE(other->m_bDataLost.load());
    EXPECT_EQ(other->m_nLastEvent.load(), 0);

    // The report is handled once: the engine forgot the raised signal.
    const int nStartStops = vetTools[0]->m_nStartStopCalls;
    // The signal stays raised, so an engine that still watched it would stop the tools again
    // within this time.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(vetTools[0]->m_nStartStopCalls, nStartStops);
}

TEST_F(ServiceThreadsTest, ShutdownWaitsForRunningTasksAndLeavesNoThread)
{
    const int nBefore = qxtest::SdkThreadCount();
    Start(true);
    // Shutdown follows at once, so the report's task may still be waiting or running when
    // SDKDestroy begins.
    GetApplication()->OnDeviceLost(m_head.Get());
    SDKDestroy();
    EXPECT_EQ(qxtest::SdkThreadCount(), nBefore);
    EXPECT_EQ(m_head->RefCount(), 1);  // every task gave its reference back
}

}  // namespace
