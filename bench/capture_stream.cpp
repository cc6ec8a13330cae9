// The capture path end to end on loopback, each beside a plain socket reader of the same
// frames in the same run:
//   - push-to-callback latency (p50, p99) of laser frames pushed at 1000 frames/s, through the
//     head device and the capture engine to an automatic-detection callback;
//   - throughput of stereo frames with two 2048 x 1536 side images into an image callback,
//     with at most four frames in flight.
// The ratio columns are capture / plain. A run in which frames do not arrive whole (results
// without all their points, images without both full sides, packets missing on either path)
// is an error of its benchmark, and the program ends non-zero.
//
//   qxld_bench_capture_stream [--benchmark_min_time=1]
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture/data_capture_engine.h"
#include "detect/detect_laser_result.h"
#include "head/xilinx_device_info.h"
#include "head/xilinx_trellon_device.h"
#include "kernel/global_setting.h"
#include "kernel/mem_block.h"
#include "kernel/safe.h"
#include "kernel/surface_collection.h"
#include "kernel/surface_pool.h"
#include "sim/sim_head.h"
#include "sim/sim_stream.h"
#include "sim/sim_transport.h"

#include "bench_reporter.h"
#include "plain_tcp_path.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

// Loopback addresses of their own, away from 127.0.0.1 where real services may listen.
constexpr const char* kHeadAddress = "127.78.0.2";
constexpr const char* kPlainAddress = "127.78.0.3";
constexpr uint32_t kLaserCommand = 15;
constexpr int kLaserFrames = 1000;  // one second at 1000 frames/s per iteration
constexpr int kStereoFrames = 60;
constexpr size_t kInFlight = 4;
constexpr uint32_t kStereoWidth = 2048;
constexpr uint32_t kStereoHeight = 1536;

int64_t Now() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

SQxSimLaserFrame LaserFrame(uint32_t nIndex)
{
    SQxSimScene scene;
    SQxSimLaserFrame f;
    f.vetPoints = scene.LaserLine();
    f.nFrameWord = nIndex;
    f.nTimeStamp = 1000 + nIndex;
    return f;
}

SQxSimLaserFrame StereoFrame(uint32_t nIndex)
{
    SQxSimLaserFrame f = LaserFrame(nIndex);
    f.sLeft = {kStereoWidth, kStereoHeight, 0, 0, false, 1};
    f.sRight = {kStereoWidth, kStereoHeight, 0, 0, false, 50};
    return f;
}

// Frames pushed, and when, by index from the first one of a run.
struct SPushLog {
    explicit SPushLog(size_t n) : vetPushed(n) {}
    std::vector<std::atomic<int64_t>> vetPushed;
};

// ---- the capture path --------------------------------------------------------------------

class BenchReceiver final : public IQxDataCaptureCallBack {
public:
    void OnCaptureImage(IQxUnknown*, IQxSurfaceCollection* pICollection, const SQxFrameProps*) override
    {
        // Both sides, each of the sensor's full size (turned or not).
        uint32_t nWhole = 0;
        for (uint32_t i = 0; pICollection != nullptr && i < pICollection->GetCount(); ++i) {
            QxRef<IQxSurface> pSurface;
            SQxSurfaceDesc sDesc{};
            if (pICollection->GetSurface(i, pSurface.Out()) && pSurface && pSurface->GetDesc(&sDesc) &&
                uint64_t{sDesc.nFrameWidth} * sDesc.nFrameHeight == uint64_t{kStereoWidth} * kStereoHeight) {
                ++nWhole;
            }
        }
        std::lock_guard<std::mutex> guard(m_oLock);
        if (nWhole < 2) {
            ++m_nShort;
        }
        ++m_nImages;
        m_cv.notify_all();
    }
    void OnCaptureData(IQxUnknown*, IQxDetectResult* pIResult) override
    {
        const int64_t nNow = Now();
        int32_t n = 0;
        if (auto* pILaser = dynamic_cast<IQxDetectLaserResult*>(pIResult)) {
            pILaser->Get3DResult(keResultDataType_PointDColor, &n);
        }
        std::lock_guard<std::mutex> guard(m_oLock);
        if (static_cast<uint32_t>(n) != m_nExpectedPoints) {
            ++m_nShort;
        }
        if (m_pLog != nullptr) {
            const uint64_t nIndex = pIResult->GetFrameIndex();
            if (!m_bBase) {
                m_nBase = nIndex;
                m_bBase = true;
            }
            const uint64_t k = nIndex - m_nBase;
            if (k < m_pLog->vetPushed.size() && m_pLog->vetPushed[k] != 0) {
                m_vetLatencyUs.push_back(double(nNow - m_pLog->vetPushed[k]) / 1000.0);
            }
        }
        ++m_nResults;
        m_cv.notify_all();
    }
    void OnCaptureLaserBlock(IQxDevice*, IQxDataBlock*) override {}

