// A head that restarts itself during a capture, seen through the C interface: the host hears it
// go offline and come back online, and no frame comes until the host starts its capture again.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include <qxld/qxld.h>

#include "sim/sim_head.h"
#include "sim/sim_stream.h"
#include "support/host_view.h"
#include "support/sim_head_start.h"
#include "support/test_env.h"

namespace {

using namespace std::chrono_literals;

using qxtest::HostView;
using qxtest::WaitUntil;

// Streams from a simulated head, makes it look restarted, and checks what the host is told and
// when frames resume. SetUp starts head and stream, lists the head's address in DeviceList.ini,
// then initialises, searches, reads the device info and opens the device, each step needing the
// one before. The test swaps the stream and cuts the link, then stops and starts the capture
// again. TearDown destroys the SDK before the stream and head it talks to.
class HeadRestart : public qxtest::WorkDirTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(qxtest::StartSmallSimHead(&m_pHead));
        m_pStream = std::make_unique<CQxSimStream>(*m_pHead, StreamConfig());
        m_oDir.WriteFile("DeviceList.ini", "[Global]\nDeviceCount=1\nDevice0=" + m_pHead->Config().strAddress + "\n");
        int nInit = 0;
        ASSERT_EQ(QxLd_Init(&nInit), 0);
        ASSERT_EQ(QxLd_ResearchDevice(0x10), 0);
        SQxLdDalboxInfo sInfo{};
        int nCount = 1;
        ASSERT_EQ(QxLd_GetDalboxDeviceInfo(&sInfo, &nCount), 0);
        ASSERT_EQ(nCount, 1);
        int nError = 1;
        m_hDevice = QxLd_OpenDevice(&sInfo, nullptr, &nError);
        ASSERT_NE(m_hDevice, nullptr) << nError;
    }
    void TearDown() override
    {
        QxLd_Destroy();
        m_pStream.reset();
        m_pHead->Stop();
    }
    static SQxSimStreamConfig StreamConfig()
    {
        SQxSimStreamConfig s;
        s.dRate = 100.0;
        s.sFrame.sLeft = {32, 16, 10, 20, false, 1};
        s.sFrame.sRight = {32, 16, 12, 20, false, 60};
        return s;
    }

    std::unique_ptr<CQxSimHead> m_pHead;
    std::unique_ptr<CQxSimStream> m_pStream;
    QxLdDeviceHandle m_hDevice = nullptr;
};

TEST_F(HeadRestart, TheHostHearsOfflineThenOnlineAndGetsFramesOnlyAfterStartingAgain)
{
    HostView oView;
    ASSERT_EQ(QxLd_SetDeviceStatusNotify(m_hDevice, &HostView::OnStatus, &oView), 0);
    ASSERT_EQ(QxLd_StartCapture(m_hDevice, &HostView::OnFrame, &oView), 0);
    ASSERT_TRUE(WaitUntil([&] { return oView.nFrames >= 5; }, 10s));

    // The head restarts: the link drops, and it comes back with its stream stopped.
    m_pStream.reset();
    // The old stream is reset first, since assignment alone would build the new one while the old
    // was still on the head. The new stream counts its starts from zero.
    m_pStream = std::make_unique<CQxSimStream>(*m_pHead, StreamConfig());
    // Written before the cut, so the SDK finds the stream stopped when it reconnects.
    m_pHead->Registers().Poke(0x200018, 0, {0, 0, 0, 0});
    m_pHead->CutConnections();
    ASSERT_TRUE(WaitUntil([&] { return oView.Position(QXLD_STATUS_ONLINE) >= 0; }, 15s));
    // A status not heard has a negative position, so without this check the order test below would
    // pass with no offline at all.
    EXPECT_GE(oView.Position(QXLD_STATUS_OFFLINE), 0);
    EXPECT_LT(oView.Position(QXLD_STATUS_OFFLINE), oView.Position(QXLD_STATUS_ONLINE));
    const size_t nBefore = oView.nFrames;
    EXPECT_EQ(m_pStream->Starts(), 0u) << "the SDK does not start a stream the head stopped";

    // The host never ended the capture it began before the restart, so that one is stopped before
    // a new start.
    ASSERT_EQ(QxLd_StopCapture(m_hDevice), 0);
    ASSERT_EQ(QxLd_StartCapture(m_hDevice, &HostView::OnFrame, &oView), 0);
    EXPECT_TRUE(WaitUntil([&] { return m_pStream->Starts() == 1; }, 10s));
    EXPECT_TRUE(WaitUntil([&] { return oView.nFrames >= nBefore + 5; }, 10s));
    EXPECT_EQ(QxLd_StopCapture(m_hDevice), 0);
}

}  // namespace
