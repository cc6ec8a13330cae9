// Continuous laser detection through the C interface on a Kestrin head, where the host's own
// view of the head is needed: the colour exposure settle wait with a stored step of 0 or less,
// and a stop asked for in the middle of a swing scan.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capi/open_device.h"
#include "head/chain/kestrin_device.h"
#include "head/device_app_data_store.h"
#include "head/head_timing.h"
#include "qxld/qxld.h"
#include "sdk/exports/export_frame.h"
#include "sim/sim_color_camera.h"
#include "sim/sim_frame_builder.h"
#include "sim/sim_head.h"
#include "sim/sim_stream.h"
#include "sim/sim_swing_board.h"
#include "support/test_env.h"
#include "support/sim_head_start.h"

namespace {

using namespace std::chrono_literals;

std::mutex g_oSleepLock;
std::vector<uint32_t> g_vetAutoSleeps;

void CountAutoSleep(uint32_t nMs)
{
    std::lock_guard<std::mutex> guard(g_oSleepLock);
    g_vetAutoSleeps.push_back(nMs);
}

std::vector<uint32_t> Sleeps()
{
    std::lock_guard<std::mutex> guard(g_oSleepLock);
    return g_vetAutoSleeps;
}

std::atomic<size_t> g_nBatches{0};

void OnBatch(int32_t, const void*, void*) { ++g_nBatches; }

class LaserAutoDetect : public qxtest::WorkDirTest {
protected:
    void SetUp() override
    {
        g_nBatches = 0;
        {
            std::lock_guard<std::mutex> guard(g_oSleepLock);
            g_vetAutoSleeps.clear();
        }
        SQxHeadTiming sTiming = QxHeadTiming::Get();
        sTiming.pfnSleepMs = &CountAutoSleep;
        sTiming.nStopDetectWaitMs = 3000;
        sTiming.nSwingReadyWaitMs = 300;
        sTiming.nSwingReadyPollMs = 2;
        QxHeadTiming::SetForTest(sTiming);
        ASSERT_TRUE(qxtest::StartSmallSimHead(&m_pHead));
        SQxSimStreamConfig sStream;
        sStream.dRate = 100.0;
        sStream.sFrame.vetPoints = SQxSimScene{}.LaserLine();
        m_pStream = std::make_unique<CQxSimStream>(*m_pHead, sStream);
        m_pColor = std::make_unique<CQxSimColorCamera>(*m_pHead, SQxSimColorCameraConfig{}, m_pStream.get());
        m_pBoard = std::make_unique<CQxSimSwingBoard>(*m_pHead);
        m_oDir.WriteFile("DeviceList.ini", "[Global]\nDeviceCount=1\nDevice0=" + m_pHead->Config().strAddress + "\n");
        int nInit = 0;
        ASSERT_EQ(QxLd_Init(&nInit), 0);
        m_hDevice = qxcapi::OpenSearched(0x10, nullptr, nullptr);
        ASSERT_NE(m_hDevice, nullptr);
        ASSERT_TRUE(qxexp::ConvertDetectDevice<IQxKestrinDevice>(m_hDevice, m_pDevice.Out()));
        ASSERT_EQ(QxLd_BeginDetectLaser(m_hDevice), 0);
    }

    void TearDown() override
    {
        m_pDevice.Reset();
        QxLd_Destroy();
        m_pBoard.reset();
        m_pColor.reset();
        m_pStream.reset();
        m_pHead->Stop();
        QxHeadTiming::ResetForTest();
    }

