// The Dalbox capture through the capture engine, on fake Dalbox devices: single detections,
// the polled image and result streams and their frame checks.
#include <gtest/gtest.h>

#include <thread>

#include "sibling_capture_fixture.h"

namespace {

using namespace std::chrono_literals;

// Puts the shared sibling fixture on a fake Dalbox device. The tests drive the engine, then
// compare what the receiver and the notify object got with what the device counted.
class DalboxCaptureTest : public qxtest::SiblingCaptureTest {
protected:
    void SetUp() override { MakeDalbox(); }
    IQxDevice* Dev() { return m_oDevice.Get(); }
    // One reference is the fixture's own, so a count above 1 means the capture still holds the
    // receiver.
    bool ReceiverHeld() { return m_oReceiver->RefCount() > 1; }
    int StartResults(int eDetectType = 21)
    {
        return m_oEngine->StartAutoDetect(Dev(), eDetectType, m_oReceiver.Get(), nullptr);
    }
    int LastDetect(std::vector<uint8_t>* pvetParam, uint32_t* pnSize)
    {
        // The 0xEE fill keeps bytes the device did not write from passing as expected values. The
        // return value is the number of detections the device has seen so far.
        pvetParam->assign(16, 0xEE);
        return Entry<decltype(&QxFakeLastDalboxDetect)>("QxFakeLastDalboxDetect")(Dev(), pvetParam->data(), 16,
                                                                                  pnSize);
    }
};

TEST_F(DalboxCaptureTest, DetectPassesTheParametersOfItsDetectType)
{
    struct Case {
        int eDetectType;
        int nResult;
        uint32_t nSize;  // of the parameters the device received
    };
    // Type 0 sends 8 bytes of parameters, types 21, 11 and 19 send none, and 13 and 1 are refused
    // with -80000.
    const Case aCases[] = {{0, 0, 8}, {21, 0, 0}, {11, 0, 0}, {19, 0, 0}, {13, -80000, 0}, {1, -80000, 0}};
    int nCalls = 0;
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.eDetectType);
        IQxDetectResult* pIResult = nullptr;
        EXPECT_EQ(m_oEngine->Detect(Dev(), c.eDetectType, &pIResult), c.nResult);
        EXPECT_EQ(pIResult != nullptr, c.nResult == 0);
        SafeRelease(&pIResult);
        nCalls += c.nResult == 0 ? 1 : 0;
        std::vector<uint8_t> vetParam;
        // Starts at 99, which no case expects, so a size left unwritten would fail the comparison
        // below.
        uint32_t nSize = 99;
        EXPECT_EQ(LastDetect(&vetParam, &nSize), nCalls) << "an unsupported type never reaches the device";
        if (c.nResult != 0) {
            continue;
        }
        EXPECT_EQ(nSize, c.nSize);
        if (c.eDetectType == 0) {
            // Two 32-bit values, which make up the 8 bytes listed for type 0.
            const uint32_t anExpected[2] = {10, 1};
            EXPECT_EQ(std::memcmp(vetParam.data(), anExpected, 8), 0);
        }
    }
    EXPECT_EQ(m_oEngine->Detect(Dev(), 0, nullptr), -79993);
}

TEST_F(DalboxCaptureTest, ImageModeDeliversPairsWithZeroFrameInformation)
{
    QueuePairs(3, 0, 5);
    ASSERT_EQ(m_oEngine->StartCapture(Dev(), m_oReceiver.Get()), 0);
    ASSERT_TRUE(m_oReceiver->WaitImages(3));
    // Stopping first ends the delivery, so the images and counters read below no longer change.
    ASSERT_EQ(m_oEngine->StopCapture(Dev()), 0);
    EXPECT_FALSE(ReceiverHeld());
    const auto vet = m_oReceiver->Images();
    ASSERT_EQ(vet.size(), 3u);
    for (size_t i = 0; i < vet.size(); ++i) {
        // The queue started at index 5, so the three left images carry 5, 6 and 7.
        EXPECT_EQ(vet[i].nLeftIndex, 5 + i);
        EXPECT_EQ(vet[i].nSurfaces, 2u);
        EXPECT_EQ(vet[i].sProps.nFrameIndex, 0u);
        EXPECT_EQ(vet[i].sProps.nTimeStamp, 0u);
    }
    EXPECT_TRUE(m_oReceiver->Results().empty());
    const Counts c = DeviceCounts();
    EXPECT_EQ(c.nStarts, 1);
    EXPECT_EQ(c.nLockedStarts, 1);
    // An image start passes no detect type, so the device still shows -1.
    EXPECT_EQ(c.nLastDetectType, -1);
    EXPECT_EQ(c.nStops, 1);
    EXPECT_EQ(c.nLockedStops, 0) << "stops do not take the device lock";
    EXPECT_EQ(c.nLocks, c.nUnlocks);
}

