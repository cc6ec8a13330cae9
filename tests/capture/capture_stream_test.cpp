// The capture engine end to end against a simulated head that streams: images and laser
// results reach the capture callback, frames the head never made show in the continuity
// count, single detections and images go through the engine, and start, stop, close and
// destroy may race a streaming head.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "capture/capture_fixture.h"
#include "capture/data_capture_engine.h"
#include "detect/detect_laser_result.h"
#include "kernel/surface_collection.h"
#include "sim/sim_stream.h"

namespace {

using namespace std::chrono_literals;

// The callbacks come from the capture side while the test thread polls, so every counter is
// guarded by m_oLock. The getters return copies, which lets a test go through the values while
// further callbacks arrive.
class Receiver final : public IQxDataCaptureCallBack {
public:
    void OnCaptureImage(IQxUnknown*, IQxSurfaceCollection* pICollection, const SQxFrameProps* pProps) override
    {
        QxRef<IQxSurface> left;
        QxRef<IQxSurface> right;
        // The second surface is asked for only if the first was there, so a lone left image adds
        // to m_nImages but not to m_nPairs. This runs before the lock is taken, which keeps the
        // locked part to the counters.
        const bool bPair = pICollection->GetSurface(0, left.Out()) && pICollection->GetSurface(1, right.Out());
        std::lock_guard<std::mutex> guard(m_oLock);
        ++m_nImages;
        m_nPairs += bPair ? 1 : 0;
        m_vetFrames.push_back(pProps->nFrameIndex);
    }
    void OnCaptureData(IQxUnknown*, IQxDetectResult* pIResult) override
    {
        // A result that is not a laser result is recorded as 0 points instead of being skipped. It
        // still counts towards the number of results a test waits for, and then fails the
        // comparison with the scene's point count.
        auto* pILaser = dynamic_cast<IQxDetectLaserResult*>(pIResult);
        int32_t n = 0;
        if (pILaser != nullptr) {
            pILaser->Get3DResult(keResultDataType_PointDColor, &n);
        }
        std::lock_guard<std::mutex> guard(m_oLock);
        m_vetPoints.push_back(n);
    }
    void OnCaptureLaserBlock(IQxDevice*, IQxDataBlock*) override
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        ++m_nRaw;
    }
    size_t Images()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_nImages;
    }
    size_t Pairs()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_nPairs;
    }
    std::vector<int32_t> Points()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_vetPoints;
    }

private:
    std::mutex m_oLock;
    size_t m_nImages = 0;
    size_t m_nPairs = 0;
    size_t m_nRaw = 0;
    std::vector<uint64_t> m_vetFrames;
    std::vector<int32_t> m_vetPoints;
};

// The stream is built on the base fixture's head and the capture works on the device, so teardown
// goes from the capture down to the head: capture, engine, device, stream, then the base fixture.
class StreamCapture : public qxtest::HeadCaptureTest {
protected:
    void TearDown() override
    {
        // A test that failed early may have no engine or device yet, hence both checks. The
        // capture goes first, while the device it reads from still exists.
        if (m_pEngine && Dev() != nullptr) {
            m_pEngine->RemoveCapture(Dev());
        }
        m_pEngine.Reset();
        // Removing a capture does not necessarily end the streaming: one test switches that off.
        // The device is therefore stopped on its own before it is released.
        if (Dev() != nullptr) {
            Dev()->Stop();
        }
        m_pDevice.Reset();
        m_pStream.reset();
        // The setting is global to the process. Putting it back here instead of at the end of the
        // test that changes it also covers a test that stops at a failed assertion.
        QxGlobalSetting::SetStopStreamOnRelease(true);
        HeadCaptureTest::TearDown();
    }

    // A streaming head, a device opened on it and an engine.
    void OpenStreaming(double dRate = 200.0)
    {
        SQxSimStreamConfig c;
        c.dRate = dRate;
        c.sFrame.sLeft = {16, 8, 100, 200, false, 1};
        c.sFrame.sRight = {16, 8, 90, 200, false, 50};
        c.sFrame.vetPoints = m_scene.LaserLine();
        // The layout is fixed here because the stream is made before the device is opened, so
        // there is no opened device yet to ask for it, as Frame() does.
        c.sFrame.bLongLayout = false;
        m_pStream = std::make_unique<CQxSimStream>(*m_pHead, c);
        m_pHead->Registers().Poke(0x710004, 0, {0x00, 0x10, 0, 0});  // the whole sensor without picture transfer
        OpenDevice();
        ASSERT_TRUE(QxCreateDataCaptureEngine(m_pEngine.Out()));
    }