    std::unique_ptr<CQxSimHead> m_pHead;
    std::unique_ptr<CQxSimStream> m_pStream;
    std::unique_ptr<CQxSimColorCamera> m_pColor;
    std::unique_ptr<CQxSimSwingBoard> m_pBoard;
    QxLdDeviceHandle m_hDevice = nullptr;
    QxRef<IQxKestrinDevice> m_pDevice;
};

// A stored step of 0 or less would never advance the wait: it counts as 1 ms, so the start
// returns once the longest wait has passed and the run goes on.
TEST_F(LaserAutoDetect, SettleStepOfZeroOrLessCountsAsOneMillisecond)
{
    struct Case {
        const char* szName;
        int32_t nStep;
        uint32_t nTotalWait;
    };
    const Case cases[] = {
        {"step 0", 0, 5},
        {"step -1", -1, 4},
        {"step -250", -250, 3},
    };
    ASSERT_EQ(m_pDevice->EnableAutoCoverControl(true), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        const SQxAutoCoverControlParam sParam{static_cast<uint32_t>(c.nStep), c.nTotalWait, 1};
        ASSERT_EQ(m_pDevice->SetAutoCoverControlParam(&sParam), 0);
        // The head keeps the record in its store.
        QxRef<IQxDeviceAppDataStore> store;
        ASSERT_EQ(m_pDevice->GetDeviceAppDataStore(store.Out()), 0);
        uint8_t byRecord[12] = {};
        ASSERT_EQ(store->ReadAppData(40, byRecord, sizeof(byRecord)), 0);
        int32_t nStored = 0;
        std::memcpy(&nStored, byRecord, 4);
        EXPECT_EQ(nStored, c.nStep);
        store.Reset();

        m_pColor->SetExposeReadings({1000, 2000, 1000, 2000, 1000, 2000, 1000, 2000});  // never settles
        {
            std::lock_guard<std::mutex> guard(g_oSleepLock);
            g_vetAutoSleeps.clear();
        }
        g_nBatches = 0;
        ASSERT_EQ(QxLd_StartAutoDetectEx(m_hDevice, 0, 0, &OnBatch, nullptr), 0);
        EXPECT_EQ(Sleeps(), std::vector<uint32_t>(c.nTotalWait, 1u));
        EXPECT_TRUE(qxtest::WaitUntil([] { return g_nBatches >= 2; }, 10s));
        ASSERT_EQ(QxLd_StopAutoDetect(m_hDevice), 0);
    }
}

// A swing scan ends at its own turn: a stop in the middle is refused and the run goes on,
// unless the head transfers pictures.
TEST_F(LaserAutoDetect, StopIsRefusedDuringASwingScanUnlessPicturesAreTransferred)
{
    QxRef<IQxTrellonDevice> trellon;
    ASSERT_TRUE(qxexp::ConvertDetectDevice<IQxTrellonDevice>(m_hDevice, trellon.Out()));
    ASSERT_EQ(QxLd_EnableSwingMotor(m_hDevice, true), 0);
    ASSERT_EQ(QxLd_SetSwingScanMode(m_hDevice, 1), 0);

    ASSERT_EQ(QxLd_StartAutoDetectEx(m_hDevice, 0, 0, &OnBatch, nullptr), 0);
    ASSERT_TRUE(qxtest::WaitUntil([] { return g_nBatches >= 1; }, 10s));
    EXPECT_EQ(QxLd_StopAutoDetect(m_hDevice), QXLD_E_BUSY);
    // Still running: more batches reach the callback.
    const size_t nAtRefusal = g_nBatches;
    EXPECT_TRUE(qxtest::WaitUntil([&] { return g_nBatches > nAtRefusal + 2; }, 10s));
    int nStatus = 1;
    EXPECT_TRUE(QxLd_IsAutoDetecting(m_hDevice, &nStatus));

    // In picture transfer the scan stops on request.
    ASSERT_EQ(trellon->EnableTransPicMode(true), 0);
    EXPECT_EQ(QxLd_StopAutoDetect(m_hDevice), 0);
    EXPECT_FALSE(QxLd_IsAutoDetecting(m_hDevice, &nStatus));
    const size_t nAtStop = g_nBatches;
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(g_nBatches, nAtStop);
    ASSERT_EQ(trellon->EnableTransPicMode(false), 0);
    ASSERT_EQ(QxLd_EnableSwingMotor(m_hDevice, false), 0);
}

}  // namespace
