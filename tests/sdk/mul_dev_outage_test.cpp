// A group of heads under the multi-head laser tool, each head its own program (a child process
// the test kills and starts again on the same address), as a host meets them through the C
// interface: a destroy of the SDK while the tool runs, and a calibration update while one head
// of the group is unreachable.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capi/host_call_probe.h"
#include "capi/open_device.h"
#include "head/head_timing.h"
#include "qxld/qxld_device.h"
#include "qxld/qxld_errors.h"
#include "qxld/qxld_mul_dev_laser.h"
#include "qxld/qxld_sdk.h"
#include "support/host_view.h"
#include "support/short_head_timing.h"
#include "support/sim_head_process.h"
#include "support/test_env.h"

namespace {

using namespace std::chrono_literals;
using qxhostcall::CWatchdog;
using qxtest::CountProcEntries;
using qxtest::WaitUntil;

constexpr uint32_t kTimeoutMs = 500;  // the shortened command time-out
constexpr uint32_t kBeatMs = 200;

using qxtest::HostView;

size_t Sockets() { return CountProcEntries("/proc/self/fd", true); }
size_t Descriptors() { return CountProcEntries("/proc/self/fd", false); }

// The head k of this test: its own loopback address next to the test's.
std::string HeadAddress(size_t k)
{
    const std::string strBase = qxtest::UniqueLoopback();
    const size_t nDot = strBase.rfind('.');
    const unsigned nLast = static_cast<unsigned>(std::stoul(strBase.substr(nDot + 1)));
    return strBase.substr(0, nDot + 1) + std::to_string(1 + (nLast - 1 + k) % 254);
}

std::string HeadName(size_t k) { return "group" + std::to_string(k); }

// Head 0 is the master, the others slaves; 10 small frames a second of the still scene.
std::vector<std::string> HeadArgs(size_t k)
{
    return {"--serial", "GROUP000" + std::to_string(k), "--name", HeadName(k), "--fps", "10",
            "--scene", "plane", "--sensor", "320x256", "--group-index", std::to_string(k),
            "--group-order", std::to_string(k)};
}

class MulDevHeads : public qxtest::WorkDirTest {
protected:
    void SetUp() override
    {
        qxtest::UseShortHeadTiming(kTimeoutMs, kBeatMs);
    }
    void TearDown() override
    {
        QxLd_Destroy();
        m_vetHeads.clear();
        QxHeadTiming::ResetForTest();
    }
    // n head programs, listed for the search.
    void StartHeads(size_t n)
    {
        std::string strList = "[Global]\nDeviceCount=" + std::to_string(n) + "\n";
        for (size_t k = 0; k < n; ++k) {
            m_vetHeads.push_back(std::make_unique<qxtest::CSimHeadProcess>());
            ASSERT_TRUE(m_vetHeads.back()->Start(HeadAddress(k), HeadArgs(k))) << "head " << k << " did not start";
            strList += "Device" + std::to_string(k) + "=" + HeadAddress(k) + "\n";
        }
        m_oDir.WriteFile("DeviceList.ini", strList);
    }
    // The SDK with every head open, each reporting its status to its view.
    void OpenHeads()
    {
        int nInit = 0;
        ASSERT_EQ(QxLd_Init(&nInit), 0);
        m_vetViews = std::vector<HostView>(m_vetHeads.size());
        for (size_t k = 0; k < m_vetHeads.size(); ++k) {
            const std::string strName = HeadName(k);
            m_vetDevices.push_back(qxcapi::OpenSearched(0x10, strName.c_str(), nullptr));
            ASSERT_NE(m_vetDevices.back(), nullptr) << strName;
            ASSERT_EQ(QxLd_SetDeviceStatusNotify(m_vetDevices.back(), &HostView::OnStatus, &m_vetViews[k]), 0);
        }
    }
    // The tool over the heads in the order given (indexes into the heads), started into view.
    void BeginAndStart(const std::vector<size_t>& vetOrder, HostView* pView)
    {
        std::vector<QxLdDeviceHandle> vet;
        for (size_t k : vetOrder) {
            vet.push_back(m_vetDevices[k]);
        }
        int nStatus = 1;
        m_hTool = QxLd_BeginMultiDeviceDetectLaser(vet.data(), static_cast<int>(vet.size()), &nStatus);
        ASSERT_NE(m_hTool, nullptr) << nStatus;
        ASSERT_EQ(QxLd_StartMulDeviceAutoDetect(m_hTool, &HostView::OnBatch, pView), 0);
        ASSERT_TRUE(WaitUntil([&] { return pView->nBatches >= 3; }, 10s)) << "no fused frame";
    }

