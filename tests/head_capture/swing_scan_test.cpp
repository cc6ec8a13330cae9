// Capture on a head with a real swing board: the capture moves the mirror (speed, start angle,
// stop, rest angle on abort), lights the strobe for a single scan, takes the head's angle step
// and the swing post-matrix; a single scan's frames reach the callback in index order whatever
// the head does with them, and the head's swing time-out ends the scan.
#include <algorithm>
#include <future>

#include "capture_fixture.h"
#include "head/device_app_data_store.h"
#include "head/features/swing_motor_device.h"
#include "sim/sim_swing_board.h"
#include "sim/sim_swing_scan.h"

namespace {

using qxtest::CaptureTest;
using Range = std::pair<uint32_t, uint32_t>;

constexpr uint8_t kBoardSetSpeed = 8;
constexpr uint8_t kBoardRotateToAngle = 9;
constexpr uint8_t kBoardStop = 17;
constexpr uint8_t kBoardRotateToStart = 23;
constexpr uint32_t kRegStrobeSupport = 0x521008;
constexpr uint32_t kRegStrobeOn = 0x52100C;

class SwingScanTest : public CaptureTest {
protected:
    void SetUp() override
    {
        CaptureTest::SetUp();
        SQxHeadTiming s = QxHeadTiming::Get();
        s.nSwingReadyWaitMs = 300;
        s.nSwingReadyPollMs = 2;
        s.nStopDetectWaitMs = 20000;
        QxHeadTiming::SetForTest(s);
        m_pBoard = std::make_unique<CQxSimSwingBoard>(*m_pHead);
        m_pHead->Registers().AddU32(kRegStrobeSupport, 1);
        m_pHead->Registers().AddU32(kRegStrobeOn, 0);
    }
    void TearDown() override
    {
        if (Dev() != nullptr) {
            Dev()->Stop();
        }
        m_pSwing.Reset();
        m_pDevice.Reset();
        m_pScan.reset();  // before the stream it pushes through
        CaptureTest::TearDown();
    }
    SQxSimStreamConfig StreamConfig() override
    {
        SQxSimStreamConfig c = CaptureTest::StreamConfig();
        c.dRate = 0;  // only the sweep's lines
        return c;
    }

    // Opens the head with its swing enabled in single-scan mode.
    CQxXilinxTrellonDevice* OpenSwingHead()
    {
        m_pScan.reset();
        m_pSwing.Reset();
        CQxXilinxTrellonDevice* p = OpenDevice();
        EXPECT_TRUE(p->GetSwingMotorDevice(m_pSwing.Out()));
        if (!m_pSwing) {
            return p;
        }
        EXPECT_EQ(m_pSwing->EnableSwingMotor(true), 0);
        EXPECT_EQ(m_pSwing->SetSwingScanMode(1), 0);
        m_pBoard->SetPositionTenths(m_pBoard->EndTenths());  // where the last scan ended
        m_pBoard->ClearFrames();
        return p;
    }
    // Board registers of the motor frames, oldest first.
    std::vector<uint8_t> BoardLog()
    {
        std::vector<uint8_t> v;
        for (const SQxSimSwingFrame& f : m_pBoard->Frames()) {
            v.push_back(f.nRegister);
        }
        return v;
    }
    // Values written to the strobe switch, oldest first.
    std::vector<uint32_t> StrobeWrites()
    {
        std::vector<uint32_t> v;
        for (const SQxSimRegWrite& w : m_pHead->Registers().Writes()) {
            if (w.nAddress == kRegStrobeOn && w.vetData.size() >= 4) {
                v.push_back(w.vetData[0] | (w.vetData[1] << 8) | (w.vetData[2] << 16) | (uint32_t{w.vetData[3]} << 24));
            }
        }
        return v;
    }
    static bool Before(const std::vector<uint8_t>& v, uint8_t a, uint8_t b)
    {
        const auto itA = std::find(v.begin(), v.end(), a);
        const auto itB = std::find(v.begin(), v.end(), b);
        return itA != v.end() && itB != v.end() && itA < itB;
    }
    void StoreRecord(uint32_t nKey, const void* pData, uint32_t nLength)
    {
        QxRef<IQxDeviceAppDataStore> pStore;
        ASSERT_EQ(Dev()->GetDeviceAppDataStore(pStore.Out()), 0);
        ASSERT_EQ(pStore->WriteAppData(nKey, pData, nLength), 0);
    }

