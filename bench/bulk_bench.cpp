// The bulk tools' frame path: 2048-point frames queued by the capture side and taken by the
// processing thread (travel, height filter, work-state step), beside a plain Eigen select of the
// same points (z < H mask, mean, kept points copied). Prints ours / baseline in frames per
// second (higher is better) and the frames dropped when fed at 5 kHz for a second. A frame not
// processed, or not filtered to the load's points, fails its benchmark (exit 1).
#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_reporter.h"
#include "detect/bulk_height_filter.h"
#include "detect/detect_laser_result.h"
#include "head/frames/laser_after_proc_param.h"
#include "qxld/qxld_points.h"
#include "tools/bulk/bulk_work_loop.h"

namespace {

constexpr int kPoints = 2048;
constexpr int kBatch = 64;
constexpr double kHeight = 900.0;
constexpr size_t kLoadPoints = kPoints / 2;  // below kHeight in Profile()

// A host-made frame: the points as the after-processing hands them out.
class BenchFrame final : public IQxDetectLaserResult {
public:
    BenchFrame(uint64_t nStamp, const std::vector<SQxLd3DPosition>* pPoints) : m_nStamp(nStamp), m_pPoints(pPoints) {}
    void Reset() override {}
    int32_t GetType() override { return 0; }
    bool GetLRSurface(IQxSurface**, IQxSurface**) override { return false; }
    uint64_t GetTimeStamp() override { return m_nStamp; }
    const void* Get3DResult(int32_t, int32_t* pnCount) override
    {
        *pnCount = static_cast<int32_t>(m_pPoints->size());
        return m_pPoints->data();
    }
    const void* Get2DResult(int32_t, int32_t* pnCount) override
    {
        *pnCount = 0;
        return nullptr;
    }

private:
    uint64_t m_nStamp;
    const std::vector<SQxLd3DPosition>* m_pPoints;
};

// The shared loop with the tools' per-frame work: filter and state step.
class BenchLoop final : public CQxBulkWorkLoop {
public:
    BenchLoop() : CQxBulkWorkLoop({"BenchLoop", 0, false})
    {
        _SetHasSink(true);
        m_dRunSpeed.store(100.0);
        _StartLoop("bench loop");
        _SetStarted(true, true);
    }
    ~BenchLoop() override
    {
        _SetStarted(false, true);
        _QuitLoop();
    }
    uint64_t Processed() const { return m_nProcessed.load(std::memory_order_acquire); }
    // Frames whose filter did not keep exactly the load's points.
    uint64_t WrongKept() const { return m_nWrongKept.load(std::memory_order_relaxed); }
    bool WaitProcessed(uint64_t n)
    {
        std::unique_lock<std::mutex> lock(m_oLock);
        m_nTarget.store(n);
        return m_cv.wait_for(lock, std::chrono::seconds(10), [&] { return Processed() >= n; });
    }

private:
    int32_t _ProcessFrame(IQxDetectLaserResult* pIFrame) override
    {
        int32_t nCount = 0;
        const auto* p = static_cast<const SQxLd3DPosition*>(pIFrame->Get3DResult(0, &nCount));
        const bool bDetected = QxBulkFilterByHeight(p, nCount, kHeight, &m_vetKept);
        if (m_vetKept.size() != kLoadPoints) {
            m_nWrongKept.fetch_add(1, std::memory_order_relaxed);
        }
        m_oStates.SetState(m_oStates.Next(bDetected) == keWorkState_EndWork ? keWorkState_Unknown : m_oStates.State());
        benchmark::DoNotOptimize(m_vetKept.data());
        // The feeder is woken only when what it waits for is done.
        if (m_nProcessed.fetch_add(1, std::memory_order_acq_rel) + 1 >= m_nTarget.load()) {
            std::lock_guard<std::mutex> guard(m_oLock);
            m_cv.notify_all();
        }
        return keWorkState_Work;
    }

