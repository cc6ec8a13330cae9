// A status notifier that calls the SDK, as a host that restarts its capture around a head's
// trouble does: inside the notifier it stops the capture, ends and begins the laser tool, sets
// the frame rate, reads the device's record and starts the capture again. Whatever reported the
// status (a dropped connection, the heartbeat, the head back online, a status the head pushes),
// each call returns within its usual time with its code, other host threads' commands on the
// head go on meanwhile, the head comes back and delivers, and the close and destroy return.
// Heads that die or hang run as their own program; heads that only push run in the process.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "capi/host_call_probe.h"
#include "capi/open_device.h"
#include "head/head_timing.h"
#include "qxld/qxld_camera.h"
#include "qxld/qxld_capture.h"
#include "qxld/qxld_device.h"
#include "qxld/qxld_laser_tool.h"
#include "qxld/qxld_sdk.h"
#include "sim/sim_head.h"
#include "sim/sim_stream.h"
#include "support/sim_head_process.h"
#include "support/sim_head_start.h"
#include "support/short_head_timing.h"
#include "support/test_env.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using qxhostcall::CWatchdog;
using qxtest::WaitUntil;

constexpr uint32_t kNotifierTimeoutMs = 800;  // the shortened command time-out
constexpr uint32_t kNotifierBeatMs = 250;
constexpr int kSlowCallbackMs = 1500;
constexpr int kLateNotifierMs = 1000;
constexpr int kRate = 23;
constexpr uint32_t kNotifierRegFrameRate = 0x400014;

enum class ESource { Dropped, HeartBeat, Online, NewClient, CheckError };
enum class ELoad { Fast, SlowCallback, LateNotifier };

struct SCase {
    ESource eSource;
    ELoad eLoad;
};

const char* SourceName(ESource e)
{
    switch (e) {
    case ESource::Dropped: return "Dropped";
    case ESource::HeartBeat: return "HeartBeat";
    case ESource::Online: return "Online";
    case ESource::NewClient: return "NewClient";
    default: return "CheckError";
    }
}
const char* LoadName(ELoad e)
{
    return e == ELoad::Fast ? "FastCallback" : e == ELoad::SlowCallback ? "SlowCallback" : "LateNotifier";
}
std::string CaseName(const ::testing::TestParamInfo<SCase>& info) { return LoadName(info.param.eLoad); }
void PrintTo(const SCase& c, std::ostream* os) { *os << SourceName(c.eSource) << "_" << LoadName(c.eLoad); }

// The status the notifier acts on.
int TargetOf(ESource e)
{
    switch (e) {
    case ESource::Dropped:
    case ESource::HeartBeat: return QXLD_STATUS_OFFLINE;
    case ESource::Online: return QXLD_STATUS_ONLINE;
    case ESource::NewClient: return 25;
    default: return 21;
    }
}
bool HeadAnswers(ESource e) { return e == ESource::Online || e == ESource::NewClient || e == ESource::CheckError; }
bool InProcess(ESource e) { return e == ESource::NewClient || e == ESource::CheckError; }

// The capture's host data: frames are counted; with the slow callback each takes 1.5 s.
struct SFrames {
    std::atomic<size_t> n{0};
    int nSlowMs = 0;
    static void On(const SQxLdImageData*, const SQxLdImageData*, const SQxLdImageData*, const SQxLdFrameInfo*,
                   void* pUser)
    {
        auto* p = static_cast<SFrames*>(pUser);
        ++p->n;
        if (p->nSlowMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(p->nSlowMs));
        }
    }
};

struct SCall {
    const char* szName;
    int nCode;
    Clock::duration dTook;
};

// The host's notifier: on the first arrival of its target it makes the calls, once.
struct SNotifier {
    QxLdDeviceHandle hDevice = nullptr;
    int nTarget = 0;
    int nLateMs = 0;
    SFrames* pFrames = nullptr;
    std::atomic<bool> bActing{false};
    std::atomic<bool> bDone{false};
    std::mutex oLock;
    std::vector<int> vetStatus;
    std::vector<SCall> vetCalls;
    bool bActed = false;

