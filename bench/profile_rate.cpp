// Laser profiles through the C interface as a host sees them (QxLd_StartAutoDetectEx, float
// points), from a simulated head in the same process over loopback:
//   - rate: 2048-point profiles streamed at rising rates; for each, whether all of 40 000
//     reached the callback with all their points, and the highest rate without loss beside the
//     rate of such profiles that fills 10 GbE;
//   - latency: profiles pushed one by one at 1000/s, push to callback (p50, p99, max) beside
//     a plain TCP reader of the same packets (TCP_NODELAY on both writers), median of
//     interleaved repetitions, and beside the same reader handing each packet to a second
//     thread (the SDK's shape: a receive thread feeding the head's process thread).
// A profile that reaches the callback with fewer points than the head sent fails the run (exit 1):
// rates and latencies of emptied profiles say nothing about the work.
// Run pinned to two cores: taskset -c 0,1 qxld_bench_profile_rate [--quick] [--latency-only]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <qxld/qxld.h>

#include "sim/sim_frame_builder.h"
#include "sim/sim_head.h"
#include "sim/sim_stream.h"
#include "sim/sim_transport.h"

#include "plain_tcp_path.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kHeadAddress = "127.78.1.2";
constexpr const char* kPlainAddress = "127.78.1.3";
constexpr const char* kHandOffAddress = "127.78.1.4";
constexpr uint32_t kPoints = 2048;
constexpr uint16_t kSensorHeight = 1366;
static_assert(kSensorHeight * 3 / 2 >= kPoints, "profiles would arrive without points");
constexpr double kTenGbEBytesPerSecond = 1.25e9;

int64_t NowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

double Median(std::vector<double> v) { return qxbench::Percentile(std::move(v), 0.5); }

// What the host callback saw; push times by frame index for the latency runs.
struct SCallbackLog {
    std::atomic<uint64_t> nProfiles{0};
    std::atomic<uint64_t> nPoints{0};
    std::atomic<uint64_t> nShort{0};  // profiles with fewer points than the head sent
    std::vector<std::atomic<int64_t>> vetPushedNs;
    std::vector<double> vetLatencyUs;  // written by the callback thread only
    std::atomic<bool> bLatency{false};

    SCallbackLog() : vetPushedNs(1 << 16) {}

    static void OnLine(int32_t, const void* pLine, void* pUser)
    {
        const int64_t nNow = NowNs();
        auto* p = static_cast<SCallbackLog*>(pUser);
        const auto* pData = static_cast<const SQxLdLaserLineDataEx*>(pLine);
        if (p->bLatency) {
            const uint64_t k = pData->nFrameIndex;
            if (k < p->vetPushedNs.size() && p->vetPushedNs[k] != 0) {
                p->vetLatencyUs.push_back(static_cast<double>(nNow - p->vetPushedNs[k]) / 1000.0);
            }
        }
        p->nPoints += pData->nPointCnt;
        if (pData->nPointCnt < kPoints) {
            ++p->nShort;
        }
        ++p->nProfiles;
    }
};

