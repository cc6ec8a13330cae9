// A head that stops answering while a run delivers: the simulated head runs as its own program,
// killed (its connection drops) or paused with SIGSTOP (its connection stays up), as a host meets
// a real one. A stop or close ends the host side of the run whatever the head answered: it returns
// within the (shortened) command time-out, nothing is delivered after it returned, and once the
// head is back the same handle runs again. A stop drops the backlog it finds instead of delivering
// it, and a close lets go of the head's socket and threads before it returns.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capi/host_call_probe.h"
#include "capi/open_device.h"
#include "head/head_timing.h"
#include "qxld/qxld_capture.h"
#include "qxld/qxld_device.h"
#include "qxld/qxld_laser_tool.h"
#include "qxld/qxld_rgb_camera.h"
#include "qxld/qxld_sdk.h"
#include "support/log_capture.h"
#include "support/test_env.h"

namespace {

using namespace std::chrono_literals;
using qxhostcall::CHostCall;
using qxhostcall::CWatchdog;
using qxhostcall::SGate;
using qxhostcall::SLetGo;
using qxhostcall::SRecorder;
using qxtest::WaitUntil;

constexpr uint32_t kCommandTimeOutMs = 800;

// Entries of a /proc directory; sockets only when asked.
size_t CountProcEntries(const char* szDir, bool bSocketsOnly)
{
    size_t n = 0;
    DIR* pDir = opendir(szDir);
    if (pDir == nullptr) {
        return 0;
    }
    while (dirent* pEntry = readdir(pDir)) {
        if (pEntry->d_name[0] == '.') {
            continue;
        }
        if (bSocketsOnly) {
            char szLink[256] = {};
            const std::string strPath = std::string(szDir) + "/" + pEntry->d_name;
            if (readlink(strPath.c_str(), szLink, sizeof(szLink) - 1) <= 0 || std::strncmp(szLink, "socket:", 7) != 0) {
                continue;
            }
        }
        ++n;
    }
    closedir(pDir);
    return n;
}
// The simulated head program on a loopback address of its own.
class CHeadProgram {
public:
    ~CHeadProgram() { Kill(); }
    bool Start(const std::string& strIP, bool bColor)
    {
        m_strIP = strIP;
        m_bColor = bColor;
        return Start();
    }
    bool Start()
    {
        m_nPid = fork();
        if (m_nPid < 0) {
            return false;
        }
        if (m_nPid == 0) {
            std::vector<const char*> vetArgs = {"qxld-simhead", "--address", m_strIP.c_str(), "--fps", "50",
                                                "--scene", "plane", "--sensor", "320x256"};
            if (m_bColor) {
                vetArgs.push_back("--color");
            }
            vetArgs.push_back(nullptr);
            execv(QXLD_SIMHEAD_PATH, const_cast<char* const*>(vetArgs.data()));
            _exit(127);
        }
        return WaitUntil([&] { return _Accepts(); }, 10s);
    }
    void Kill()
    {
        if (m_nPid > 0) {
            kill(m_nPid, SIGKILL);
            waitpid(m_nPid, nullptr, 0);
            m_nPid = -1;
        }
    }
    // The program's sockets: its listeners and the connections it still serves.
    size_t Sockets() const
    {
        return CountProcEntries(("/proc/" + std::to_string(m_nPid) + "/fd").c_str(), true);
    }
    void Pause() { _Signal(SIGSTOP); }
    void Resume() { _Signal(SIGCONT); }

private:
    void _Signal(int nSignal)
    {
        if (m_nPid > 0) {  // never a broader kill
            kill(m_nPid, nSignal);
        }
    }
    bool _Accepts() const
    {
        sockaddr_in s{};
        s.sin_family = AF_INET;
        s.sin_port = htons(6679);
        inet_pton(AF_INET, m_strIP.c_str(), &s.sin_addr);
        const int n = socket(AF_INET, SOCK_STREAM, 0);
        const bool bConnected = connect(n, reinterpret_cast<sockaddr*>(&s), sizeof(s)) == 0;
        close(n);
        return bConnected;
    }