    void Begin(SPushLog* pLog, uint32_t nExpectedPoints = 0)
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        m_pLog = pLog;
        m_nExpectedPoints = nExpectedPoints;
        m_nShort = 0;
        m_bBase = false;
        m_vetLatencyUs.clear();
        m_nResults = 0;
        m_nImages = 0;
    }
    bool WaitResults(size_t n, int nMs)
    {
        std::unique_lock<std::mutex> lock(m_oLock);
        return m_cv.wait_for(lock, std::chrono::milliseconds(nMs), [&] { return m_nResults >= n; });
    }
    bool WaitImages(size_t n, int nMs)
    {
        std::unique_lock<std::mutex> lock(m_oLock);
        return m_cv.wait_for(lock, std::chrono::milliseconds(nMs), [&] { return m_nImages >= n; });
    }
    // Results without all their points, images without both full sides, since Begin.
    size_t Short()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_nShort;
    }
    size_t Results()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_nResults;
    }
    std::vector<double> Latencies()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_vetLatencyUs;
    }

private:
    std::mutex m_oLock;
    std::condition_variable m_cv;
    SPushLog* m_pLog = nullptr;
    bool m_bBase = false;
    uint64_t m_nBase = 0;
    size_t m_nResults = 0;
    size_t m_nImages = 0;
    size_t m_nShort = 0;
    uint32_t m_nExpectedPoints = 0;
    std::vector<double> m_vetLatencyUs;
};

// A simulated head whose stream pushes only what the bench hands it, a device opened on it,
// and the capture engine.
class CapturePath {
public:
    CapturePath()
    {
        std::filesystem::create_directories(m_strDir);
        std::filesystem::current_path(m_strDir);
        SQxSimHeadConfig sConfig;
        sConfig.strAddress = kHeadAddress;
        // The device checks both sides of an image against the sensor's frame height.
        sConfig.nWidth = 2048;
        sConfig.nHeight = 2048;
        m_pHead = std::make_unique<CQxSimHead>(sConfig);
        std::string strError;
        if (!m_pHead->Start(&strError)) {
            std::fprintf(stderr, "simulated head: %s\n", strError.c_str());
            return;
        }
        SQxSimStreamConfig sStream;
        sStream.dRate = 0.0;
        m_pStream = std::make_unique<CQxSimStream>(*m_pHead, sStream);
        m_pHead->Registers().Poke(0x710004, 0, {0x00, 0x10, 0, 0});
        QxCreateRandomMemPool(1024.0, m_pPool.Out());
        QxCreateSurfacePool(m_pPool.Get(), m_pSurfacePool.Out());
        SQxNetCardInfo sCard{};
        SQxLdEyeDeviceInfoEx sInfo{};
        const Bytes vet = m_pHead->Description();
        ParseDeviceInfoReply(vet.data(), static_cast<uint32_t>(vet.size()), &sCard, &sInfo);
        sInfo.sNetCard = sCard;
        QxCreateXilinxTrellonDevice(&sInfo, m_pSurfacePool.Get(), m_pPool.Get(), m_pDevice.Out());
        SQxDeviceOpenParam sParam{};
        if (!m_pDevice || m_pDevice->Open(&sParam) != 0) {
            std::fprintf(stderr, "device did not open\n");
            m_pDevice.Reset();
            return;
        }
        QxCreateDataCaptureEngine(m_pEngine.Out());
        m_pReceiver = QxRef<BenchReceiver>(new BenchReceiver());
    }
    ~CapturePath()
    {
        if (m_pEngine && m_pDevice) {
            m_pEngine->StopCapture(m_pDevice.Get());
            m_pEngine->RemoveCapture(m_pDevice.Get());
        }
        m_pEngine.Reset();
        if (m_pDevice) {
            m_pDevice->Stop();
        }
        m_pDevice.Reset();
        m_pStream.reset();
        if (m_pHead) {
            m_pHead->Stop();
        }
        std::filesystem::current_path("/tmp");
        std::error_code ec;
        std::filesystem::remove_all(m_strDir, ec);
    }
    bool Ok() const { return m_pEngine && m_pDevice; }

    struct SLaserRun {
        std::vector<double> vetUs;
        size_t nResults = 0;
        size_t nShort = 0;  // results without all nPoints points
    };