class HostPath {
public:
    HostPath()
    {
        std::filesystem::create_directories(m_strDir);
        std::filesystem::current_path(m_strDir);
        SQxSimHeadConfig cfg;
        cfg.strAddress = kHeadAddress;
        // A window the head streams without picture transfer (at most 512 wide), on a sensor tall
        // enough that a 2048-point profile fits the device's point capacity (1.5 x height).
        cfg.nWidth = 320;
        cfg.nHeight = kSensorHeight;
        m_pHead = std::make_unique<CQxSimHead>(cfg);
        std::string strError;
        if (!m_pHead->Start(&strError)) {
            std::fprintf(stderr, "simulated head: %s\n", strError.c_str());
            return;
        }
        SQxSimScene scene;
        scene.nPoints = kPoints;
        SQxSimStreamConfig sStream;
        sStream.dRate = 0.0;
        sStream.sFrame.vetPoints = scene.LaserLine();
        m_nFrameBytes = QxSimFrames::LaserFrame(sStream.sFrame).size() + 24;
        m_pStream = std::make_unique<CQxSimStream>(*m_pHead, sStream);
        std::ofstream(m_strDir + "/DeviceList.ini")
            << "[Global]\nDeviceCount=1\nDevice0=" << kHeadAddress << "\n";
        int nInit = 0;
        if (QxLd_Init(&nInit) != 0 || QxLd_ResearchDevice(0x10) != 0) {
            std::fprintf(stderr, "SDK did not start\n");
            return;
        }
        SQxLdDalboxInfo sInfo{};
        int nCount = 1;
        int nError = 0;
        if (QxLd_GetDalboxDeviceInfo(&sInfo, &nCount) != 0 || nCount < 1 ||
            (m_hDevice = QxLd_OpenDevice(&sInfo, nullptr, &nError)) == nullptr) {
            std::fprintf(stderr, "head did not open (%d)\n", nError);
        } else if (QxLd_BeginDetectLaser(m_hDevice) != 0) {
            std::fprintf(stderr, "laser tool did not start\n");
        }
    }
    ~HostPath()
    {
        if (m_hDevice != nullptr) {
            QxLd_EndDetectLaser(m_hDevice);
        }
        QxLd_Destroy();
        m_pStream.reset();
        if (m_pHead) {
            m_pHead->Stop();
        }
        std::filesystem::current_path("/tmp");
        std::error_code ec;
        std::filesystem::remove_all(m_strDir, ec);
    }
    bool Ok() const { return m_hDevice != nullptr; }
    size_t FrameBytes() const { return m_nFrameBytes; }

    struct SRateRun {
        double dPushRate = 0.0;  // profiles per second the head reached
        uint64_t nPushed = 0;
        uint64_t nDelivered = 0;
        uint64_t nPoints = 0;  // points of all delivered profiles
        uint64_t nShort = 0;   // delivered profiles with fewer points than sent
        bool bStarted = false;
    };

    struct SLatencyRun {
        std::vector<double> vetUs;
        uint64_t nDelivered = 0;
        uint64_t nPoints = 0;
        uint64_t nShort = 0;
    };

