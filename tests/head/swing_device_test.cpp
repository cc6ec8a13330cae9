// The head device with a swing board: made at open or by the swing search, the alarm status,
// the anti-reflection gate, the laser forwarders and the linear-actuator cover.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "head/device_app_data_store.h"
#include "kernel/device_notify.h"
#include "swing_fixture.h"

namespace {

using qxtest::SwingTest;
namespace board = qxtest::board;

// Compares addresses only, so it tells that a register was written, not with which value. The
// record goes on growing until ClearWrites, so a test that wants to know about one step has to
// clear it first.
bool WroteTo(CQxSimHead& oHead, uint32_t nAddress)
{
    for (const SQxSimRegWrite& w : oHead.Registers().Writes()) {
        if (w.nAddress == nAddress) {
            return true;
        }
    }
    return false;
}

// Keeps the statuses in the order they arrive and drops the extended ones. Status() hands out a
// copy made under the lock, so a test can go through it while further statuses come in.
class CStatusNotify : public IQxDeviceNotify {
public:
    void OnDeviceStatus(IQxDevice*, int nStatus) override
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        m_vetStatus.push_back(nStatus);
    }
    void OnDeviceStatusEx(int, void*, int) override {}
    std::vector<int> Status()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_vetStatus;
    }

private:
    std::mutex m_oLock;
    std::vector<int> m_vetStatus;
};

TEST_F(SwingTest, FindSwingMakesTheMotorOnceTheBitAppears)
{
    // The bit is cleared before the open, so the open itself makes no swing object and only
    // FindSwing can.
    m_pBoard->SetCapabilityBit(false);
    ASSERT_EQ(OpenHead(), 0);
    EXPECT_FALSE(m_pSwing);
    // No swing and no servo setting stored: the servo is left alone.
    EXPECT_FALSE(WroteTo(*m_pHead, 0x530000));
    // Starts as true, so the false below proves that the search wrote its answer.
    bool bFound = true;
    ASSERT_EQ(Dev()->FindSwing(&bFound), 0);
    EXPECT_FALSE(bFound);

    m_pBoard->SetCapabilityBit(true);
    ASSERT_EQ(Dev()->FindSwing(&bFound), 0);
    EXPECT_TRUE(bFound);
    // FindSwing hands out no object, and OpenHead filled m_pSwing before there was one, so it has
    // to be fetched again here.
    EXPECT_TRUE(Dev()->GetSwingMotorDevice(m_pSwing.Out()));
    EXPECT_FALSE(m_pBoard->Frames(board::kGetResolution).empty());

    // Found once, the search reads nothing more.
    m_pHead->ClearRequests();
    bFound = false;
    ASSERT_EQ(Dev()->FindSwing(&bFound), 0);
    EXPECT_TRUE(bFound);
    EXPECT_TRUE(m_pHead->Requests().empty());
}

TEST_F(SwingTest, AlarmBitRaisesStatus26)
{
    OpenSwing(30);
    QxRef<CStatusNotify> pNotify(new CStatusNotify());
    Dev()->SetDeviceStatusNotify(pNotify.Get());
    EXPECT_TRUE(pNotify->Status().empty());

    // The alarm is set before the second notifier is registered, so registering has to report an
    // alarm that already stands.
    m_pBoard->SetStatusEx(0x2000);
    QxRef<CStatusNotify> pSecond(new CStatusNotify());
    Dev()->SetDeviceStatusNotify(pSecond.Get());
    EXPECT_EQ(pSecond->Status(), std::vector<int>{26});

    // Answer-code boards report the alarm as 1.
    OpenSwing(250);
    // The same alarm that version 30 shows as bit 0x2000 is the plain value 1 on version 250, yet
    // the notifier gets 26 for both.
    m_pBoard->SetStatusEx(1);
    QxRef<CStatusNotify> pThird(new CStatusNotify());
    Dev()->SetDeviceStatusNotify(pThird.Get());
    EXPECT_EQ(pThird->Status(), std::vector<int>{26});
    Dev()->SetDeviceStatusNotify(nullptr);
}

