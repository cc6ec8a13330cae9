// What the head pushes besides plain frames: status events, data for the host, transfers,
// chip information, and pushes that are malformed or unknown.
#include <algorithm>

#include "capture_fixture.h"
#include "head/wire_bytes.h"
#include "head/xilinx_cmd_packet.h"
#include "kernel/device_notify.h"
#include "kernel/mem_block.h"

namespace {

using qxtest::CaptureTest;

// Stands in for the host's side of the notifications. Callbacks append to two histories under
// m_oLock and wake the waiters, and the test reads the histories under the same lock. Nothing is
// ever removed, so a test can wait for an event that has already arrived, and the counts run over
// the whole test.
class RecordingNotify : public IQxDeviceNotify {
public:
    void OnDeviceStatus(IQxDevice*, int nStatus) override
    {
        std::lock_guard<std::mutex> g(m_oLock);
        m_vetStatus.push_back(nStatus);
        m_cv.notify_all();
    }
    void OnDeviceStatusEx(int nEvent, void* pData, int nLength) override
    {
        std::lock_guard<std::mutex> g(m_oLock);
        const uint8_t* p = static_cast<const uint8_t*>(pData);
        // The bytes are copied here, so the later comparisons do not need pData to stay valid
        // after the callback returns.
        m_vetEx.emplace_back(nEvent, std::vector<uint8_t>(p, p + nLength));
        m_cv.notify_all();
    }
    // True as soon as nStatus is anywhere in the history, also when it came before the call; false
    // after nMs. A second wait for the same code therefore does not show a second event.
    bool WaitStatus(int nStatus, int nMs = 3000)
    {
        std::unique_lock<std::mutex> l(m_oLock);
        return m_cv.wait_for(l, std::chrono::milliseconds(nMs), [&] {
            return std::find(m_vetStatus.begin(), m_vetStatus.end(), nStatus) != m_vetStatus.end();
        });
    }
    // n is the total since the test began, not the number of further events: after one event has
    // been checked, the next is waited for with 2.
    bool WaitEx(size_t n, int nMs = 3000)
    {
        std::unique_lock<std::mutex> l(m_oLock);
        return m_cv.wait_for(l, std::chrono::milliseconds(nMs), [&] { return m_vetEx.size() >= n; });
    }
    // Returns a copy, as a callback may grow the vector while the caller is still looking at it.
    std::vector<std::pair<int, std::vector<uint8_t>>> Ex()
    {
        std::lock_guard<std::mutex> g(m_oLock);
        return m_vetEx;
    }

private:
    std::mutex m_oLock;
    std::condition_variable m_cv;
    std::vector<int> m_vetStatus;
    std::vector<std::pair<int, std::vector<uint8_t>>> m_vetEx;
};

// Builds a push body from 32-bit words, low byte first: 0x1234 becomes 34 12 00 00.
std::vector<uint8_t> U32s(std::initializer_list<uint32_t> lst)
{
    std::vector<uint8_t> v;
    for (uint32_t n : lst) {
        uint8_t b[4];
        QxWire::PutU32LE(b, n);
        v.insert(v.end(), b, b + 4);
    }
    return v;
}

class PushTest : public CaptureTest {
protected:
    CQxXilinxTrellonDevice* OpenWithNotify()
    {
        CQxXilinxTrellonDevice* p = OpenDevice();
        // Set only once the device is open, so the recorder does not see what the opening itself
        // may report.
        p->SetDeviceStatusNotify(m_pNotify.Get());
        return p;
    }
    void TearDown() override
    {
        // Detached before the base class tears down, so that the closing reports nothing to the
        // recorder. Dev() is null if the test opened no device or has already let it go.
        if (Dev() != nullptr) {
            Dev()->SetDeviceStatusNotify(nullptr);
        }
        CaptureTest::TearDown();
    }
    QxRef<RecordingNotify> m_pNotify{new RecordingNotify()};
};

TEST_F(PushTest, TypedEventsBecomeStatusCodes)
{
    qxtest::LogCapture oLog;
    OpenWithNotify();
    const struct {
        uint32_t nKind;
        std::vector<uint8_t> vetBody;
        int nStatus;
    } kCases[] = {
        {10003, U32s({0x1234}), 21},
        {10004, {}, 22},
        {10008, {}, 24},
        {10011, {}, 25},
    };
    // Each kind has a status of its own; with a shared one, the history would let a later wait
    // pass on an earlier event.
    for (const auto& c : kCases) {
        m_pStream->PushTyped(c.nKind, c.vetBody);
        EXPECT_TRUE(m_pNotify->WaitStatus(c.nStatus)) << c.nKind;
    }
    // The line may follow the status by a moment.
    EXPECT_TRUE(qxtest::WaitUntil([&] { return oLog.Count("Check Error Info 0x1234") == 1; },
                                  std::chrono::milliseconds(3000)));
    EXPECT_TRUE(qxtest::WaitUntil([&] { return oLog.Count("New Client Connected") == 1; },
                                  std::chrono::milliseconds(3000)));
}

TEST_F(PushTest, SwingTimeOutsGiveTheirStatusAndLogOncePerRun)
{
    qxtest::LogCapture oLog;
    OpenWithNotify();
    m_pStream->PushSwingTimeOut(0x12, 1);
    EXPECT_TRUE(m_pNotify->WaitStatus(23));
    // Another event breaks the row of time-outs: 0x34 behind it is logged anew, while 0x35
    // directly behind 0x34 is not.
    m_pStream->PushTyped(10004);
    m_pStream->PushSwingTimeOut(0x34, -1);
    m_pStream->PushSwingTimeOut(0x35, -1);
    EXPECT_TRUE(m_pNotify->WaitStatus(18));
    m_pStream->PushTyped(10004);
    EXPECT_TRUE(m_pNotify->WaitStatus(22));
    EXPECT_EQ(oLog.Count("Swing No Respond Encode 0012 Command 0001"), 1);
    EXPECT_EQ(oLog.Count("Swing No Respond Encode 0034"), 1);
    EXPECT_EQ(oLog.Count("Swing No Respond Encode 0035"), 0) << "a repeated push logs once";
}

TEST_F(PushTest, TransfersReachTheHostOnlyWhenWhole)
{
    qxtest::LogCapture oLog;
    OpenWithNotify();
    std::vector<uint8_t> vetData(1000);
    for (size_t i = 0; i < vetData.size(); ++i) {
        // Neighbouring bytes differ and the pattern repeats only after 256, so a piece put 97
        // bytes off would show in the comparison.
        vetData[i] = uint8_t(i * 7);
    }
    m_pStream->PushTransfer(vetData, 97);
    ASSERT_TRUE(m_pNotify->WaitEx(1));
    EXPECT_EQ(m_pNotify->Ex()[0].first, 3);
    EXPECT_EQ(m_pNotify->Ex()[0].second, vetData);

    // Pieces out of order: each bad piece and the end are logged, the host gets nothing.
    m_pStream->PushTypedRaw(U32s({101, 1, 8}));
    // After the kind come step 2, the offset and the length. The transfer was opened with 8 bytes,
    // so a first piece at offset 4 leaves bytes 0 to 3 missing.
    auto piece = U32s({101, 2, 4, 4});
    piece.insert(piece.end(), {1, 2, 3, 4});
    m_pStream->PushTypedRaw(piece);
    m_pStream->PushTypedRaw(U32s({101, 3}));
    // Size 0, a negative size and one far beyond any frame: nothing is allocated.
    m_pStream->PushTypedRaw(U32s({101, 1, 0}));
    m_pStream->PushTypedRaw(U32s({101, 3}));
    // As signed 32-bit numbers these are -16 and the largest positive value.
    for (uint32_t nSize : {0xFFFFFFF0u, 0x7FFFFFFFu}) {
        m_pStream->PushTypedRaw(U32s({101, 1, nSize}));
        auto big = U32s({101, 2, 0, 4});
        big.insert(big.end(), {9, 9, 9, 9});
        m_pStream->PushTypedRaw(big);
        m_pStream->PushTypedRaw(U32s({101, 3}));
    }
    m_pStream->PushTyped(10004);  // after all of the above on the same connection
    ASSERT_TRUE(m_pNotify->WaitStatus(22));
    EXPECT_EQ(m_pNotify->Ex().size(), 1u);
    // One from the piece at offset 4 and one from each piece behind the two refused sizes. Only
    // the first transfer was really open, so only its end counts as failed below.
    EXPECT_EQ(oLog.Count("Trans Data Failed!"), 3);
    EXPECT_EQ(oLog.Count("Trans Data End Failed!"), 1);
    EXPECT_EQ(oLog.Count("Trans Data Size: 0"), 1);
    EXPECT_EQ(oLog.Count("refused"), 2);
}

TEST_F(PushTest, MalformedAndUnknownPushesAreDroppedAndCounted)
{
    qxtest::LogCapture oLog;
    CQxXilinxTrellonDevice* p = OpenWithNotify();
    m_pHead->Push(17, {1, 2});               // shorter than its kind word
    m_pStream->PushTyped(9999);              // unknown kind
    m_pHead->Push(77, {0, 0, 0, 0});         // unknown command
    m_pStream->PushTyped(10003);             // an error event without its code
    m_pStream->PushTyped(1, U32s({1, 2}));   // statistics cut short
    m_pStream->PushTyped(10004);
    ASSERT_TRUE(m_pNotify->WaitStatus(22));
    // One for each of the five bad pushes; the 10004 behind them is valid and shows that the
    // connection still works after them.
    EXPECT_EQ(p->_DroppedPushes(), 5u);
    EXPECT_GE(oLog.Count("dropped"), 1);
}

TEST_F(PushTest, HostDataAndChipInformationReachTheNotify)
{
    CQxXilinxTrellonDevice* p = OpenWithNotify();
    m_pStream->SetRate(0);
    m_pStream->PushTyped(100, {5, 6, 7});
    ASSERT_TRUE(m_pNotify->WaitEx(1));
    EXPECT_EQ(m_pNotify->Ex()[0], (std::pair<int, std::vector<uint8_t>>{2, {5, 6, 7}}));
    // Chip information goes through the process thread of a running capture, whole.
    ASSERT_EQ(p->StartCapture(0, &m_oSink, nullptr), 0);
    m_pStream->PushTyped(10001, {1, 2, 3, 4});
    ASSERT_TRUE(m_pNotify->WaitEx(2));
    EXPECT_EQ(m_pNotify->Ex()[1].first, 1);
    // The kind word stays in front here: 10001 is 0x2711, so 11 27 00 00 and then the body. Kind
    // 100 above gives its body alone.
    EXPECT_EQ(m_pNotify->Ex()[1].second, (std::vector<uint8_t>{0x11, 0x27, 0, 0, 1, 2, 3, 4}));
    ASSERT_EQ(p->StopCapture(), 0);
}

// Colour pushes to a head without colour camera are refused (one line each): their blocks are
// given back and nothing is delivered.
TEST_F(PushTest, ColourPushesWithoutColourCameraAreRefusedAndReleased)
{
    qxtest::LogCapture oLog;
    CQxXilinxTrellonDevice* p = OpenWithNotify();
    // Without frames of the stream's own, the sink's count of 0 below speaks for the colour pushes
    // alone.
    m_pStream->SetRate(0);
    ASSERT_EQ(p->StartCapture(0, &m_oSink, nullptr), 0);
    for (uint32_t nKind : {10u, 11u, 10u}) {
        m_pStream->PushTyped(nKind, {0, 0, 0, 0});
    }
    // Pushed last as a marker: once its event is there, the colour pushes before it have been
    // dealt with and the absence of blocks can be checked.
    m_pStream->PushTyped(10001, {});
    ASSERT_TRUE(m_pNotify->WaitEx(1));
    EXPECT_EQ(oLog.Count("colour push refused: no colour camera"), 3);
    EXPECT_EQ(m_oSink.Count(), 0u);
    EXPECT_EQ(p->_ProcessQueueSize(), 0u);
    ASSERT_EQ(p->StopCapture(), 0);
}

// Frames that need a capture are refused outside one, keeping the caller's reference.
TEST_F(PushTest, CaptureOnlyPushesAreRefusedOutsideACapture)
{
    CQxXilinxTrellonDevice* p = OpenWithNotify();
    IQxMemBlock* pIBlock = nullptr;
    ASSERT_TRUE(QxCreateCustomMemBlock(8, &pIBlock));
    const uint8_t byKind2[8] = {2, 0, 0, 0, 0, 0, 0, 0};
    SQxXilinxCmdPacket s{keXilinxPacket_Push, 17, 0, byKind2, 8};
    // Called directly, without the head, so that the return value and the block's reference count
    // can be seen.
    EXPECT_EQ(p->OnRecvPacket(&s, pIBlock), -1);
    s.nCommand = 15;
    EXPECT_EQ(p->OnRecvPacket(&s, pIBlock), -1);
    // With only the creator's reference held AddRef gives 1; a reference kept by either refused
    // call would make it larger.
    EXPECT_EQ(pIBlock->AddRef(), 1) << "no reference was taken";
    // Two releases: one for the AddRef in the check, one for the reference from the creation.
    pIBlock->Release();
    pIBlock->Release();
}

}  // namespace