TEST_F(DalboxCaptureTest, ResultModeChecksFrameIndicesAndReportsTheLostTotal)
{
    UseNotify();
    qxtest::LogCapture oLog;
    // The first index is accepted as it comes and 4 follows 3. Then 7 arrives where 5 was due, so
    // 5 and 6 are lost: one log line and a lost total of 2.
    QueueResults({3, 4, 7});
    IQxSignal* pISignal = nullptr;
    ASSERT_EQ(m_oEngine->StartAutoDetect(Dev(), 21, m_oReceiver.Get(), &pISignal), 0);
    EXPECT_EQ(pISignal, nullptr) << "the capture hands out no signal";
    ASSERT_TRUE(m_oReceiver->WaitResults(3));
    // The notify object is told separately from the receiver, so it gets its own wait before the
    // stop.
    ASSERT_TRUE(qxtest::WaitUntil([&] { return m_oNotify->Results() == 3; }, 2s));
    ASSERT_EQ(m_oEngine->StopAutoDetect(Dev()), 0);

    EXPECT_EQ(m_oReceiver->Results(), (std::vector<uint64_t>{3, 4, 7}));
    EXPECT_TRUE(m_oReceiver->Images().empty());
    EXPECT_EQ(oLog.Count("Current Index 7 Need Index 5"), 1);
    EXPECT_EQ(oLog.Count("Current Index"), 1);
    const std::vector<int64_t> vetInts = m_oNotify->Ints();
    ASSERT_FALSE(vetInts.empty());
    EXPECT_EQ(vetInts.front(), 0) << "the loop's resume reports zero first";
    EXPECT_EQ(vetInts.back(), 2);
    EXPECT_EQ(DeviceCounts().nLastDetectType, 21);
}

TEST_F(DalboxCaptureTest, EveryTimedOutFetchReportsARateOfZero)
{
    UseNotify();
    ASSERT_EQ(StartResults(), 0);
    // One zero from the resume, then one after each 500 ms fetch that found nothing.
    ASSERT_TRUE(m_oNotify->WaitDoubles(3, 3s));
    ASSERT_EQ(m_oEngine->StopAutoDetect(Dev()), 0);
    for (double d : m_oNotify->Doubles()) {
        EXPECT_EQ(d, 0.0);
    }
    EXPECT_EQ(m_oNotify->Results(), 0);
}

TEST_F(DalboxCaptureTest, RefusedStopKeepsItsModeFlagAndDropsTheReceiver)
{
    ASSERT_EQ(m_oEngine->StartCapture(Dev(), m_oReceiver.Get()), 0);
    // The first answer is for starts and the second for stops, so here just the stop is refused.
    SetAnswers(0, -5);
    EXPECT_EQ(m_oEngine->StopCapture(Dev()), -5);
    EXPECT_FALSE(ReceiverHeld());
    SetAnswers(0, 0);
    // The image flag stayed: the next stop stops the image stream again, the one after has
    // nothing left to stop.
    EXPECT_EQ(m_oEngine->StopCapture(Dev()), 0);
    // The refused stop counts too: one refused and one accepted make 2.
    EXPECT_EQ(DeviceCounts().nStops, 2);
    EXPECT_EQ(m_oEngine->StopCapture(Dev()), 0);
    EXPECT_EQ(DeviceCounts().nStops, 2);
}

