/*
 * Runs the relay manager against two simulated boards and compares its result codes with the
 * frames and flushes each board counted. A test opens a port by name, then injects a fault, hangs
 * the board up or changes the list of ports, and checks how the exchange, the open state and the
 * name lists react. One test feeds the reply collector directly, without a port or a manager. Port
 * list and timings are static settings shared by the whole process, so the fixture sets them
 * before each test and restores them afterwards.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_relay_board.h"
#include "net/net_timing.h"
#include "net/serail_port_call_back.h"
#include "net/usb_serial_relay_manager.h"
#include "support/test_env.h"

namespace {

using namespace std::chrono_literals;
using qxtest::CFakeRelayBoard;
using EFault = CFakeRelayBoard::EFault;
using Frame = std::array<uint8_t, 4>;

// The first value is the channel count, as the search test reads back through nChannelCount. The
// boards have two channels, so this configuration matches them.
constexpr SQxUSBSerialRelayCfgPara kDefault = {2, 3, 4, 0, 0};

// Builds the request a board should have seen: header, channel counted from 1, command, and the
// low byte of the sum of the first three. Channel 1 with command 3 gives A0 02 03 A5.
Frame FrameOf(int nChannel, uint8_t byCommand)
{
    const uint8_t byChannel = static_cast<uint8_t>(nChannel + 1);
    return {0xA0, byChannel, byCommand, static_cast<uint8_t>(0xA0 + byChannel + byCommand)};
}

// The table is one flat block with a slot of kNameSize bytes per name, so name i starts at i *
// kNameSize. Each name must end with a zero byte inside its slot. A count of zero reads nothing.
std::vector<std::string> Names(const char* pszTable, int nCount)
{
    std::vector<std::string> vetNames;
    for (int i = 0; i < nCount; ++i) {
        vetNames.emplace_back(pszTable + i * CQxUSBSerialRelayManager::kNameSize);
    }
    return vetNames;
}

// Two boards on pseudo-terminals, the only serial ports the manager sees, and a short reply
// wait. The manager is the test's own.
class RelayManager : public qxtest::WorkDirTest {
protected:
    void SetUp() override
    {
        // A directory that does not exist keeps the serial ports of the host machine out of the
        // list.
        QxSerialPortList::SetSysfsRoot(m_oDir.Path() + "/no-sysfs");
        // The order counts: the search test expects A before B among the listed ports.
        QxSerialPortList::SetExtraNames({A(), B()});
        // Starts from the current timings and changes two of them, so the others keep their
        // values.
        SQxNetTiming sTiming = QxNetTiming::Get();
        sTiming.nRelayReplyWaitMs = 150;
        sTiming.nSerialReopenMs = 5;
        QxNetTiming::Set(sTiming);
    }
    void TearDown() override
    {
        QxSerialPortList::Reset();
        QxNetTiming::Reset();
    }
    const char* A() const { return m_oBoardA.PortName().c_str(); }
    const char* B() const { return m_oBoardB.PortName().c_str(); }

    CFakeRelayBoard m_oBoardA;
    CFakeRelayBoard m_oBoardB;
    // Declared after the boards and so destroyed before them, while the terminals it may have open
    // still exist.
    CQxUSBSerialRelayManager m_oManager;
};

TEST(RelayReplyCollector, HoldsOnlyACompleteReplyAndDropsWhatFollows)
{
    CQxSerailPortCallBack oCollector;
    // One complete reply, with A0 + 01 + 01 = A2 as its checksum, followed by two stray bytes.
    const uint8_t abyBytes[6] = {0xA0, 0x01, 0x01, 0xA2, 0x55, 0x66};
    uint8_t abyOut[4] = {};
    int nCount = -1;
    // With no reply held the result is 6 and the count is set to 0, not left at -1.
    EXPECT_EQ(oCollector.TakeReply(abyOut, 4, &nCount), 6);
    EXPECT_EQ(nCount, 0);
    // The return value is the number of bytes consumed. Three bytes make no reply, so none are
    // taken and the next call offers them again from the start.
    EXPECT_EQ(oCollector.OnRecvData(abyBytes, 3), 0);  // left with the port for now
    EXPECT_FALSE(oCollector.WaitReply(0));
    // Of six bytes offered only the four of the reply are consumed.
    EXPECT_EQ(oCollector.OnRecvData(abyBytes, 6), 4);
    EXPECT_TRUE(oCollector.WaitReply(0));
    EXPECT_EQ(oCollector.OnRecvData(abyBytes + 4, 2), 2);  // dropped while a reply is held
    // A short buffer gets the bytes that fit, and the reply stays held: the next call still
    // returns all four.
    EXPECT_EQ(oCollector.TakeReply(abyOut, 2, &nCount), 0);
    EXPECT_EQ(nCount, 2);
    EXPECT_EQ(oCollector.TakeReply(abyOut, 4, &nCount), 0);
    EXPECT_EQ(Frame({abyOut[0], abyOut[1], abyOut[2], abyOut[3]}), Frame({0xA0, 0x01, 0x01, 0xA2}));
    oCollector.Reset();
    EXPECT_EQ(oCollector.TakeReply(abyOut, 4, &nCount), 6);
}

TEST_F(RelayManager, FaultyRepliesFailTheTryAndTheExchangeRetriesOnAReopenedPort)
{
    struct Case {
        const char* szName;
        EFault eFault;
        // How many replies carry the fault. With -1 it lasts through all tries of the case; with 1
        // or 2 the board answers properly after that many.
        int nFaultyReplies;
        int nExpected;
        // Frames the board should receive, one per try. An exchange makes at most three, so two
        // silent replies still end well on the third frame.
        size_t nFrames;
    };
    const Case aCases[] = {
        {"silent board", EFault::Silent, -1, QXLD_RELAY_E_TIMEOUT, 3},
        {"wrong checksum", EFault::BadChecksum, -1, QXLD_RELAY_E_BAD_REPLY, 3},
        {"wrong channel", EFault::BadChannel, -1, QXLD_RELAY_E_BAD_REPLY, 3},
        {"wrong header", EFault::BadHeader, -1, QXLD_RELAY_E_BAD_REPLY, 3},
        {"one wrong checksum", EFault::BadChecksum, 1, QXLD_RELAY_OK, 2},
        {"silent twice", EFault::Silent, 2, QXLD_RELAY_OK, 3},
        {"split reply", EFault::Split, -1, QXLD_RELAY_OK, 1},
        {"late within the wait", EFault::Late, -1, QXLD_RELAY_OK, 1},
    };
    // 60 ms lies well inside the 150 ms reply wait of the fixture, so the late case succeeds on
    // its first try.
    m_oBoardA.SetLateMs(60);
    ASSERT_EQ(m_oManager.OpenUSBSerialRelay(A(), &kDefault), QXLD_RELAY_OK);
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szName);
        m_oBoardA.SetFault(c.eFault, c.nFaultyReplies);
        const size_t nFramesBefore = m_oBoardA.FrameCount();
        // Opening the port flushes the line too. Waiting until that flush has been counted keeps
        // it out of the flushes credited to failed tries below.
        ASSERT_TRUE(qxtest::WaitUntil([&] { return m_oBoardA.FlushCount() > 0; }, 2s));
        const int nFlushesBefore = m_oBoardA.FlushCount();
        // A value no switch reports, so a failed exchange can be seen to leave the caller's
        // variable alone.
        uint8_t byState = 0xEE;
        // The on/off value comes before the channel, so this switches channel 1 on.
        EXPECT_EQ(m_oManager.SetUSBSerialRelayChannelOnOff(A(), 1, 1, &byState), c.nExpected);
        const size_t nFrames = m_oBoardA.FrameCount() - nFramesBefore;
        EXPECT_EQ(nFrames, c.nFrames);
        // Frames returns those of earlier cases as well. All must be the same request, A0 02 03
        // A5, so a retry repeats the frame unchanged.
        for (const Frame& f : m_oBoardA.Frames()) {
            EXPECT_EQ(f, FrameOf(1, 3));
        }
        // Every failed try is followed by a close and a reopen, which flushes the line.
        const int nFailedTries = static_cast<int>(nFrames) - (c.nExpected == 0 ? 1 : 0);
        // Under load the watch thread may meet the hang-up of that close and reopen once more.
        ASSERT_TRUE(qxtest::WaitUntil([&] { return m_oBoardA.FlushCount() >= nFlushesBefore + nFailedTries; }, 2s));
        EXPECT_EQ(byState, c.nExpected == 0 ? 1 : 0xEE);
        // Holds for the failing cases too: three failed tries end the exchange but leave the relay
        // open.
        EXPECT_TRUE(m_oManager.IsUSBSerialRelayOpen(A()));
        m_oBoardA.SetFault(EFault::None);
        // Switches the channel off at the board, so a state of 1 in the next case comes from that
        // case's own request.
        m_oBoardA.SetOn(1, false);
    }
}

TEST_F(RelayManager, SilentBoardTakesThreeRealWaits)
{
    // Drops the short waits set by the fixture, so the default reply wait is the one measured.
    QxNetTiming::Reset();
    QxSerialPortList::SetSysfsRoot(m_oDir.Path() + "/no-sysfs");
    ASSERT_EQ(m_oManager.OpenUSBSerialRelay(A(), &kDefault), QXLD_RELAY_OK);
    m_oBoardA.SetFault(EFault::Silent);
    uint8_t byState = 0;
    const auto tpStart = std::chrono::steady_clock::now();
    EXPECT_EQ(m_oManager.GetUSBSerialRelayChannelOnOffState(A(), 0, &byState), QXLD_RELAY_E_TIMEOUT);
    const auto elapsed = std::chrono::steady_clock::now() - tpStart;
    // Three tries without an answer add up to at least 9 s, or three seconds each. The upper bound
    // leaves another 3 s for the reopens and a busy machine.
    EXPECT_GE(elapsed, 9s);
    EXPECT_LT(elapsed, 12s);
    EXPECT_EQ(m_oBoardA.FrameCount(), 3u);
}

TEST_F(RelayManager, AllChannelsReportTheFailedOnesAsAMask)
{
    // Three channels configured on a board of two: channel 2 never answers.
    const SQxUSBSerialRelayCfgPara sThree = {3, 3, 4, 0, 0};
    ASSERT_EQ(m_oManager.OpenUSBSerialRelay(A(), &sThree), QXLD_RELAY_OK);
    int nOnMask = -1;
    // The result is a mask of the channels that failed: channel 2 sets bit 2, which is 4. The
    // channels that are on come back separately, with bits 0 and 1 making 3.
    EXPECT_EQ(m_oManager.SetUSBSerialRelayAllChannelOnOff(A(), 1, &nOnMask), 4);
    EXPECT_EQ(nOnMask, 3);
    EXPECT_TRUE(m_oBoardA.IsOn(0));
    EXPECT_TRUE(m_oBoardA.IsOn(1));
    // Channels 0 and 1 need one frame each, and the channel that never answers uses up all three
    // tries.
    EXPECT_EQ(m_oBoardA.FrameCount(), 2u + 3u);

    // Changed at the board behind the manager's back. The mask of 2 below shows that the state is
    // asked of the board and not remembered.
    m_oBoardA.SetOn(0, false);
    nOnMask = -1;
    EXPECT_EQ(m_oManager.GetUSBSerialRelayAllChannelOnOffState(A(), &nOnMask), 4);
    EXPECT_EQ(nOnMask, 2);
    EXPECT_EQ(m_oManager.GetUSBSerialRelayAllChannelOnOffState(A(), nullptr), QXLD_RELAY_E_NULL_POINTER);
}

TEST_F(RelayManager, FailedReopenAfterAFailedTryEndsTheExchange)
{
    ASSERT_EQ(m_oManager.OpenUSBSerialRelay(A(), &kDefault), QXLD_RELAY_OK);
    m_oBoardA.SetFault(EFault::Silent);
    // The exchange blocks its caller through the reply wait, so it runs on a second thread while
    // this one takes the port away.
    auto result = std::async(std::launch::async, [&] {
        uint8_t byState = 0;
        return m_oManager.GetUSBSerialRelayChannelOnOffState(A(), 0, &byState);
    });
    // After the first frame the exchange is waiting for a reply, so the port disappears before the
    // reopen and not before the open.
    ASSERT_TRUE(m_oBoardA.WaitFrames(1, 2s));
    QxSerialPortList::SetExtraNames({B()});  // the port is no longer listed
    EXPECT_EQ(result.get(), QXLD_RELAY_E_OPEN);
    // The failed reopen uses up no further tries: no second frame is sent.
    EXPECT_EQ(m_oBoardA.FrameCount(), 1u);
    EXPECT_FALSE(m_oManager.IsUSBSerialRelayOpen(A()));
    uint8_t byState = 0;
    // The relay is closed but still known, hence "not open" and not "unknown port".
    EXPECT_EQ(m_oManager.GetUSBSerialRelayChannelOnOffState(A(), 0, &byState), QXLD_RELAY_E_NOT_OPEN);
}

TEST_F(RelayManager, SearchListsOpenRelaysThenThePortsAndForgetsClosedRelays)
{
    int nCount = -1;
    char* pszNames = nullptr;
    ASSERT_EQ(m_oManager.OpenUSBSerialRelay(A(), &kDefault), QXLD_RELAY_OK);
    ASSERT_EQ(m_oManager.SearchUSBSerialRelay(&nCount, &pszNames), QXLD_RELAY_OK);
    // The open relay comes first and then every listed port, so A appears twice.
    EXPECT_EQ(Names(pszNames, nCount), std::vector<std::string>({A(), A(), B()}));

    ASSERT_EQ(m_oManager.OpenUSBSerialRelay(B(), &kDefault), QXLD_RELAY_OK);
    char* pszOpen = nullptr;
    ASSERT_EQ(m_oManager.GetOpenedUSBSerialRelayList(&nCount, &pszOpen), QXLD_RELAY_OK);
    EXPECT_EQ(Names(pszOpen, nCount), std::vector<std::string>({A(), B()}));

    // A closed relay stays known (5) until a search forgets it (4).
    const SQxUSBSerialRelayCfgPara sFive = {5, 3, 4, 0, 0};
    // Opening a relay that is already open succeeds and replaces its configuration, as the channel
    // count of 5 read back below confirms.
    ASSERT_EQ(m_oManager.OpenUSBSerialRelay(A(), &sFive), QXLD_RELAY_OK);
    EXPECT_EQ(m_oManager.CloseUSBSerialRelay(A()), QXLD_RELAY_OK);
    uint8_t byState = 0;
    EXPECT_EQ(m_oManager.GetUSBSerialRelayChannelOnOffState(A(), 0, &byState), QXLD_RELAY_E_NOT_OPEN);
    ASSERT_EQ(m_oManager.GetOpenedUSBSerialRelayList(&nCount, &pszOpen), QXLD_RELAY_OK);
    EXPECT_EQ(Names(pszOpen, nCount), std::vector<std::string>({B()}));

    // Null pointers: 1, and nothing is forgotten.
    EXPECT_EQ(m_oManager.SearchUSBSerialRelay(nullptr, &pszNames), QXLD_RELAY_E_NULL_POINTER);
    EXPECT_EQ(m_oManager.SearchUSBSerialRelay(&nCount, nullptr), QXLD_RELAY_E_NULL_POINTER);
    EXPECT_EQ(m_oManager.GetOpenedUSBSerialRelayList(nullptr, &pszOpen), QXLD_RELAY_E_NULL_POINTER);
    EXPECT_EQ(m_oManager.GetOpenedUSBSerialRelayList(&nCount, nullptr), QXLD_RELAY_E_NULL_POINTER);
    SQxUSBSerialRelayCfgPara sCfg{};
    ASSERT_EQ(m_oManager.GetUSBSerialRelayCfgPara(A(), &sCfg), QXLD_RELAY_OK);
    EXPECT_EQ(sCfg.nChannelCount, 5);

    ASSERT_EQ(m_oManager.SearchUSBSerialRelay(&nCount, &pszNames), QXLD_RELAY_OK);
    // B leads as the open relay, followed by the listed ports A and B. The leading entry for A
    // went with its closed relay.
    EXPECT_EQ(Names(pszNames, nCount), std::vector<std::string>({B(), A(), B()}));
    EXPECT_EQ(m_oManager.GetUSBSerialRelayChannelOnOffState(A(), 0, &byState), QXLD_RELAY_E_UNKNOWN_PORT);
    ASSERT_EQ(m_oManager.GetUSBSerialRelayCfgPara(A(), &sCfg), QXLD_RELAY_OK);
    // For a port without a relay the call still succeeds and gives a channel count of 2; the 5 was
    // lost with the forgotten relay.
    EXPECT_EQ(sCfg.nChannelCount, 2);

    // At most eight names.
    std::vector<std::string> vetMany;
    for (int i = 0; i < 10; ++i) {
        vetMany.push_back("/tmp/ttyMANY" + std::to_string(i));
    }
    QxSerialPortList::SetExtraNames(vetMany);
    ASSERT_EQ(m_oManager.SearchUSBSerialRelay(&nCount, &pszNames), QXLD_RELAY_OK);
    // The open relay B plus ten listed ports would make eleven, so the list stops after B and the
    // first seven.
    ASSERT_EQ(nCount, 8);
    EXPECT_EQ(Names(pszNames, 2), std::vector<std::string>({B(), "/tmp/ttyMANY0"}));
}

TEST_F(RelayManager, HungUpBoardIsNotOpenUntilItComesBack)
{
    ASSERT_EQ(m_oManager.OpenUSBSerialRelay(A(), &kDefault), QXLD_RELAY_OK);
    m_oBoardA.HangUp();
    // The hang-up is noticed in the background, so the state is polled rather than read once.
    ASSERT_TRUE(qxtest::WaitUntil([&] { return !m_oManager.IsUSBSerialRelayOpen(A()); }, 2s));
    uint8_t byState = 0;
    EXPECT_EQ(m_oManager.SetUSBSerialRelayChannelOnOff(A(), 1, 0, &byState), QXLD_RELAY_E_NOT_OPEN);

    m_oBoardA.ComeBack();
    // Nobody calls OpenUSBSerialRelay here: the manager reopens the port by itself once the board
    // is back.
    ASSERT_TRUE(qxtest::WaitUntil([&] { return m_oManager.IsUSBSerialRelayOpen(A()); }, 2s));
    EXPECT_EQ(m_oManager.SetUSBSerialRelayChannelOnOff(A(), 1, 0, &byState), QXLD_RELAY_OK);
    EXPECT_TRUE(m_oBoardA.IsOn(0));

    // Gone for good: the next search forgets the relay.
    m_oBoardA.HangUp();
    ASSERT_TRUE(qxtest::WaitUntil([&] { return !m_oManager.IsUSBSerialRelayOpen(A()); }, 2s));
    int nCount = 0;
    char* pszNames = nullptr;
    ASSERT_EQ(m_oManager.SearchUSBSerialRelay(&nCount, &pszNames), QXLD_RELAY_OK);
    // A search forgets a relay lost through a hang-up just as it does one closed by a call, so the
    // code changes from "not open" to "unknown port".
    EXPECT_EQ(m_oManager.SetUSBSerialRelayChannelOnOff(A(), 1, 0, &byState), QXLD_RELAY_E_UNKNOWN_PORT);
}

// Switching from several threads while another closes, searches (destroying the closed
// drivers) and reopens: every call sees a whole driver or none.
TEST_F(RelayManager, SwitchingWhileAnotherThreadSearchesAndCloses)
{
    ASSERT_EQ(m_oManager.OpenUSBSerialRelay(A(), &kDefault), QXLD_RELAY_OK);
    ASSERT_EQ(m_oManager.OpenUSBSerialRelay(B(), &kDefault), QXLD_RELAY_OK);
    std::atomic<bool> bStop{false};
    std::atomic<int> nSwitched{0};
    std::atomic<int> nUnexpected{0};
    std::vector<std::thread> vetThreads;
    for (int t = 0; t < 4; ++t) {
        vetThreads.emplace_back([&, t] {
            // Threads 0 and 2 use A, threads 1 and 3 use B, and t / 2 gives the channel, so each
            // single-channel switch has one thread to itself.
            const char* szPort = t % 2 == 0 ? A() : B();
            for (int i = 0; !bStop && i < 400; ++i) {
                uint8_t byState = 0;
                int nOnMask = 0;
                // Every third round switches all channels, and the lowest bit of i alternates
                // between off and on.
                const int nCode = i % 3 == 0 ? m_oManager.SetUSBSerialRelayAllChannelOnOff(szPort, i & 1, &nOnMask)
                                             : m_oManager.SetUSBSerialRelayChannelOnOff(szPort, i & 1, t / 2, &byState);
                if (nCode == QXLD_RELAY_OK) {
                    ++nSwitched;
                } else if (nCode != QXLD_RELAY_E_UNKNOWN_PORT && nCode != QXLD_RELAY_E_NOT_OPEN) {
                    // "Unknown port" and "not open" are legitimate while the other thread closes
                    // and forgets B. Anything else counts here, including a mask of failed
                    // channels.
                    ++nUnexpected;
                }
            }
        });
    }
    std::thread oChurn([&] {
        while (!bStop) {
            int nCount = 0;
            char* pszNames = nullptr;
            // Only B is closed. A stays open throughout, so threads 0 and 2 have a relay to switch
            // in every round.
            m_oManager.CloseUSBSerialRelay(B());
            m_oManager.SearchUSBSerialRelay(&nCount, &pszNames);
            m_oManager.GetOpenedUSBSerialRelayList(&nCount, &pszNames);
            m_oManager.OpenUSBSerialRelay(B(), &kDefault);
            std::this_thread::sleep_for(2ms);
        }
    });
    // The stop flag is set only after these joins, so each switching thread runs its 400 rounds
    // and the closing thread keeps going beside them all that time.
    for (size_t i = 0; i < vetThreads.size(); ++i) {
        vetThreads[i].join();
    }
    bStop = true;
    oChurn.join();
    EXPECT_EQ(nUnexpected.load(), 0);
    EXPECT_GT(nSwitched.load(), 0);
}

}  // namespace