    static void On(int nStatus, void* pUser)
    {
        auto* p = static_cast<SNotifier*>(pUser);
        {
            std::lock_guard<std::mutex> guard(p->oLock);
            p->vetStatus.push_back(nStatus);
            if (nStatus != p->nTarget || p->bActed) {
                return;
            }
            p->bActed = true;
        }
        p->_Act();
    }
    // How often the status came after the notifier's calls ended.
    size_t CountAfterCalls(int nStatus)
    {
        std::lock_guard<std::mutex> guard(oLock);
        size_t n = 0;
        bool bAfter = false;
        for (int s : vetStatus) {
            bAfter = bAfter || (s == nTarget);
            n += bAfter && s == nStatus && s != nTarget;
        }
        return n;
    }
    bool Seen(int nStatus)
    {
        std::lock_guard<std::mutex> guard(oLock);
        return std::find(vetStatus.begin(), vetStatus.end(), nStatus) != vetStatus.end();
    }
    std::vector<SCall> Calls()
    {
        std::lock_guard<std::mutex> guard(oLock);
        return vetCalls;
    }

private:
    void _Act()
    {
        bActing = true;
        if (nLateMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(nLateMs));
        }
        const auto fnTimed = [&](const char* szName, auto fnCall) {
            const auto tp = Clock::now();
            const int nCode = fnCall();
            std::lock_guard<std::mutex> guard(oLock);
            vetCalls.push_back({szName, nCode, Clock::now() - tp});
        };
        fnTimed("QxLd_StopCapture", [&] { return QxLd_StopCapture(hDevice); });
        fnTimed("QxLd_EndDetectLaser", [&] {
            QxLd_EndDetectLaser(hDevice);
            return 0;
        });
        fnTimed("QxLd_BeginDetectLaser", [&] { return QxLd_BeginDetectLaser(hDevice); });
        fnTimed("QxLd_SetFrameRate", [&] { return QxLd_SetFrameRate(hDevice, kRate); });
        fnTimed("QxLd_GetDeviceInfo", [&] {
            std::vector<uint8_t> vetRecord(1084, 0);
            const int32_t nSize = 736;
            std::memcpy(vetRecord.data(), &nSize, sizeof(nSize));
            return QxLd_GetDeviceInfo(hDevice, vetRecord.data());
        });
        fnTimed("QxLd_StartCapture", [&] { return QxLd_StartCapture(hDevice, &SFrames::On, pFrames); });
        bDone = true;
    }
};

// Another host thread setting the frame rate in a loop while the notifier works: its longest
// call, and whether any failed.
class COtherHost {
public:
    explicit COtherHost(QxLdDeviceHandle hDevice)
    {
        m_oThread = std::thread([this, hDevice] {
            while (!m_bStop) {
                const auto tp = Clock::now();
                const int nCode = QxLd_SetFrameRate(hDevice, kRate);
                const auto d = Clock::now() - tp;
                m_nFailed += nCode != 0;
                m_nCalls += 1;
                std::lock_guard<std::mutex> guard(m_oLock);
                m_dLongest = std::max(m_dLongest, d);
            }
        });
    }
    ~COtherHost() { Stop(); }
    void Stop()
    {
        m_bStop = true;
        if (m_oThread.joinable()) {
            m_oThread.join();
        }
    }
    Clock::duration Longest()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_dLongest;
    }
    int Failed() const { return m_nFailed; }
    int Calls() const { return m_nCalls; }

private:
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_nFailed{0};
    std::atomic<int> m_nCalls{0};
    std::mutex m_oLock;
    Clock::duration m_dLongest{};
    std::thread m_oThread;
};

