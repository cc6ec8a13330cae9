// The connection life of an open head: heartbeat, status forwarding, reconnect (and giving
// up on it), close, and the end of a swing-scan capture.
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "device_fixture.h"
#include "head/wire_bytes.h"
#include "head/xilinx_eye_cmd_executer.h"
#include "kernel/device_notify.h"
#include "support/log_capture.h"

namespace {

using qxtest::DeviceTest;
using Clock = std::chrono::steady_clock;

class RecordingNotify : public IQxDeviceNotify {
public:
    void OnDeviceStatus(IQxDevice* pIDevice, int nStatus) override
    {
        std::lock_guard<std::mutex> g(m_oLock);
        m_vetStatus.push_back(nStatus);
        m_pILast = pIDevice;
        m_cv.notify_all();
    }
    void OnDeviceStatusEx(int, void*, int) override {}
    std::vector<int> Status()
    {
        std::lock_guard<std::mutex> g(m_oLock);
        return m_vetStatus;
    }
    bool WaitFor(int nStatus, int nMs)
    {
        std::unique_lock<std::mutex> l(m_oLock);
        return m_cv.wait_for(l, std::chrono::milliseconds(nMs), [&] {
            return std::find(m_vetStatus.begin(), m_vetStatus.end(), nStatus) != m_vetStatus.end();
        });
    }
    IQxDevice* m_pILast = nullptr;

private:
    std::mutex m_oLock;
    std::condition_variable m_cv;
    std::vector<int> m_vetStatus;
};

// Holds the device's operation lock on a thread of its own until Release, as a long host call
// does.
class DeviceHolder {
public:
    explicit DeviceHolder(CQxXilinxTrellonDevice* p)
        : m_oThread([this, p] {
              p->Lock();
              m_oLocked.set_value();
              m_oRelease.get_future().wait();
              p->Unlock();
          })
    {
        m_oLocked.get_future().wait();
    }
    ~DeviceHolder() { Release(); }
    DeviceHolder(const DeviceHolder&) = delete;
    DeviceHolder& operator=(const DeviceHolder&) = delete;
    void Release()
    {
        if (m_oThread.joinable()) {
            m_oRelease.set_value();
            m_oThread.join();
        }
    }

private:
    std::promise<void> m_oLocked;
    std::promise<void> m_oRelease;
    std::thread m_oThread;
};

class ConnectionTest : public DeviceTest {
protected:
    static constexpr uint32_t kBeatMs = 60;