    std::string m_strIP;
    bool m_bColor = false;
    pid_t m_nPid = -1;
};

// What the host hands its callback; the test frees it as soon as a stop or close returned, so a
// later call is a use after free.
// The first call may be held (the recorder's fnFirst); once nSlowMs is set, every later call
// takes that long, as a host's slow processing does.
struct SHostData {
    SRecorder r;
    std::atomic<int> nSlowMs{0};

    void Call()
    {
        ++r.nEntries;
        if (r.bReturned.load()) {
            ++r.nLate;
        }
        if (r.nResults.fetch_add(1) == 0 && r.fnFirst != nullptr) {
            r.fnFirst(&r);
        } else if (const int nMs = nSlowMs.load(); nMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(nMs));
        }
        ++r.nExits;
    }
};

// Host data whose first call waits at the gate.
SHostData* NewHeldHostData(SGate& oGate)
{
    auto* p = new SHostData;
    p->r.pGate = &oGate;
    p->r.fnFirst = [](SRecorder* r) {
        r->pGate->Arm();
        r->pGate->Pass();
    };
    return p;
}

// Runs fnCall on a host thread, lets the held callback go once the call returned or waits
// inside, and answers how many callbacks ran when the call returned (-1: it never returned).
template <typename Fn>
int CallThenLetGo(SHostData* p, SGate& oGate, Fn fnCall)
{
    CHostCall oCall(p->r, fnCall);
    SLetGo oLetCall{oGate};  // before the call's thread is joined
    if (!oCall.WaitReturnedOrWaiting()) {
        return -1;
    }
    oGate.Let();
    return WaitUntil([&] { return oCall.Returned(); }, 15s) ? oCall.InsideAtReturn() : -1;
}

void OnFrame(const SQxLdImageData*, const SQxLdImageData*, const SQxLdImageData*, const SQxLdFrameInfo*, void* pUser)
{
    static_cast<SHostData*>(pUser)->Call();
}
void OnColor(const SQxLdImageData*, const SQxLdFrameInfo*, void* pUser) { static_cast<SHostData*>(pUser)->Call(); }
void OnLaser(const SQxLd3DPosition*, const SQxLd2DPosition*, uint32_t, uint64_t, double, double, const SQxLdImageData*,
             const SQxLdImageData*, void* pUser)
{
    static_cast<SHostData*>(pUser)->Call();
}

int BeginNothing(void*) { return 0; }
void EndNothing(void*) {}
int StartPlain(void* h, SHostData* p) { return QxLd_StartCapture(h, &OnFrame, p); }
int StartColor(void* h, SHostData* p) { return QxLd_StartRGBCapture(h, &OnColor, p); }
int StartLaser(void* h, SHostData* p) { return QxLd_StartAutoDetect(h, 0, &OnLaser, p); }

struct SRun {
    const char* szName;
    bool bColorHead;
    int (*fnBegin)(void* h);
    int (*fnStart)(void* h, SHostData* p);
    int (*fnStop)(void* h);
    void (*fnEnd)(void* h);
};

const SRun kRuns[] = {
    {"Capture", false, &BeginNothing, &StartPlain, &QxLd_StopCapture, &EndNothing},
    {"RGBCapture", true, &BeginNothing, &StartColor, &QxLd_StopRGBCapture, &EndNothing},
    {"LaserTool", false, &QxLd_BeginDetectLaser, &StartLaser, &QxLd_StopAutoDetect, &QxLd_EndDetectLaser},
};

enum class EFault { Killed, Paused };
enum class EAction { Stop, Close };

struct SCase {
    const SRun* pRun;
    EFault eFault;
    EAction eAction;
};

std::string Name(const SCase& c)
{
    return std::string(c.pRun->szName) + (c.eFault == EFault::Killed ? "_Killed" : "_Paused") +
           (c.eAction == EAction::Stop ? "_Stop" : "_Close");
}
std::string CaseName(const ::testing::TestParamInfo<SCase>& info) { return Name(info.param); }
void PrintTo(const SCase& c, std::ostream* os) { *os << Name(c); }

