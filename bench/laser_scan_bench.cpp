// What local detection pays per frame in LaserScan: both side images filled to 1536 x 2048
// from the surface pool, the (fake) laser-scan module's pass over them and the result, beside
// a plain cv::copyMakeBorder of the same two images to the same size (the least the fill can
// cost). The last table prints ms per frame of both and plain time / ours (higher is better).
// A scan without a result or points, or a plain fill of another size, fails (exit 1).
//
//   qxld_bench_laser_scan_bench [--benchmark_min_time=1]
// The fake module comes from $QXLD_ALGO_DIR, or else the build's fakes folder.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <opencv2/core.hpp>

#include "bench_reporter.h"
#include "capture/algo_factory.h"
#include "capture/laser_scan_algo.h"
#include "detect/detect_laser_result.h"
#include "head/chain/eye_device_defaults.h"
#include "head/frames/xilinx_trellon_result_block.h"
#include "head/point_convert_param.h"
#include "kernel/mem_block.h"
#include "kernel/safe.h"
#include "kernel/surface.h"
#include "kernel/surface_pool.h"

namespace {

constexpr uint32_t kImageWidth = 1280;
constexpr uint32_t kImageHeight = 1024;


class CBenchEye final : public TQxEyeDeviceDefaults<IQxEyeDevice> {
public:
    int GetDeviceType() override { return 4; }
    const SQxLdEyeDeviceInfoEx* GetDeviceInfo() override { return nullptr; }
};

// Two grey side images of a frame in a result block, the pools and an adapter.
struct SBenchFrame {
    QxRef<IQxRandomMemBlockPool> pPool;
    QxRef<IQxSurfacePool> pSurfacePool;
    QxRef<IQxSurface> pLeft;
    QxRef<IQxSurface> pRight;
    QxRef<IQxTrellonResultBlock> pBlock;
    QxRef<IQxLaserScanAlgo> pAlgo;
    bool bReady = false;

    void Clear();