    void SetUp() override
    {
        DeviceTest::SetUp();
        SQxHeadTiming s = QxHeadTiming::Get();
        s.nHeartBeatMs = kBeatMs;
        s.nCommandTimeoutMs = 200;
        s.nStopSignalWaitMs = 200;
        QxHeadTiming::SetForTest(s);
    }
    void TearDown() override
    {
        m_pNotify.Reset();
        DeviceTest::TearDown();
    }
    CQxXilinxTrellonDevice* OpenDevice()
    {
        MakeDevice();
        EXPECT_EQ(Dev()->Open(nullptr), 0);
        m_pNotify = QxRef<RecordingNotify>(new RecordingNotify());
        Dev()->SetDeviceStatusNotify(m_pNotify.Get());
        return Dev();
    }
    // The link is cut and made again while the head streams: the device captures again.
    void CaptureThroughAReconnect(CQxXilinxTrellonDevice* p)
    {
        m_pHead->Registers().AddU32(0x200018, 1);
        m_pHead->CutConnections();
        ASSERT_TRUE(m_pNotify->WaitFor(4, 2000));
        ASSERT_EQ(p->ReConnectDevice(), 0);
        ASSERT_TRUE(p->IsCapturing());
    }
    // Calls the heartbeat the way the application's system thread does, until fn holds.
    template <typename Fn>
    bool BeatUntil(Fn&& fn, int nMs)
    {
        const auto tpEnd = Clock::now() + std::chrono::milliseconds(nMs);
        while (Clock::now() < tpEnd) {
            Dev()->CheckHeartBeat();
            if (fn()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    QxRef<RecordingNotify> m_pNotify;
};

TEST_F(ConnectionTest, HeartbeatIsSentOncePerPeriodAndAnsweredItKeepsTheHeadOnline)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    m_pHead->ClearRequests();
    const auto tpStart = Clock::now();
    const auto tpEnd = tpStart + std::chrono::milliseconds(kBeatMs * 8);
    while (Clock::now() < tpEnd) {
        EXPECT_TRUE(p->CheckHeartBeat());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const auto nPeriods = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - tpStart).count() /
                          static_cast<int64_t>(kBeatMs);
    ASSERT_TRUE(WaitSeen(203, 2, 1000));
    const size_t nBeats = Seen(203).size();
    EXPECT_LE(static_cast<int64_t>(nBeats), nPeriods + 1) << "at most one per period";
    EXPECT_TRUE(p->IsConnected());
    EXPECT_TRUE(m_pNotify->Status().empty()) << "only changes are reported";
    for (const auto& r : Seen(203)) {
        EXPECT_EQ(r.nPayloadLength, 0u);
    }
}

TEST_F(ConnectionTest, ThreeStalledHeartbeatsTakeTheHeadOfflineAndAResumedOneBringsItBack)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    qxtest::LogCapture oLog;
    m_pHead->Faults().SetStallHeartBeat(true);
    ASSERT_TRUE(BeatUntil([&] { return !p->IsConnected(); }, 5000));
    EXPECT_EQ(m_pNotify->Status(), std::vector<int>{4});
    EXPECT_EQ(m_pNotify->m_pILast, static_cast<IQxDevice*>(static_cast<IQxKestrinDevice*>(p)));
    EXPECT_EQ(oLog.Count("Wait Ack Signal TimeOut"), 3);
    EXPECT_EQ(oLog.Count("Check Failed 2"), 1);
    EXPECT_EQ(oLog.Count("Check Failed 3"), 0);

    m_pHead->Faults().SetStallHeartBeat(false);
    ASSERT_TRUE(BeatUntil([&] { return m_pNotify->Status().size() == 2; }, 5000));
    EXPECT_EQ(m_pNotify->Status(), (std::vector<int>{4, 2}));
    EXPECT_TRUE(p->IsConnected());
}

// A host call holding the device (it may be waiting on a hung head) does not hold the heartbeat.
TEST_F(ConnectionTest, HeartbeatOfABusyDeviceStillGoesOut)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    std::this_thread::sleep_for(std::chrono::milliseconds(kBeatMs * 2));
    m_pHead->ClearRequests();
    DeviceHolder oHolder(p);
    EXPECT_TRUE(p->CheckHeartBeat());
    EXPECT_TRUE(WaitSeen(203, 1, 1000));
    EXPECT_TRUE(p->IsConnected());
}

TEST_F(ConnectionTest, HeartbeatOfAClosedDeviceAnswersFalse)
{
    MakeDevice();
    EXPECT_FALSE(Dev()->CheckHeartBeat());
}

TEST_F(ConnectionTest, ACutLinkIsReportedAndTheNextHeartbeatFindsItOffline)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    qxtest::LogCapture oLog;
    m_pHead->CutConnections();
    ASSERT_TRUE(m_pNotify->WaitFor(4, 2000)) << "the transport's status 4 is passed on";
    EXPECT_FALSE(p->IsConnected());
    ASSERT_TRUE(BeatUntil([&] { return oLog.Count("Device Offline") > 0; }, 2000));
    EXPECT_FALSE(p->IsConnected());
}