std::vector<SCase> AllCases()
{
    std::vector<SCase> vet;
    for (const SRun& run : kRuns) {
        for (EFault eFault : {EFault::Killed, EFault::Paused}) {
            for (EAction eAction : {EAction::Stop, EAction::Close}) {
                vet.push_back({&run, eFault, eAction});
            }
        }
    }
    return vet;
}

// Status codes the device reported, in order.
struct SStatusLog {
    std::mutex oLock;
    std::vector<int> vet;
    static void On(int nStatus, void* pUser)
    {
        auto* p = static_cast<SStatusLog*>(pUser);
        std::lock_guard<std::mutex> guard(p->oLock);
        p->vet.push_back(nStatus);
    }
    size_t Count(int nStatus)
    {
        std::lock_guard<std::mutex> guard(oLock);
        return static_cast<size_t>(std::count(vet.begin(), vet.end(), nStatus));
    }
};

size_t Sockets() { return CountProcEntries("/proc/self/fd", true); }
size_t Descriptors() { return CountProcEntries("/proc/self/fd", false); }
size_t Threads() { return CountProcEntries("/proc/self/task", false); }

class SilentHeadBase : public qxtest::WorkDirTest {
protected:
    void SetUp() override
    {
        SQxHeadTiming sTiming;
        sTiming.nCommandTimeoutMs = kCommandTimeOutMs;
        sTiming.nOneWayPrevWaitMs = kCommandTimeOutMs;
        sTiming.nConnectTries = 2;
        sTiming.nConnectRetrySleepMs = 100;
        sTiming.nStopSignalWaitMs = 500;
        QxHeadTiming::SetForTest(sTiming);
        m_strIP = qxtest::UniqueLoopback();
        m_oDir.WriteFile("DeviceList.ini", "[Global]\nDeviceCount=1\nDevice0=" + m_strIP + "\n");
    }
    void TearDown() override
    {
        m_oHead.Resume();
        QxLd_Destroy();
        m_oHead.Kill();
        QxHeadTiming::ResetForTest();
    }
    // The head and the SDK, searched once (what a search keeps is not the head's) but not opened.
    void StartSdkUnopened(bool bColor = false)
    {
        ASSERT_TRUE(m_oHead.Start(m_strIP, bColor)) << "the head program did not start";
        int nInit = 0;
        ASSERT_EQ(QxLd_Init(&nInit), 0);
        ASSERT_EQ(QxLd_ResearchDevice(0x10), 0);
    }
    void StartSdk(bool bColor)
    {
        ASSERT_NO_FATAL_FAILURE(StartSdkUnopened(bColor));
        ASSERT_NO_FATAL_FAILURE(Open());
    }
    void Open()
    {
        m_hDevice = qxcapi::OpenSearched(0x10, nullptr, nullptr);
        ASSERT_NE(m_hDevice, nullptr);
        ASSERT_EQ(QxLd_SetDeviceStatusNotify(m_hDevice, &SStatusLog::On, &m_oStatus), 0);
    }
    // A fresh run on the handle delivers, and stops with 0.
    void RunsAgain(const SRun& run)
    {
        ASSERT_EQ(run.fnBegin(m_hDevice), 0);
        auto p = std::make_unique<SHostData>();
        ASSERT_EQ(run.fnStart(m_hDevice, p.get()), 0);
        EXPECT_TRUE(WaitUntil([&] { return p->r.nResults.load() >= 3; }, 10s)) << "no frame after the head came back";
        EXPECT_EQ(run.fnStop(m_hDevice), 0);
        run.fnEnd(m_hDevice);
    }

    std::string m_strIP;
    CHeadProgram m_oHead;
    QxLdDeviceHandle m_hDevice = nullptr;
    SStatusLog m_oStatus;
};

class SilentHeadRun : public SilentHeadBase, public ::testing::WithParamInterface<SCase> {};