TEST_F(DalboxCaptureTest, StopBeforeAnyStartAnswersZero)
{
    IQxDetectResult* pIResult = nullptr;
    ASSERT_EQ(m_oEngine->Detect(Dev(), 21, &pIResult), 0);  // makes the capture object
    SafeRelease(&pIResult);
    EXPECT_EQ(m_oEngine->StopCapture(Dev()), 0);
    EXPECT_EQ(m_oEngine->StopAutoDetect(Dev()), 0);
    EXPECT_EQ(DeviceCounts().nStops, 0);
}

TEST_F(DalboxCaptureTest, RefusedOrBusyStartsDropTheReceiverAndFetchNothing)
{
    SetCapturing(true);
    // A device that is already capturing is turned down before its start is called, which is why
    // the start count stays 0.
    EXPECT_EQ(StartResults(), -79971);
    EXPECT_FALSE(ReceiverHeld());
    EXPECT_EQ(DeviceCounts().nStarts, 0);
    SetCapturing(false);

    SetAnswers(-77, 0);
    // The queued result is bait: a loop left running after the refused start would deliver it
    // during the sleep below.
    QueueResults({1});
    EXPECT_EQ(StartResults(), -77);
    EXPECT_FALSE(ReceiverHeld());
    SetAnswers(0, 0);
    SetCapturing(true);  // the device runs on; the paused loop still takes nothing
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(m_oReceiver->Results().empty());
    SetCapturing(false);
}

TEST_F(DalboxCaptureTest, GetImageTakesOnePairOrAnswersNoImage)
{
    QueuePairs(1, 0, 9);
    IQxSurfaceCollection* pICollection = nullptr;
    ASSERT_EQ(m_oEngine->GetImage(Dev(), &pICollection), 0);
    EXPECT_EQ(pICollection->GetCount(), 2u);
    SafeRelease(&pICollection);
    // The single queued pair is used up, so the second call finds nothing and leaves a null
    // collection.
    EXPECT_EQ(m_oEngine->GetImage(Dev(), &pICollection), -79959);
    EXPECT_EQ(pICollection, nullptr);
}

// Starts, stops and the capture's destruction while the device hands out results and pairs
// as fast as it can.
TEST_F(DalboxCaptureTest, StartStopAndRemovalRaceWithDelivery)
{
    UseNotify();
    // Far more entries than twenty short rounds should consume, so that stops meet a busy delivery
    // rather than an idle loop.
    QueuePairs(100000, 0, 0);
    QueueResults(std::vector<uint64_t>(100000, 1));
    for (int i = 0; i < 20; ++i) {
        // Even rounds stream images and odd rounds results; StopCapture ends either mode and lets
        // go of the receiver.
        const int nResult = i % 2 == 0 ? m_oEngine->StartCapture(Dev(), m_oReceiver.Get()) : StartResults();
        ASSERT_EQ(nResult, 0);
        // Sleeps of 0, 1 and 2 ms in turn move the stop to different points of the loop's work.
        std::this_thread::sleep_for(std::chrono::milliseconds(i % 3));
        ASSERT_EQ(m_oEngine->StopCapture(Dev()), 0);
        EXPECT_FALSE(ReceiverHeld());
    }
    // Counted after the last stop: any growth during the next 20 ms would be a delivery that
    // outlived StopCapture.
    const size_t nImages = m_oReceiver->Images().size();
    const size_t nResults = m_oReceiver->Results().size();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(m_oReceiver->Images().size(), nImages);
    EXPECT_EQ(m_oReceiver->Results().size(), nResults);
    ASSERT_EQ(StartResults(), 0);
    std::this_thread::sleep_for(5ms);
    // Removal without a stop has to end the running stream by itself: the receiver is back to the
    // fixture's one reference and the SDK's threads are gone.
    EXPECT_EQ(m_oEngine->RemoveCapture(Dev()), 0);
    EXPECT_EQ(m_oReceiver->RefCount(), 1);
    EXPECT_TRUE(qxtest::WaitSdkThreadCount(0, 2000ms));
}

}  // namespace
