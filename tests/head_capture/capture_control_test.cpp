// Starting and stopping the head's stream: frames reach the data callback as result blocks
// with points and side images, and a stopped capture leaves the process thread idle.
#include "capture_fixture.h"
#include "head/chain/device_debug_interface.h"

namespace {

using qxtest::CaptureTest;

TEST_F(CaptureTest, StartDeliversLaserBlocksAndStopLeavesTheLoopIdle)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    m_pStream->SetRate(500);
    ASSERT_EQ(p->StartCapture(0, &m_oSink, nullptr), 0);
    EXPECT_TRUE(p->IsCapturing());
    EXPECT_TRUE(m_pStream->IsStreaming());
    EXPECT_EQ(m_pStream->StartMode(), -1) << "mode 0 starts without payload";
    ASSERT_TRUE(m_oSink.WaitCount(20));

    auto* pIBlock = dynamic_cast<IQxTrellonResultBlock*>(m_oSink.Blocks().front());
    ASSERT_NE(pIBlock, nullptr);
    int n = 0;
    auto* pts = static_cast<const SQxLd3DPointF*>(pIBlock->Get3DPoints(keResultDataType_PointF, &n));
    ASSERT_EQ(n, int(m_scene.nPoints));
    EXPECT_NE(pts, nullptr);
    IQxSurface* pILeft = nullptr;
    IQxSurface* pIRight = nullptr;
    ASSERT_TRUE(pIBlock->GetLRSurface(&pILeft, &pIRight));
    EXPECT_NE(pILeft, nullptr);
    EXPECT_NE(pIRight, nullptr);
    SafeRelease(&pILeft);
    SafeRelease(&pIRight);
    const std::vector<uint32_t> vetIdx = m_oSink.Indexes();
    for (size_t i = 0; i < vetIdx.size(); ++i) {
        EXPECT_EQ(vetIdx[i], uint32_t(i)) << "frames arrive in the head's order";
    }

    ASSERT_EQ(p->StopCapture(), 0);
    EXPECT_FALSE(p->IsCapturing());
    EXPECT_FALSE(m_pStream->IsStreaming());
    EXPECT_EQ(p->_ProcessState(), 1);
    const size_t nAfterStop = m_oSink.Count();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(m_oSink.Count(), nAfterStop) << "nothing is delivered after the stop returned";
}

TEST_F(CaptureTest, RestartDeliversFromTheFirstFrameAgain)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    m_pStream->SetRate(500);
    ASSERT_EQ(p->StartCapture(0, &m_oSink, nullptr), 0);
    ASSERT_TRUE(m_oSink.WaitCount(5));
    ASSERT_EQ(p->StopCapture(), 0);
    m_oSink.Clear();
    ASSERT_EQ(p->StartCapture(0, &m_oSink, nullptr), 0);
    ASSERT_TRUE(m_oSink.WaitCount(5));
    EXPECT_EQ(m_oSink.Indexes().front(), 0u);
    EXPECT_EQ(m_pStream->Starts(), 2u);
    ASSERT_EQ(p->StopCapture(), 0);
}

}  // namespace