    // Streams nProfiles at dRate and counts what reached the callback.
    SRateRun RunRate(double dRate, uint64_t nProfiles)
    {
        SCallbackLog log;
        m_pStream->SetRate(dRate);
        const uint64_t nBefore = m_pStream->FramesPushed();
        const auto tStart = Clock::now();
        if (QxLd_StartAutoDetectEx(m_hDevice, keResultDataType_PointF, 0, &SCallbackLog::OnLine, &log) != 0) {
            return {};
        }
        SRateRun r;
        r.bStarted = true;
        // The head's rate is timed from its first push: the start command's round trip is not
        // part of it.
        while (m_pStream->FramesPushed() == nBefore && Clock::now() - tStart < std::chrono::seconds(10)) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const uint64_t nFirst = m_pStream->FramesPushed();
        const auto t0 = Clock::now();
        while (m_pStream->FramesPushed() - nBefore < nProfiles && Clock::now() - t0 < std::chrono::seconds(60)) {
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        const uint64_t nLast = m_pStream->FramesPushed();
        const double dSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
        m_pStream->SetRate(0.0);
        const uint64_t nPushed = m_pStream->FramesPushed() - nBefore;
        // Whatever is on its way arrives within a moment.
        uint64_t nSeen = ~uint64_t{0};
        while (nSeen != log.nProfiles.load()) {
            nSeen = log.nProfiles.load();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        QxLd_StopAutoDetect(m_hDevice);
        r.dPushRate = static_cast<double>(nLast - nFirst) / dSeconds;
        r.nPushed = nPushed;
        r.nDelivered = log.nProfiles.load();
        r.nPoints = log.nPoints.load();
        r.nShort = log.nShort.load();
        return r;
    }

    // Pushes nProfiles one by one at dRate; push-to-callback latencies in µs.
    SLatencyRun RunLatency(double dRate, uint32_t nProfiles)
    {
        SCallbackLog log;
        log.bLatency = true;
        m_pStream->SetRate(0.0);
        if (QxLd_StartAutoDetectEx(m_hDevice, keResultDataType_PointF, 0, &SCallbackLog::OnLine, &log) != 0) {
            return {};
        }
        const auto t0 = Clock::now();
        for (uint32_t k = 0; k < nProfiles && k < log.vetPushedNs.size(); ++k) {
            std::this_thread::sleep_until(
                t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(double(k) / dRate)));
            log.vetPushedNs[k] = NowNs();
            m_pStream->PushIndex(k);
        }
        const auto tEnd = Clock::now() + std::chrono::seconds(5);
        while (log.nProfiles < nProfiles && Clock::now() < tEnd) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        QxLd_StopAutoDetect(m_hDevice);
        SLatencyRun r;
        r.vetUs = std::move(log.vetLatencyUs);
        r.nDelivered = log.nProfiles.load();
        r.nPoints = log.nPoints.load();
        r.nShort = log.nShort.load();
        return r;
    }

private:
    std::string m_strDir = "/tmp/qxld-bench-profile-rate-" + std::to_string(getpid());
    std::unique_ptr<CQxSimHead> m_pHead;
    std::unique_ptr<CQxSimStream> m_pStream;
    QxLdDeviceHandle m_hDevice = nullptr;
    size_t m_nFrameBytes = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    bool bQuick = false;
    bool bLatencyOnly = false;  // for profiling the latency path alone
    for (int i = 1; i < argc; ++i) {
        bQuick = bQuick || std::strcmp(argv[i], "--quick") == 0;
        bLatencyOnly = bLatencyOnly || std::strcmp(argv[i], "--latency-only") == 0;
    }
    const uint64_t nProfiles = bQuick ? 4000 : 40000;
    const int nRepetitions = bQuick ? 1 : 5;
    HostPath oHost;
    if (!oHost.Ok()) {
        return 1;
    }
    std::vector<std::string> vetFailures;
    auto fnFail = [&](const char* szFormat, auto... args) {
        char sz[256];
        std::snprintf(sz, sizeof(sz), szFormat, args...);
        vetFailures.emplace_back(sz);
    };
    const double dLineRate = kTenGbEBytesPerSecond / static_cast<double>(oHost.FrameBytes());
    std::printf("profile: %u points, %zu bytes on the wire; 10 GbE carries %.0f such profiles/s\n", kPoints,
                oHost.FrameBytes(), dLineRate);

    // ---- rate ----
    double dBest = 0.0;
    const double adRates[] = {2000, 5000, 10000, 15000, 20000, 25000, 30000, 34000, 40000, 50000};
    std::printf("%-12s %12s %10s %10s %8s %12s\n", "asked/s", "pushed/s", "pushed", "delivered", "lost",
                "points/prof");
    for (double dRate : adRates) {
        if (bLatencyOnly) {
            break;
        }
        const HostPath::SRateRun r = oHost.RunRate(dRate, nProfiles);
        const uint64_t nLost = r.nPushed > r.nDelivered ? r.nPushed - r.nDelivered : 0;
        const double dPointsPer = r.nDelivered > 0 ? double(r.nPoints) / double(r.nDelivered) : 0.0;
        std::printf("%-12.0f %12.0f %10llu %10llu %8llu %12.1f\n", dRate, r.dPushRate,
                    static_cast<unsigned long long>(r.nPushed), static_cast<unsigned long long>(r.nDelivered),
                    static_cast<unsigned long long>(nLost), dPointsPer);
        std::fflush(stdout);
        if (!r.bStarted || r.nPushed == 0 || r.nDelivered == 0) {
            fnFail("rate %.0f/s: nothing streamed (capture %s, %llu pushed)", dRate,
                   r.bStarted ? "started" : "refused", static_cast<unsigned long long>(r.nPushed));
            break;
        }
        if (r.nShort != 0) {
            fnFail("rate %.0f/s: %llu of %llu profiles reached the callback with fewer than %u points (%.1f a profile)",
                   dRate, static_cast<unsigned long long>(r.nShort), static_cast<unsigned long long>(r.nDelivered),
                   kPoints, dPointsPer);
            break;
        }
        if (nLost != 0) {
            break;
        }
        dBest = std::max(dBest, r.dPushRate);
    }
    if (!bLatencyOnly && vetFailures.empty()) {
        std::printf("highest rate without loss: %.0f profiles/s of %u points = %.2f of 10 GbE (goal 20000 profiles/s)\n",
                    dBest, kPoints, dBest / dLineRate);
    }

    // ---- latency, interleaved with the plain reader ----
    qxbench::CPlainTcpPath oPlain(kPlainAddress);
    qxbench::CPlainTcpPath oHandOff(kHandOffAddress, true);
    SQxSimScene scene;
    scene.nPoints = kPoints;
    SQxSimLaserFrame f;
    f.vetPoints = scene.LaserLine();
    const std::vector<uint8_t> vetFrame = QxSimFrames::LaserFrame(f);
    const std::vector<uint8_t> vetPacket =
        QxSimBuildPacket(3, 15, 0, vetFrame.data(), static_cast<uint32_t>(vetFrame.size()));
    const uint32_t nLatencyProfiles = bQuick ? 500 : 2000;
    std::vector<double> vetOurs[3];
    std::vector<double> vetPlain[3];
    std::vector<double> vetHandOff[3];
    uint64_t nLatencyDelivered = 0;
    uint64_t nLatencyPoints = 0;
    for (int i = 0; i < nRepetitions; ++i) {
        const HostPath::SLatencyRun r = oHost.RunLatency(1000.0, nLatencyProfiles);
        const std::vector<double>& a = r.vetUs;
        const std::vector<double> b =
            oPlain.Latencies(nLatencyProfiles, 1000.0, [&](size_t) -> const std::vector<uint8_t>& { return vetPacket; });
        const std::vector<double> c =
            oHandOff.Latencies(nLatencyProfiles, 1000.0, [&](size_t) -> const std::vector<uint8_t>& { return vetPacket; });
        nLatencyDelivered += r.nDelivered;
        nLatencyPoints += r.nPoints;
        if (r.nDelivered < nLatencyProfiles || a.size() < nLatencyProfiles || r.nShort != 0) {
            fnFail("latency run %d: %llu of %u profiles timed, %llu of them with fewer than %u points", i + 1,
                   static_cast<unsigned long long>(a.size()), nLatencyProfiles,
                   static_cast<unsigned long long>(r.nShort), kPoints);
        }
        if (b.size() < nLatencyProfiles || c.size() < nLatencyProfiles) {
            fnFail("latency run %d: the plain readers timed %zu and %zu of %u packets", i + 1, b.size(), c.size(),
                   nLatencyProfiles);
        }
        const double cp[3] = {qxbench::Percentile(c, 0.5), qxbench::Percentile(c, 0.99), c.empty() ? 0.0 : *std::max_element(c.begin(), c.end())};
        const double ap[3] = {qxbench::Percentile(a, 0.5), qxbench::Percentile(a, 0.99), a.empty() ? 0.0 : *std::max_element(a.begin(), a.end())};
        const double bp[3] = {qxbench::Percentile(b, 0.5), qxbench::Percentile(b, 0.99), b.empty() ? 0.0 : *std::max_element(b.begin(), b.end())};
        for (int k = 0; k < 3; ++k) {
            vetOurs[k].push_back(ap[k]);
            vetPlain[k].push_back(bp[k]);
            vetHandOff[k].push_back(cp[k]);
        }
    }
    const char* aszName[3] = {"p50", "p99", "max"};
    std::printf("latency push -> callback at 1000 profiles/s, medians of %d runs (us), %.1f points a profile\n",
                nRepetitions, nLatencyDelivered > 0 ? double(nLatencyPoints) / double(nLatencyDelivered) : 0.0);
    std::printf("%-6s %10s %10s %12s %12s %16s\n", "", "SDK", "plain TCP", "plain / SDK", "plain+hand", "plain+hand / SDK");
    for (int k = 0; k < 3; ++k) {
        const double dOurs = Median(vetOurs[k]);
        const double dPlain = Median(vetPlain[k]);
        const double dHand = Median(vetHandOff[k]);
        std::printf("%-6s %10.1f %10.1f %12.3f %12.1f %16.3f\n", aszName[k], dOurs, dPlain, dOurs > 0 ? dPlain / dOurs : 0.0,
                    dHand, dOurs > 0 ? dHand / dOurs : 0.0);
    }
    std::printf("goal: p50 <= 100 us, p99 <= 500 us\n");
    for (const std::string& str : vetFailures) {
        std::fprintf(stderr, "FAILED %s\n", str.c_str());
    }
    if (!vetFailures.empty()) {
        std::printf("%zu failed: the figures above are not of whole %u-point profiles\n", vetFailures.size(), kPoints);
        return 1;
    }
    return 0;
}
