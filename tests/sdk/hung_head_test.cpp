// A head whose program hangs while its connection stays up (the simulated head's process is
// stopped with SIGSTOP), and a head replaced on its address by another one, as a host meets
// them through the C interface.
#include <gtest/gtest.h>


#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capi/open_device.h"
#include "head/head_timing.h"
#include "qxld/qxld.h"
#include "support/host_view.h"
#include "support/log_capture.h"
#include "support/sim_head_process.h"
#include "support/short_head_timing.h"
#include "support/test_env.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using qxtest::HostView;
using qxtest::WaitUntil;

constexpr uint32_t kTimeoutMs = 500;  // the shortened command time-out
constexpr uint32_t kBeatMs = 200;
#if defined(__SANITIZE_THREAD__)
constexpr bool kReconnectByPlainTries = true;
#else
constexpr bool kReconnectByPlainTries = false;
#endif
// A stop, end and close of a hung head together: about one command time-out, with room for
// a slow build on a loaded machine; each of them waiting out its own would take several.
constexpr auto kHungBound = std::chrono::milliseconds(2 * kTimeoutMs + 1000);
// Status 4 once the head owed an answer for three whole heartbeat periods, counted from the
// first check after the hang (so at most four periods in), with room for a loaded machine;
// nothing of the command time-out, whatever waits on the head's commands.
constexpr auto kOfflineBound = std::chrono::milliseconds(4 * kBeatMs + 1000);

// The head program with its identity, 20 frames a second.
std::vector<std::string> HeadArgs(const char* szSerial, const char* szName)
{
    return {"--serial", szSerial, "--name", szName, "--fps", "20"};
}

class HungHead : public qxtest::WorkDirTest {
protected:
    void SetUp() override
    {
        qxtest::UseShortHeadTiming(kTimeoutMs, kBeatMs);
        m_strIP = qxtest::UniqueLoopback();
        ASSERT_TRUE(m_oHead.Start(m_strIP, HeadArgs("HUNG00001", "first")));
        m_oDir.WriteFile("DeviceList.ini", "[Global]\nDeviceCount=1\nDevice0=" + m_strIP + "\n");
        int nInit = 0;
        ASSERT_EQ(QxLd_Init(&nInit), 0);
        m_hDevice = qxcapi::OpenSearched(0x10, nullptr, nullptr);
        ASSERT_NE(m_hDevice, nullptr);
        ASSERT_EQ(QxLd_SetDeviceStatusNotify(m_hDevice, &HostView::OnStatus, &m_oView), 0);
    }
    void TearDown() override
    {
        m_oHead.Resume();
        m_oHead2.Resume();
        QxLd_Destroy();
        m_oHead.Kill();
        m_oHead2.Kill();
        QxHeadTiming::ResetForTest();
    }
    // The head's serial as the device reports it.
    std::string Serial(QxLdDeviceHandle hDevice)
    {
        SQxLdEyeDeviceInfoEx sInfo{};
        sInfo.sBase.nSize = static_cast<int32_t>(sizeof(sInfo));
        if (QxLd_GetDeviceInfo(hDevice, &sInfo) != 0) {
            return "";
        }
        return std::string(sInfo.sBase.szSN, strnlen(sInfo.sBase.szSN, sizeof(sInfo.sBase.szSN)));
    }
    void StartCapture() { StartCapture(m_hDevice, m_oView); }
    void StartCapture(QxLdDeviceHandle hDevice, HostView& oView)
    {
        const size_t nBefore = oView.nFrames;
        ASSERT_EQ(QxLd_StartCapture(hDevice, &HostView::OnFrame, &oView), 0);
        ASSERT_TRUE(WaitUntil([&] { return oView.nFrames >= nBefore + 3; }, 10s));
    }
    void StartLaserTool()
    {
        ASSERT_EQ(QxLd_BeginDetectLaser(m_hDevice), 0);
        ASSERT_EQ(QxLd_EnableTransPicMode(m_hDevice, 1), 0);  // the program's window is wide
        ASSERT_EQ(QxLd_StartAutoDetect(m_hDevice, 0, &HostView::OnBatch, &m_oView), 0);
        ASSERT_TRUE(WaitUntil([&] { return m_oView.nBatches >= 3; }, 10s));
    }