    std::vector<std::unique_ptr<qxtest::CSimHeadProcess>> m_vetHeads;
    std::vector<HostView> m_vetViews;
    std::vector<QxLdDeviceHandle> m_vetDevices;
    QxLdMulDevLaserHandle m_hTool = nullptr;
};

class MulDevDestroy : public MulDevHeads, public ::testing::WithParamInterface<size_t> {};

// The host destroys the SDK while the tool it never ended runs: the heads' threads, sockets and
// descriptors go with the destroy, the heads see their connections end, no fused frame follows,
// and the tool's handle is no tool any more.
TEST_P(MulDevDestroy, LeavesNoThreadSocketOrConnectionOfTheGroup)
{
    const size_t nHeads = GetParam();
    CWatchdog oDog("MulDevDestroy " + std::to_string(nHeads));
    ASSERT_NO_FATAL_FAILURE(StartHeads(nHeads));
    std::vector<size_t> vetHeadSockets;
    for (const auto& head : m_vetHeads) {
        vetHeadSockets.push_back(head->Sockets());
    }
    const int nThreads = qxtest::SdkThreadCount();
    const size_t nSockets = Sockets();
    const size_t nDescriptors = Descriptors();
    ASSERT_NO_FATAL_FAILURE(OpenHeads());
    std::vector<size_t> vetOrder;
    for (size_t k = 0; k < nHeads; ++k) {
        vetOrder.push_back(k);
    }
    HostView oView;
    ASSERT_NO_FATAL_FAILURE(BeginAndStart(vetOrder, &oView));

    QxLd_Destroy();
    const size_t nAtReturn = oView.nBatches.load();
    EXPECT_TRUE(qxtest::WaitSdkThreadCount(nThreads, 2s))
        << "SDK threads " << qxtest::SdkThreadCount() << " of " << nThreads;
    EXPECT_TRUE(WaitUntil([&] { return Sockets() == nSockets && Descriptors() == nDescriptors; }, 2s))
        << "sockets " << Sockets() << " of " << nSockets << ", descriptors " << Descriptors() << " of "
        << nDescriptors;
    // Our side is already closed; the head program, another process, only has to notice.
    for (size_t k = 0; k < nHeads; ++k) {
        EXPECT_TRUE(WaitUntil([&] { return m_vetHeads[k]->Sockets() <= vetHeadSockets[k]; }, 10s))
            << "head " << k << " still serves " << m_vetHeads[k]->Sockets() << " sockets of " << vetHeadSockets[k];
    }
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(oView.nBatches.load(), nAtReturn) << "a fused frame came after the destroy";

    // A later end of the stale handle, in a new SDK, finds no tool.
    int nInit = 0;
    ASSERT_EQ(QxLd_Init(&nInit), 0);
    EXPECT_EQ(QxLd_EndMultiDeviceDetectLaser(&m_hTool), QXLD_E_TOOL_MISSING);
}

INSTANTIATE_TEST_SUITE_P(Heads, MulDevDestroy, ::testing::Values(size_t{2}, size_t{3}),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::to_string(info.param) + "Heads";
                         });

// Which head is unreachable during the update, and where it stands in the begin array.
struct SOutage {
    const char* szName;
    size_t nVictim;             // 0: the master, 1: the slave
    std::vector<size_t> vetOrder;  // the begin array, as head indexes
};