    std::unique_ptr<CQxSimStream> m_pStream;
    QxRef<IQxDataCaptureEngine> m_pEngine;
};

// Image capture and auto detection run one after the other on the same device, so the second half
// also shows that a stop leaves the device ready for another start.
TEST_F(StreamCapture, StartCaptureDeliversImagesAndAutoDetectLaserResultsWithPoints)
{
    OpenStreaming();
    QxRef<Receiver> images(new Receiver());
    ASSERT_EQ(m_pEngine->StartCapture(Dev(), images.Get()), 0);
    // The refused second start must not disturb the running capture, which has yet to deliver its
    // five images, nor keep a reference: the count of 1 checked after the stop would show one.
    EXPECT_EQ(m_pEngine->StartCapture(Dev(), images.Get()), QXLD_E_BUSY);
    ASSERT_TRUE(qxtest::WaitUntil([&] { return images->Images() >= 5; }, 5s));
    EXPECT_EQ(images->Pairs(), images->Images());
    ASSERT_EQ(m_pEngine->StopCapture(Dev()), 0);
    EXPECT_FALSE(Dev()->IsCapturing());
    EXPECT_EQ(images->RefCount(), 1);  // the capture let go of it
    const size_t nAfterStop = images->Images();
    // The pause gives a delivery still under way time to arrive, so that it would change the
    // count.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(images->Images(), nAfterStop);

    QxRef<Receiver> results(new Receiver());
    ASSERT_EQ(m_pEngine->StartAutoDetect(Dev(), 0, results.Get(), nullptr), 0);
    ASSERT_TRUE(qxtest::WaitUntil([&] { return results->Points().size() >= 5; }, 5s));
    ASSERT_EQ(m_pEngine->StopAutoDetect(Dev()), 0);
    // The loop runs over a copy taken after the stop. A result without the full laser line would
    // show here as a smaller number, or as 0.
    for (int32_t n : results->Points()) {
        EXPECT_EQ(n, int32_t(m_scene.nPoints));
    }
    EXPECT_EQ(results->Images(), 0u);
}

// The notify has to be published before the first capture is made, since a capture made earlier
// would not see it; that is why UseTestNotify comes before everything else.
TEST_F(StreamCapture, FramesTheHeadNeverMadeShowInTheContinuityCount)
{
    UseTestNotify();
    OpenStreaming();
    // Frames 20 and 21 are neighbours and make one hole of two, frame 40 makes a hole of one. That
    // gives 2 + 1 = 3 lost frames but two reports.
    m_pStream->SetFault(20, ESimFrameFault::Gap);
    m_pStream->SetFault(21, ESimFrameFault::Gap);
    m_pStream->SetFault(40, ESimFrameFault::Gap);
    QxRef<Receiver> results(new Receiver());
    ASSERT_EQ(m_pEngine->StartAutoDetect(Dev(), 0, results.Get(), nullptr), 0);
    // Fifty results take at least fifty frames, so both holes lie behind the stream when the wait
    // ends.
    ASSERT_TRUE(qxtest::WaitUntil([&] { return results->Points().size() >= 50; }, 10s));
    ASSERT_EQ(m_pEngine->StopAutoDetect(Dev()), 0);
    const std::vector<int64_t> vetLost = m_pNotify->Ints();
    ASSERT_FALSE(vetLost.empty());
    EXPECT_EQ(vetLost.front(), 0);  // the start's reset
    // The notify gets a running total, not the size of the latest hole: the last value is 3
    // although the last hole is a single frame.
    EXPECT_EQ(vetLost.back(), 3);
    EXPECT_EQ(m_pNotify->Reported().size(), 2u);  // the block after each hole
}

// The stream gets a rate of 0 and no capture is started: the detection and the image are single
// requests to the engine.
TEST_F(StreamCapture, DetectAndGetImageGoThroughTheEngine)
{
    OpenStreaming(0.0);
    QxRef<IQxDetectResult> result;
    ASSERT_EQ(m_pEngine->Detect(Dev(), 0, result.Out()), 0);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->GetType(), 0);
    // The cast takes no reference of its own, so pILaser is valid only as long as result holds the
    // object.
    auto* pILaser = dynamic_cast<IQxDetectLaserResult*>(result.Get());
    ASSERT_NE(pILaser, nullptr);
    int32_t n = 0;
    EXPECT_NE(pILaser->Get3DResult(keResultDataType_PointDColor, &n), nullptr);
    EXPECT_EQ(n, int32_t(m_scene.nPoints));

    QxRef<IQxSurfaceCollection> collection;
    ASSERT_EQ(m_pEngine->GetImage(Dev(), collection.Out()), 0);
    ASSERT_TRUE(collection);
    QxRef<IQxSurface> left;
    QxRef<IQxSurface> right;
    EXPECT_EQ(collection->GetCount(), 2u);
    EXPECT_TRUE(collection->GetSurface(0, left.Out()));
    EXPECT_TRUE(collection->GetSurface(1, right.Out()));

    QxRef<IQxDetectResult> none;
    // An unsupported detection type returns its code and leaves the out pointer empty, so a caller
    // has nothing to release.
    EXPECT_EQ(m_pEngine->Detect(Dev(), 5, none.Out()), QXLD_E_NOT_SUPPORTED);
    EXPECT_FALSE(none);
}