// An acknowledgement read before the link was cut is no answer after it: the device stays
// offline however often the heartbeat looks (every 10 ms here, as when other heads' checks
// wake the system thread).
TEST_F(ConnectionTest, AnAcknowledgementFromBeforeACutDoesNotBringTheHeadBackOnline)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    std::this_thread::sleep_for(std::chrono::milliseconds(kBeatMs + 10));
    m_pHead->ClearRequests();
    EXPECT_TRUE(p->CheckHeartBeat());  // due: a heartbeat goes out
    ASSERT_TRUE(WaitSeen(203, 1, 1000));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // its acknowledgement is read
    m_pHead->CutConnections();
    ASSERT_TRUE(m_pNotify->WaitFor(4, 2000));
    BeatUntil([] { return false; }, 4 * kBeatMs);
    EXPECT_EQ(m_pNotify->Status(), std::vector<int>{4});
    EXPECT_FALSE(p->IsConnected());
}

// Kept as specified: without a notify a transport status changes nothing.
TEST_F(ConnectionTest, StatusFourWithoutANotifyLeavesTheOnlineFlag)
{
    MakeDevice();
    ASSERT_EQ(Dev()->Open(nullptr), 0);
    EXPECT_EQ(Dev()->OnStatusNotify(4), 0);
    EXPECT_TRUE(Dev()->IsConnected());
    // With a notify the same code clears it, and any other code is passed on as it is.
    QxRef<RecordingNotify> pNotify(new RecordingNotify());
    Dev()->SetDeviceStatusNotify(pNotify.Get());
    EXPECT_EQ(Dev()->RaiseDeviceEvent(9), 0);
    EXPECT_TRUE(Dev()->IsConnected());
    EXPECT_EQ(Dev()->OnStatusNotify(4), 0);
    EXPECT_FALSE(Dev()->IsConnected());
    EXPECT_EQ(pNotify->Status(), (std::vector<int>{9, 4}));
    Dev()->SetDeviceStatusNotify(nullptr);
    EXPECT_EQ(pNotify->RefCount(), 1) << "the device gave its reference back";
}

TEST_F(ConnectionTest, ReconnectRestoresACutLinkAndRestartsARunningStream)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    m_pHead->CutConnections();
    ASSERT_TRUE(m_pNotify->WaitFor(4, 2000));
    uint32_t nValue = 0;
    EXPECT_EQ(p->_CmdExecuter()->ReadReg(0x10002C, &nValue, 4), -79996);

    m_pHead->Registers().AddU32(0x200018, 1);  // the head kept streaming
    m_pHead->ClearRequests();
    SQxLdEyeDeviceInfoEx* pInfo = const_cast<SQxLdEyeDeviceInfoEx*>(p->GetDeviceInfo());
    std::memset(pInfo->szFirmwareVersion, 0, sizeof(pInfo->szFirmwareVersion));
    std::strcpy(pInfo->sBase.szName, "kept");
    ASSERT_EQ(p->ReConnectDevice(), 0);
    EXPECT_TRUE(p->IsConnected());
    EXPECT_TRUE(p->IsCapturing());
    EXPECT_EQ(Seen(12).size(), 1u) << "the firmware text is asked for again";
    EXPECT_EQ(Seen(5).size(), 1u);
    EXPECT_STREQ(pInfo->szFirmwareVersion, m_sConfig.strFirmware.c_str());
    EXPECT_STREQ(pInfo->sBase.szName, "kept") << "only the firmware text is refreshed";
    EXPECT_EQ(p->_CmdExecuter()->ReadReg(0x10002C, &nValue, 4), 0);
    // The heartbeat carries on over the new link.
    ASSERT_TRUE(BeatUntil([&] { return !Seen(203).empty(); }, 2000));
    EXPECT_TRUE(p->IsConnected());

    // A stopped head stream stops ours too, without a restart.
    m_pHead->Registers().AddU32(0x200018, 0);
    m_pHead->CutConnections();
    ASSERT_TRUE(NoConnectionsWithin(2000));
    const auto tpEnd = Clock::now() + std::chrono::seconds(2);
    while (p->IsConnected() && Clock::now() < tpEnd) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_FALSE(p->IsConnected());
    m_pHead->ClearRequests();
    ASSERT_EQ(p->ReConnectDevice(), 0);
    EXPECT_FALSE(p->IsCapturing());
    EXPECT_TRUE(Seen(5).empty());
}