    // A second head program, listed with the first and opened by its name.
    void OpenSecondHead()
    {
        // The next address after the test's own.
        const size_t nDot = m_strIP.rfind('.');
        const int nLast = std::stoi(m_strIP.substr(nDot + 1));
        m_strIP2 = m_strIP.substr(0, nDot + 1) + std::to_string(nLast % 254 + 1);
        ASSERT_TRUE(m_oHead2.Start(m_strIP2, HeadArgs("HUNG00002", "second")));
        m_oDir.WriteFile("DeviceList.ini",
                         "[Global]\nDeviceCount=2\nDevice0=" + m_strIP + "\nDevice1=" + m_strIP2 + "\n");
        m_hDevice2 = qxcapi::OpenSearched(0x10, "second", nullptr);
        ASSERT_NE(m_hDevice2, nullptr);
        ASSERT_EQ(QxLd_SetDeviceStatusNotify(m_hDevice2, &HostView::OnStatus, &m_oView2), 0);
    }

    std::string m_strIP;
    qxtest::CSimHeadProcess m_oHead;
    HostView m_oView;
    QxLdDeviceHandle m_hDevice = nullptr;
    std::string m_strIP2;
    qxtest::CSimHeadProcess m_oHead2;
    HostView m_oView2;
    QxLdDeviceHandle m_hDevice2 = nullptr;
};

TEST_F(HungHead, StopEndAndCloseTogetherTakeAboutOneCommandTimeOut)
{
    struct Case {
        const char* szName;
        bool bLaserTool;
    };
    for (const Case& c : {Case{"laser tool", true}, Case{"capture", false}}) {
        SCOPED_TRACE(c.szName);
        if (m_hDevice == nullptr) {
            m_oHead.Resume();
            m_hDevice = qxcapi::OpenSearched(0x10, nullptr, nullptr);
            ASSERT_NE(m_hDevice, nullptr);
        }
        if (c.bLaserTool) {
            StartLaserTool();
        } else {
            StartCapture();
        }
        qxtest::LogCapture oLog;
        m_oHead.Pause();
        const auto tpBegin = Clock::now();
        if (c.bLaserTool) {
            EXPECT_EQ(QxLd_StopAutoDetect(m_hDevice), QXLD_E_TIMEOUT);
            QxLd_EndDetectLaser(m_hDevice);
        } else {
            EXPECT_EQ(QxLd_StopCapture(m_hDevice), QXLD_E_TIMEOUT);
        }
        EXPECT_EQ(QxLd_CloseDevice(m_hDevice), 0);
        m_hDevice = nullptr;
        const auto tpTook = Clock::now() - tpBegin;
        EXPECT_LT(tpTook, kHungBound) << std::chrono::duration_cast<std::chrono::milliseconds>(tpTook).count()
                                      << " ms";
        EXPECT_GE(oLog.Count("Not Answering"), 1) << "later commands did not wait for the hung head";
        // The head answers again: the next case opens it anew.
        m_oHead.Resume();
    }
}

TEST_F(HungHead, DestroyWithAHungHeadUnderTheLaserToolTakesAboutOneCommandTimeOut)
{
    StartLaserTool();
    m_oHead.Pause();
    const auto tpBegin = Clock::now();
    QxLd_Destroy();
    const auto tpTook = Clock::now() - tpBegin;
    EXPECT_LT(tpTook, kHungBound) << std::chrono::duration_cast<std::chrono::milliseconds>(tpTook).count() << " ms";
}