// The first frame's callback is held while frames queue behind it (about 25); the head then
// stops answering, the callback is let go and each later frame takes 60 ms, so the backlog lasts
// well beyond the head's command time-out. The host stops (or closes) meanwhile: a call that ends
// the run returns after the callback in progress and delivers nothing more; one that does not
// returns while the backlog still reaches the freed host data.
TEST_P(SilentHeadRun, EndsTheHostSideWhateverTheHeadAnswers)
{
    const SCase& c = GetParam();
    const SRun& run = *c.pRun;
    CWatchdog oDog(std::string("SilentHeadRun ") + Name(c));
    ASSERT_NO_FATAL_FAILURE(StartSdk(run.bColorHead));
    SGate oGate;
    SLetGo oLetGo{oGate};
    auto* p = NewHeldHostData(oGate);
    ASSERT_EQ(run.fnBegin(m_hDevice), 0);
    ASSERT_EQ(run.fnStart(m_hDevice, p), 0);
    ASSERT_TRUE(oGate.WaitHeld()) << "no frame reached the callback";
    std::this_thread::sleep_for(500ms);  // frames queue behind the held callback
    if (c.eFault == EFault::Killed) {
        m_oHead.Kill();
    } else {
        m_oHead.Pause();
    }
    p->nSlowMs = 60;

    std::atomic<int> nCode{-12345};
    const auto tpCall = std::chrono::steady_clock::now();
    const int nInside = CallThenLetGo(p, oGate, [&] {
        nCode = c.eAction == EAction::Stop ? run.fnStop(m_hDevice) : QxLd_CloseDevice(m_hDevice);
    });
    const auto tpReturned = std::chrono::steady_clock::now();
    EXPECT_LT(tpReturned - tpCall, 10s);
    if (c.eAction == EAction::Stop) {
        EXPECT_NE(nCode.load(), 0) << "a head that did not answer the stop is reported";
    } else {
        EXPECT_EQ(nCode.load(), 0);
    }
    // Give a late delivery its chance, then free the host's data as a host may.
    std::this_thread::sleep_for(200ms);
    ASSERT_NE(nInside, -1) << "the call never returned";
    EXPECT_EQ(nInside, 0) << "a callback ran when the call returned";
    EXPECT_EQ(p->r.nLate.load(), 0) << "delivered after the call returned";
    delete p;
    std::this_thread::sleep_for(200ms);

    // The head comes back; the same handle (or, after the close, the device opened again) runs.
    if (c.eFault == EFault::Killed) {
        ASSERT_TRUE(m_oHead.Start()) << "the head program did not start again";
        if (c.eAction == EAction::Stop) {
            ASSERT_TRUE(WaitUntil([&] { return m_oStatus.Count(QXLD_STATUS_ONLINE) > 0; }, 15s))
                << "the head was never reported back";
        }
    } else {
        m_oHead.Resume();
    }
    if (c.eAction == EAction::Stop) {
        run.fnEnd(m_hDevice);
    } else {
        ASSERT_NO_FATAL_FAILURE(Open());
    }
    ASSERT_NO_FATAL_FAILURE(RunsAgain(run));
}

INSTANTIATE_TEST_SUITE_P(Table, SilentHeadRun, ::testing::ValuesIn(AllCases()), CaseName);

class SilentHeadClose : public SilentHeadBase {
protected:
    // Open, the laser tool delivering, then (with bHang) the head pauses; stop, end, close.
    void Episode(bool bHang, int* pnStop)
    {
        ASSERT_EQ(QxLd_BeginDetectLaser(m_hDevice), 0);
        SHostData oData;
        ASSERT_EQ(QxLd_StartAutoDetect(m_hDevice, 0, &OnLaser, &oData), 0);
        ASSERT_TRUE(WaitUntil([&] { return oData.r.nResults.load() >= 3; }, 10s));
        if (bHang) {
            m_oHead.Pause();
        }
        *pnStop = QxLd_StopAutoDetect(m_hDevice);
        QxLd_EndDetectLaser(m_hDevice);
        EXPECT_EQ(QxLd_CloseDevice(m_hDevice), 0);
        m_hDevice = nullptr;
    }
};