TEST_F(ConnectionTest, ReconnectOfAClosedDeviceOrToNobody)
{
    MakeDevice();
    EXPECT_EQ(Dev()->ReConnectDevice(), -1);
    ASSERT_EQ(Dev()->Open(nullptr), 0);
    ASSERT_TRUE(RefuseConnections());
    m_pHead->CutConnections();
    EXPECT_EQ(Dev()->ReConnectDevice(), -69999);
    EXPECT_TRUE(Dev()->IsOpen()) << "the channel stays, ready for the next try";
}

TEST_F(ConnectionTest, CloseStopsARunningStreamEmptiesAndKeepsTheChannel)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    ASSERT_NO_FATAL_FAILURE(CaptureThroughAReconnect(p));
    m_pHead->ClearRequests();
    qxtest::LogCapture oLog;
    EXPECT_EQ(p->Close(), 0);
    EXPECT_EQ(Seen(6).size(), 1u);
    EXPECT_FALSE(p->IsCapturing());
    EXPECT_EQ(oLog.Count("Close Device"), 1);
    EXPECT_TRUE(p->IsOpen());
    m_pHead->ClearRequests();
    EXPECT_EQ(p->Open(nullptr), 0);
    EXPECT_TRUE(m_pHead->Requests().empty());
}

// A head that answers nothing: once the stop's command timed out, the close sends it nothing.
TEST_F(ConnectionTest, CloseAfterAStopThatTimedOutSendsTheHeadNothing)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    ASSERT_NO_FATAL_FAILURE(CaptureThroughAReconnect(p));
    m_pHead->Faults().Add({EQxSimFault::DropReply, -1, -1, 0});
    EXPECT_EQ(p->StopCapture(), QXLD_E_TIMEOUT);
    m_pHead->ClearRequests();
    EXPECT_EQ(p->Close(), 0);
    EXPECT_FALSE(p->IsCapturing());
    EXPECT_FALSE(WaitSeen(6, 1, 100)) << "no stream command went to the silent head";
    EXPECT_TRUE(m_pHead->Requests().empty());
    m_pHead->Faults().Clear();
}

// ---- Giving up ---------------------------------------------------------------------------------

TEST_F(ConnectionTest, ReconnectAfterStopAnswersAtOnceWithoutTraffic)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    m_pHead->CutConnections();
    ASSERT_TRUE(m_pNotify->WaitFor(4, 2000));
    p->Stop();
    const uint64_t nAccepted = m_pHead->AcceptedConnections();
    const auto tp = Clock::now();
    EXPECT_EQ(p->ReConnectDevice(), -1);
    EXPECT_LT(Clock::now() - tp, std::chrono::milliseconds(50));
    EXPECT_EQ(m_pHead->AcceptedConnections(), nAccepted);
}