    // Pushes frames of nPoints points at nRate per second; the push-to-callback latencies in µs.
    SLaserRun LaserLatencies(const std::vector<Bytes>& vetFrames, uint32_t nPoints, double dRate)
    {
        SPushLog log(vetFrames.size());
        m_pReceiver->Begin(&log, nPoints);
        if (m_pEngine->StartAutoDetect(m_pDevice.Get(), 0, m_pReceiver.Get(), nullptr) != 0) {
            return {};
        }
        const auto tpStart = Clock::now();
        for (size_t k = 0; k < vetFrames.size(); ++k) {
            std::this_thread::sleep_until(tpStart + std::chrono::duration_cast<Clock::duration>(
                                                        std::chrono::duration<double>(double(k) / dRate)));
            log.vetPushed[k] = Now();
            m_pHead->Push(kLaserCommand, vetFrames[k]);
        }
        m_pReceiver->WaitResults(vetFrames.size(), 5000);
        m_pEngine->StopAutoDetect(m_pDevice.Get());
        SLaserRun r{m_pReceiver->Latencies(), m_pReceiver->Results(), m_pReceiver->Short()};
        m_pReceiver->Begin(nullptr);
        return r;
    }

    // Seconds for nCount stereo frames into the image callback, at most kInFlight unanswered;
    // 0 when not all of them arrived with both full sides. The head sends the same packet as the
    // plain writer, built once.
    double StereoSeconds(const Bytes& packet, size_t nCount)
    {
        m_pReceiver->Begin(nullptr);
        if (m_pEngine->StartCapture(m_pDevice.Get(), m_pReceiver.Get()) != 0) {
            return 0.0;
        }
        const auto t0 = Clock::now();
        for (size_t k = 0; k < nCount; ++k) {
            if (k >= kInFlight && !m_pReceiver->WaitImages(k + 1 - kInFlight, 5000)) {
                break;
            }
            m_pHead->PushPacket(packet);
        }
        const bool bAll = m_pReceiver->WaitImages(nCount, 5000);
        const double dSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
        m_pEngine->StopCapture(m_pDevice.Get());
        return bAll && m_pReceiver->Short() == 0 ? dSeconds : 0.0;
    }

private:
    std::string m_strDir = "/tmp/qxld-bench-capture-" + std::to_string(getpid());
    std::unique_ptr<CQxSimHead> m_pHead;
    std::unique_ptr<CQxSimStream> m_pStream;
    QxRef<IQxRandomMemBlockPool> m_pPool;
    QxRef<IQxSurfacePool> m_pSurfacePool;
    QxRef<IQxKestrinDevice> m_pDevice;
    QxRef<IQxDataCaptureEngine> m_pEngine;
    QxRef<BenchReceiver> m_pReceiver;
};

Bytes Packet(const Bytes& vetPayload, uint32_t nSequence)
{
    return QxSimBuildPacket(0, kLaserCommand, nSequence, vetPayload.data(), static_cast<uint32_t>(vetPayload.size()));
}

CapturePath* Capture()
{
    static CapturePath* s_pPath = new CapturePath();  // lives to the end of the program
    return s_pPath;
}

qxbench::CPlainTcpPath* Plain()
{
    static qxbench::CPlainTcpPath* s_pPath = new qxbench::CPlainTcpPath(kPlainAddress);
    return s_pPath;
}

