// Capture start with automatic cover control on a head with a colour camera: the colour
// exposure settle wait, counted through the timing record's sleep hook.
#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "capi/open_device.h"
#include "head/chain/kestrin_device.h"
#include "head/head_timing.h"
#include "qxld/qxld.h"
#include "sdk/exports/export_frame.h"
#include "sim/sim_color_camera.h"
#include "sim/sim_head.h"
#include "sim/sim_stream.h"
#include "support/test_env.h"

namespace {

// Sleeps requested since the last clear, in order. CountSleep is a free function with no object to
// store them in, so the record lives at file level.
std::vector<uint32_t> g_vetSleeps;

// Returns at once, so a configured wait of 2000 ms costs the test no time.
void CountSleep(uint32_t nMs) { g_vetSleeps.push_back(nMs); }

void OnFrame(const SQxLdImageData*, const SQxLdImageData*, const SQxLdImageData*, const SQxLdFrameInfo*, void*) {}

// Runs one simulated head with a stream and a colour camera under a started SDK, with sleeping
// replaced by a record.
class SettleWait : public qxtest::WorkDirTest {
protected:
    void SetUp() override
    {
        g_vetSleeps.clear();
        SQxHeadTiming sTiming;
        sTiming.pfnSleepMs = &CountSleep;
        // Installed before the SDK starts, so no later wait of the head code gets past the record.
        QxHeadTiming::SetForTest(sTiming);
        SQxSimHeadConfig cfg;
        cfg.strAddress = qxtest::UniqueLoopback();
        m_pHead = std::make_unique<CQxSimHead>(cfg);
        std::string strError;
        ASSERT_TRUE(m_pHead->Start(&strError)) << strError;
        SQxSimStreamConfig sStream;
        sStream.dRate = 0;
        m_pStream = std::make_unique<CQxSimStream>(*m_pHead, sStream);
        // Refers to both the head and the stream, so it is made last and removed first.
        m_pColor = std::make_unique<CQxSimColorCamera>(*m_pHead, SQxSimColorCameraConfig{}, m_pStream.get());
        // Names the simulated head for the search, and therefore must exist before QxLd_Init.
        m_oDir.WriteFile("DeviceList.ini", "[Global]\nDeviceCount=1\nDevice0=" + cfg.strAddress + "\n");
        int nInit = 0;
        ASSERT_EQ(QxLd_Init(&nInit), 0);
        m_hDevice = qxcapi::OpenSearched(0x10, nullptr, nullptr);
        ASSERT_NE(m_hDevice, nullptr);
        ASSERT_TRUE(qxexp::ConvertDetectDevice<IQxKestrinDevice>(m_hDevice, m_pDevice.Out()));
    }

    void TearDown() override
    {
        // The device reference goes before the SDK does, and the SDK shuts down while the head can
        // still answer. The simulated parts follow in reverse order of their making.
        m_pDevice.Reset();
        QxLd_Destroy();
        m_pColor.reset();
        m_pStream.reset();
        m_pHead->Stop();
        QxHeadTiming::ResetForTest();
    }

    // The last value written to a register of the head (-1: none).
    int64_t LastWrite(uint32_t nAddress)
    {
        // Goes through the whole log and keeps the latest match. Just the first data byte is
        // returned, which is enough for the 0 and 1 switches checked here.
        int64_t n = -1;
        for (const SQxSimRegWrite& w : m_pHead->Registers().Writes()) {
            if (w.nAddress == nAddress && w.vetData.size() >= 1) {
                n = w.vetData[0];
            }
        }
        return n;
    }

    std::unique_ptr<CQxSimHead> m_pHead;
    std::unique_ptr<CQxSimStream> m_pStream;
    std::unique_ptr<CQxSimColorCamera> m_pColor;
    QxLdDeviceHandle m_hDevice = nullptr;
    QxRef<IQxKestrinDevice> m_pDevice;
};

TEST_F(SettleWait, EndsOnceTwoReadingsAgreeWithinTheTolerance)
{
    // vetReadings is what the camera answers in turn, vetSleeps the exact list of waits expected.
    struct Case {
        const char* szName;
        SQxAutoCoverControlParam sParam;  // step, longest wait, tolerance (percent)
        std::vector<int32_t> vetReadings;
        std::vector<uint32_t> vetSleeps;
    };
    // In the first row 1000 to 1100 is 10 % apart, but 1100 to 1105 is under 0.5 %, so it ends
    // after three waits. In the second, 300 ms is still below 350, so a fourth wait follows and
    // ends at 400. In the fourth row the zeros are passed over, and 1000 to 1005 agrees at the
    // fourth reading.
    const Case cases[] = {
        {"third reading within 1 %", {100, 2000, 1}, {1000, 1100, 1105}, {100, 100, 100}},
        {"never settles: the longest wait", {100, 350, 1}, {1000, 2000, 1000, 2000}, {100, 100, 100, 100}},
        {"longest wait 0: no reading", {100, 0, 1}, {1000}, {}},
        {"readings of 0 are never compared", {10, 1000, 1}, {0, 0, 1000, 1005}, {10, 10, 10, 10}},
        {"step 0 counts as 1 ms", {0, 5, 1}, {1000, 2000, 1000, 2000, 1000, 2000}, {1, 1, 1, 1, 1}},
        {"negative step counts as 1 ms", {0xFFFFFFFFu, 3, 1}, {1000, 2000, 1000, 2000}, {1, 1, 1}},
    };
    ASSERT_EQ(m_pDevice->EnableAutoCoverControl(true), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        ASSERT_EQ(m_pDevice->SetAutoCoverControlParam(&c.sParam), 0);
        m_pColor->SetExposeReadings(c.vetReadings);
        // The camera's counters run on across the cases, so each case compares differences.
        const uint32_t nReadsBefore = m_pColor->ExposeReads();
        const uint32_t nRefreshBefore = m_pColor->RefreshReads();
        g_vetSleeps.clear();
        m_pHead->Registers().ClearWrites();
        ASSERT_EQ(QxLd_StartCapture(m_hDevice, &OnFrame, nullptr), 0);
        EXPECT_EQ(g_vetSleeps, c.vetSleeps);
        // Each wait is followed by one exposure reading and one refresh reading, and a longest
        // wait of 0 gives none of either.
        EXPECT_EQ(m_pColor->ExposeReads() - nReadsBefore, c.vetSleeps.size());
        EXPECT_EQ(m_pColor->RefreshReads() - nRefreshBefore, c.vetSleeps.size());
        EXPECT_EQ(LastWrite(0x4000C8), 1);  // automatic exposure on
        EXPECT_EQ(LastWrite(0x400038), 1);  // automatic white balance on
        ASSERT_EQ(QxLd_StopCapture(m_hDevice), 0);
        // The log still holds the 1 from the start; the later 0 shows that stopping capture
        // switched the automatic mode off again.
        EXPECT_EQ(LastWrite(0x4000C8), 0);
        EXPECT_EQ(LastWrite(0x400038), 0);
    }
}

}  // namespace