TEST_F(HungHead, ALongHangIsReportedOfflineAndOnlineOnlyOnceTheHeadAnswersAgain)
{
    struct Case {
        const char* szName;
        bool bHostReads;  // a host thread reads a setting from the head in a loop meanwhile
    };
    for (const Case& c : {Case{"idle host", false}, Case{"host reading settings", true}}) {
        SCOPED_TRACE(c.szName);
        m_oView.ClearStatus();
        m_oView.nFrames = 0;
        StartCapture();
        std::atomic<bool> bReading{c.bHostReads};
        std::thread oReader([&] {
            while (bReading) {
                SQxLdROIRect sLeft{};
                SQxLdROIRect sRight{};
                QxLd_GetConfigDetectROI(m_hDevice, &sLeft, &sRight);
            }
        });
        qxtest::LogCapture oLog;
        m_oHead.Pause();
        const auto tpPause = Clock::now();
        EXPECT_TRUE(WaitUntil([&] { return m_oView.Count(QXLD_STATUS_OFFLINE) >= 1; }, 10s))
            << "a hung head is reported offline";
        // Three heartbeat periods unanswered, whether or not host calls wait on the head.
        const auto tpOffline = Clock::now() - tpPause;
        EXPECT_LT(tpOffline, kOfflineBound)
            << std::chrono::duration_cast<std::chrono::milliseconds>(tpOffline).count() << " ms";
        // A reconnect meets the hung head's stack, which takes the connection but answers nothing.
        // (A ThreadSanitizer build takes the reconnect's lock by plain tries, which a host thread
        // calling in a tight loop can keep from it until the head answers again.)
        if (!c.bHostReads || !kReconnectByPlainTries) {
            EXPECT_TRUE(WaitUntil([&] { return oLog.Count(m_strIP + ":6679 Success") >= 1; }, 10s));
            const size_t nTimeOuts = static_cast<size_t>(oLog.Count("TimeOut"));
            EXPECT_TRUE(WaitUntil([&] { return static_cast<size_t>(oLog.Count("TimeOut")) > nTimeOuts; }, 10s));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(3 * kBeatMs));
        EXPECT_EQ(m_oView.Count(QXLD_STATUS_ONLINE), 0u) << "no online while the head answers nothing";

        m_oHead.Resume();
        EXPECT_TRUE(WaitUntil([&] { return m_oView.Count(QXLD_STATUS_ONLINE) >= 1; }, 15s));
        bReading = false;
        oReader.join();
        // The host restarts its capture, and frames come again.
        QxLd_StopCapture(m_hDevice);
        const size_t nBefore = m_oView.nFrames;
        StartCapture();
        EXPECT_TRUE(WaitUntil([&] { return m_oView.nFrames >= nBefore + 3; }, 10s));
        EXPECT_EQ(QxLd_StopCapture(m_hDevice), 0);
    }
}