void BM_LaserLatency1000fps(benchmark::State& state)
{
    if (!Capture()->Ok()) {
        state.SkipWithError("no capture path");
        return;
    }
    const uint32_t nPoints = static_cast<uint32_t>(LaserFrame(1).vetPoints.size());
    std::vector<Bytes> vetFrames;
    std::vector<Bytes> vetPackets;
    for (int k = 0; k < kLaserFrames; ++k) {
        vetFrames.push_back(QxSimFrames::LaserFrame(LaserFrame(static_cast<uint32_t>(k + 1))));
        vetPackets.push_back(Packet(vetFrames.back(), static_cast<uint32_t>(k)));
    }
    std::vector<double> vetCapture;
    std::vector<double> vetPlain;
    for (auto _ : state) {
        const CapturePath::SLaserRun r = Capture()->LaserLatencies(vetFrames, nPoints, 1000.0);
        const std::vector<double>& c = r.vetUs;
        const std::vector<double> p =
            Plain()->Latencies(vetPackets.size(), 1000.0, [&](size_t k) -> const Bytes& { return vetPackets[k]; });
        if (r.nResults < vetFrames.size() || c.size() < vetFrames.size() || r.nShort != 0) {
            state.SkipWithError(("capture: " + std::to_string(c.size()) + " of " + std::to_string(vetFrames.size()) +
                                 " frames timed, " + std::to_string(r.nShort) + " without all " +
                                 std::to_string(nPoints) + " points")
                                    .c_str());
            return;
        }
        if (p.size() < vetPackets.size()) {
            state.SkipWithError(("plain reader: " + std::to_string(p.size()) + " of " +
                                 std::to_string(vetPackets.size()) + " packets timed")
                                    .c_str());
            return;
        }
        vetCapture.insert(vetCapture.end(), c.begin(), c.end());
        vetPlain.insert(vetPlain.end(), p.begin(), p.end());
    }
    const double c50 = qxbench::Percentile(vetCapture, 0.5), c99 = qxbench::Percentile(vetCapture, 0.99);
    const double p50 = qxbench::Percentile(vetPlain, 0.5), p99 = qxbench::Percentile(vetPlain, 0.99);
    state.counters["capture_p50_us"] = c50;
    state.counters["capture_p99_us"] = c99;
    state.counters["plain_p50_us"] = p50;
    state.counters["plain_p99_us"] = p99;
    state.counters["ratio_p50"] = p50 > 0 ? c50 / p50 : 0;
    state.counters["ratio_p99"] = p99 > 0 ? c99 / p99 : 0;
    state.counters["delivered"] = double(vetCapture.size()) / double(std::max<int64_t>(1, state.iterations()));
    state.counters["points"] = nPoints;
    std::printf("laser 1000 fps, %u points a frame: capture p50 %.1f us p99 %.1f us | plain p50 %.1f us p99 %.1f us | ratio %.2f / %.2f\n",
                nPoints, c50, c99, p50, p99, p50 > 0 ? c50 / p50 : 0, p99 > 0 ? c99 / p99 : 0);
}
BENCHMARK(BM_LaserLatency1000fps)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Argument 0: the host takes images as they come (grey sensors' images in 3-byte colour, turned
// and converted in one pass); 1: the host takes grey images (no conversion at all).
void BM_StereoThroughput(benchmark::State& state)
{
    if (!Capture()->Ok()) {
        state.SkipWithError("no capture path");
        return;
    }
    const bool bGreyHost = state.range(0) != 0;
    QxGlobalSetting::SetOutputImageFormat(bGreyHost ? keLdImage_Mono8 : 0);
    const Bytes frame = QxSimFrames::LaserFrame(StereoFrame(1));
    // What the head sends: its push packet (type 3), the plain writer the same bytes.
    const Bytes packet = QxSimBuildPacket(3, kLaserCommand, 0, frame.data(), static_cast<uint32_t>(frame.size()));
    double dCapture = 0.0;
    double dPlain = 0.0;
    const char* szFailed = nullptr;
    for (auto _ : state) {
        const double dCaptureRun = Capture()->StereoSeconds(packet, kStereoFrames);
        const double dPlainRun = Plain()->Seconds(packet, kStereoFrames, kInFlight);
        if (dCaptureRun <= 0.0 || dPlainRun <= 0.0) {
            szFailed = dCaptureRun <= 0.0 ? "capture: not every frame reached the image callback with both full sides"
                                          : "plain reader: not every packet arrived";
            break;
        }
        dCapture += dCaptureRun;
        dPlain += dPlainRun;
    }
    QxGlobalSetting::SetOutputImageFormat(0);
    if (szFailed != nullptr) {
        state.SkipWithError(szFailed);
        return;
    }
    const double dFrames = double(kStereoFrames) * double(state.iterations());
    const double dCaptureFps = dCapture > 0 ? dFrames / dCapture : 0;
    const double dPlainFps = dPlain > 0 ? dFrames / dPlain : 0;
    state.counters["capture_fps"] = dCaptureFps;
    state.counters["plain_fps"] = dPlainFps;
    state.counters["ratio"] = dPlainFps > 0 ? dCaptureFps / dPlainFps : 0;
    state.counters["MB_per_frame"] = double(frame.size()) / 1e6;
    std::printf("stereo 2x2048x1536 (%.1f MB), host takes %s: capture %.1f fps | plain %.1f fps | ratio %.2f\n",
                double(frame.size()) / 1e6, bGreyHost ? "grey" : "colour", dCaptureFps, dPlainFps,
                dPlainFps > 0 ? dCaptureFps / dPlainFps : 0);
}
BENCHMARK(BM_StereoThroughput)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    qxbench::CRunReporter oReporter;
    if (!qxbench::RunBenchmarks(&argc, argv, oReporter)) {
        return 2;
    }
    return oReporter.ExitCode();
}
