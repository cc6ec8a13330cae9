// The Corvane capture through the capture engine, on fake Corvane devices in push and pull mode.
#include <gtest/gtest.h>

#include <thread>

#include "sibling_capture_fixture.h"

namespace {

using namespace std::chrono_literals;
using qxtest::RecordingReceiver;

class CorvaneCaptureTest : public qxtest::SiblingCaptureTest {
protected:
    void SetUp() override { MakeCorvane(); }
    IQxDevice* Dev() { return m_oDevice.Get(); }
    int Start() { return m_oEngine->StartCapture(Dev(), m_oReceiver.Get()); }
    // The fixture holds one reference itself, so a count above 1 means that the capture still has
    // the receiver.
    bool ReceiverHeld() { return m_oReceiver->RefCount() > 1; }
    // Every start reports a rate of 0.0 first; leaving the zeros out keeps the measured rates.
    std::vector<double> Rates()
    {
        std::vector<double> vet;
        for (double d : m_oNotify->Doubles()) {
            if (d != 0.0) {
                vet.push_back(d);
            }
        }
        return vet;
    }
};

TEST_F(CorvaneCaptureTest, PushAndPullDeliverPairsAndPullFrameInformationIsZero)
{
    // Both modes run on the same device and engine, so the counters checked after the loop are
    // sums over two rounds.
    for (bool bPush : {true, false}) {
        SCOPED_TRACE(bPush ? "push" : "pull");
        QxRef<RecordingReceiver> oReceiver(new RecordingReceiver());
        SetPushMode(bPush);
        QueuePairs(3, 0, 100);
        ASSERT_EQ(m_oEngine->StartCapture(Dev(), oReceiver.Get()), 0);
        ASSERT_TRUE(oReceiver->WaitImages(3));
        ASSERT_EQ(m_oEngine->StopCapture(Dev()), 0);
        EXPECT_EQ(oReceiver->RefCount(), 1) << "the stop drops the receiver";

        const std::vector<RecordingReceiver::Image> vet = oReceiver->Images();
        ASSERT_EQ(vet.size(), 3u);
        for (size_t i = 0; i < vet.size(); ++i) {
            EXPECT_EQ(vet[i].nLeftIndex, 100 + i);
            EXPECT_EQ(vet[i].nSurfaces, 2u);
            // In push mode the second image has index 101 and time stamp 101000. In pull mode both
            // properties are 0, yet the index read from the surface itself is still 101.
            EXPECT_EQ(vet[i].sProps.nFrameIndex, bPush ? 100 + i : 0);
            EXPECT_EQ(vet[i].sProps.nTimeStamp, bPush ? (100 + i) * 1000 : 0);
        }
        // A stopped capture takes nothing more from the device.
        QueuePairs(1, 0, 200);
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(oReceiver->Images().size(), 3u);
        // Taking the queued pair also empties the queue. If it stayed, the next mode would deliver
        // index 200 first and the expected run from 100 would not match.
        IQxSurfaceCollection* pICollection = nullptr;
        ASSERT_EQ(m_oEngine->GetImage(Dev(), &pICollection), 0) << "the queued pair is still there";
        SafeRelease(&pICollection);
    }
    // One start and one stop per mode make 2 of each. The equal lock counts show that the lock is
    // used for starting and not for stopping.
    const Counts c = DeviceCounts();
    EXPECT_EQ(c.nStarts, 2);
    EXPECT_EQ(c.nLockedStarts, 2) << "starts run between Lock and Unlock";
    EXPECT_EQ(c.nStops, 2);
    EXPECT_EQ(c.nLockedStops, 0);
    EXPECT_EQ(c.nLocks, 2);
    EXPECT_EQ(c.nUnlocks, 2);
}

TEST_F(CorvaneCaptureTest, SixtyFramesAtTenPerSecondReportTheRateTwice)
{
    UseNotify();
    SetPushMode(true);
    // Sixty pairs 100 ms apart take about 6 s, well within the 15 s wait. A report is due after
    // every 30 pairs, so 30 pairs in 3 s give 10 per second, twice.
    QueuePairs(60, 100, 1);
    testing::internal::CaptureStdout();
    ASSERT_EQ(Start(), 0);
    // The result is kept and asserted later, so that a timeout still stops the capture and ends
    // the redirection of stdout.
    const bool bAll = m_oReceiver->WaitImages(60, 15s);
    ASSERT_EQ(m_oEngine->StopCapture(Dev()), 0);
    const std::string strOut = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(bAll);

    const std::vector<double> vetRates = Rates();
    ASSERT_EQ(vetRates.size(), 2u);
    for (double d : vetRates) {
        EXPECT_NEAR(d, 10.0, 0.6);
    }
    EXPECT_EQ(m_oNotify->Doubles().front(), 0.0) << "a start reports a zero rate first";
    size_t nLines = 0;
    // Each search starts one character behind the last hit; otherwise it would find the same line
    // again and never end.
    for (size_t n = strOut.find(" FPS\r\n"); n != std::string::npos; n = strOut.find(" FPS\r\n", n + 1)) {
        ++nLines;
    }
    EXPECT_EQ(nLines, 2u) << strOut;
}

// The refusals must leave no trace: no object in the out pointers, no reference to the receiver
// and no start on the device.
TEST_F(CorvaneCaptureTest, DetectionOperationsAreNotSupported)
{
    IQxDetectResult* pIResult = nullptr;
    EXPECT_EQ(m_oEngine->Detect(Dev(), 0, &pIResult), -80000);
    EXPECT_EQ(pIResult, nullptr);
    IQxSignal* pISignal = nullptr;
    EXPECT_EQ(m_oEngine->StartAutoDetect(Dev(), 0, m_oReceiver.Get(), &pISignal), -80000);
    EXPECT_EQ(pISignal, nullptr);
    EXPECT_EQ(m_oEngine->StopAutoDetect(Dev()), -80000);
    EXPECT_FALSE(ReceiverHeld());
    EXPECT_EQ(DeviceCounts().nStarts, 0);
}

// A stop returns 0 when the device says it is not capturing, but then it does nothing at all. The
// receiver is dropped only with a stop that reaches the device, so 0 alone does not mean that it
// has been let go.
TEST_F(CorvaneCaptureTest, StopWhileTheDeviceDoesNotCaptureKeepsTheReceiver)
{
    ASSERT_EQ(Start(), 0);
    SetCapturing(false);
    EXPECT_EQ(m_oEngine->StopCapture(Dev()), 0);
    EXPECT_TRUE(ReceiverHeld());
    EXPECT_EQ(DeviceCounts().nStops, 0);
    SetCapturing(true);
    EXPECT_EQ(m_oEngine->StopCapture(Dev()), 0);
    EXPECT_FALSE(ReceiverHeld());
}

TEST_F(CorvaneCaptureTest, APairAfterTheReceiverWasDroppedIsLoggedAndCounted)
{
    UseNotify();
    SetPushMode(true);
    ASSERT_EQ(Start(), 0);
    ASSERT_EQ(m_oEngine->StopCapture(Dev()), 0);
    // Clearing after the stop removes what the start reported, so the rates read later come from
    // the late pairs.
    m_oNotify->Clear();
    qxtest::LogCapture oLog;
    auto fnDeliver = Entry<decltype(&QxFakeDeliverPair)>("QxFakeDeliverPair");
    for (int i = 0; i < 30; ++i) {
        // The device can still reach the capture after a stop. A late pair gets as far as the
        // capture, which logs and counts it but has no receiver to pass it to.
        ASSERT_EQ(fnDeliver(Dev(), static_cast<uint64_t>(i)), 0);
    }
    EXPECT_EQ(oLog.Count("Stop Thread CallBack Surface???"), 30);
    EXPECT_TRUE(m_oReceiver->Images().empty());
    // The thirtieth late pair completes a rate report: all of them counted.
    EXPECT_EQ(Rates().size(), 1u);
}

TEST_F(CorvaneCaptureTest, RefusedStartReturnsItsCodeAndDropsTheReceiver)
{
    for (bool bPush : {true, false}) {
        SCOPED_TRACE(bPush ? "push" : "pull");
        SetPushMode(bPush);
        // The first value is the device's answer to a start, the second its answer to a stop.
        SetAnswers(-12345, 0);
        EXPECT_EQ(Start(), -12345);
        EXPECT_FALSE(ReceiverHeld());
        // The next start works as usual.
        SetAnswers(0, 0);
        QueuePairs(2, 0, 1);
        ASSERT_EQ(Start(), 0);
        EXPECT_TRUE(m_oReceiver->WaitImages(2));
        ASSERT_EQ(m_oEngine->StopCapture(Dev()), 0);
        m_oReceiver.Reset();
        // A new receiver starts with no images. With the old one, the two images of the push round
        // would already satisfy WaitImages(2) in the pull round.
        m_oReceiver = QxRef<RecordingReceiver>(new RecordingReceiver());
    }
}

TEST_F(CorvaneCaptureTest, StartWhileCapturingIsRefusedAndARefusedStopKeepsTheReceiver)
{
    // The device reports a capture that the engine did not start. The start is refused before the
    // device is asked, so its start count stays 0.
    SetCapturing(true);
    EXPECT_EQ(Start(), -79971);
    EXPECT_FALSE(ReceiverHeld());
    EXPECT_EQ(DeviceCounts().nStarts, 0);
    SetCapturing(false);

    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(Start(), -79971) << "the same capture object refuses a second start";
    // When the device refuses to stop, it may go on delivering, so the receiver has to stay. The
    // capture remains stoppable, and the next stop succeeds and drops it.
    SetAnswers(0, -222);
    EXPECT_EQ(m_oEngine->StopCapture(Dev()), -222);
    EXPECT_TRUE(ReceiverHeld());
    SetAnswers(0, 0);
    EXPECT_EQ(m_oEngine->StopCapture(Dev()), 0);
    EXPECT_FALSE(ReceiverHeld());
}

// Single images need no running capture. With the one queued pair taken, the second call answers
// at once with a code and leaves the pointer null.
TEST_F(CorvaneCaptureTest, GetImageTakesOnePairOrAnswersNoImage)
{
    QueuePairs(1, 0, 7);
    IQxSurfaceCollection* pICollection = nullptr;
    ASSERT_EQ(m_oEngine->GetImage(Dev(), &pICollection), 0);
    ASSERT_NE(pICollection, nullptr);
    EXPECT_EQ(pICollection->GetCount(), 2u);
    QxRef<IQxSurface> oRight;
    ASSERT_TRUE(pICollection->GetSurface(1, oRight.Out()));
    EXPECT_EQ(oRight->GetFrameIndex(), 7u);
    SafeRelease(&pICollection);
    EXPECT_EQ(m_oEngine->GetImage(Dev(), &pICollection), -79959);
    EXPECT_EQ(pICollection, nullptr);
}

// Starts, stops and the capture's destruction while the device delivers as fast as it can.
TEST_F(CorvaneCaptureTest, StartStopAndRemovalRaceWithDelivery)
{
    for (bool bPush : {true, false}) {
        SCOPED_TRACE(bPush ? "push" : "pull");
        SetPushMode(bPush);
        QueuePairs(100000, 0, 0);
        for (int i = 0; i < 20; ++i) {
            ASSERT_EQ(Start(), 0);
            // The waits go 0, 1, 2 ms and round again, so some stops hit a capture that has barely
            // begun and others one in full delivery.
            std::this_thread::sleep_for(std::chrono::milliseconds(i % 3));
            ASSERT_EQ(m_oEngine->StopCapture(Dev()), 0);
            EXPECT_FALSE(ReceiverHeld());
        }
        // The count is taken after the last stop, with most of the long queue probably still
        // waiting, so a capture that went on taking pairs would change it.
        const size_t nSeen = m_oReceiver->Images().size();
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(m_oReceiver->Images().size(), nSeen) << "nothing arrives after a stop";
        // Removed while it captures: the capture stops the device and ends its loop.
        ASSERT_EQ(Start(), 0);
        std::this_thread::sleep_for(5ms);
        EXPECT_EQ(m_oEngine->RemoveCapture(Dev()), 0);
        EXPECT_EQ(m_oReceiver->RefCount(), 1);
        // The capture's thread may need a moment to end after the removal, so the test waits up to
        // 2 s for the count to reach 0.
        EXPECT_TRUE(qxtest::WaitSdkThreadCount(0, 2000ms));
        // A start is refused while the device says it is capturing, so the flag is cleared before
        // the next mode begins.
        Entry<decltype(&QxFakeSetCapturing)>("QxFakeSetCapturing")(Dev(), 0);
    }
}

}  // namespace