// Heads that hang at the same moment while host threads call settings and name-list exports on
// them in a loop: each is reported offline on its own heartbeat clock, whatever waits on the
// head's commands or on the other head's reconnect. The command time-out is long against the
// heartbeat period so that a heartbeat waiting behind a command shows.
TEST_F(HungHead, EveryHungHeadIsReportedOfflineOnItsOwnClockWhateverTheHostCalls)
{
    constexpr uint32_t kLongTimeoutMs = 1500;
    SQxHeadTiming s = QxHeadTiming::Get();
    s.nCommandTimeoutMs = kLongTimeoutMs;
    s.nOneWayPrevWaitMs = kLongTimeoutMs;
    QxHeadTiming::SetForTest(s);
    ASSERT_NO_FATAL_FAILURE(OpenSecondHead());
    struct SHead {
        QxLdDeviceHandle hDevice;
        HostView* pView;
        qxtest::CSimHeadProcess* pProcess;
        std::string strIP;
    };
    const SHead heads[2] = {{m_hDevice, &m_oView, &m_oHead, m_strIP}, {m_hDevice2, &m_oView2, &m_oHead2, m_strIP2}};
    for (const SHead& h : heads) {
        ASSERT_NO_FATAL_FAILURE(StartCapture(h.hDevice, *h.pView));
    }
    struct Case {
        int nThreads;
        size_t nHung;
    };
    for (const Case& c : {Case{0, 1}, Case{0, 2}, Case{1, 1}, Case{1, 2}, Case{4, 1}, Case{4, 2}}) {
        SCOPED_TRACE(std::to_string(c.nThreads) + " host threads, " + std::to_string(c.nHung) + " heads hung");
        for (const SHead& h : heads) {
            h.pView->ClearStatus();
        }
        std::atomic<bool> bCalling{true};
        std::vector<std::thread> vetHost;
        for (int i = 0; i < c.nThreads; ++i) {
            vetHost.emplace_back([&, i] {
                std::vector<SQxLdUserConfigInfo> vetNames(QXLD_USER_CONFIG_COUNT);
                std::vector<uint8_t> vetData(64);
                for (uint32_t n = 0; bCalling; ++n) {
                    const QxLdDeviceHandle hDevice = heads[n % c.nHung].hDevice;
                    if ((i + n) % 2 == 0) {
                        int nRate = 0;
                        QxLd_GetFrameRate(hDevice, &nRate);
                        QxLd_SetFrameRate(hDevice, 20);
                    } else {
                        int nCount = 0;
                        QxLd_ReadConfigNameList(hDevice, vetNames.data(), &nCount);
                        QxLd_ReadDefaultData(hDevice, vetData.data(), static_cast<unsigned>(vetData.size()));
                    }
                }
            });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2 * kBeatMs));  // the calls are under way
        qxtest::LogCapture oLog;
        for (size_t i = 0; i < c.nHung; ++i) {
            heads[i].pProcess->Pause();
        }
        const auto tpPause = Clock::now();
        std::vector<std::chrono::milliseconds> vetOffline(c.nHung, std::chrono::milliseconds(-1));
        WaitUntil(
            [&] {
                bool bAll = true;
                for (size_t i = 0; i < c.nHung; ++i) {
                    if (vetOffline[i].count() < 0 && heads[i].pView->Count(QXLD_STATUS_OFFLINE) >= 1) {
                        vetOffline[i] = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - tpPause);
                    }
                    bAll = bAll && vetOffline[i].count() >= 0;
                }
                return bAll;
            },
            15s);
        for (size_t i = 0; i < c.nHung; ++i) {
            SCOPED_TRACE("head " + std::to_string(i));
            EXPECT_GE(vetOffline[i].count(), 0) << "a hung head is reported offline";
            EXPECT_LT(vetOffline[i], kOfflineBound) << vetOffline[i].count() << " ms";
        }
        // A reconnect meets each hung head's stack, which takes the connection but answers
        // nothing: still no online. (Plain tries for the reconnect's lock may lose to the host's
        // tight loop until the head answers again.)
        if (c.nThreads == 0 || !kReconnectByPlainTries) {
            for (size_t i = 0; i < c.nHung; ++i) {
                EXPECT_TRUE(WaitUntil([&] { return oLog.Count(heads[i].strIP + ":6679 Success") >= 1; }, 10s));
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(3 * kBeatMs));
        for (size_t i = 0; i < c.nHung; ++i) {
            EXPECT_EQ(heads[i].pView->Count(QXLD_STATUS_ONLINE), 0u) << "head " << i << " online while hung";
        }
        for (size_t i = c.nHung; i < 2; ++i) {
            EXPECT_EQ(heads[i].pView->Count(QXLD_STATUS_OFFLINE), 0u) << "a live head reported offline";
        }

        for (size_t i = 0; i < c.nHung; ++i) {
            heads[i].pProcess->Resume();
        }
        for (size_t i = 0; i < c.nHung; ++i) {
            EXPECT_TRUE(WaitUntil([&] { return heads[i].pView->Count(QXLD_STATUS_ONLINE) >= 1; }, 15s))
                << "head " << i << " online once it answers";
        }
        bCalling = false;
        for (std::thread& t : vetHost) {
            t.join();
        }
        // The host restarts the hung heads' captures, and frames come again.
        for (size_t i = 0; i < c.nHung; ++i) {
            QxLd_StopCapture(heads[i].hDevice);
            StartCapture(heads[i].hDevice, *heads[i].pView);
        }
    }
}

