/*
 * Drives CQxSerialPortComm against fake relay boards, so no serial hardware is needed. The
 * SerialPort fixture puts a board's link into the port list and shortens the reopen delay. A test
 * then opens the port, sends bytes or a hang-up from the board side, and waits on
 * RecordingCallBack, which the port's receive thread fills under a lock. Where a test uses both,
 * the recorder is declared before the port, so the port is destroyed while its callback object
 * still exists. One further test checks the port listing on a folder tree of its own.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "fakes/fake_relay_board.h"
#include "kernel/event.h"
#include "kernel/safe.h"
#include "net/net_timing.h"
#include "net/serial_port_comm.h"
#include "support/test_env.h"

namespace {

using namespace std::chrono_literals;
using qxtest::CFakeRelayBoard;
namespace fs = std::filesystem;

// Records what the port hands over; can hold the receive thread inside OnRecvData.
class RecordingCallBack : public IQxSerailPortCallBack {
public:
    // The return value is the number of bytes consumed; 0 leaves them with the port, which offers
    // them again with whatever follows. With m_nKeepBelow at 4, "ab" returns 0, and the later
    // offer "abcd" is not below 4 and returns 4.
    int OnRecvData(const uint8_t* pData, int nLength) override
    {
        std::unique_lock<std::mutex> lock(m_oLock);
        m_vetOffers.emplace_back(reinterpret_cast<const char*>(pData), static_cast<size_t>(nLength));
        m_bInside = true;
        m_cv.notify_all();
        // Waiting releases m_oLock, so the test can still read the records and call Hold(false)
        // while the receive thread is stuck here. m_bInside is set beforehand so that the test can
        // tell the thread has arrived.
        m_cv.wait(lock, [this] { return !m_bHold; });
        m_bInside = false;
        m_cv.notify_all();
        return m_nKeepBelow > 0 && nLength < m_nKeepBelow ? 0 : nLength;
    }
    // The hang-up test expects 0 when the line is lost and 1 when it is back.
    void OnPortStatus(int nStatus) override
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        m_vetStatus.push_back(nStatus);
        m_cv.notify_all();
    }

    std::string Received()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_vetOffers.empty() ? std::string() : m_vetOffers.back();
    }
    std::vector<std::string> Offers()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_vetOffers;
    }
    std::vector<int> Status()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_vetStatus;
    }
    // Runs pred with m_oLock held, so pred must read the fields directly; calling Offers() or
    // Status() in it would lock the same mutex twice. Each change that a predicate can wait for is
    // followed by a notify. On timeout the result is that of a last check of pred.
    template <typename Pred>
    bool Wait(Pred pred, std::chrono::milliseconds timeout = 3s)
    {
        std::unique_lock<std::mutex> lock(m_oLock);
        return m_cv.wait_for(lock, timeout, [&] { return pred(); });
    }
    void KeepBelow(int nLength)
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        m_nKeepBelow = nLength;
    }
    // Hold(true) does not stop anything by itself: it makes the next callback block. Hold(false)
    // wakes the one that is waiting.
    void Hold(bool bHold)
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        m_bHold = bHold;
        m_cv.notify_all();
    }

    // The fields are open so that Wait predicates can read them under the lock. Outside a
    // predicate, use the getters once a port is open.
    std::mutex m_oLock;
    std::condition_variable m_cv;
    std::vector<std::string> m_vetOffers;
    std::vector<int> m_vetStatus;
    bool m_bHold = false;
    bool m_bInside = false;
    int m_nKeepBelow = 0;  // consume nothing from offers shorter than this
};

// Port tests list no system port: only the fake boards' links.
class SerialPort : public qxtest::WorkDirTest {
protected:
    void SetUp() override
    {
        // This folder is never created, so the scan finds no port of the machine and the list
        // holds the fake board alone.
        QxSerialPortList::SetSysfsRoot(m_oDir.Path() + "/no-sysfs");
        QxSerialPortList::SetExtraNames({m_oBoard.PortName()});
        // Reads the current timing, changes one value and writes it back, so the other timings
        // stay as they were. With 5 ms between attempts, the 100 ms pause in the hang-up test
        // leaves time for many retries.
        SQxNetTiming sTiming = QxNetTiming::Get();
        sTiming.nSerialReopenMs = 5;
        QxNetTiming::Set(sTiming);
    }
    void TearDown() override
    {
        // The port list and the timings are shared by the whole process, so both are put back for
        // the tests that follow.
        QxSerialPortList::Reset();
        QxNetTiming::Reset();
    }
    bool Open(CQxSerialPortComm& oPort, int nBaud = 9600)
    {
        return oPort.ConnectDevice(m_oBoard.PortName().c_str(), nBaud, 8, keParityNone, keStopBitsOne);
    }

    CFakeRelayBoard m_oBoard;
};

// A folder shaped like sysfs's tty class: entries with and without a device link.
TEST(SerialPortList, ListsDevicesOfTheTtyClassInNaturalOrder)
{
    qxtest::ScopedWorkDir oDir;
    const fs::path root = fs::path(oDir.Path()) / "tty";
    // The device link may point anywhere, here at the work folder itself, since its presence is
    // what marks a real device. WriteFile takes a path relative to the work folder, hence the
    // "tty/" prefix.
    auto entry = [&](const std::string& strName, bool bDevice, const char* szType = nullptr) {
        fs::create_directories(root / strName);
        if (bDevice) {
            fs::create_directory_symlink(oDir.Path(), root / strName / "device");
        }
        if (szType != nullptr) {
            oDir.WriteFile("tty/" + strName + "/type", szType);
        }
    };
    // ttyS10 is created before ttyS2 and would also sort first as plain text; natural order
    // compares 2 with 10 as numbers and puts ttyS2 first.
    entry("ttyS10", true, "4\n");
    entry("ttyS2", true, "4\n");
    entry("ttyS3", true, "0\n");  // an 8250 slot without a UART
    entry("ttyUSB0", true);
    entry("ttyACM1", true);
    entry("tty0", false);
    entry("console", false);
    entry("ptmx", false);
    QxSerialPortList::SetSysfsRoot(root.string());
    QxSerialPortList::SetExtraNames({"/tmp/extra0"});

    // The element already in the list must survive, which shows that names are appended and the
    // list is not replaced.
    std::vector<std::string> vetNames{"kept"};
    EXPECT_TRUE(GetSerialPortList(vetNames, 1));
    const std::vector<std::string> vetWanted{"kept",        "/dev/ttyACM1", "/dev/ttyS2",
                                             "/dev/ttyS10", "/dev/ttyUSB0", "/tmp/extra0"};
    EXPECT_EQ(vetNames, vetWanted);

    std::vector<std::string> vetNone;
    EXPECT_FALSE(GetSerialPortList(vetNone, 0));
    EXPECT_TRUE(vetNone.empty());
    // This test has no fixture to undo the changed root and extra names, so it does so itself.
    QxSerialPortList::Reset();
}

TEST_F(SerialPort, OpensOnlyListedPortsWithSettingsTermiosCanExpress)
{
    CQxSerialPortComm oPort;
    EXPECT_FALSE(oPort.ConnectDevice(nullptr, 9600, 8, 0, 0));
    // The same device under a name that is not listed.
    const std::string strDevice = fs::read_symlink(m_oBoard.PortName()).string();
    EXPECT_FALSE(oPort.ConnectDevice(strDevice.c_str(), 9600, 8, 0, 0));
    EXPECT_FALSE(oPort._IsConnectDevice());
    // The name asked for is remembered even though the open was refused.
    EXPECT_EQ(oPort.GetPortName(), strDevice);

    struct Case {
        const char* szName;
        int nBaud, nData, nParity, nStop;
    };
    const Case aRefused[] = {
        {"four data bits", 9600, 4, 0, 0},
        {"nine data bits", 9600, 9, 0, 0},
        {"a rate termios lacks", 12345, 8, 0, 0},
        {"parity 5", 9600, 8, 5, 0},
        {"stop bits 3", 9600, 8, 0, 3},
    };
    // Each row departs from 9600, 8, 0, 0 in a single value, so a refusal can be traced to that
    // value.
    for (const Case& c : aRefused) {
        SCOPED_TRACE(c.szName);
        EXPECT_FALSE(oPort.ConnectDevice(m_oBoard.PortName().c_str(), c.nBaud, c.nData, c.nParity, c.nStop));
        EXPECT_FALSE(oPort._IsConnectDevice());
    }

    const std::string strLong = "/" + std::string(63, 'x');
    EXPECT_FALSE(oPort.ConnectDevice(strLong.c_str(), 9600, 8, 0, 0));

    // Mark and space parity and one and a half stop bits open.
    ASSERT_TRUE(oPort.ConnectDevice(m_oBoard.PortName().c_str(), 19200, 7, keParityMark, keStopBitsOneHalf));
    int nBaud = 0, nData = 0, nParity = 0, nStop = 0;
    oPort.GetCommParam(&nBaud, &nData, &nParity, &nStop);
    // In numbers, mark parity is 3 and one and a half stop bits are 1.
    EXPECT_EQ(std::vector<int>({nBaud, nData, nParity, nStop}), std::vector<int>({19200, 7, 3, 1}));
    // Each output pointer may be null on its own, as the baud-only calls in this file need.
    oPort.GetCommParam(nullptr, nullptr, nullptr, nullptr);

    // Already open: true, settings kept.
    EXPECT_TRUE(oPort.ConnectDevice(m_oBoard.PortName().c_str(), 115200, 8, 0, 0));
    oPort.GetCommParam(&nBaud, nullptr, nullptr, nullptr);
    EXPECT_EQ(nBaud, 19200);

    // A second object cannot have the port while the first holds it.
    CQxSerialPortComm oOther;
    EXPECT_FALSE(Open(oOther));
    // Disconnecting has to give up the exclusive hold, or the open by oOther below would fail like
    // the one before.
    oPort.DisconnectDevice();
    EXPECT_FALSE(oPort._IsConnectDevice());
    EXPECT_TRUE(Open(oOther));
}

TEST_F(SerialPort, DeliversBytesAndOffersUnconsumedOnesAgain)
{
    RecordingCallBack oCallBack;
    // Set without the lock because the port is not open yet and no callback can be running; later
    // changes go through KeepBelow.
    oCallBack.m_nKeepBelow = 4;
    CQxSerialPortComm oPort;
    oPort.SetSerialPortCallBack(&oCallBack);
    ASSERT_TRUE(Open(oPort));

    ASSERT_TRUE(m_oBoard.Send("ab", 2));
    // Waits for "ab" before sending more. Sent together, the four bytes could arrive in one read,
    // and the second offer of "ab" would go untested.
    ASSERT_TRUE(oCallBack.Wait([&] { return !oCallBack.m_vetOffers.empty(); }));
    ASSERT_TRUE(m_oBoard.Send("cd", 2));
    ASSERT_TRUE(oCallBack.Wait([&] { return oCallBack.m_vetOffers.back() == "abcd"; }));
    oCallBack.KeepBelow(0);
    ASSERT_TRUE(m_oBoard.Send("ef", 2));
    // An offer of "ef" alone shows that the consumed "abcd" has left the port's buffer.
    ASSERT_TRUE(oCallBack.Wait([&] { return oCallBack.m_vetOffers.back() == "ef"; }));

    // Bytes left over when the port closes are not offered after the next open.
    oCallBack.KeepBelow(4);
    ASSERT_TRUE(m_oBoard.Send("g", 1));
    ASSERT_TRUE(oCallBack.Wait([&] { return oCallBack.m_vetOffers.back() == "g"; }));
    oPort.DisconnectDevice();
    // Takes no arguments: the port opens again with the name and settings of the last connect.
    // Were the kept "g" still in the buffer, the next offer would be "ghi" and not "hi".
    ASSERT_TRUE(oPort.ReConnectDevice());
    oCallBack.KeepBelow(0);
    ASSERT_TRUE(m_oBoard.Send("hi", 2));
    ASSERT_TRUE(oCallBack.Wait([&] { return oCallBack.m_vetOffers.back() == "hi"; }));
}

TEST_F(SerialPort, SendDataWritesEveryByteOrRefuses)
{
    CQxSerialPortComm oPort;
    const uint8_t abyFrame[4] = {0xA0, 0x01, 0x05, 0xA6};
    EXPECT_FALSE(oPort.SendData(abyFrame, 4, nullptr));  // not open
    ASSERT_TRUE(Open(oPort));
    EXPECT_FALSE(oPort.SendData(abyFrame, 0, nullptr));
    EXPECT_FALSE(oPort.SendData(nullptr, 4, nullptr));
    QxRef<IQxEvent> abort;
    ASSERT_TRUE(QxKernel::QxCreateEvent(true, true, abort.Out()));
    // The event is already signalled when the send starts, so the send must refuse before writing
    // a byte. After the Reset below, the same call goes through.
    EXPECT_FALSE(oPort.SendData(abyFrame, 4, abort.Get()));
    // Covers the refused sends above together: none of them may have put part of a frame on the
    // line.
    EXPECT_TRUE(m_oBoard.Received().empty());

    abort->Reset();
    EXPECT_TRUE(oPort.SendData(abyFrame, 4, abort.Get()));
    ASSERT_TRUE(m_oBoard.WaitFrames(1, 2s));
    EXPECT_EQ(m_oBoard.Received(), std::vector<uint8_t>(abyFrame, abyFrame + 4));
}

TEST_F(SerialPort, HangUpClosesThePortAndItsReturnReopensIt)
{
    RecordingCallBack oCallBack;
    CQxSerialPortComm oPort;
    oPort.SetSerialPortCallBack(&oCallBack);
    // Uses a rate other than Open's default of 9600, so finding 57600 after the return proves that
    // the reopened line got the original settings.
    ASSERT_TRUE(Open(oPort, 57600));

    m_oBoard.HangUp();
    ASSERT_TRUE(oCallBack.Wait([&] { return oCallBack.m_vetStatus.size() == 1; }));
    EXPECT_EQ(oCallBack.Status(), std::vector<int>{0});
    EXPECT_FALSE(oPort._IsConnectDevice());
    const uint8_t byOne = 1;
    EXPECT_FALSE(oPort.SendData(&byOne, 1, nullptr));
    // The device is gone: reopening keeps failing and nothing more is reported.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(oCallBack.Status(), std::vector<int>{0});

    // The test makes no connect call from here on; the port has to notice the returned device and
    // open it by itself.
    m_oBoard.ComeBack();
    ASSERT_TRUE(oCallBack.Wait([&] { return oCallBack.m_vetStatus.size() == 2; }));
    EXPECT_EQ(oCallBack.Status(), std::vector<int>({0, 1}));
    EXPECT_TRUE(oPort._IsConnectDevice());
    int nBaud = 0;
    oPort.GetCommParam(&nBaud, nullptr, nullptr, nullptr);
    EXPECT_EQ(nBaud, 57600);

    // Both directions work on the new line.
    EXPECT_TRUE(oPort.SendData("xy", 2, nullptr));
    ASSERT_TRUE(qxtest::WaitUntil([&] { return m_oBoard.Received().size() == 2; }, 2s));
    ASSERT_TRUE(m_oBoard.Send("z", 1));
    ASSERT_TRUE(oCallBack.Wait([&] { return !oCallBack.m_vetOffers.empty() && oCallBack.m_vetOffers.back() == "z"; }));
}

// The descriptor of the port, found through /proc.
int DescriptorOf(const std::string& strLink)
{
    const std::string strDevice = fs::read_symlink(strLink).string();
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (fs::read_symlink(entry.path(), ec).string() == strDevice) {
            const int nFd = std::stoi(entry.path().filename().string());
            if (fcntl(nFd, F_GETFL) & O_NONBLOCK) {  // the port's own, not the fake's
                return nFd;
            }
        }
    }
    return -1;
}

// The receive thread is held inside the callback while the port closes and the descriptor
// number goes to another file: once let go, the thread must not read from that file.
TEST_F(SerialPort, ClosedDescriptorNumberReusedElsewhereIsNotRead)
{
    RecordingCallBack oCallBack;
    CQxSerialPortComm oPort;
    oPort.SetSerialPortCallBack(&oCallBack);
    ASSERT_TRUE(Open(oPort));
    const int nPortFd = DescriptorOf(m_oBoard.PortName());
    ASSERT_GE(nPortFd, 0);

    CFakeRelayBoard oOther;  // its descriptors exist before the number is freed
    // Set before the byte is sent, so that the callback it triggers is certain to block.
    oCallBack.Hold(true);
    ASSERT_TRUE(m_oBoard.Send("a", 1));
    ASSERT_TRUE(oCallBack.Wait([&] { return oCallBack.m_bInside; }));

    const auto tpStart = std::chrono::steady_clock::now();
    EXPECT_TRUE(oPort.DisconnectDevice());
    EXPECT_LT(std::chrono::steady_clock::now() - tpStart, 1s);  // no wait for the callback
    EXPECT_FALSE(oPort._IsConnectDevice());

    const std::string strOther = fs::read_symlink(oOther.PortName()).string();
    // open returns the lowest free number, which is the one the port has just given up. O_NONBLOCK
    // keeps the read at the end of the test from hanging if the bytes have gone.
    const int nReused = open(strOther.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_EQ(nReused, nPortFd) << "the lowest free number is handed out";
    ASSERT_TRUE(oOther.Send("XYZW", 4));
    std::this_thread::sleep_for(50ms);

    oCallBack.Hold(false);
    // Gives a thread that wrongly went on reading enough time to take the bytes; the checks below
    // would then find a second offer or fewer than four bytes.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(oCallBack.Offers(), std::vector<std::string>{"a"});
    char szBuffer[8] = {};
    EXPECT_EQ(read(nReused, szBuffer, sizeof(szBuffer)), 4);
    EXPECT_EQ(std::string(szBuffer, 4), "XYZW");
    close(nReused);
}

// No block disconnects first, so the destructor has to end the port in each state: open with bytes
// moving both ways, lost and waiting for its device, and never opened.
TEST_F(SerialPort, DestroyedWhileOpenWithTrafficAndAfterHangUp)
{
    RecordingCallBack oCallBack;
    {
        CQxSerialPortComm oPort;
        oPort.SetSerialPortCallBack(&oCallBack);
        ASSERT_TRUE(Open(oPort));
        for (int i = 0; i < 20; ++i) {
            // The results of both sends are ignored, as the aim is only to keep traffic going when
            // the port is destroyed.
            m_oBoard.Send("0123456789", 10);
            oPort.SendData("abc", 3, nullptr);
        }
    }
    {
        CQxSerialPortComm oPort;
        ASSERT_TRUE(Open(oPort));
        m_oBoard.HangUp();
        ASSERT_TRUE(qxtest::WaitUntil([&] { return !oPort._IsConnectDevice(); }, 2s));
    }
    CQxSerialPortComm oNeverOpened;
}

}  // namespace