namespace {

using qxtest::BlockSink;
using qxtest::CaptureTest;

class SmallFrames : public CaptureTest {
protected:
    SQxSimStreamConfig StreamConfig() override
    {
        return PushedLineConfig();
    }
};

// The consumer stops taking blocks: 1000 wait in the queue behind the one it holds, every
// later block is dropped with "Lose Laser Block", and nothing else grows.
TEST_F(SmallFrames, StalledConsumerLosesBlocksBeyondTheQueue)
{
    qxtest::LogCapture oLog;
    CQxXilinxTrellonDevice* p = OpenDevice();
    m_oSink.Hold(true);
    ASSERT_EQ(p->StartCapture(0, &m_oSink, nullptr), 0);
    // The first block is in the consumer's hands before the rest arrive, so the queue's
    // 1000 places are all free for them whatever the load.
    m_pStream->PushIndexes({0});
    ASSERT_TRUE(m_oSink.WaitCalls(1, 10000));
    std::vector<uint32_t> vet(1099);
    for (uint32_t i = 0; i < vet.size(); ++i) {
        vet[i] = i + 1;
    }
    m_pStream->PushIndexes(vet);
    ASSERT_TRUE(qxtest::WaitUntil([&] { return oLog.Count("Lose Laser Block") == 99; }, std::chrono::seconds(10)))
        << oLog.Count("Lose Laser Block");
    EXPECT_EQ(m_oSink.Calls(), 1u);
    EXPECT_EQ(p->_ProcessQueueSize(), 1000u);
    m_oSink.Hold(false);
    ASSERT_TRUE(m_oSink.WaitCount(1001));
    const std::vector<uint32_t> vetIdx = m_oSink.Indexes();
    EXPECT_EQ(vetIdx.back(), 1000u) << "the oldest are kept, the newest dropped";
    ASSERT_EQ(p->StopCapture(), 0);
}

// Frames the full queue refuses are counted per capture and reach the user as warnings: one
// when the first goes, one with the total at the stop; the next capture counts from zero.
TEST_F(SmallFrames, RefusedFramesAreCountedAndWarnedOncePerCapture)
{
    qxtest::LogCapture oLog;
    CQxXilinxTrellonDevice* p = OpenDevice();
    m_oSink.Hold(true);
    ASSERT_EQ(p->StartCapture(0, &m_oSink, nullptr), 0);
    m_pStream->PushIndexes({0});
    ASSERT_TRUE(m_oSink.WaitCalls(1, 10000));
    std::vector<uint32_t> vet(1009);
    for (uint32_t i = 0; i < vet.size(); ++i) {
        vet[i] = i + 1;
    }
    m_pStream->PushIndexes(vet);
    ASSERT_TRUE(qxtest::WaitUntil([&] { return p->_RefusedFrames() == 9; }, std::chrono::seconds(10)))
        << p->_RefusedFrames();
    EXPECT_EQ(oLog.Count("pushed frames are being dropped"), 1) << "one warning, not one per frame";
    m_oSink.Hold(false);
    ASSERT_TRUE(m_oSink.WaitCount(1001));
    ASSERT_EQ(p->StopCapture(), 0);
    EXPECT_EQ(oLog.Count("9 pushed frames dropped in this capture"), 1);

    ASSERT_EQ(p->StartCapture(0, &m_oSink, nullptr), 0);
    EXPECT_EQ(p->_RefusedFrames(), 0u);
    ASSERT_EQ(p->StopCapture(), 0);
    EXPECT_EQ(oLog.Count("dropped in this capture"), 1) << "a capture without drops stays quiet";
}

// A start on a capturing device sends nothing, but the new callback is used from then on.
TEST_F(CaptureTest, StartWhileCapturingOnlyReplacesTheCallback)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    m_pStream->SetRate(300);
    ASSERT_EQ(p->StartCapture(0, &m_oSink, nullptr), 0);
    ASSERT_TRUE(m_oSink.WaitCount(3));
    BlockSink oSecond;
    ASSERT_EQ(p->StartCapture(0, &oSecond, nullptr), 0);
    ASSERT_TRUE(oSecond.WaitCount(3));
    const size_t nFirst = m_oSink.Count();
    ASSERT_TRUE(oSecond.WaitCount(6));
    EXPECT_EQ(m_oSink.Count(), nFirst);
    EXPECT_EQ(m_pStream->Starts(), 1u);
    ASSERT_EQ(p->StopCapture(), 0);
}

// Refused starts answer their code and register nothing.
TEST_F(CaptureTest, RefusedStartsRegisterNothing)
{
    {
        CQxXilinxTrellonDevice* p = OpenDevice(64);  // the sensor-wide ROI needs picture transfer
        EXPECT_EQ(p->StartCapture(0, &m_oSink, nullptr), -79923);
        EXPECT_FALSE(p->IsCapturing());
        EXPECT_EQ(m_pStream->Starts(), 0u);
    }
    // Project type 3 takes any ROI.
    m_pHead->Registers().Poke(0x700000, 0, {3, 0, 0, 0});
    {
        CQxXilinxTrellonDevice* p = OpenDevice(64);
        EXPECT_EQ(p->StartCapture(0, &m_oSink, nullptr), 0);
        EXPECT_EQ(p->StopCapture(), 0);
    }
    m_pHead->Registers().Poke(0x700000, 0, {0, 0, 0, 0});
    // The head cuts the connection at the start command: not capturing, the loop paused.
    CQxXilinxTrellonDevice* p = OpenDevice();
    IQxSignal* pISignal = nullptr;
    m_pHead->Faults().Add(SQxSimFaultRule{EQxSimFault::CutConnection, 5, 1, 0});
    EXPECT_NE(p->StartCapture(7, &m_oSink, &pISignal), 0);
    EXPECT_EQ(pISignal, nullptr);
    EXPECT_FALSE(p->IsCapturing());
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(p->_ProcessState(), 1);
    EXPECT_EQ(p->GetVersion(nullptr), QXLD_E_INVALID_ARG);
}