long long Ms(Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

class NotifierCalls : public qxtest::WorkDirTest, public ::testing::WithParamInterface<SCase> {
protected:
    void SetUp() override
    {
        qxtest::UseShortHeadTiming(kNotifierTimeoutMs, kNotifierBeatMs, 100);
    }
    void TearDown() override
    {
        m_oProc.Resume();
        QxLd_Destroy();
        m_oProc.Kill();
        m_pStream.reset();
        if (m_pHead) {
            m_pHead->Stop();
        }
        if (m_nClient >= 0) {
            close(m_nClient);
        }
        QxHeadTiming::ResetForTest();
    }
    void StartHead(ESource e)
    {
        if (InProcess(e)) {
            ASSERT_TRUE(qxtest::StartSmallSimHead(&m_pHead, [](SQxSimHeadConfig& c) { c.bNewPeerNotice = true; }));
            SQxSimStreamConfig sStream;
            sStream.dRate = 50.0;
            sStream.sFrame.sLeft = {32, 16, 10, 20, false, 1};
            sStream.sFrame.sRight = {32, 16, 12, 20, false, 60};
            m_pStream = std::make_unique<CQxSimStream>(*m_pHead, sStream);
            m_strIP = m_pHead->Config().strAddress;
        } else {
            m_strIP = qxtest::UniqueLoopback();
            ASSERT_TRUE(m_oProc.Start(m_strIP, {"--fps", "50", "--scene", "plane", "--sensor", "320x256"}));
        }
        m_oDir.WriteFile("DeviceList.ini", "[Global]\nDeviceCount=1\nDevice0=" + m_strIP + "\n");
    }
    // A second host connects to the head, and stays.
    void ConnectSecondHost()
    {
        sockaddr_in sAddr{};
        sAddr.sin_family = AF_INET;
        sAddr.sin_port = htons(m_pHead->Config().nTcpPort);
        inet_pton(AF_INET, m_strIP.c_str(), &sAddr.sin_addr);
        m_nClient = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(connect(m_nClient, reinterpret_cast<sockaddr*>(&sAddr), sizeof(sAddr)), 0);
    }

    std::string m_strIP;
    qxtest::CSimHeadProcess m_oProc;
    std::unique_ptr<CQxSimHead> m_pHead;
    std::unique_ptr<CQxSimStream> m_pStream;
    int m_nClient = -1;
    // Outlive the SDK's destroy in TearDown, which waits for their callbacks.
    SFrames m_oFrames;
    SNotifier m_oNotifier;
};

TEST_P(NotifierCalls, EachCallReturnsInItsTimeAndTheHeadRunsOn)
{
    const SCase& c = GetParam();
    std::ostringstream os;
    PrintTo(c, &os);
    CWatchdog oDog("NotifierCalls " + os.str());
    ASSERT_NO_FATAL_FAILURE(StartHead(c.eSource));
    int nInit = 0;
    ASSERT_EQ(QxLd_Init(&nInit), 0);
    const QxLdDeviceHandle hDevice = qxcapi::OpenSearched(0x10, nullptr, nullptr);
    ASSERT_NE(hDevice, nullptr);

    SFrames& oFrames = m_oFrames;
    oFrames.nSlowMs = c.eLoad == ELoad::SlowCallback ? kSlowCallbackMs : 0;
    SNotifier& oNotifier = m_oNotifier;
    oNotifier.hDevice = hDevice;
    oNotifier.nTarget = TargetOf(c.eSource);
    oNotifier.nLateMs = c.eLoad == ELoad::LateNotifier ? kLateNotifierMs : 0;
    oNotifier.pFrames = &oFrames;
    ASSERT_EQ(QxLd_BeginDetectLaser(hDevice), 0);
    ASSERT_EQ(QxLd_StartCapture(hDevice, &SFrames::On, &oFrames), 0);
    ASSERT_TRUE(WaitUntil([&] { return oFrames.n.load() >= 1; }, 10s)) << "no frame before the status";
    ASSERT_EQ(QxLd_SetDeviceStatusNotify(hDevice, &SNotifier::On, &oNotifier), 0);

    switch (c.eSource) {
    case ESource::Dropped:
        // The head restarts at once: the SDK reconnects it while the notifier still works.
        m_oProc.Kill();
        ASSERT_TRUE(m_oProc.Start()) << "the head program did not start again";
        break;
    case ESource::HeartBeat: m_oProc.Pause(); break;
    case ESource::Online:
        m_oProc.Kill();
        ASSERT_TRUE(WaitUntil([&] { return oNotifier.Seen(QXLD_STATUS_OFFLINE); }, 10s));
        ASSERT_TRUE(m_oProc.Start()) << "the head program did not start again";
        break;
    case ESource::NewClient: ASSERT_NO_FATAL_FAILURE(ConnectSecondHost()); break;
    case ESource::CheckError: m_pStream->PushTyped(10003, {1, 0, 0, 0}); break;
    }
    ASSERT_TRUE(WaitUntil([&] { return oNotifier.bActing.load(); }, 15s)) << "the status never came";
    if (m_nClient >= 0) {
        // The second host goes: it reads nothing, and the head's frames to it would fill its socket.
        close(m_nClient);
        m_nClient = -1;
    }
    std::unique_ptr<COtherHost> pOther;
    if (HeadAnswers(c.eSource)) {
        pOther = std::make_unique<COtherHost>(hDevice);
    }
    if (c.eSource == ESource::HeartBeat) {
        // The stop answers the hung head's error; the head then comes back for the calls after
        // it (a tool's begin against a hung head waits out one time-out per command).
        EXPECT_TRUE(WaitUntil([&] { return !oNotifier.Calls().empty(); }, 12s)) << "the stop did not return";
        m_oProc.Resume();
    }
    const bool bDone = WaitUntil([&] { return oNotifier.bDone.load(); }, 12s);
    if (pOther) {
        pOther->Stop();
    }
    if (!bDone) {
        for (const SCall& call : oNotifier.Calls()) {
            ADD_FAILURE() << call.szName << " returned " << call.nCode << " after " << Ms(call.dTook) << " ms";
        }
        FAIL() << "the calls inside the notifier did not return";
    }

    // Against a live head each call works within its usual time; against a dead or hung one
    // (or one coming back) it answers no later than a few command time-outs. The stop waits for the capture's
    // callback in progress either way.
    const auto dBound = std::chrono::milliseconds(kSlowCallbackMs + (HeadAnswers(c.eSource) ? 2 : 5) * kNotifierTimeoutMs);
    for (const SCall& call : oNotifier.Calls()) {
        EXPECT_LT(call.dTook, dBound) << call.szName << " took " << Ms(call.dTook) << " ms";
        if (HeadAnswers(c.eSource)) {
            EXPECT_EQ(call.nCode, 0) << call.szName;
        } else if (c.eSource == ESource::HeartBeat && std::strcmp(call.szName, "QxLd_StopCapture") == 0) {
            EXPECT_NE(call.nCode, 0) << "a head that does not answer the stop is reported";
        }
    }
    if (m_pHead) {
        EXPECT_EQ(m_pHead->Registers().PeekU32(kNotifierRegFrameRate), static_cast<uint32_t>(kRate)) << "not at the head";
    }
    if (pOther) {
        EXPECT_GT(pOther->Calls(), 0);
        EXPECT_EQ(pOther->Failed(), 0) << "another thread's command failed meanwhile";
        EXPECT_LT(pOther->Longest(), std::chrono::milliseconds(kNotifierTimeoutMs))
            << "another thread's command waited " << Ms(pOther->Longest()) << " ms";
    }

    // The head back (a dead one after a restart), and the capture delivers again after the
    // host's restart.
    if (c.eSource == ESource::HeartBeat) {
        m_oProc.Resume();
    }
    if (!HeadAnswers(c.eSource)) {
        ASSERT_TRUE(WaitUntil([&] { return oNotifier.CountAfterCalls(QXLD_STATUS_ONLINE) > 0; }, 15s))
            << "the head was never reported back";
    }
    EXPECT_EQ(QxLd_StopCapture(hDevice), 0);
    EXPECT_EQ(QxLd_StartCapture(hDevice, &SFrames::On, &oFrames), 0);
    const size_t nBefore = oFrames.n.load();
    EXPECT_TRUE(WaitUntil([&] { return oFrames.n.load() >= nBefore + 2; }, 10s)) << "no frame after the restart";

    const auto tpClose = Clock::now();
    EXPECT_EQ(QxLd_CloseDevice(hDevice), 0);
    QxLd_Destroy();
    EXPECT_LT(Clock::now() - tpClose, std::chrono::milliseconds(kSlowCallbackMs + 4 * kNotifierTimeoutMs))
        << "close and destroy took " << Ms(Clock::now() - tpClose) << " ms";
}

std::vector<SCase> CasesOf(ESource e)
{
    return {{e, ELoad::Fast}, {e, ELoad::SlowCallback}, {e, ELoad::LateNotifier}};
}

INSTANTIATE_TEST_SUITE_P(Dropped, NotifierCalls, ::testing::ValuesIn(CasesOf(ESource::Dropped)), CaseName);
INSTANTIATE_TEST_SUITE_P(HeartBeat, NotifierCalls, ::testing::ValuesIn(CasesOf(ESource::HeartBeat)), CaseName);
INSTANTIATE_TEST_SUITE_P(Online, NotifierCalls, ::testing::ValuesIn(CasesOf(ESource::Online)), CaseName);
INSTANTIATE_TEST_SUITE_P(NewClient, NotifierCalls, ::testing::ValuesIn(CasesOf(ESource::NewClient)), CaseName);
INSTANTIATE_TEST_SUITE_P(CheckError, NotifierCalls, ::testing::ValuesIn(CasesOf(ESource::CheckError)), CaseName);

}  // namespace
