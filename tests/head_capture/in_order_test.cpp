// Swing-scan laser frames reach the callback strictly by frame index, whatever order the head
// pushes them in: holes are asked for with command 209, frames the head no longer has are
// skipped, copies of passed frames are dropped.
#include <algorithm>
#include <iterator>
#include <numeric>
#include <string>

#include "capture_fixture.h"

namespace {

using qxtest::CaptureTest;
using qxtest::FakeSwing;
using Range = std::pair<uint32_t, uint32_t>;

class InOrderTest : public CaptureTest {
protected:
    SQxSimStreamConfig StreamConfig() override
    {
        SQxSimStreamConfig c = PushedLineConfig();
        c.b16BitIndex = m_b16Bit;
        return c;
    }
    void Configure(SQxSimHeadConfig& c) override { c.nFrameHeaderVersion = m_b16Bit ? 1 : 0; }

    CQxXilinxTrellonDevice* StartSwingCapture()
    {
        CQxXilinxTrellonDevice* p = OpenDevice();
        m_pSwing = QxRef<FakeSwing>(new FakeSwing());
        // Kept until the device goes: its threads read it while they run.
        p->_SetSwingMotorForTest(m_pSwing.Get());
        EXPECT_EQ(p->StartCapture(0, &m_oSink, nullptr), 0);
        return p;
    }
    bool HasRequest(const Range& r)
    {
        const auto v = m_pStream->Requests();
        return std::find(v.begin(), v.end(), r) != v.end();
    }