const SOutage kOutages[] = {
    {"MasterListedFirst", 0, {0, 1}},
    {"MasterListedLast", 0, {1, 0}},
    {"SlaveListedFirst", 1, {1, 0}},
    {"SlaveListedLast", 1, {0, 1}},
};

void PrintTo(const SOutage& c, std::ostream* os) { *os << c.szName; }

class MulDevUpdateOutage : public MulDevHeads, public ::testing::WithParamInterface<SOutage> {};

// A host re-reads the calibration while one head of the group is down: the update answers that
// head's error and keeps the group (the master stays the master); once the head is back the
// tool stops and starts, fused frames come again, and the end frees nothing a head still uses.
TEST_P(MulDevUpdateOutage, AnswersTheHeadsErrorAndKeepsTheGroup)
{
    const SOutage& c = GetParam();
    CWatchdog oDog(std::string("MulDevUpdateOutage ") + c.szName);
    ASSERT_NO_FATAL_FAILURE(StartHeads(2));
    ASSERT_NO_FATAL_FAILURE(OpenHeads());
    auto oView = std::make_unique<HostView>();
    ASSERT_NO_FATAL_FAILURE(BeginAndStart(c.vetOrder, oView.get()));
    ASSERT_TRUE(QxLd_IsMasterDev(m_hTool, m_vetDevices[0]));

    m_vetViews[c.nVictim].ClearStatus();
    m_vetHeads[c.nVictim]->Kill();
    ASSERT_TRUE(WaitUntil([&] { return m_vetViews[c.nVictim].Count(QXLD_STATUS_OFFLINE) > 0; }, 10s))
        << "the head was never reported offline";
    std::this_thread::sleep_for(300ms);
    const int nUpdate = QxLd_UpdateMulDevCalibration(m_hTool);
    EXPECT_LT(nUpdate, 0) << "the update of a group with a head down answered " << nUpdate;
    EXPECT_NE(nUpdate, QXLD_E_NULL_INPUT) << "the update answered the missing master, not the head's error";
    EXPECT_TRUE(QxLd_IsMasterDev(m_hTool, m_vetDevices[0])) << "the group lost its master";
    EXPECT_FALSE(QxLd_IsMasterDev(m_hTool, m_vetDevices[1]));

    // Only a status that follows the head's new start says it is back.
    m_vetViews[c.nVictim].ClearStatus();
    ASSERT_TRUE(m_vetHeads[c.nVictim]->Start()) << "the head did not start again";
    ASSERT_TRUE(WaitUntil([&] { return m_vetViews[c.nVictim].Count(QXLD_STATUS_ONLINE) > 0; }, 15s))
        << "the head was never reported back";
    // The status comes once the head answered the reconnect, which then still restarts the head's
    // stream; a stop meanwhile would abort it.
    std::this_thread::sleep_for(std::chrono::milliseconds(5 * kBeatMs));
    EXPECT_EQ(QxLd_UpdateMulDevCalibration(m_hTool), 0) << "the update once every head answers again";
    EXPECT_TRUE(QxLd_IsMasterDev(m_hTool, m_vetDevices[0]));
    EXPECT_EQ(QxLd_StopMulDeviceAutoDetect(m_hTool), 0);
    auto oAgain = std::make_unique<HostView>();
    ASSERT_EQ(QxLd_StartMulDeviceAutoDetect(m_hTool, &HostView::OnBatch, oAgain.get()), 0);
    EXPECT_TRUE(WaitUntil([&] { return oAgain->nBatches >= 3; }, 10s)) << "no fused frame after the head came back";
    EXPECT_EQ(QxLd_EndMultiDeviceDetectLaser(&m_hTool), 0);
    // The host's data goes with the end; a late delivery into it or into the tool's receivers
    // is a use after free the sanitizer reports.
    oView.reset();
    oAgain.reset();
    std::this_thread::sleep_for(300ms);
}

INSTANTIATE_TEST_SUITE_P(Table, MulDevUpdateOutage, ::testing::ValuesIn(kOutages),
                         [](const ::testing::TestParamInfo<SOutage>& info) { return std::string(info.param.szName); });

}  // namespace