// The reconnect the application's task thread runs must not hold up the SDK's shut-down:
// with the real timings, against a head that refuses, waiting for a device another thread
// holds, it gives up as soon as Stop is called.
TEST_F(ConnectionTest, StopEndsAReconnectInProgressWithRealTimings)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    QxHeadTiming::ResetForTest();
    ASSERT_TRUE(RefuseConnections());
    m_pHead->CutConnections();
    ASSERT_TRUE(m_pNotify->WaitFor(4, 2000));
    const uint64_t nAccepted = m_pHead->AcceptedConnections();

    DeviceHolder oHolder(p);  // a long capture-level operation
    auto fut = std::async(std::launch::async, [p] {
        // As the task thread would: try until it works or is told to give up.
        int nResult = 0;
        for (int i = 0; i < 20; ++i) {
            nResult = p->ReConnectDevice();
            if (nResult == 0 || nResult == -1) {
                break;
            }
        }
        return nResult;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto tpStop = Clock::now();
    std::thread tStop([p] { p->Stop(); });
    const bool bReturned = fut.wait_for(std::chrono::seconds(1)) == std::future_status::ready;
    oHolder.Release();
    tStop.join();
    ASSERT_TRUE(bReturned) << "the reconnect did not give up within 1 s of Stop";
    EXPECT_EQ(fut.get(), -1);
    EXPECT_LT(Clock::now() - tpStop, std::chrono::milliseconds(2500));
    EXPECT_EQ(m_pHead->AcceptedConnections(), nAccepted) << "no connection was made after the cut";
}

// A stop or end (both stop the capture) gives a reconnect up as a close does.
TEST_F(ConnectionTest, CloseOrStopMakesAReconnectWaitingForTheDeviceGiveUp)
{
    struct Case {
        const char* szName;
        int (CQxXilinxTrellonDevice::*pfnEnd)();
    };
    for (const Case& c : {Case{"close", &CQxXilinxTrellonDevice::Close},
                          Case{"stop capture", &CQxXilinxTrellonDevice::StopCapture}}) {
        SCOPED_TRACE(c.szName);
        CQxXilinxTrellonDevice* p = OpenDevice();
        m_pHead->CutConnections();
        ASSERT_TRUE(m_pNotify->WaitFor(4, 2000));
        DeviceHolder oHolder(p);
        auto fut = std::async(std::launch::async, [p] { return p->ReConnectDevice(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::thread tEnd([&] { (p->*c.pfnEnd)(); });
        const bool bReturned = fut.wait_for(std::chrono::seconds(1)) == std::future_status::ready;
        oHolder.Release();
        tEnd.join();
        ASSERT_TRUE(bReturned);
        EXPECT_EQ(fut.get(), -1);
        // After a Close or stop (unlike a Stop of the device) a later reconnect works.
        EXPECT_EQ(p->ReConnectDevice(), 0);
        EXPECT_TRUE(p->IsConnected());
        m_pNotify.Reset();
    }
}

// ---- End of a swing-scan capture ---------------------------------------------------------------

TEST_F(ConnectionTest, WaitStopSignalRestoresTheDataModeOfThePictureTransferFlag)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    m_pHead->Registers().ClearWrites();
    EXPECT_EQ(p->WaitStopSignal(), 0);  // the stop signal starts set
    EXPECT_EQ(p->_DataMode(), 0);
    p->EnableTransPicMode(true);
    EXPECT_EQ(p->WaitStopSignal(), 0);
    EXPECT_EQ(p->_DataMode(), 1);
    const auto vet = m_pHead->Registers().Writes();
    ASSERT_EQ(vet.size(), 2u);
    EXPECT_EQ(vet[0].nAddress, 0x10002Cu);
    // Modes 0 and 1, with the rotate-image flag the debug interface starts with.
    EXPECT_EQ(QxWire::GetU32LE(vet[0].vetData.data()), 0x11u);
    EXPECT_EQ(QxWire::GetU32LE(vet[1].vetData.data()), 0x15u);

    // A failed write keeps the remembered mode.
    m_pHead->Registers().Remove(0x10002C);
    p->EnableTransPicMode(false);
    EXPECT_EQ(p->WaitStopSignal(), -2);
    EXPECT_EQ(p->_DataMode(), 1);
}

TEST_F(ConnectionTest, WaitStopDetectSignalWithoutSwingMotorAbortsAtOnce)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    const auto tp = Clock::now();
    EXPECT_EQ(p->WaitStopDetectSignal(), 0);
    EXPECT_LT(Clock::now() - tp, std::chrono::milliseconds(100));
    p->AbortCapture();  // sets the stop signal; no sub-device to move
    EXPECT_EQ(p->WaitStopSignal(), 0);
}

TEST_F(ConnectionTest, StopLeavesNoThreadAndForgetsThePushes)
{
    const int nBefore = qxtest::SdkThreadCount();
    CQxXilinxTrellonDevice* p = OpenDevice();
    p->Stop();
    m_pDevice.Reset();
    EXPECT_TRUE(qxtest::WaitSdkThreadCount(nBefore, std::chrono::milliseconds(2000)));
}

}  // namespace