    SBenchFrame()
    {
        if (std::getenv("QXLD_ALGO_DIR") == nullptr) {
            setenv("QXLD_ALGO_DIR", QXLD_BENCH_FAKES_DIR, 1);
        }
        if (!QxCreateRandomMemPool(60.0, pPool.Out()) || !QxCreateSurfacePool(pPool.Get(), pSurfacePool.Out())) {
            return;
        }
        const SQxSurfaceDesc sDesc{kImageWidth, kImageHeight, 0, keLdImage_Mono8, 0, 0};
        if (pSurfacePool->RequestSurface(sDesc, pLeft.Out()) != 0 ||
            pSurfacePool->RequestSurface(sDesc, pRight.Out()) != 0) {
            return;
        }
        for (IQxSurface* p : {pLeft.Get(), pRight.Get()}) {
            SQxSurfaceLock s{};
            p->Lock(&s);
            for (uint32_t i = 0; i < s.nDataSize; ++i) {
                s.pData[i] = static_cast<uint8_t>(i * 7 + 3);
            }
            p->Unlock();
        }
        SQxTrellonResultBlockInit sInit;
        sInit.pILeft = pLeft.Get();
        sInit.pIRight = pRight.Get();
        sInit.spParam = std::make_shared<SQxPointConvertParam>();
        if (!QxCreateXilinxTrellonResultBlock(sInit, pBlock.Out())) {
            return;
        }
        QxRef<IQxEyeAlgoFactory> pFactory;
        auto* pEye = new CBenchEye();
        const bool bLoaded = QxGetEyeAlgoFactory(pFactory.Out()) &&
                             pFactory->LoadAlgoModule(kQxAlgoSlotLaserScan, pEye) == 0;
        pEye->Release();
        const double dQ[16] = {1, 0, 0, -640, 0, 1, 0, -512, 0, 0, 0, 2000, 0, 0, 0.01, 0};
        bReady = bLoaded && QxCreateLaserScanAlgo(pSurfacePool.Get(), dQ, pAlgo.Out());
    }
};

void SBenchFrame::Clear()
{
    pAlgo.Reset();
    pBlock.Reset();
    pLeft.Reset();
    pRight.Reset();
    pSurfacePool.Reset();
    pPool.Reset();
}

SBenchFrame& Frame()
{
    static SBenchFrame s;
    return s;
}

void BM_LaserScan(benchmark::State& state)
{
    SBenchFrame& f = Frame();
    if (!f.bReady) {
        state.SkipWithError("no laser-scan module (set QXLD_ALGO_DIR)");
        return;
    }
    {
        // A frame that finds nothing would measure only the fill.
        QxRef<IQxDetectLaserResult> pProbe;
        f.pAlgo->LaserScan(f.pBlock.Get(), nullptr, pProbe.Out());
        int32_t nPoints = 0;
        if (!pProbe || pProbe->Get3DResult(0, &nPoints) == nullptr || nPoints == 0) {
            state.SkipWithError("the scan found no points");
            return;
        }
    }
    for (auto _ : state) {
        IQxDetectLaserResult* pIResult = nullptr;
        f.pAlgo->LaserScan(f.pBlock.Get(), nullptr, &pIResult);
        benchmark::DoNotOptimize(pIResult);
        if (pIResult == nullptr) {
            state.SkipWithError("a scan gave no result");
            return;
        }
        SafeRelease(&pIResult);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LaserScan)->Unit(benchmark::kMillisecond);

void BM_PlainCopyMakeBorder(benchmark::State& state)
{
    SBenchFrame& f = Frame();
    if (!f.bReady) {
        state.SkipWithError("no frame");
        return;
    }
    SQxSurfaceLock sLeft{};
    SQxSurfaceLock sRight{};
    f.pLeft->Lock(&sLeft);
    f.pRight->Lock(&sRight);
    const cv::Mat left(int(kImageHeight), int(kImageWidth), CV_8UC1, sLeft.pData, sLeft.nPitch);
    const cv::Mat right(int(kImageHeight), int(kImageWidth), CV_8UC1, sRight.pData, sRight.nPitch);
    // Allocated once: copyMakeBorder reuses a destination of the right size.
    cv::Mat filledLeft;
    cv::Mat filledRight;
    for (auto _ : state) {
        cv::copyMakeBorder(left, filledLeft, 0, 2048 - int(kImageHeight), 0, 1536 - int(kImageWidth),
                           cv::BORDER_CONSTANT, cv::Scalar(0));
        cv::copyMakeBorder(right, filledRight, 0, 2048 - int(kImageHeight), 0, 1536 - int(kImageWidth),
                           cv::BORDER_CONSTANT, cv::Scalar(0));
        benchmark::DoNotOptimize(filledLeft.data);
        benchmark::DoNotOptimize(filledRight.data);
    }
    f.pLeft->Unlock();
    f.pRight->Unlock();
    state.SetItemsProcessed(state.iterations());
    if (filledLeft.cols != 1536 || filledLeft.rows != 2048 || filledRight.size() != filledLeft.size()) {
        state.SkipWithError("the images were not filled to 1536 x 2048");
    }
}
BENCHMARK(BM_PlainCopyMakeBorder)->Unit(benchmark::kMillisecond);


}  // namespace

int main(int argc, char** argv)
{
    qxbench::CRunReporter oReporter;
    if (!qxbench::RunBenchmarks(&argc, argv, oReporter)) {
        return 2;
    }
    const double dScanNs = oReporter.NsPerIteration("BM_LaserScan");
    const double dPlainNs = oReporter.NsPerIteration("BM_PlainCopyMakeBorder");
    Frame().Clear();  // nothing outlives main
    std::printf("\n%-28s %12s %12s %8s\n", "LaserScan per frame", "scan ms", "plain ms", "plain/ours");
    std::printf("%-28s %12.3f %12.3f %8.2f\n", "", dScanNs / 1e6, dPlainNs / 1e6,
                dScanNs > 0 ? dPlainNs / dScanNs : 0);
    return oReporter.ExitCode();
}