// Each episode leaves nothing of the closed head: its receive thread, socket and descriptors go
// with the close although its stop timed out.
TEST_F(SilentHeadClose, AHungHeadsCloseLeavesNoThreadSocketOrDescriptor)
{
    CWatchdog oDog("SilentHeadClose hung");
    ASSERT_NO_FATAL_FAILURE(StartSdkUnopened());
    const size_t nSockets = Sockets();
    const size_t nDescriptors = Descriptors();
    const size_t nThreads = Threads();
    for (int nEpisode = 0; nEpisode < 3; ++nEpisode) {
        ASSERT_NO_FATAL_FAILURE(Open());
        int nStop = 0;
        ASSERT_NO_FATAL_FAILURE(Episode(true, &nStop));
        EXPECT_NE(nStop, 0) << "episode " << nEpisode;
        m_oHead.Resume();
        EXPECT_TRUE(WaitUntil([&] { return Sockets() == nSockets && Threads() == nThreads; }, 1s))
            << "episode " << nEpisode << ": sockets " << Sockets() << " of " << nSockets << ", threads " << Threads()
            << " of " << nThreads;
        EXPECT_EQ(Descriptors(), nDescriptors) << "episode " << nEpisode;
    }
}

// A close after a short run on an answering head ends the head's connection before it returns,
// not at the SDK's next pass of its service thread.
TEST_F(SilentHeadClose, ACloseAfterAShortRunEndsTheConnectionBeforeItReturns)
{
    CWatchdog oDog("SilentHeadClose short");
    ASSERT_NO_FATAL_FAILURE(StartSdkUnopened());
    const size_t nSockets = Sockets();
    const size_t nHeadSockets = m_oHead.Sockets();
    for (int nEpisode = 0; nEpisode < 2; ++nEpisode) {
        ASSERT_NO_FATAL_FAILURE(Open());
        int nStop = -1;
        ASSERT_NO_FATAL_FAILURE(Episode(false, &nStop));
        EXPECT_EQ(nStop, 0);
        EXPECT_EQ(Sockets(), nSockets) << "episode " << nEpisode << ": the head's socket outlived its close";
        // The head sees the connection end and lets go of its side.
        EXPECT_TRUE(WaitUntil([&] { return m_oHead.Sockets() <= nHeadSockets; }, 2s))
            << "episode " << nEpisode << ": the head still serves " << m_oHead.Sockets() << " sockets of "
            << nHeadSockets;
    }
}

// A slow callback (60 ms a frame) with a backlog of about 15 frames behind it: the stop lets the
// callback in progress end and drops the rest, counted in one warning line, instead of
// delivering every stale frame before it returns.
TEST_F(SilentHeadClose, AStopDropsTheBacklogItFinds)
{
    CWatchdog oDog("SilentHeadClose backlog");
    ASSERT_NO_FATAL_FAILURE(StartSdk(false));
    qxtest::LogCapture oLog;
    SGate oGate;
    SLetGo oLetGo{oGate};
    auto* p = NewHeldHostData(oGate);
    ASSERT_EQ(QxLd_StartCapture(m_hDevice, &OnFrame, p), 0);
    ASSERT_TRUE(oGate.WaitHeld());
    std::this_thread::sleep_for(300ms);  // frames queue behind the held one
    p->nSlowMs = 60;
    std::atomic<int> nCode{-12345};
    const int nInside = CallThenLetGo(p, oGate, [&] { nCode = QxLd_StopCapture(m_hDevice); });
    ASSERT_NE(nInside, -1) << "the stop never returned";
    EXPECT_EQ(nCode.load(), 0);
    EXPECT_EQ(nInside, 0);
    // The held frame, and at most the one the stop found in progress.
    EXPECT_LE(p->r.nEntries.load(), 2) << "stale frames were delivered during the stop";
    EXPECT_EQ(p->r.nLate.load(), 0);
    delete p;
    unsigned long long nDropped = 0;
    int nLines = 0;
    for (const qxtest::LogCapture::Line& line : oLog.Lines()) {
        const size_t nAt = line.strText.find(": ");
        if (line.strText.find("queued frames dropped at the stop") != std::string::npos && nAt != std::string::npos) {
            ++nLines;
            nDropped = std::strtoull(line.strText.c_str() + nAt + 2, nullptr, 10);
        }
    }
    EXPECT_EQ(nLines, 1);
    EXPECT_GE(nDropped, 5u) << "the backlog was not counted";
    ASSERT_NO_FATAL_FAILURE(RunsAgain(kRuns[0]));
}

}  // namespace
