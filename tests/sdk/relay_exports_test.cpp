/*
 * Drives the C exports for USB serial relays against two fake boards and compares return codes,
 * switch states and the frames a board received. The fixture puts the fake ports into the port
 * list and shortens the outside world to them; a test then opens a port by name, switches or asks
 * channels, and reads the board's side. Channels count from 0 in the exports and from 1 on the
 * wire. The last test leaves the relays aside and checks the frame that wraps service calls when
 * no SDK is running.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "fakes/fake_relay_board.h"
#include "net/net_timing.h"
#include "net/serial_port_comm.h"
#include "qxld/qxld_relay.h"
#include "sdk/exports/export_frame.h"
#include "sdk/sdk_app.h"
#include "support/test_env.h"

namespace {

using qxtest::CFakeRelayBoard;
using Frame = std::array<uint8_t, 4>;

// Field order is channel count, baud index, data bits, parity, stop bits. These are codes, not
// plain quantities: data bits 0 further down means four bits. The same values are expected back
// for a port that was never opened.
constexpr SQxLdUSBSerialRelayCfgPara kDefault = {2, 3, 4, 0, 0};

// Builds the four bytes expected on the wire: 0xA0, the channel counted from 1, the command, and
// the low byte of the sum of those three. FrameOf(0, 5) gives A0 01 05 A6 and FrameOf(1, 3) gives
// A0 02 03 A5.
Frame FrameOf(int nChannel, uint8_t byCommand)
{
    const uint8_t byChannel = static_cast<uint8_t>(nChannel + 1);
    return {0xA0, byChannel, byCommand, static_cast<uint8_t>(0xA0 + byChannel + byCommand)};
}

// Flattens a configuration into a vector, so one EXPECT_EQ compares the five fields and a mismatch
// prints their values.
std::vector<int> Fields(const SQxLdUSBSerialRelayCfgPara& s)
{
    return {s.nChannelCount, s.nBaudRateIndex, s.nDataBits, s.nParity, s.nStopBits};
}

// The exports reach the process's one manager; no QxLd_Init anywhere.
class RelayExports : public qxtest::WorkDirTest {
protected:
    void SetUp() override
    {
        // With an SDK left running, the results would no longer show that the relay exports work
        // without one.
        ASSERT_EQ(GetApplication(), nullptr);
        // The directory is not created here, so the machine's own serial ports stay out of the
        // list and the exact count in the search test holds.
        QxSerialPortList::SetSysfsRoot(m_oDir.Path() + "/no-sysfs");
        QxSerialPortList::SetExtraNames({Port(), m_oSecond.PortName()});
        // Start from the current timing and change one value, so the other waits keep their
        // settings. The reply wait bounds how long a try on a silent channel lasts.
        SQxNetTiming sTiming = QxNetTiming::Get();
        sTiming.nRelayReplyWaitMs = 150;
        QxNetTiming::Set(sTiming);
    }
    // The manager outlives the fixture, so a port left open would carry over into the next test.
    // Closing is harmless for a port the test never opened, which is why both names are closed
    // without asking.
    void TearDown() override
    {
        QxLd_CloseUSBSerialRelay(Port());
        QxLd_CloseUSBSerialRelay(m_oSecond.PortName().c_str());
        QxSerialPortList::Reset();
        QxNetTiming::Reset();
    }
    const char* Port() const { return m_oBoard.PortName().c_str(); }

    CFakeRelayBoard m_oBoard;
    CFakeRelayBoard m_oSecond;
};

TEST_F(RelayExports, SwitchAndAskChannelsOfAnOpenBoard)
{
    ASSERT_EQ(QxLd_OpenUSBSerialRelay(Port(), &kDefault), QXLD_RELAY_OK);
    EXPECT_TRUE(QxLd_IsUSBSerialRelayOpen(Port()));

    // A start value that is neither 0 nor 1, so the 0 expected next must have been written by the
    // call.
    unsigned char byState = 0xEE;
    EXPECT_EQ(QxLd_GetUSBSerialRelayChannelOnOffState(Port(), 0, &byState), QXLD_RELAY_OK);
    EXPECT_EQ(byState, 0);
    // The setter takes the on/off value before the channel, while the getter takes the channel
    // right after the port. Here both are 1; the next set call, with 1 and 0, switches channel 0
    // on.
    EXPECT_EQ(QxLd_SetUSBSerialRelayChannelOnOff(Port(), 1, 1, &byState), QXLD_RELAY_OK);
    EXPECT_EQ(byState, 1);
    EXPECT_TRUE(m_oBoard.IsOn(1));
    EXPECT_EQ(QxLd_SetUSBSerialRelayChannelOnOff(Port(), 1, 0, nullptr), QXLD_RELAY_OK);
    EXPECT_TRUE(m_oBoard.IsOn(0));
    EXPECT_EQ(QxLd_GetUSBSerialRelayChannelOnOffState(Port(), 1, &byState), QXLD_RELAY_OK);
    EXPECT_EQ(byState, 1);

    int nOnMask = -1;
    EXPECT_EQ(QxLd_GetUSBSerialRelayAllChannelOnOffState(Port(), &nOnMask), 0);
    // Bit n of the mask stands for channel n: channels 0 and 1 on give 1 + 2 = 3.
    EXPECT_EQ(nOnMask, 3);
    // Only 1 switches on: 2 switches every channel off.
    EXPECT_EQ(QxLd_SetUSBSerialRelayAllChannelOnOff(Port(), 2, &nOnMask), 0);
    EXPECT_EQ(nOnMask, 0);
    EXPECT_FALSE(m_oBoard.IsOn(0));
    EXPECT_FALSE(m_oBoard.IsOn(1));
    EXPECT_EQ(QxLd_SetUSBSerialRelayAllChannelOnOff(Port(), 1, nullptr), 0);
    EXPECT_TRUE(m_oBoard.IsOn(0) && m_oBoard.IsOn(1));

    // In the order of the calls above: command 5 asks, 3 switches on, 2 switches off. A call for
    // all channels goes out as one frame per channel, lowest first. Comparing the whole list also
    // shows that nothing was sent twice and that a null state pointer does not change the frame.
    const std::vector<Frame> vetWanted = {
        FrameOf(0, 5), FrameOf(1, 3), FrameOf(0, 3), FrameOf(1, 5), FrameOf(0, 5), FrameOf(1, 5),
        FrameOf(0, 2), FrameOf(1, 2), FrameOf(0, 3), FrameOf(1, 3),
    };
    EXPECT_EQ(m_oBoard.Frames(), vetWanted);
}

// Walks one port through never opened, open and closed, with refused calls in each state. The
// board's receive buffer is checked twice, so a refusal that came after a write would be noticed
// even if its code were right.
TEST_F(RelayExports, ChecksComeBeforeAnyByteIsWritten)
{
    unsigned char byState = 0;
    int nMask = 0;
    SQxLdUSBSerialRelayCfgPara sCfg{};

    // A name never opened.
    EXPECT_EQ(QxLd_GetUSBSerialRelayCfgPara(Port(), &sCfg), QXLD_RELAY_OK);
    EXPECT_EQ(Fields(sCfg), Fields(kDefault));
    EXPECT_FALSE(QxLd_IsUSBSerialRelayOpen(Port()));
    EXPECT_EQ(QxLd_CloseUSBSerialRelay(Port()), QXLD_RELAY_OK);
    EXPECT_EQ(QxLd_GetUSBSerialRelayChannelOnOffState(Port(), 0, &byState), QXLD_RELAY_E_UNKNOWN_PORT);
    EXPECT_EQ(QxLd_SetUSBSerialRelayAllChannelOnOff(Port(), 1, &nMask), QXLD_RELAY_E_UNKNOWN_PORT);

    // Null pointers.
    EXPECT_EQ(QxLd_OpenUSBSerialRelay(nullptr, &kDefault), QXLD_RELAY_E_NULL_POINTER);
    EXPECT_EQ(QxLd_OpenUSBSerialRelay(Port(), nullptr), QXLD_RELAY_E_NULL_POINTER);
    EXPECT_EQ(QxLd_CloseUSBSerialRelay(nullptr), QXLD_RELAY_E_NULL_POINTER);
    // This export returns a truth value and has no room for an error code, so a null name simply
    // counts as not open.
    EXPECT_FALSE(QxLd_IsUSBSerialRelayOpen(nullptr));
    EXPECT_EQ(QxLd_GetUSBSerialRelayCfgPara(nullptr, &sCfg), QXLD_RELAY_E_NULL_POINTER);
    EXPECT_EQ(QxLd_GetUSBSerialRelayCfgPara(Port(), nullptr), QXLD_RELAY_E_NULL_POINTER);
    EXPECT_EQ(QxLd_GetUSBSerialRelayChannelOnOffState(nullptr, 0, &byState), QXLD_RELAY_E_NULL_POINTER);
    EXPECT_EQ(QxLd_SetUSBSerialRelayChannelOnOff(nullptr, 1, 0, &byState), QXLD_RELAY_E_NULL_POINTER);
    EXPECT_EQ(QxLd_GetUSBSerialRelayAllChannelOnOffState(nullptr, &nMask), QXLD_RELAY_E_NULL_POINTER);
    EXPECT_EQ(QxLd_SetUSBSerialRelayAllChannelOnOff(nullptr, 1, &nMask), QXLD_RELAY_E_NULL_POINTER);
    int nCount = 0;
    char* pszNames = nullptr;
    EXPECT_EQ(QxLd_SearchUSBSerialRelay(nullptr, &pszNames), QXLD_RELAY_E_NULL_POINTER);
    EXPECT_EQ(QxLd_SearchUSBSerialRelay(&nCount, nullptr), QXLD_RELAY_E_NULL_POINTER);
    EXPECT_EQ(QxLd_GetOpenedUSBSerialRelayList(nullptr, &pszNames), QXLD_RELAY_E_NULL_POINTER);
    EXPECT_EQ(QxLd_GetOpenedUSBSerialRelayList(&nCount, nullptr), QXLD_RELAY_E_NULL_POINTER);

    // Open: the channel test, and the null state only after the port checks.
    ASSERT_EQ(QxLd_OpenUSBSerialRelay(Port(), &kDefault), QXLD_RELAY_OK);
    EXPECT_EQ(QxLd_GetUSBSerialRelayChannelOnOffState(Port(), 0, nullptr), QXLD_RELAY_E_NULL_POINTER);
    // The default has two channels, so 0 and 1 are valid and 2 is the first one refused.
    EXPECT_EQ(QxLd_GetUSBSerialRelayChannelOnOffState(Port(), 2, &byState), QXLD_RELAY_E_CHANNEL);
    EXPECT_EQ(QxLd_SetUSBSerialRelayChannelOnOff(Port(), 1, 2, &byState), QXLD_RELAY_E_CHANNEL);
    // Read as a signed number this channel would be -1 and could slip past a plain "less than the
    // count" test.
    EXPECT_EQ(QxLd_SetUSBSerialRelayChannelOnOff(Port(), 1, 0xFFFFFFFFu, &byState), QXLD_RELAY_E_CHANNEL);
    EXPECT_EQ(QxLd_GetUSBSerialRelayAllChannelOnOffState(Port(), nullptr), QXLD_RELAY_E_NULL_POINTER);
    // Covers the opening too: it sends no bytes to the board.
    EXPECT_TRUE(m_oBoard.Received().empty());

    // Closed: 5, still nothing written.
    EXPECT_EQ(QxLd_CloseUSBSerialRelay(Port()), QXLD_RELAY_OK);
    // Closing keeps the port's record. From here on the calls answer "not open", where a name
    // never opened got "unknown port".
    EXPECT_FALSE(QxLd_IsUSBSerialRelayOpen(Port()));
    EXPECT_EQ(QxLd_GetUSBSerialRelayChannelOnOffState(Port(), 0, &byState), QXLD_RELAY_E_NOT_OPEN);
    EXPECT_EQ(QxLd_SetUSBSerialRelayChannelOnOff(Port(), 1, 0, &byState), QXLD_RELAY_E_NOT_OPEN);
    EXPECT_EQ(QxLd_GetUSBSerialRelayAllChannelOnOffState(Port(), &nMask), QXLD_RELAY_E_NOT_OPEN);
    EXPECT_EQ(QxLd_SetUSBSerialRelayAllChannelOnOff(Port(), 1, &nMask), QXLD_RELAY_E_NOT_OPEN);
    EXPECT_TRUE(m_oBoard.Received().empty());
}

// Uses the board's flush count to tell when the port was really opened again, since the return
// code is the same either way.
TEST_F(RelayExports, ReopeningChangesThePortOnlyWhenLineSettingsDiffer)
{
    ASSERT_EQ(QxLd_OpenUSBSerialRelay(Port(), &kDefault), QXLD_RELAY_OK);
    // The board notices the flush on its own time, so the baseline may be taken only after the
    // first one has arrived.
    ASSERT_TRUE(qxtest::WaitUntil([&] { return m_oBoard.FlushCount() > 0; }, std::chrono::seconds(2)));
    const int nFlushes = m_oBoard.FlushCount();

    // Same line settings, four channels: only the record changes.
    const SQxLdUSBSerialRelayCfgPara sFour = {4, 3, 4, 0, 0};
    ASSERT_EQ(QxLd_OpenUSBSerialRelay(Port(), &sFour), QXLD_RELAY_OK);
    SQxLdUSBSerialRelayCfgPara sCfg{};
    ASSERT_EQ(QxLd_GetUSBSerialRelayCfgPara(Port(), &sCfg), QXLD_RELAY_OK);
    EXPECT_EQ(Fields(sCfg), Fields(sFour));
    unsigned char byState = 0;
    // With four channels on record, channel 2 passes the channel test and the request reaches a
    // board that never answers it.
    EXPECT_EQ(QxLd_SetUSBSerialRelayChannelOnOff(Port(), 1, 2, &byState), QXLD_RELAY_E_TIMEOUT);
    // The board lacks channel 2: three tries, each followed by a reopen.
    ASSERT_TRUE(qxtest::WaitUntil([&] { return m_oBoard.FlushCount() >= nFlushes + 3; }, std::chrono::seconds(2)));
    const int nAfterChannelTwo = m_oBoard.FlushCount();
    // The exact count also proves that opening with four channels added no flush of its own: all
    // three belong to the tries.
    EXPECT_EQ(nAfterChannelTwo, nFlushes + 3);

    // Another baud index closes and reopens with it.
    const SQxLdUSBSerialRelayCfgPara sFast = {2, 7, 4, 0, 0};
    ASSERT_EQ(QxLd_OpenUSBSerialRelay(Port(), &sFast), QXLD_RELAY_OK);
    ASSERT_TRUE(qxtest::WaitUntil([&] { return m_oBoard.FlushCount() == nAfterChannelTwo + 1; }, std::chrono::seconds(2)));
    ASSERT_EQ(QxLd_GetUSBSerialRelayCfgPara(Port(), &sCfg), QXLD_RELAY_OK);
    EXPECT_EQ(Fields(sCfg), Fields(sFast));
    EXPECT_TRUE(QxLd_IsUSBSerialRelayOpen(Port()));

    // Codes outside their range open with the fallbacks and read back as such.
    const SQxLdUSBSerialRelayCfgPara sOdd = {2, 9, 7, 8, 9};
    ASSERT_EQ(QxLd_OpenUSBSerialRelay(Port(), &sOdd), QXLD_RELAY_OK);
    ASSERT_EQ(QxLd_GetUSBSerialRelayCfgPara(Port(), &sCfg), QXLD_RELAY_OK);
    // Baud 9 became 3, data bits 7 became 4, parity 8 became 0 and stop bits 9 became 1. The stop
    // bits fallback is 1, not the 0 of the default configuration.
    EXPECT_EQ(Fields(sCfg), std::vector<int>({2, 3, 4, 0, 1}));

    // Four data bits have no form here: the port closes and cannot open.
    const SQxLdUSBSerialRelayCfgPara sFourBits = {2, 3, 0, 0, 0};
    EXPECT_EQ(QxLd_OpenUSBSerialRelay(Port(), &sFourBits), QXLD_RELAY_E_OPEN);
    EXPECT_FALSE(QxLd_IsUSBSerialRelayOpen(Port()));
    // A failed open must not block the port: valid settings open it again.
    EXPECT_EQ(QxLd_OpenUSBSerialRelay(Port(), &kDefault), QXLD_RELAY_OK);

    // A port that is not listed.
    EXPECT_EQ(QxLd_OpenUSBSerialRelay("/dev/null", &kDefault), QXLD_RELAY_E_OPEN);
    // /dev/null exists and can be opened as a file, so the refusal comes from the port list and
    // not from the system.
    EXPECT_FALSE(QxLd_IsUSBSerialRelayOpen("/dev/null"));
}

TEST_F(RelayExports, SearchAndOpenedList)
{
    const std::string strSecond = m_oSecond.PortName();
    ASSERT_EQ(QxLd_OpenUSBSerialRelay(Port(), &kDefault), QXLD_RELAY_OK);
    int nCount = 0;
    char* pszNames = nullptr;
    ASSERT_EQ(QxLd_SearchUSBSerialRelay(&nCount, &pszNames), QXLD_RELAY_OK);
    // Both fake ports are extra names and the first is open as well, so it appears twice: 1 + 2 =
    // 3. The names are not merged.
    ASSERT_EQ(nCount, 3);
    EXPECT_STREQ(pszNames, Port());
    // The names lie in one buffer of fixed-width slots; name k starts at k *
    // QXLD_RELAY_PORT_NAME_SIZE.
    EXPECT_STREQ(pszNames + QXLD_RELAY_PORT_NAME_SIZE, Port());
    EXPECT_EQ(std::string(pszNames + 2 * QXLD_RELAY_PORT_NAME_SIZE), strSecond);

    ASSERT_EQ(QxLd_GetOpenedUSBSerialRelayList(&nCount, &pszNames), QXLD_RELAY_OK);
    ASSERT_EQ(nCount, 1);
    EXPECT_STREQ(pszNames, Port());
}

TEST(ServiceFrame, NoSdkOrderSkipsOnlyTheSdkTest)
{
    using namespace qxexp;
    ASSERT_EQ(GetApplication(), nullptr);
    const SFrame kNoSdk{"Test_NoSdk", 0, ECheckOrder::NoSdk};
    EXPECT_EQ(ServiceCall<int>(kNoSdk, -1, [] { return 7; }), 7);
    // A frame given just a name asks for a running SDK, so the body is not run and the 7 never
    // comes back.
    EXPECT_EQ(ServiceCall<int>({"Test_Sdk"}, -1, [] { return 7; }), QXLD_E_NOT_INIT);
    // The second argument is the result when the body throws: the bad_alloc is caught and becomes
    // 2.
    EXPECT_EQ(ServiceCall<int>(kNoSdk, 2, []() -> int { throw std::bad_alloc(); }), 2);
    int nHandle = 0;
    // Without the SDK test the address of a plain int passes as a handle; null is still refused in
    // the next call.
    EXPECT_EQ(CheckSdkAndHandle(kNoSdk, &nHandle), 0);
    EXPECT_EQ(CheckSdkAndHandle(kNoSdk, nullptr), QXLD_E_BAD_HANDLE);
}

}  // namespace