    bool m_b16Bit = false;
    QxRef<FakeSwing> m_pSwing;
};

struct SQxOrderCase {
    const char* szName;
    std::vector<uint32_t> vetPushes;
    std::vector<std::pair<uint32_t, ESimFrameFault>> vetFaults;
    bool bNeverResend;
    std::vector<uint32_t> vetDelivered;
    std::vector<Range> vetRequests;  // ranges the head must have been asked for
};

TEST_F(InOrderTest, EdgeCasesAgainstTheHead)
{
    const SQxOrderCase kCases[] = {
        // 2 lost on the way: asked for, sent again, then 3 and 4 follow in order.
        {"hole filled by a resend", {0, 1, 2, 3, 4}, {{2, ESimFrameFault::Drop}}, false, {0, 1, 2, 3, 4}, {{2, 2}}},
        // 5 and 3 wait; the hole before the front block is asked for as {1, 4}; fresh copies of
        // 3 and 4 pass, then 5; the waiting copy of 3 is dropped.
        {"early frames wait in arrival order", {0, 5, 3, 1, 2, 3, 4}, {}, true, {0, 1, 2, 3, 4, 5}, {{1, 4}}},
        // The head never made 2: it answers it as unavailable, and 3 goes on.
        {"unavailable index skipped", {0, 1, 2, 3}, {{2, ESimFrameFault::Gap}}, false, {0, 1, 3}, {{2, 2}}},
        // The first frame after the start is 4: {0, 3} is asked for before anything passes.
        {"first frame not 0", {4}, {}, true, {}, {{0, 3}}},
        // Copies of an admitted frame, pushed at once or waiting, never reach the callback.
        {"duplicates dropped", {0, 1, 2}, {{1, ESimFrameFault::Duplicate}}, false, {0, 1, 2}, {}},
        {"waiting duplicate dropped", {0, 2, 2, 1, 3}, {}, true, {0, 1, 2, 3}, {}},
        // A frame held back behind the next one (swapped) is put back in place.
        {"reordered pair", {0, 1, 2, 3, 4}, {{1, ESimFrameFault::HoldBack}}, true, {0, 1, 2, 3, 4}, {{1, 1}}},
    };
    for (const SQxOrderCase& c : kCases) {
        SCOPED_TRACE(c.szName);
        CQxXilinxTrellonDevice* p = StartSwingCapture();
        m_pStream->SetNeverResend(c.bNeverResend);
        for (const auto& f : c.vetFaults) {
            m_pStream->SetFault(f.first, f.second);
        }
        m_pStream->PushIndexes(c.vetPushes);
        if (!c.vetDelivered.empty()) {
            EXPECT_TRUE(m_oSink.WaitCount(c.vetDelivered.size()));
        }
        for (const Range& r : c.vetRequests) {
            EXPECT_TRUE(qxtest::WaitUntil([&] { return HasRequest(r); }, std::chrono::seconds(3)))
                << "request " << r.first << ".." << r.second;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(m_oSink.Indexes(), c.vetDelivered);
        EXPECT_EQ(p->StopCapture(), 0);
        m_oSink.Clear();
        m_pDevice.Reset();
        m_pStream.reset();
    }
}

TEST_F(InOrderTest, RepeatedRequestsForOneHoleAreThinned)
{
    StartSwingCapture();
    m_pStream->SetNeverResend(true);
    std::vector<uint32_t> vetBehind(40);
    std::iota(vetBehind.begin(), vetBehind.end(), 2u);
    m_pStream->PushIndex(0);
    m_pStream->PushIndexes(vetBehind);  // every one of them queues {1, 1} again
    ASSERT_TRUE(qxtest::WaitUntil([&] { return HasRequest({1, 1}); }, std::chrono::seconds(3)));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto v = m_pStream->Requests();
    const auto nSame = std::count(v.begin(), v.end(), Range{1, 1});
    EXPECT_LT(nSame, 40) << "the repeat window keeps a persisting hole from flooding the head";
    EXPECT_EQ(m_oSink.Indexes(), std::vector<uint32_t>{0});
}

TEST_F(InOrderTest, LateOrUnansweredRequestsStillFillTheHole)
{
    for (bool bNever : {false, true}) {
        SCOPED_TRACE(bNever ? "never answered" : "answered late");
        StartSwingCapture();
        if (bNever) {
            m_pStream->Set209Never();
        } else {
            m_pStream->Set209Delay(300);
        }
        m_pStream->SetFault(2, ESimFrameFault::Drop);
        m_pStream->PushIndexes({0, 1, 2, 3, 4});
        EXPECT_TRUE(m_oSink.WaitCount(5));
        EXPECT_EQ(m_oSink.Indexes(), (std::vector<uint32_t>{0, 1, 2, 3, 4}));
        EXPECT_EQ(Dev()->StopCapture(), 0);
        m_oSink.Clear();
        m_pDevice.Reset();
        m_pStream.reset();
        m_pHead->Faults().Clear();
    }
}

// A hole the head never fills (no resend, no unavailable answer) holds frames only until the
// pending list is full: then the missing frames count as lost and delivery goes on.
TEST_F(InOrderTest, NeverFilledHoleIsLostAtTheCap)
{
    qxtest::LogCapture oLog;
    CQxXilinxTrellonDevice* p = StartSwingCapture();
    p->_SetInOrderCapsForTest(8, 4);
    m_pStream->SetNeverResend(true);
    std::vector<uint32_t> vet{0, 1};
    for (uint32_t i = 3; i <= 20; ++i) {
        vet.push_back(i);
    }
    m_pStream->PushIndexes(vet);
    ASSERT_TRUE(m_oSink.WaitCount(vet.size()));
    EXPECT_EQ(m_oSink.Indexes(), vet);
    EXPECT_EQ(p->_LostLaserFrames(), 1u);
    EXPECT_GE(oLog.Count("Laser frames 2 to 2 lost"), 1);
    EXPECT_EQ(p->_PendingLaserBlocks(), 0u);
}

// A stalled consumer fills the process queue: the next frames wait in the pending list and
// go on in order once it takes frames again.
TEST_F(InOrderTest, FullProcessQueueParksFramesInOrder)
{
    CQxXilinxTrellonDevice* p = StartSwingCapture();
    m_oSink.Hold(true);
    std::vector<uint32_t> vet(1050);
    std::iota(vet.begin(), vet.end(), 0u);
    m_pStream->PushIndexes(vet);
    ASSERT_TRUE(qxtest::WaitUntil([&] { return p->_PendingLaserBlocks() == 49; }, std::chrono::seconds(10)))
        << p->_PendingLaserBlocks();
    EXPECT_EQ(p->_ProcessQueueSize(), 1000u);
    m_oSink.Hold(false);
    ASSERT_TRUE(m_oSink.WaitCount(vet.size(), 20000));
    EXPECT_EQ(m_oSink.Indexes(), vet);
}

// Heads with 16-bit indexes: the index after 65535 is 0, which continues the scan; a hole
// across the wrap is asked for in the head's own 16 bits.
class InOrder16Test : public InOrderTest {
protected:
    void SetUp() override
    {
        m_b16Bit = true;
        InOrderTest::SetUp();
    }
};

TEST_F(InOrder16Test, IndexesContinuePastTheWrap)
{
    CQxXilinxTrellonDevice* p = StartSwingCapture();
    p->_SetLastOrderedFrameForTest(65530);
    m_pStream->SetFault(65535, ESimFrameFault::Drop);
    m_pStream->SetFault(0, ESimFrameFault::Drop);
    m_pStream->PushIndexes({65531, 65532, 65533, 65534, 65535, 0, 1, 2});
    ASSERT_TRUE(m_oSink.WaitCount(8));
    EXPECT_EQ(m_oSink.Indexes(), (std::vector<uint32_t>{65531, 65532, 65533, 65534, 65535, 0, 1, 2}));
    EXPECT_TRUE(HasRequest({65535, 65535}));
    EXPECT_TRUE(HasRequest({0, 0}));
}

// The frame index is read where the head's layout puts it: a block too short for it gives
// index 0 and a log line, and nothing is read outside the block.
TEST_F(InOrderTest, BlockTooShortForItsIndexIsTakenAsZero)
{
    qxtest::LogCapture oLog;
    StartSwingCapture();
    m_pHead->Push(15, {1, 2, 3});
    m_pStream->PushIndexes({1, 2});
    ASSERT_TRUE(m_oSink.WaitCount(2));
    EXPECT_EQ(m_oSink.Indexes(), (std::vector<uint32_t>{1, 2}));
    EXPECT_GE(oLog.Count("has no frame index"), 1);
}

// The warning is per capture: a second run logs its own first block without an index.
TEST_F(InOrderTest, EachCaptureWarnsOfItsFirstBlockWithoutAnIndex)
{
    CQxXilinxTrellonDevice* p = StartSwingCapture();
    m_pHead->Push(15, {1, 2, 3});
    m_pStream->PushIndex(1);
    ASSERT_TRUE(m_oSink.WaitCount(1));
    ASSERT_EQ(p->StopCapture(), 0);
    qxtest::LogCapture oLog;
    ASSERT_EQ(p->StartCapture(0, &m_oSink, nullptr), 0);
    m_pHead->Push(15, {4, 5, 6});
    m_pStream->PushIndex(1);
    ASSERT_TRUE(m_oSink.WaitCount(2));
    EXPECT_EQ(oLog.Count("has no frame index"), 1);
}

}  // namespace

namespace {

// The head's swing time-out ends a single scan: once every frame is delivered and nothing is
// asked for any more, the capture's finish signal is raised; a hole keeps it pending.
TEST_F(InOrderTest, SwingTimeOutRaisesTheFinishSignalOnlyWhenDrained)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    m_pSwing = QxRef<FakeSwing>(new FakeSwing());
    p->_SetSwingMotorForTest(m_pSwing.Get());
    IQxSignal* pISignal = nullptr;
    ASSERT_EQ(p->StartCapture(0, &m_oSink, &pISignal), 0);
    ASSERT_NE(pISignal, nullptr);
    m_pStream->SetNeverResend(true);
    m_pStream->PushIndexes({0, 1, 3});
    ASSERT_TRUE(m_oSink.WaitCount(2));
    ASSERT_TRUE(qxtest::WaitUntil([&] { return HasRequest({2, 2}); }, std::chrono::seconds(3)));
    m_pStream->PushSwingTimeOut(0x10, -1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(pISignal->GetState(0), IQxSignal::kePending) << "frame 3 still waits for 2";
    m_pStream->PushIndex(2);
    ASSERT_TRUE(m_oSink.WaitCount(4));
    m_pStream->PushSwingTimeOut(0x11, -1);
    EXPECT_EQ(pISignal->GetState(3000), IQxSignal::keRaised);
    EXPECT_EQ(m_oSink.Indexes(), (std::vector<uint32_t>{0, 1, 2, 3}));
    ASSERT_EQ(p->StopCapture(), 0);
    EXPECT_EQ(m_pSwing->m_nStops, 1);
    pISignal->Release();
}

// A reconnect starts the head's stream again and the head counts its frames from 0, whatever
// index its old run had reached. The new run's frames go on in order behind what the old run
// left waiting, their indexes go on from the last one, only frames really missing count as
// lost, and nothing is left waiting for an index of the old run.
struct SQxRestartCase {
    const char* szName;
    bool b16Bit;
    uint32_t nOldFirst;  // the old run's first index; it pushes 15 frames
    // One frame of the old run the head misbehaves with (kNoFault: none).
    uint32_t nFaultAt;
    ESimFrameFault eFault;
    bool bNeverResend;
    uint64_t nLost;
    // Frames of the old run that reach the host only after the reconnect.
    std::vector<uint32_t> vetLate = {};
};
void PrintTo(const SQxRestartCase& c, std::ostream* pOut) { *pOut << c.szName; }
constexpr uint32_t kNoFault = 0xFFFFFFFF;
constexpr uint32_t kOldRun = 15;
constexpr uint32_t kNewRun = 10;

class RestartedSwingStream : public InOrderTest, public ::testing::WithParamInterface<SQxRestartCase> {
protected:
    void SetUp() override
    {
        m_b16Bit = GetParam().b16Bit;
        InOrderTest::SetUp();
        ShortenHeartBeat();
    }
};

TEST_P(RestartedSwingStream, FramesGoOnInOrderFromTheLastIndex)
{
    const SQxRestartCase& c = GetParam();
    CQxXilinxTrellonDevice* p = StartSwingCapture();
    if (c.nOldFirst != 0) {
        p->_SetLastOrderedFrameForTest(c.nOldFirst - 1);
    }
    m_pStream->SetNeverResend(c.bNeverResend);
    if (c.nFaultAt != kNoFault) {
        m_pStream->SetFault(c.nFaultAt, c.eFault);
    }
    std::vector<uint32_t> vetOld(kOldRun);
    std::iota(vetOld.begin(), vetOld.end(), c.nOldFirst);
    m_pStream->PushIndexes(vetOld);
    // Before the restart: frames behind a hole the head never fills still wait.
    const bool bHole = c.nFaultAt != kNoFault && c.eFault == ESimFrameFault::Drop;
    const size_t nWaiting = bHole ? c.nOldFirst + kOldRun - 1 - c.nFaultAt : 0;
    ASSERT_TRUE(m_oSink.WaitCount(kOldRun - (c.nFaultAt != kNoFault ? 1 : 0) - nWaiting));
    ASSERT_TRUE(qxtest::WaitUntil([&] { return p->_PendingLaserBlocks() == nWaiting; }, std::chrono::seconds(3)))
        << p->_PendingLaserBlocks();
    m_pStream->ClearFaults();
    // Every frame of the old run that reaches the host goes out, by index.
    std::vector<uint32_t> vetExpected = c.vetLate;
    std::copy_if(vetOld.begin(), vetOld.end(), std::back_inserter(vetExpected),
                 [&](uint32_t n) { return n != c.nFaultAt; });
    std::sort(vetExpected.begin(), vetExpected.end());
    const uint64_t nNewFirst = uint64_t{vetExpected.back()} + 1;

    m_pHead->Faults().SetStallHeartBeat(true);
    ASSERT_TRUE(BeatUntilOffline(p));
    m_pHead->Faults().SetStallHeartBeat(false);
    ASSERT_EQ(p->ReConnectDevice(), 0);
    EXPECT_TRUE(p->IsCapturing());
    ASSERT_TRUE(qxtest::WaitUntil([&] { return m_pStream->Starts() == 2; }, std::chrono::seconds(5)));
    m_pStream->PushIndexes(c.vetLate);
    std::vector<uint32_t> vetNew(kNewRun);
    std::iota(vetNew.begin(), vetNew.end(), 0u);
    m_pStream->PushIndexes(vetNew);
    vetExpected.insert(vetExpected.end(), vetNew.begin(), vetNew.end());

    EXPECT_TRUE(m_oSink.WaitCount(vetExpected.size()));
    EXPECT_EQ(m_oSink.Indexes(), vetExpected);
    EXPECT_EQ(p->_LostLaserFrames(), c.nLost);
    EXPECT_EQ(p->_PendingLaserBlocks(), 0u) << "nothing waits for an index of the old run";
    EXPECT_EQ(p->_RefusedFrames(), 0u);
    const std::vector<IQxDataBlock*> vetBlocks = m_oSink.Blocks();
    const size_t nOldDelivered = vetExpected.size() - kNewRun;
    for (size_t i = 0; i < vetBlocks.size(); ++i) {
        auto* pIBlock = dynamic_cast<IQxTrellonResultBlock*>(vetBlocks[i]);
        ASSERT_NE(pIBlock, nullptr);
        const uint64_t nIndex = i < nOldDelivered ? vetExpected[i] : nNewFirst + (i - nOldDelivered);
        EXPECT_EQ(pIBlock->GetFrameIndex(), nIndex) << "block " << i << ", raw " << vetExpected[i];
    }
    ASSERT_EQ(p->StopCapture(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RestartedSwingStream,
    ::testing::Values(
        SQxRestartCase{"FromZero", false, 0, kNoFault, ESimFrameFault::Drop, false, 0},
        // The new 0 lies far behind the expected index: it is no copy of a passed frame.
        SQxRestartCase{"NewZeroFarBehind", false, 300000, kNoFault, ESimFrameFault::Drop, false, 0},
        SQxRestartCase{"SixteenBitFromZero", true, 0, kNoFault, ESimFrameFault::Drop, false, 0},
        // With 16-bit indexes the new 0 looks like the frame after the next wrap; the head
        // answers no request for the frames before it.
        SQxRestartCase{"SixteenBitNewZeroFarAhead", true, 40000, kNoFault, ESimFrameFault::Drop, true, 0},
        // Frames behind a hole of the old run go out at the restart; the hole is really lost.
        SQxRestartCase{"OldFramesWaitBehindAHole", false, 0, 10, ESimFrameFault::Drop, true, 1},
        // The head said the old run's 3 was never made: the new run's 3 is a frame all the same.
        SQxRestartCase{"OldRunsUnavailableFrame", false, 0, 3, ESimFrameFault::Gap, false, 0},
        // Frames of the old run still on their way are ordered as before; the new 0 starts the
        // new run.
        SQxRestartCase{"OldFramesAfterTheReconnect", false, 0, kNoFault, ESimFrameFault::Drop, false, 0, {15, 16}},
        SQxRestartCase{"SixteenBitOldFramesAfterTheReconnect", true, 40000, kNoFault, ESimFrameFault::Drop, true, 0,
                       {40015, 40016}},
        // A late resend fills the old run's hole: the frames behind it follow, nothing is lost.
        SQxRestartCase{"LateFillOfTheOldRunsHole", false, 0, 10, ESimFrameFault::Drop, true, 0, {10}}),
    [](const ::testing::TestParamInfo<SQxRestartCase>& i) { return std::string(i.param.szName); });

}  // namespace