// The heartbeat that finds the head back online also reports a standing swing alarm.
TEST_F(SwingTest, HeartbeatBackOnlineReportsTheAlarm)
{
    SQxHeadTiming sTiming = QxHeadTiming::Get();
    // Starting from Get() keeps the short swing waits of the fixture. The values are set before
    // the open, and a stalled beat then shows up within the five seconds allowed below.
    sTiming.nHeartBeatMs = 40;
    sTiming.nCommandTimeoutMs = 200;
    QxHeadTiming::SetForTest(sTiming);
    OpenSwing(30);
    QxRef<CStatusNotify> pNotify(new CStatusNotify());
    Dev()->SetDeviceStatusNotify(pNotify.Get());
    // Drives the heartbeat by hand at each poll. nStatus is the total recorded since the notifier
    // was made, not the number of new ones, so callers add to nBefore.
    auto fnBeatUntil = [&](size_t nStatus) {
        return qxtest::WaitUntil(
            [&] {
                Dev()->CheckHeartBeat();
                return pNotify->Status().size() >= nStatus;
            },
            std::chrono::seconds(5));
    };
    // The round without the alarm shows that coming back online gives no 26 by itself; the round
    // with 0x2000 then expects it.
    for (const uint32_t nStatusEx : {0u, 0x2000u}) {
        SCOPED_TRACE(nStatusEx);
        m_pBoard->SetStatusEx(nStatusEx);
        const size_t nBefore = pNotify->Status().size();
        m_pHead->Faults().SetStallHeartBeat(true);
        // The stall has to be reported before it is lifted. Lifting it earlier could let the head
        // recover without any status change.
        ASSERT_TRUE(fnBeatUntil(nBefore + 1));
        m_pHead->Faults().SetStallHeartBeat(false);
        ASSERT_TRUE(fnBeatUntil(nBefore + 2));
        // The wait above ends at the second status, but a 26 would be the third. The pause gives
        // it time to arrive, both where it is wanted and where it would be wrong.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::vector<int> vetWanted{4, 2};
        if (nStatusEx != 0) {
            vetWanted.push_back(26);
        }
        const std::vector<int> vet = pNotify->Status();
        EXPECT_EQ(std::vector<int>(vet.begin() + static_cast<std::ptrdiff_t>(nBefore), vet.end()), vetWanted);
    }
    Dev()->SetDeviceStatusNotify(nullptr);
}

// A jog step waits for the motor, sets the scan speed and moves one step to its side.
TEST_F(SwingTest, JogStepsMoveOneStepEachWay)
{
    OpenSwing(30);
    struct SQxCase {
        const char* szName;
        int (IQxSwingMotorDevice::*pfnMove)();
        int32_t nDelta;
        int32_t nSpeed;  // the scan speed in the data store
    };
    // Deltas are in tenths, so one step is 1.0 degree. The speeds differ, so the right step cannot
    // pass on the speed left by the left one.
    const SQxCase kCases[] = {{"left", &IQxSwingMotorDevice::SwingMoveLeft, -10, 50},
                              {"right", &IQxSwingMotorDevice::SwingMoveRight, 10, 60}};
    QxRef<IQxDeviceAppDataStore> pStore;
    ASSERT_EQ(Dev()->GetDeviceAppDataStore(pStore.Out()), 0);
    for (const SQxCase& c : kCases) {
        SCOPED_TRACE(c.szName);
        ASSERT_EQ(pStore->WriteAppData(kSwingKeyAngleSpeed, &c.nSpeed, 4), 0);
        const int32_t nBefore = m_pBoard->PositionTenths();
        m_pBoard->ClearFrames();
        ASSERT_EQ((m_pSwing.Get()->*c.pfnMove)(), 0);
        EXPECT_EQ(m_pBoard->PositionTenths(), nBefore + c.nDelta);
        // The stored speed goes out in tenths: 50 becomes 500 and 60 becomes 600.
        EXPECT_EQ(Values(board::kSetSpeed), std::vector<int32_t>{c.nSpeed * 10});
    }
    // In these status bits 0x2000 means busy, unlike the alarm value set through SetStatusEx. The
    // step gives up after the short ready wait, and the missing speed frame shows that the wait
    // comes first.
    m_pBoard->SetStatusBits(0x2000);
    m_pBoard->ClearFrames();
    EXPECT_EQ(m_pSwing->SwingMoveLeft(), -79942) << "a motor that stays busy is not moved";
    EXPECT_TRUE(m_pBoard->Frames(board::kSetSpeed).empty());
}

