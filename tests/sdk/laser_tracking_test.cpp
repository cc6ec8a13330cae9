// Continuous laser runs on a Kestrin head through the C interface: the tracking start and stop
// around tracking scan mode, and the priming of colour left/right sensors before a run, seen
// in the simulated head's register writes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "capi/open_device.h"
#include "head/chain/kestrin_device.h"
#include "head/wire_bytes.h"
#include "head/xilinx_trellon_device.h"
#include "qxld/qxld.h"
#include "sdk/exports/export_frame.h"
#include "sim/sim_frame_builder.h"
#include "sim/sim_head.h"
#include "sim/sim_priming.h"
#include "sim/sim_stream.h"
#include "support/log_capture.h"
#include "support/test_env.h"

namespace {

using namespace std::chrono_literals;
using qxtest::WaitUntil;

// Runs the C interface against a simulated head on a loopback address and judges calls by their
// return codes and by what the head's registers hold afterwards. The fixture brings up the head
// with its frame stream and priming helper, then the SDK and one opened device. Tests note the
// user's settings, start a run and compare the registers during and after it. The same device is
// also held through its internal interfaces, for the tracking flag, the reference count and a few
// direct settings.
constexpr uint32_t kRegFrameRate = 0x400014;
constexpr uint32_t kRegExposure = 0x400018;
constexpr uint32_t kRegWindows = 0x400214;
constexpr uint32_t kRegWindowsShort = 0x400000;
constexpr uint32_t kRegStrobe = 0x521010;
constexpr uint32_t kRegChannel = 0x120010;

struct BatchLog {
    std::atomic<size_t> nBatches{0};
    static void OnBatch(int32_t, const void*, void* pUser) { ++static_cast<BatchLog*>(pUser)->nBatches; }
};

class LaserTracking : public qxtest::WorkDirTest {
protected:
    // The head and its stream are up and the list file is written before QxLd_Init and the search,
    // so the address is there whenever the SDK looks. m_pHead is made before the first ASSERT,
    // because TearDown runs and uses it even after an early exit.
    void SetUp() override
    {
        SQxSimHeadConfig cfg;
        cfg.strAddress = qxtest::UniqueLoopback();
        // A square sensor: the host takes side images up to the sensor's height in both
        // directions, so a full-sensor pair passes.
        cfg.nWidth = 256;
        cfg.nHeight = 256;
        m_pHead = std::make_unique<CQxSimHead>(cfg);
        std::string strError;
        ASSERT_TRUE(m_pHead->Start(&strError)) << strError;
        SQxSimStreamConfig sStream;
        sStream.dRate = 100.0;
        sStream.sFrame.vetPoints = SQxSimScene{}.LaserLine();
        m_pStream = std::make_unique<CQxSimStream>(*m_pHead, sStream);
        m_pPriming = std::make_unique<CQxSimPriming>(*m_pHead);
        m_oDir.WriteFile("DeviceList.ini", "[Global]\nDeviceCount=1\nDevice0=" + cfg.strAddress + "\n");
        int nInit = 0;
        ASSERT_EQ(QxLd_Init(&nInit), 0);
        m_hDevice = qxcapi::OpenSearched(0x10, nullptr, nullptr);
        ASSERT_NE(m_hDevice, nullptr);
        ASSERT_TRUE(qxexp::ConvertDetectDevice<IQxKestrinDevice>(m_hDevice, m_pDevice.Out()));
        // Borrowed pointer to the object that m_pDevice holds by reference; it must not be used
        // after the Reset in TearDown.
        m_pHeadDevice = dynamic_cast<CQxXilinxTrellonDevice*>(m_pDevice.Get());
        ASSERT_NE(m_pHeadDevice, nullptr);
    }

    // The test's own device reference goes first, then the SDK, and only then the priming and the
    // stream, which were built on *m_pHead. The head is stopped last, when none of them needs it
    // any more.
    void TearDown() override
    {
        m_pDevice.Reset();
        QxLd_Destroy();
        m_pPriming.reset();
        m_pStream.reset();
        m_pHead->Stop();
    }

    // Both windows are 64 columns by 256 rows, given as first column, end column, first row, end
    // row: the right one runs from 64 to 128. The exposure 321 is the mark by which the tests
    // recognise the mode at the head.
    static SQxLdTrackingScanPara TrackingSet()
    {
        SQxLdTrackingScanPara s{};
        s.nExposeTime = 321;
        s.sLeftROI = {0, 64, 0, 256};
        s.sRightROI = {64, 128, 0, 256};
        s.nFrameRate = 1200;
        return s;
    }