    // The head's single sweep of nFrames lines, run at each stream start.
    void AddSweep(uint32_t nFrames)
    {
        SQxSimSwingScanConfig sScan;
        sScan.nFrames = nFrames;
        m_pScan = std::make_unique<CQxSimSwingScan>(*m_pHead, *m_pStream, *m_pBoard, sScan);
    }
    // After the stop, the stop wait holds until the application's abort.
    void ExpectStopWaitsForAbort(CQxXilinxTrellonDevice* p)
    {
        auto fuWait = std::async(std::launch::async, [p] { return p->WaitStopDetectSignal(); });
        EXPECT_EQ(fuWait.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
        p->AbortCapture();
        EXPECT_EQ(fuWait.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        EXPECT_EQ(fuWait.get(), 0);
    }

    std::unique_ptr<CQxSimSwingBoard> m_pBoard;
    std::unique_ptr<CQxSimSwingScan> m_pScan;
    QxRef<IQxSwingMotorDevice> m_pSwing;
};

TEST_F(SwingScanTest, CaptureMovesTheMirrorAndParksItOnAbort)
{
    // A stored stereo-to-left-eye matrix with left-eye origin becomes the post-matrix.
    OpenDevice();
    double dMatrix[16] = {};
    for (int i = 0; i < 16; ++i) {
        dMatrix[i] = 0.5 * (i + 1);
    }
    const uint8_t* pby = reinterpret_cast<const uint8_t*>(dMatrix);
    StoreRecord(35, pby, 48);
    StoreRecord(36, pby + 48, 48);
    StoreRecord(37, pby + 96, 32);
    const uint8_t byOrigin[4] = {1, 0, 0, 0};
    StoreRecord(28, byOrigin, 4);
    m_pHead->Registers().Poke(0x500040, 0, {2, 0, 0, 0});  // angle step index 2

    CQxXilinxTrellonDevice* p = OpenSwingHead();
    ASSERT_TRUE(m_pSwing);
    EXPECT_FLOAT_EQ(p->_FrameLayout().fSwingAngleStep, 0.1f) << "before any capture";
    const uint8_t bySpeed[4] = {50, 0, 0, 0};
    StoreRecord(44, bySpeed, 4);  // the scan speed kept in the data store; the board runs at 96
    qxtest::LogCapture oLog;
    ASSERT_EQ(p->StartCapture(0, &m_oSink, nullptr), 0);
    const std::vector<uint8_t> vetStart = BoardLog();
    EXPECT_TRUE(Before(vetStart, kBoardSetSpeed, kBoardRotateToStart)) << "speed applied, then to the start";
    ASSERT_FALSE(m_pBoard->Frames(kBoardSetSpeed).empty());
    EXPECT_EQ(m_pBoard->Frames(kBoardSetSpeed)[0].nValue, 500);
    EXPECT_EQ(m_pBoard->PositionTenths(), m_pBoard->StartTenths());
    EXPECT_EQ(oLog.Count("Swing Stop Status 0x5a"), 1);
    EXPECT_EQ(oLog.Count("Rotate Start Angle Finish"), 1);
    EXPECT_EQ(m_pHead->Registers().PeekU32(kRegStrobeOn), 1u) << "a single points-only scan lights the strobe";
    EXPECT_FLOAT_EQ(p->_FrameLayout().fSwingAngleStep, 0.025f);
    EXPECT_TRUE(p->_FrameParam()->IsPostMatrixEnabled());
    double dPost[16] = {};
    p->_FrameParam()->GetPostMatrix(dPost);
    EXPECT_TRUE(std::equal(dPost, dPost + 16, dMatrix));

    // Stop halts the motor where it is and switches the strobe off; the stop wait then holds.
    m_pBoard->SetPositionTenths(m_pBoard->EndTenths());  // the sweep ran to its end
    m_pBoard->ClearFrames();
    ASSERT_EQ(p->StopCapture(), 0);
    EXPECT_EQ(m_pBoard->Frames(kBoardStop).size(), 1u);
    EXPECT_TRUE(m_pBoard->Frames(kBoardRotateToAngle).empty());
    EXPECT_EQ(m_pHead->Registers().PeekU32(kRegStrobeOn), 0u);

    // The application's abort parks the mirror at its rest angle and releases the wait.
    m_pBoard->ClearFrames();
    ExpectStopWaitsForAbort(p);
    ASSERT_EQ(m_pBoard->Frames(kBoardRotateToAngle).size(), 1u);
    EXPECT_EQ(m_pBoard->Frames(kBoardRotateToAngle)[0].nValue, m_pBoard->StartTenths());
    EXPECT_EQ(m_pBoard->PositionTenths(), m_pBoard->StartTenths());
}

TEST_F(SwingScanTest, StrobeStaysOffWhereTheScanIsNotASinglePointScan)
{
    struct SQxCase {
        const char* szName;
        int32_t nScanMode;
        bool bTransPic;
    };
    const SQxCase kCases[] = {{"back and forth", 2, false}, {"picture transfer", 1, true}};
    for (const SQxCase& c : kCases) {
        SCOPED_TRACE(c.szName);
        CQxXilinxTrellonDevice* p = OpenSwingHead();
        ASSERT_TRUE(m_pSwing);
        ASSERT_EQ(m_pSwing->SetSwingScanMode(c.nScanMode), 0);
        ASSERT_EQ(p->EnableTransPicMode(c.bTransPic), 0);
        ASSERT_EQ(p->StartCapture(0, &m_oSink, nullptr), 0);
        EXPECT_EQ(m_pHead->Registers().PeekU32(kRegStrobeOn), 0u);
        EXPECT_FALSE(m_pBoard->Frames(kBoardRotateToStart).empty());
        ASSERT_EQ(p->StopCapture(), 0);
        p->Stop();
    }
}

TEST_F(SwingScanTest, AutoRotateOffLeavesTheMirrorAlone)
{
    CQxXilinxTrellonDevice* p = OpenSwingHead();
    ASSERT_TRUE(m_pSwing);
    ASSERT_EQ(p->EnableAutoRotateSwingToStopAngle(false), 0);
    ASSERT_EQ(p->StartCapture(0, &m_oSink, nullptr), 0);
    EXPECT_TRUE(m_pBoard->Frames(kBoardRotateToStart).empty());
    ASSERT_EQ(p->StopCapture(), 0);
    m_pBoard->SetPositionTenths(m_pBoard->EndTenths());
    p->AbortCapture();
    EXPECT_TRUE(m_pBoard->Frames(kBoardRotateToAngle).empty());
    EXPECT_EQ(m_pBoard->PositionTenths(), m_pBoard->EndTenths());
}

// A failed move to the start angle refuses the capture: nothing streams, and the strobe the
// start lit goes off again.
TEST_F(SwingScanTest, StartAngleNotReachedRefusesTheCapture)
{
    CQxXilinxTrellonDevice* p = OpenSwingHead();
    ASSERT_TRUE(m_pSwing);
    m_pHead->Registers().ClearWrites();
    m_pBoard->SetStatusBits(0x2000);  // busy for longer than the ready wait
    EXPECT_EQ(p->StartCapture(0, &m_oSink, nullptr), -79942);
    EXPECT_FALSE(p->IsCapturing());
    EXPECT_EQ(m_pStream->Starts(), 0u);
    const std::vector<uint32_t> vetStrobe = StrobeWrites();
    EXPECT_EQ(vetStrobe, (std::vector<uint32_t>{1, 0}));
}

// One sweep of 12 lines: line 3 comes after 4, line 6 is lost on the way (the ring has it),
// line 9 never existed. The callback sees the lines in order without 9; the time-out the head
// pushes once the host is quiet raises the finish signal; stop and abort end it as an
// application does.
TEST_F(SwingScanTest, SingleScanEndToEnd)
{
    CQxXilinxTrellonDevice* p = OpenSwingHead();
    ASSERT_TRUE(m_pSwing);
    AddSweep(12);
    m_pStream->SetFault(3, ESimFrameFault::HoldBack, 1);
    m_pStream->SetFault(6, ESimFrameFault::Drop);
    m_pStream->SetFault(9, ESimFrameFault::Gap);

    qxtest::LogCapture oLog;
    IQxSignal* pISignal = nullptr;
    ASSERT_EQ(p->StartCapture(0, &m_oSink, &pISignal), 0);
    ASSERT_NE(pISignal, nullptr);
    EXPECT_EQ(pISignal->GetState(10000), IQxSignal::keRaised);
    EXPECT_EQ(oLog.Count("receive keXilinxPushDataType_SwingTimeOut"), 1) << "raised by the time-out";
    EXPECT_TRUE(m_pScan->WaitFinished(1, 5000));
    EXPECT_EQ(m_pScan->Started(), 1u);
    ASSERT_TRUE(m_oSink.WaitCount(11));
    EXPECT_EQ(m_oSink.Indexes(), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11}));
    const auto vetAsked = m_pStream->Requests();
    for (const Range& r : {Range{6, 6}, Range{9, 9}}) {
        EXPECT_NE(std::find(vetAsked.begin(), vetAsked.end(), r), vetAsked.end()) << r.first;
    }
    EXPECT_EQ(p->_PendingLaserBlocks(), 0u);
    EXPECT_EQ(m_pBoard->PositionTenths(), m_pBoard->EndTenths());

    ASSERT_EQ(p->StopCapture(), 0);
    ExpectStopWaitsForAbort(p);
    EXPECT_EQ(m_pBoard->PositionTenths(), m_pBoard->StartTenths()) << "parked for the next scan";
    pISignal->Release();
}

// A scan stopped before its end sends no time-out, and the next start sweeps again.
TEST_F(SwingScanTest, StopDuringTheSweepEndsIt)
{
    CQxXilinxTrellonDevice* p = OpenSwingHead();
    ASSERT_TRUE(m_pSwing);
    AddSweep(4000);
    ASSERT_EQ(p->StartCapture(0, &m_oSink, nullptr), 0);
    ASSERT_TRUE(m_oSink.WaitCount(3));
    ASSERT_EQ(p->StopCapture(), 0);
    EXPECT_FALSE(m_pScan->WaitFinished(1, 300));
    p->AbortCapture();
    m_oSink.Clear();
    ASSERT_EQ(p->StartCapture(0, &m_oSink, nullptr), 0);
    EXPECT_TRUE(qxtest::WaitUntil([&] { return m_pScan->Started() == 2; }, std::chrono::seconds(3)));
    ASSERT_EQ(p->StopCapture(), 0);
}

}  // namespace