// A head killed (nothing listens on its address) and started again 5 s later: offline at once,
// and online only once the new program answers, never on an acknowledgement of the dropped
// connection.
TEST_F(HungHead, AKilledHeadIsReportedOnlineOnlyOnceItAnswersAgain)
{
    StartCapture();
    m_oView.ClearStatus();
    m_oHead.Kill();
    const auto tpKill = Clock::now();
    EXPECT_TRUE(WaitUntil([&] { return m_oView.Count(QXLD_STATUS_OFFLINE) >= 1; }, 10s));
    std::this_thread::sleep_until(tpKill + 5s);
    EXPECT_EQ(m_oView.Count(QXLD_STATUS_ONLINE), 0u) << "online while nothing listens";
    const size_t nOfflineBefore = m_oView.Count(QXLD_STATUS_OFFLINE);
    ASSERT_TRUE(m_oHead.Start());
    EXPECT_TRUE(WaitUntil([&] { return m_oView.Count(QXLD_STATUS_ONLINE) >= 1; }, 15s));
    EXPECT_EQ(m_oView.Count(QXLD_STATUS_OFFLINE), nOfflineBefore) << "offline again after the way back";
    QxLd_StopCapture(m_hDevice);
    StartCapture();
    EXPECT_EQ(QxLd_StopCapture(m_hDevice), 0);
}

TEST_F(HungHead, AHeadReplacedOnTheAddressIsNotTakenOver)
{
    qxtest::LogCapture oLog;
    StartCapture();
    m_oHead.Kill();
    ASSERT_TRUE(WaitUntil([&] { return m_oView.Count(QXLD_STATUS_OFFLINE) >= 1; }, 10s));
    qxtest::CSimHeadProcess oOther;
    ASSERT_TRUE(oOther.Start(m_strIP, HeadArgs("OTHER0002", "second")));
    ASSERT_TRUE(WaitUntil(
        [&] { return oLog.Count("not taken over") >= 1 || m_oView.Count(QXLD_STATUS_ONLINE) >= 1; }, 15s));
    EXPECT_EQ(m_oView.Count(QXLD_STATUS_ONLINE), 0u) << "the other head was taken over";
    // Two more reconnect passes find the device still offline and say nothing more.
    const int nPasses = oLog.Count("Reconnect 0x");
    EXPECT_TRUE(WaitUntil([&] { return oLog.Count("Reconnect 0x") >= nPasses + 2; }, 15s));
    const std::string strLine = "with serial OTHER0002 found instead of HUNG00001";
    EXPECT_EQ(oLog.Count("not taken over"), 1);
    EXPECT_EQ(oLog.Count(strLine), 1) << "the one line names both serials";
    EXPECT_EQ(m_oView.Count(QXLD_STATUS_ONLINE), 0u);
    EXPECT_EQ(Serial(m_hDevice), "HUNG00001") << "the old identity until the host closes it";

    EXPECT_EQ(QxLd_CloseDevice(m_hDevice), 0);
    m_hDevice = qxcapi::OpenSearched(0x10, "second", nullptr);
    ASSERT_NE(m_hDevice, nullptr);
    EXPECT_EQ(Serial(m_hDevice), "OTHER0002");
    m_oView.nFrames = 0;
    StartCapture();
    EXPECT_EQ(QxLd_StopCapture(m_hDevice), 0);
    EXPECT_EQ(QxLd_CloseDevice(m_hDevice), 0);
    m_hDevice = nullptr;
}

}  // namespace