    uint32_t AtHead(uint32_t nAddress) { return m_pHead->Registers().PeekU32(nAddress); }
    std::vector<uint8_t> WindowsAtHead()
    {
        std::vector<uint8_t> vet;
        m_pHead->Registers().Peek(0x40006C, vet);
        vet.resize(32);
        return vet;
    }
    size_t SingleCaptures()
    {
        size_t n = 0;
        for (const SQxSimRequestRecord& r : m_pHead->Requests()) {
            n += r.nCommand == 9 ? 1 : 0;
        }
        return n;
    }

    // The writes of exposure, windows, strobe switch and RGB output channel, in order.
    std::vector<std::string> SettingWrites()
    {
        std::vector<std::string> vet;
        for (const SQxSimRegWrite& w : m_pHead->Registers().Writes()) {
            const uint8_t* p = w.vetData.data();
            const auto fnWord = [&](size_t i) { return static_cast<int32_t>(QxWire::GetU32LE(p + 4 * i)); };
            // Words 0 to 4 need 20 bytes, and one width and height serve both windows. The words
            // {64, 256, 0, 8, 80} become "windows 8+64 80+64 rows 0+256", each a start plus an
            // extent.
            if ((w.nAddress == kRegWindows || w.nAddress == kRegWindowsShort) && w.vetData.size() >= 20) {
                // {width, height, top, left of the left window, left of the right window}
                vet.push_back("windows " + std::to_string(fnWord(3)) + "+" + std::to_string(fnWord(0)) + " " +
                              std::to_string(fnWord(4)) + "+" + std::to_string(fnWord(0)) + " rows " +
                              std::to_string(fnWord(2)) + "+" + std::to_string(fnWord(1)));
            } else if (w.vetData.size() < 4) {
                // Word 0 must not be read from a shorter write. A window write of 4 to 19 bytes
                // gets past this test but matches no branch below, so it leaves no entry.
                continue;
            } else if (w.nAddress == kRegExposure) {
                vet.push_back("exposure " + std::to_string(fnWord(0)));
            } else if (w.nAddress == kRegStrobe) {
                vet.push_back("strobe " + std::to_string(fnWord(0)));
            } else if (w.nAddress == kRegChannel) {
                vet.push_back("channel " + std::to_string(fnWord(0)));
            }
        }
        return vet;
    }