// Here the capture goes away without the head being stopped, so the silence afterwards must come
// from the device having lost its receiver.
TEST_F(StreamCapture, CaptureDestroyedWhileItsHeadStreamsIsNoLongerCalled)
{
    QxGlobalSetting::SetStopStreamOnRelease(false);  // the stream outlives the capture
    OpenStreaming();
    QxRef<Receiver> images(new Receiver());
    ASSERT_EQ(m_pEngine->StartCapture(Dev(), images.Get()), 0);
    ASSERT_TRUE(qxtest::WaitUntil([&] { return images->Images() >= 3; }, 5s));
    ASSERT_EQ(m_pEngine->RemoveCapture(Dev()), 0);
    EXPECT_EQ(images->RefCount(), 1);
    // The head goes on pushing; the device delivers to nobody.
    const uint64_t nPushed = m_pStream->FramesPushed();
    // Ten more pushed frames prove that the head is still streaming. Without that, an unchanged
    // image count could simply mean that the stream had ended.
    ASSERT_TRUE(m_pStream->WaitPushed(nPushed + 10, 5000));
    const size_t nAfter = images->Images();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(images->Images(), nAfter);
}

// The return codes inside the threads are ignored because the outcome depends on who comes first:
// a start may find a capture running, a stop may find none. What counts is that nothing hangs or
// crashes and that the state is right at the end.
TEST_F(StreamCapture, StartStopCloseAndDestroyRaceAStreamingHead)
{
    OpenStreaming(1000.0);
    QxRef<Receiver> receiver(new Receiver());
    for (int nRound = 0; nRound < 8; ++nRound) {
        // The threads spin on this flag so that they enter the engine close together instead of
        // one after another as they are created. They hold it by reference, so they are joined
        // before the round ends.
        std::atomic<bool> bGo{false};
        std::thread starter([&] {
            while (!bGo) {
                std::this_thread::yield();
            }
            for (int i = 0; i < 3; ++i) {
                m_pEngine->StartCapture(Dev(), receiver.Get());
                std::this_thread::sleep_for(2ms);
            }
        });
        std::thread stopper([&] {
            while (!bGo) {
                std::this_thread::yield();
            }
            for (int i = 0; i < 3; ++i) {
                m_pEngine->StopCapture(Dev());
                std::this_thread::sleep_for(1ms);
            }
        });
        std::thread remover([&] {
            while (!bGo) {
                std::this_thread::yield();
            }
            // The starts come at about 0, 2 and 4 ms and the removal at about 3 ms. The third
            // start therefore usually finds no capture and makes a new one, which may run on into
            // the next round.
            std::this_thread::sleep_for(3ms);
            m_pEngine->RemoveCapture(Dev());
        });
        bGo = true;
        starter.join();
        stopper.join();
        remover.join();
    }
    // A streaming capture while the device closes, then destroyed. A round that ended with its
    // capture removed mid-stream left the head streaming to nobody (by design), which no capture
    // can stop: the head is stopped itself to begin from a known state.
    ASSERT_EQ(m_pEngine->StopCapture(Dev()), 0);
    ASSERT_EQ(Dev()->StopCapture(), 0);
    ASSERT_EQ(m_pEngine->StartCapture(Dev(), receiver.Get()), 0);
    ASSERT_TRUE(qxtest::WaitUntil([&] { return receiver->Images() > 0; }, 5s));
    // Close and RemoveCapture overlap in either order. The thread is joined before the checks, so
    // they see the state after both, and a reference count of 1 shows that neither order leaks the
    // receiver.
    std::thread closer([&] { Dev()->Close(); });
    m_pEngine->RemoveCapture(Dev());
    closer.join();
    EXPECT_FALSE(Dev()->IsCapturing());
    EXPECT_EQ(receiver->RefCount(), 1);
}

}  // namespace