TEST_F(SwingTest, AntiReflectionNeedsAnEnabledSwing)
{
    OpenSwing(30);
    EXPECT_EQ(Dev()->SetAntiReflectGainType(2), QXLD_E_NOT_SUPPORTED);
    m_pHead->Registers().ClearWrites();
    ASSERT_EQ(Swing()->EnableSwingMotor(true), 0);
    EXPECT_EQ(Dev()->SetAntiReflectGainType(2), 0);
    EXPECT_EQ(m_pHead->Registers().PeekU32(0x521040), 2u);
    int32_t nType = 0;
    EXPECT_EQ(Dev()->GetAntiReflectGainType(&nType), 0);
    EXPECT_EQ(nType, 2);
}

TEST_F(SwingTest, LaserForwardersRoundTripThroughTheMotor)
{
    OpenSwing(30);
    EXPECT_TRUE(Dev()->IsSupportTurnOffLaserLight());
    // True makes LaserOn() true and false makes it false, so follow the board's state here, not
    // the method's name.
    ASSERT_EQ(Dev()->TurnOffLaserLight(true), 0);
    EXPECT_TRUE(m_pBoard->LaserOn());
    int32_t nError = 1;
    const bool bRead = Dev()->IsTurnOffLaserLight(&nError);
    EXPECT_EQ(nError, 0);
    EXPECT_TRUE(bRead);
    ASSERT_EQ(Dev()->TurnOffLaserLight(false), 0);
    EXPECT_FALSE(m_pBoard->LaserOn());
    // The value read earlier is passed straight back, which shows that getter and setter share one
    // sense and a caller can restore a saved state.
    ASSERT_EQ(Dev()->TurnOffLaserLight(bRead), 0);
    EXPECT_TRUE(m_pBoard->LaserOn());

    // Without a swing board the forwarders reach the laser-light controller instead.
    m_pBoard->SetCapabilityBit(false);
    ASSERT_EQ(OpenHead(), 0);
    EXPECT_TRUE(Dev()->IsSupportTurnOffLaserLight());
    ASSERT_EQ(Dev()->TurnOffLaserLight(true), 0);
    EXPECT_EQ(m_pHead->Registers().PeekU32(0x520014), 1u);
    nError = 1;
    EXPECT_TRUE(Dev()->IsTurnOffLaserLight(&nError));
    EXPECT_EQ(nError, 0);
}

TEST_F(SwingTest, LinearActuatorCoverThroughTheDevice)
{
    // A swing head without a stored servo setting carries a servo: its speed cycle is written.
    m_pHead->Registers().ClearWrites();
    OpenSwing(30);
    EXPECT_TRUE(WroteTo(*m_pHead, 0x530000));
    // Without an actuator the cover settings are refused.
    EXPECT_FALSE(Dev()->IsSupportLinearActuatorCover());
    EXPECT_EQ(Dev()->SetOpenCoverRound(static_cast<uint8_t>(-5)), QXLD_E_NOT_SUPPORTED);

    // A fitted actuator is closed once at open.
    m_pBoard->SetLinearActuator(true);
    // OpenSwing would clear the frames after opening and lose the close command counted below, so
    // the version is set by hand and OpenHead called directly.
    m_pBoard->SetVersion(30);
    ASSERT_EQ(OpenHead(), 0);
    ASSERT_TRUE(m_pSwing);
    EXPECT_EQ(m_pBoard->Frames(board::kCoverClose).size(), 1u);
    EXPECT_TRUE(Dev()->IsSupportLinearActuatorCover());
    EXPECT_TRUE(Dev()->IsSupportCoverCamera());
    m_pBoard->ClearFrames();
    ASSERT_EQ(Dev()->CoverCamera(false), 0);
    EXPECT_EQ(m_pBoard->Frames(board::kCoverOpen).size(), 1u);
    bool bCovered = true;
    ASSERT_EQ(Dev()->IsCoverCamera(&bCovered), 0);
    EXPECT_FALSE(bCovered);
    // The device takes a byte, so -5 travels as 251. The board still sees -5, and the getter
    // returns it with its sign.
    ASSERT_EQ(Dev()->SetOpenCoverRound(static_cast<uint8_t>(-5)), 0);
    EXPECT_EQ(Values(board::kSetOpenRound), std::vector<int32_t>{-5});
    int32_t nRound = 0;
    ASSERT_EQ(Dev()->GetOpenCoverRound(&nRound), 0);
    EXPECT_EQ(nRound, -5);
    // The board still has its actuator; switching the support off in the device is enough to make
    // the query answer false.
    ASSERT_EQ(Dev()->SetSupportLinearActuatorDevice(false), 0);
    EXPECT_FALSE(Dev()->IsSupportLinearActuatorCover());
}

}  // namespace