    std::unique_ptr<CQxSimHead> m_pHead;
    std::unique_ptr<CQxSimStream> m_pStream;
    std::unique_ptr<CQxSimPriming> m_pPriming;
    QxLdDeviceHandle m_hDevice = nullptr;
    QxRef<IQxKestrinDevice> m_pDevice;
    CQxXilinxTrellonDevice* m_pHeadDevice = nullptr;
};

TEST_F(LaserTracking, StartEntersTheModeAndStopRestoresTheSettings)
{
    const SQxLdTrackingScanPara s = TrackingSet();
    ASSERT_EQ(QxLd_SetTrackingScanPara(m_hDevice, &s, 0), 0);
    const uint32_t nUserRate = AtHead(kRegFrameRate);
    const uint32_t nUserExposure = AtHead(kRegExposure);
    const std::vector<uint8_t> vetUserWindows = WindowsAtHead();
    // Were the user's exposure already 321, the checks during and after the run could not tell the
    // two modes apart.
    ASSERT_NE(nUserExposure, 321u);

    ASSERT_EQ(QxLd_BeginDetectLaser(m_hDevice), 0);
    BatchLog oLog;
    ASSERT_EQ(QxLd_StartAutoDetectForTracking(m_hDevice, 0, 0, &BatchLog::OnBatch, &oLog), 0);
    EXPECT_EQ(AtHead(kRegExposure), 321u);
    // The set asks for 1200 but the register is expected at 1000, so the requested rate does not
    // reach the head unchanged.
    EXPECT_EQ(AtHead(kRegFrameRate), 1000u);
    EXPECT_NE(WindowsAtHead(), vetUserWindows);
    EXPECT_TRUE(m_pHeadDevice->_IsTrackingDetectForTest());
    EXPECT_TRUE(WaitUntil([&] { return oLog.nBatches >= 2; }, 10s));
    // The refused second start must not run the cleanup of a failed start, which would clear the
    // tracking flag of the run in progress.
    EXPECT_EQ(QxLd_StartAutoDetectForTracking(m_hDevice, 0, 0, &BatchLog::OnBatch, &oLog), -79971);
    EXPECT_TRUE(m_pHeadDevice->_IsTrackingDetectForTest()) << "a refused second start ends the running one";

    ASSERT_EQ(QxLd_StopAutoDetectForTracking(m_hDevice), 0);
    EXPECT_FALSE(m_pHeadDevice->_IsTrackingDetectForTest());
    EXPECT_EQ(AtHead(kRegExposure), nUserExposure);
    EXPECT_EQ(AtHead(kRegFrameRate), nUserRate);
    EXPECT_EQ(WindowsAtHead(), vetUserWindows);
    const size_t nAtStop = oLog.nBatches;
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(oLog.nBatches, nAtStop);
    QxLd_EndDetectLaser(m_hDevice);
}

// The refusals fall into two groups. A missing set or a null callback is caught before the mode is
// entered, so the user's exposure stays. A missing tool or a bad data type fails after the mode
// was entered: the tracking flag goes off, but the head keeps 321 until the explicit restore.
TEST_F(LaserTracking, FailedStartSwitchesTrackingDetectionOffAgain)
{
    BatchLog oLog;
    // No set stored: the mode is refused before anything else happens.
    EXPECT_EQ(QxLd_StartAutoDetectForTracking(m_hDevice, 0, 0, &BatchLog::OnBatch, &oLog), -79993);
    EXPECT_FALSE(m_pHeadDevice->_IsTrackingDetectForTest());

    const SQxLdTrackingScanPara s = TrackingSet();
    ASSERT_EQ(QxLd_SetTrackingScanPara(m_hDevice, &s, 0), 0);
    const uint32_t nUserExposure = AtHead(kRegExposure);
    EXPECT_EQ(QxLd_StartAutoDetectForTracking(m_hDevice, 0, 0, nullptr, &oLog), -79978);
    EXPECT_EQ(AtHead(kRegExposure), nUserExposure) << "a null callback enters no mode";

    struct Case {
        const char* szName;
        bool bBegin;
        int nDataType;
        int nWant;
    };
    // The order matters: the first case needs that no laser tool has been begun, the second begins
    // it, and that tool then serves the plain run at the end of the test.
    const Case cases[] = {
        {"no laser tool", false, 0, -89995},
        {"result data type 7", true, 7, -59998},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        if (c.bBegin) {
            ASSERT_EQ(QxLd_BeginDetectLaser(m_hDevice), 0);
        }
        EXPECT_EQ(QxLd_StartAutoDetectForTracking(m_hDevice, c.nDataType, 0, &BatchLog::OnBatch, &oLog), c.nWant);
        EXPECT_FALSE(m_pHeadDevice->_IsTrackingDetectForTest());
        int nStatus = 1;
        EXPECT_FALSE(QxLd_IsAutoDetecting(m_hDevice, &nStatus));
    }
    // The head stays in the mode until the host leaves it.
    EXPECT_EQ(AtHead(kRegExposure), 321u);
    ASSERT_EQ(QxLd_RestoreToNonTrackingScanMode(m_hDevice, nullptr), 0);
    EXPECT_EQ(AtHead(kRegExposure), nUserExposure);
    EXPECT_EQ(oLog.nBatches, 0u);

    // A plain run in progress: the tracking start is refused and changes nothing at the head.
    ASSERT_EQ(QxLd_StartAutoDetectEx(m_hDevice, 0, 0, &BatchLog::OnBatch, &oLog), 0);
    // Same code as for a second tracking start. The check for a running detection has to come
    // before the mode change, or the exposure would turn to 321 under the plain run.
    EXPECT_EQ(QxLd_StartAutoDetectForTracking(m_hDevice, 0, 0, &BatchLog::OnBatch, &oLog), -79971);
    EXPECT_EQ(AtHead(kRegExposure), nUserExposure);
    EXPECT_FALSE(m_pHeadDevice->_IsTrackingDetectForTest());
    ASSERT_EQ(QxLd_StopAutoDetect(m_hDevice), 0);
    QxLd_EndDetectLaser(m_hDevice);
}

TEST_F(LaserTracking, RepeatedEnterAndLeaveKeepNoDeviceReference)
{
    const SQxLdTrackingScanPara s = TrackingSet();
    // Baseline for the leak check, taken before the first tracking call. The later comparison uses
    // <=, so a passing reference counted here does no harm.
    const int32_t nRefs = m_pDevice->RefCount();
    ASSERT_EQ(QxLd_SetTrackingScanPara(m_hDevice, &s, 0), 0);
    for (int i = 0; i < 3; ++i) {
        SQxLdTrackingScanPara sOut{};
        // Pass 0 enters with a null output and pass 1 leaves with one, so both calls are run with
        // and without a place for the result.
        EXPECT_EQ(QxLd_SetToTrackingScanMode(m_hDevice, i == 0 ? nullptr : &sOut), 0);
        EXPECT_EQ(QxLd_GetTrackingScanPara(m_hDevice, &sOut), 0);
        EXPECT_EQ(QxLd_RestoreToNonTrackingScanMode(m_hDevice, i == 1 ? nullptr : &sOut), 0);
    }
    EXPECT_EQ(QxLd_SetTrackingScanPara(m_hDevice, nullptr, 10), -79911);  // the user's windows are not 64 x 256
    // The service threads hold a reference for a moment now and then: a kept one never goes.
    EXPECT_TRUE(WaitUntil([&] { return m_pDevice->RefCount() <= nRefs; }, 5s)) << m_pDevice->RefCount();
    ASSERT_EQ(QxLd_CloseDevice(m_hDevice), 0);
    EXPECT_EQ(m_pDevice->RefCount(), 1) << "closing leaves only the test's reference";
}

TEST_F(LaserTracking, ColourSensorsArePrimedAndEverySettingComesBack)
{
    const SQxLdROIRect sLeft{8, 72, 0, 256};
    const SQxLdROIRect sRight{80, 144, 0, 256};
    // Four writes prepare the pair and four undo them in reverse order: exposure, windows, strobe,
    // channel, then channel, strobe, windows, exposure. The values written back are the ones each
    // case sets below: channel 1, strobe 1, windows at 8 and 80, exposure 777.
    const std::vector<std::string> vetPrimed = {
        "exposure 4321", "windows 0+256 0+256 rows 0+256", "strobe 0",  "channel 3",
        "channel 1",     "strobe 1",                       "windows 8+64 80+64 rows 0+256", "exposure 777",
    };
    struct Case {
        const char* szName;
        uint32_t nSensorType;
        int32_t nPairFault;
        size_t nPairs;
        int nPairFailures;  // log lines of a failed pair
        std::vector<std::string> vetWrites;
    };
    // The failing pair expects the same eight writes and a successful start: the restore must not
    // depend on the pair, and the log line is what differs. Grey sensors expect neither a capture
    // nor a write.
    const Case cases[] = {
        {"colour sensors", 1, 0, 1, 0, vetPrimed},
        {"colour sensors, the pair fails", 1, kSimErrBadPayload, 1, 1, vetPrimed},
        {"grey sensors", 0, 0, 0, 0, {}},
    };
    ASSERT_EQ(m_pDevice->SetLRRGBExpose(4321), 0);
    ASSERT_EQ(QxLd_BeginDetectLaser(m_hDevice), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        ASSERT_EQ(m_pDevice->ConfigDetectROI(&sLeft, &sRight), 0);
        ASSERT_EQ(QxLd_ConfigEyeExpose(m_hDevice, 0, 777), 0);
        ASSERT_EQ(QxLd_EnableStrobe(m_hDevice, true), 0);
        ASSERT_TRUE(m_pHead->Registers().Poke(kRegChannel, 0, {1, 0, 0, 0}));
        const std::vector<uint8_t> vetWindows = WindowsAtHead();
        m_pPriming->SetLRSensorType(c.nSensorType);
        m_pPriming->SetPairFault(c.nPairFault);
        const uint32_t nPairsBefore = m_pPriming->FullWindowPairs();
        // Clearing comes after the case's own settings and before the start, or their exposure and
        // window writes would turn up in SettingWrites.
        m_pHead->Registers().ClearWrites();
        m_pHead->ClearRequests();

        BatchLog oLog;
        qxtest::LogCapture oLogLines;
        ASSERT_EQ(QxLd_StartAutoDetectEx(m_hDevice, 0, 0, &BatchLog::OnBatch, &oLog), 0);
        EXPECT_EQ(oLogLines.Count("image pair failed"), c.nPairFailures);
        EXPECT_EQ(SingleCaptures(), c.nPairs);
        EXPECT_EQ(m_pPriming->FullWindowPairs() - nPairsBefore, c.nPairs);
        EXPECT_EQ(SettingWrites(), c.vetWrites);
        // SettingWrites shows what was sent; these lines read the registers themselves, and so
        // also cover the grey case, where no write is expected.
        EXPECT_EQ(AtHead(kRegExposure), 777u);
        EXPECT_EQ(AtHead(kRegStrobe), 1u);
        EXPECT_EQ(AtHead(kRegChannel), 1u);
        EXPECT_EQ(WindowsAtHead(), vetWindows);
        EXPECT_TRUE(WaitUntil([&] { return oLog.nBatches >= 1; }, 10s));
        ASSERT_EQ(QxLd_StopAutoDetect(m_hDevice), 0);
    }
    QxLd_EndDetectLaser(m_hDevice);
}

}  // namespace