    std::vector<SQxLd3DPosition> m_vetKept;
    std::atomic<uint64_t> m_nProcessed{0};
    std::atomic<uint64_t> m_nWrongKept{0};
    std::atomic<uint64_t> m_nTarget{UINT64_MAX};
    std::mutex m_oLock;
    std::condition_variable m_cv;
};

// Belt at 1000 with half the line on a load at 700.
std::vector<SQxLd3DPosition> Profile()
{
    std::vector<SQxLd3DPosition> v(kPoints);
    for (int i = 0; i < kPoints; ++i) {
        v[i] = {i, 0, -300.0 + 600.0 * i / kPoints, 20.0, (i / 64) % 2 == 0 ? 700.0 : 1000.0};
    }
    return v;
}

void BM_BulkFramePath(benchmark::State& state)
{
    const std::vector<SQxLd3DPosition> vetPoints = Profile();
    std::vector<BenchFrame*> vetFrames;
    for (int i = 0; i < kBatch; ++i) {
        vetFrames.push_back(new BenchFrame(1000u * i, &vetPoints));
    }
    BenchLoop oLoop;
    uint64_t nFed = 0;
    for (auto _ : state) {
        for (BenchFrame* p : vetFrames) {
            oLoop.Intake(p);
        }
        nFed += kBatch;
        if (!oLoop.WaitProcessed(nFed)) {
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.counters["drops"] = static_cast<double>(oLoop.DropCount());
    if (oLoop.Processed() != nFed || oLoop.DropCount() != 0 || oLoop.WrongKept() != 0) {
        state.SkipWithError(("processed " + std::to_string(oLoop.Processed()) + " of " + std::to_string(nFed) +
                             " frames, " + std::to_string(oLoop.DropCount()) + " dropped, " +
                             std::to_string(oLoop.WrongKept()) + " filtered wrong")
                                .c_str());
    }
    for (BenchFrame* p : vetFrames) {
        p->Release();
    }
}
BENCHMARK(BM_BulkFramePath)->UseRealTime()->Repetitions(5);

void BM_EigenSelect(benchmark::State& state)
{
    const std::vector<SQxLd3DPosition> vetPoints = Profile();
    std::vector<SQxLd3DPosition> vetKept;
    using Stride = Eigen::InnerStride<4>;  // z of 32-byte records
    for (auto _ : state) {
        for (int f = 0; f < kBatch; ++f) {
            const Eigen::Map<const Eigen::VectorXd, 0, Stride> z(&vetPoints[0].dZ, kPoints);
            const auto mask = (z.array() < kHeight).eval();
            const double dMean = z.mean();
            vetKept.clear();
            for (int i = 0; i < kPoints; ++i) {
                if (mask[i]) {
                    vetKept.push_back(vetPoints[i]);
                }
            }
            benchmark::DoNotOptimize(dMean);
            benchmark::DoNotOptimize(vetKept.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    if (vetKept.size() != kLoadPoints) {
        state.SkipWithError(("kept " + std::to_string(vetKept.size()) + " points, not the load's " +
                             std::to_string(kLoadPoints))
                                .c_str());
    }
}
BENCHMARK(BM_EigenSelect)->UseRealTime()->Repetitions(5);

// Frames fed at 5 kHz for a second: how many the path drops; false when the frames it took
// were not all processed, or not filtered to the load's points.
bool DropsAtFiveKilohertz(uint64_t* pnDrops)
{
    const std::vector<SQxLd3DPosition> vetPoints = Profile();
    std::vector<BenchFrame*> vetFrames;
    for (int i = 0; i < 5000; ++i) {
        vetFrames.push_back(new BenchFrame(200u * i, &vetPoints));
    }
    uint64_t nDrops = 0;
    bool bDone = false;
    {
        BenchLoop oLoop;
        auto tpNext = std::chrono::steady_clock::now();
        for (BenchFrame* p : vetFrames) {
            std::this_thread::sleep_until(tpNext);
            oLoop.Intake(p);
            tpNext += std::chrono::microseconds(200);
        }
        nDrops = oLoop.DropCount();
        bDone = oLoop.WaitProcessed(5000 - nDrops) && oLoop.Processed() == 5000 - nDrops && oLoop.WrongKept() == 0;
    }
    for (BenchFrame* p : vetFrames) {
        p->Release();
    }
    *pnDrops = nDrops;
    return bDone;
}

}  // namespace

int main(int argc, char** argv)
{
    qxbench::CRunReporter oReporter;
    if (!qxbench::RunBenchmarks(&argc, argv, oReporter)) {
        return 2;
    }
    const double dOurs = oReporter.Rate("BM_BulkFramePath/repeats:5/real_time");
    const double dBase = oReporter.Rate("BM_EigenSelect/repeats:5/real_time");
    if (dOurs > 0 && dBase > 0) {
        std::printf("bulk frame path: %.0f frames/s, Eigen select %.0f frames/s, ours / baseline = %.2f\n", dOurs,
                    dBase, dOurs / dBase);
    }
    uint64_t nDrops = 0;
    if (DropsAtFiveKilohertz(&nDrops)) {
        std::printf("frames dropped at a 5 kHz feed for 1 s: %llu of 5000\n", static_cast<unsigned long long>(nDrops));
    } else {
        oReporter.Fail("5 kHz feed: the frames taken were not all processed and filtered");
    }
    return oReporter.ExitCode();
}
