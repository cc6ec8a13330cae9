// Start, stop, close and destroy while the head streams: the device ends every capture
// cleanly whatever order these come in (run under ThreadSanitizer as well).
#include <atomic>
#include <thread>

#include "capture_fixture.h"

namespace {

using qxtest::CaptureTest;

// Drives one device through start, stop, close and release while the simulated head streams at a
// rate of 2000, so that these calls land between frames in flight. Each case ends a capture in its
// own way: a stop from a second thread, a close, or the release of the device.
class CaptureRace : public CaptureTest {
protected:
    SQxSimStreamConfig StreamConfig() override
    {
        SQxSimStreamConfig c = CaptureTest::StreamConfig();
        c.dRate = 2000;
        return c;
    }
};

TEST_F(CaptureRace, StartStopFromTwoThreadsWhileStreaming)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    std::atomic<bool> bGo{true};
    std::thread oOther([&] {
        while (bGo) {
            p->StopCapture();
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    // Starts come every 2 ms against stops every 3 ms, so some meet a running capture; their
    // results are left unchecked.
    for (int i = 0; i < 30; ++i) {
        p->StartCapture(0, &m_oSink, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    bGo = false;
    oOther.join();
    EXPECT_EQ(p->StopCapture(), 0);
    EXPECT_FALSE(p->IsCapturing());
    EXPECT_EQ(p->_ProcessState(), 1);
    // At this rate 30 ms spans about 60 frames, so a delivery after the stop would change the
    // count.
    const size_t n = m_oSink.Count();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(m_oSink.Count(), n);
}

TEST_F(CaptureRace, CloseWhileStreaming)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    for (int i = 0; i < 5; ++i) {
        // Later rounds start again after Close without another Open.
        ASSERT_EQ(p->StartCapture(0, &m_oSink, nullptr), 0);
        ASSERT_TRUE(m_oSink.WaitCount(3 * size_t(i + 1)));
        EXPECT_EQ(p->Close(), 0);
        EXPECT_FALSE(p->IsCapturing());
        EXPECT_FALSE(m_pStream->IsStreaming()) << "a close stops the head's stream";
        EXPECT_EQ(p->_ProcessState(), 1);
    }
}

TEST_F(CaptureRace, DestroyWhileStreaming)
{
    for (int i = 0; i < 5; ++i) {
        CQxXilinxTrellonDevice* p = OpenDevice();
        ASSERT_EQ(p->StartCapture(0, &m_oSink, nullptr), 0);
        ASSERT_TRUE(m_oSink.WaitCount(2));
        std::thread oStop([&] { p->StopCapture(); });
        std::this_thread::sleep_for(std::chrono::microseconds(200 * i));
        // Joined first, so this stop cannot end the capture started next.
        oStop.join();
        ASSERT_EQ(p->StartCapture(0, &m_oSink, nullptr), 0);
        m_pDevice.Reset();  // the head still streams
        // The kept blocks are released after the device, and the count restarts for the next
        // round's wait.
        m_oSink.Clear();
    }
}

}  // namespace