TEST_F(CaptureTest, FinishSignalIsCancelledByTheStop)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    IQxSignal* pISignal = nullptr;
    ASSERT_EQ(p->StartCapture(5, &m_oSink, &pISignal), 0);
    EXPECT_EQ(m_pStream->StartMode(), 5) << "a mode other than 0 goes with the start command";
    ASSERT_NE(pISignal, nullptr);
    EXPECT_EQ(pISignal->GetState(0), IQxSignal::kePending);
    ASSERT_EQ(p->StopCapture(), 0);
    EXPECT_EQ(pISignal->GetState(0), IQxSignal::keCancelled);
    pISignal->Release();
}

// Single frames while no stream runs, through command 9.
TEST_F(CaptureTest, DetectAndGetImageTakeOneFrame)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    IQxTrellonResultBlock* pIBlock = nullptr;
    ASSERT_EQ(p->Detect(&pIBlock), 0);
    ASSERT_NE(pIBlock, nullptr);
    EXPECT_EQ(pIBlock->GetPointCount(), m_scene.nPoints);
    pIBlock->Release();
    IQxSurface* pILeft = nullptr;
    IQxSurface* pIRight = nullptr;
    ASSERT_EQ(p->GetImage(&pILeft, &pIRight, 100), 0);
    ASSERT_NE(pILeft, nullptr);
    ASSERT_NE(pIRight, nullptr);
    SafeRelease(&pILeft);
    SafeRelease(&pIRight);
    EXPECT_EQ(Seen(9).size(), 2u);

    ASSERT_EQ(p->StartCapture(0, &m_oSink, nullptr), 0);
    EXPECT_EQ(p->Detect(&pIBlock), -79971);
    EXPECT_EQ(p->GetImage(&pILeft, &pIRight, 100), -79971);
    EXPECT_EQ(pILeft, nullptr);
    ASSERT_EQ(p->StopCapture(), 0);
    EXPECT_EQ(Seen(9).size(), 2u);
}

TEST_F(CaptureTest, ClosedDeviceRefusesAndVersionNamesTheHead)
{
    MakeDevice();
    CQxXilinxTrellonDevice* p = Dev();
    SQxLdVersionInfo sVersion{};
    sVersion.nValidMask = 0x1;
    EXPECT_EQ(p->GetVersion(&sVersion), -79988);
    EXPECT_EQ(sVersion.nValidMask, 0x1u);
    IQxTrellonResultBlock* pIBlock = nullptr;
    EXPECT_EQ(p->Detect(&pIBlock), -79988);
    EXPECT_EQ(p->StartCapture(0, &m_oSink, nullptr), -79988);
    EXPECT_EQ(p->StopCapture(), -79922);

    p = OpenDevice();
    ASSERT_EQ(p->GetVersion(&sVersion), 0);
    EXPECT_EQ(sVersion.nValidMask, 0x121u);
    EXPECT_STREQ(sVersion.szText[8], "sim-1.0.0");
    EXPECT_STREQ(sVersion.szText[5], reinterpret_cast<const char*>(p->GetDeviceInfo()) + 170);
}

}  // namespace

namespace {

using qxtest::CaptureTest;

// The plain stream asks the head for side images by its data mode; the rotate switch adds 0x10.
TEST_F(CaptureTest, PlainStreamSetsTheDataMode)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    m_pStream->SetRate(0);
    for (bool bRotate : {false, true}) {
        ASSERT_NE(p->_DebugInterface(), nullptr);
        ASSERT_EQ(p->_DebugInterface()->EnableRotateImage(bRotate), 0);
        m_pHead->ClearRequests();
        ASSERT_EQ(p->StartCapture(0, &m_oSink, nullptr), 0);
        EXPECT_EQ(m_pStream->DataMode(), bRotate ? 0x11 : 0x1);
        const auto vet200 = Seen(200);
        ASSERT_FALSE(vet200.empty());
        ASSERT_TRUE(Seen(5).front().tpIn >= vet200.back().tpIn) << "the mode is set before the stream starts";
        ASSERT_EQ(p->StopCapture(), 0);
    }
}

}  // namespace
