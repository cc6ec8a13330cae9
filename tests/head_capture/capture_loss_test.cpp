// What a capture loses and says so, and what only looked lost: frames with more points than the
// device takes, and a stream the head starts again after a lost link.
#include <algorithm>
#include <iterator>
#include <mutex>

#include "capture_fixture.h"
#include "kernel/device_notify.h"
#include "support/test_env.h"

namespace {

using qxtest::CaptureTest;

class PushedFrames : public CaptureTest {
protected:
    SQxSimStreamConfig StreamConfig() override
    {
        return PushedLineConfig();
    }
    // The stream's frame with its own index and nPoints points along the line.
    SQxSimLaserFrame Frame(uint32_t nIndex, uint32_t nPoints)
    {
        SQxSimScene sScene = m_scene;
        sScene.nPoints = nPoints;
        SQxSimLaserFrame f = StreamConfig().sFrame;
        f.vetPoints = sScene.LaserLine();
        f.nFrameWord = nIndex;
        return f;
    }
};

// A head that streams wider profiles than the device takes: such frames still arrive, without
// points (kept), but they are counted per capture, warned about at the first and summed up at
// the stop; the next capture counts from zero.
TEST_F(PushedFrames, FramesOverThePointCapacityAreCountedAndWarnedOncePerCapture)
{
    qxtest::LogCapture oLog;
    CQxXilinxTrellonDevice* p = OpenDevice();
    const uint32_t nCap = static_cast<uint32_t>(p->_PointCapacity());
    ASSERT_GT(nCap, 64u);
    ASSERT_EQ(p->StartCapture(0, &m_oSink, nullptr), 0);
    struct Case {
        uint32_t nPoints;
        int nConverted;
    };
    const Case aCases[] = {{64, 64}, {nCap, int(nCap)}, {nCap + 1, 0}, {3 * nCap, 0}, {64, 64}};
    for (uint32_t i = 0; i < std::size(aCases); ++i) {
        m_pStream->PushLaserFrame(Frame(i, aCases[i].nPoints));
    }
    ASSERT_TRUE(m_oSink.WaitCount(std::size(aCases)));
    const std::vector<IQxDataBlock*> vetBlocks = m_oSink.Blocks();
    for (size_t i = 0; i < std::size(aCases); ++i) {
        SCOPED_TRACE(aCases[i].nPoints);
        auto* pIBlock = dynamic_cast<IQxTrellonResultBlock*>(vetBlocks[i]);
        ASSERT_NE(pIBlock, nullptr);
        EXPECT_EQ(pIBlock->GetPointCount(), aCases[i].nPoints);
        int n = -1;
        pIBlock->Get3DPoints(keResultDataType_PointF, &n);
        EXPECT_EQ(n, aCases[i].nConverted);
    }
    EXPECT_EQ(p->_OverCapacityFrames(), 2u);
    EXPECT_EQ(oLog.Count("frames carry more points than the device takes"), 1) << "one warning, not one per frame";
    ASSERT_EQ(p->StopCapture(), 0);
    EXPECT_EQ(oLog.Count("2 frames without points in this capture"), 1);

    m_oSink.Clear();
    ASSERT_EQ(p->StartCapture(0, &m_oSink, nullptr), 0);
    EXPECT_EQ(p->_OverCapacityFrames(), 0u);
    m_pStream->PushLaserFrame(Frame(0, 64));
    ASSERT_TRUE(m_oSink.WaitCount(1));
    ASSERT_EQ(p->StopCapture(), 0);
    EXPECT_EQ(oLog.Count("frames without points in this capture"), 1) << "a capture without them stays quiet";
}

class StatusLog : public IQxDeviceNotify {
public:
    void OnDeviceStatus(IQxDevice*, int nStatus) override
    {
        std::lock_guard<std::mutex> g(m_oLock);
        m_vetStatus.push_back(nStatus);
    }
    void OnDeviceStatusEx(int, void*, int) override {}
    std::vector<int> Status()
    {
        std::lock_guard<std::mutex> g(m_oLock);
        return m_vetStatus;
    }

private:
    std::mutex m_oLock;
    std::vector<int> m_vetStatus;
};

class RestartedStream : public CaptureTest {
protected:
    void SetUp() override
    {
        CaptureTest::SetUp();
        ShortenHeartBeat();
    }
};

// The head falls silent past the heartbeat limit and comes back; the reconnect starts its
// stream again and the head counts from 0. The host's indexes go on from the last one, with
// no jump and no frame counted lost, also when frames of the old run still wait in the queue
// at the restart.
TEST_F(RestartedStream, IndexesContinueAcrossAStreamTheReconnectStartedAgain)
{
    for (const bool bConsumerBehind : {false, true}) {
        SCOPED_TRACE(bConsumerBehind ? "old frames still queued" : "consumer keeps up");
        m_oSink.Clear();
        CQxXilinxTrellonDevice* p = OpenDevice();
        QxRef<StatusLog> pNotify(new StatusLog());
        p->SetDeviceStatusNotify(pNotify.Get());
        m_pStream->SetRate(400);
        ASSERT_EQ(p->StartCapture(0, &m_oSink, nullptr), 0);
        ASSERT_TRUE(m_oSink.WaitCount(10));
        m_oSink.Hold(bConsumerBehind);
        ASSERT_TRUE(m_pStream->WaitPushed(m_pStream->FramesPushed() + 5, 5000));

        m_pStream->SetRate(0);
        m_pHead->Faults().SetStallHeartBeat(true);
        ASSERT_TRUE(BeatUntilOffline(p));
        EXPECT_EQ(pNotify->Status(), std::vector<int>{4});
        const uint64_t nOldRun = m_pStream->FramesPushed();
        if (!bConsumerBehind) {
            ASSERT_TRUE(m_oSink.WaitCount(nOldRun));
        }

        m_pHead->Faults().SetStallHeartBeat(false);
        ASSERT_EQ(p->ReConnectDevice(), 0);
        EXPECT_TRUE(p->IsCapturing());
        ASSERT_TRUE(qxtest::WaitUntil([&] { return m_pStream->Starts() == 2; }, std::chrono::seconds(5)));
        m_pStream->SetRate(400);
        ASSERT_TRUE(m_pStream->WaitPushed(nOldRun + 10, 5000));
        m_pStream->SetRate(0);
        m_oSink.Hold(false);
        const uint64_t nAll = m_pStream->FramesPushed();
        ASSERT_TRUE(m_oSink.WaitCount(nAll));
        ASSERT_EQ(p->StopCapture(), 0);

        const std::vector<uint32_t> vetRaw = m_oSink.Indexes();
        ASSERT_EQ(vetRaw.size(), nAll);
        EXPECT_EQ(vetRaw[nOldRun], 0u) << "the head counted from 0 again";
        const std::vector<IQxDataBlock*> vetBlocks = m_oSink.Blocks();
        for (size_t i = 0; i < vetBlocks.size(); ++i) {
            auto* pIBlock = dynamic_cast<IQxTrellonResultBlock*>(vetBlocks[i]);
            ASSERT_NE(pIBlock, nullptr);
            ASSERT_EQ(pIBlock->GetFrameIndex(), i) << "raw " << vetRaw[i] << " after " << nOldRun << " frames";
        }
        p->SetDeviceStatusNotify(nullptr);
    }
}

}  // namespace
