// What DetectColorMark costs per 1280 x 1024 colour pair (the adapter with the fake module in
// scene mode, which finds the discs of the searched hue inside the ROIs; once tracking works
// those are the ROIs around last frame's marks), beside a plain cv::cvtColor to HSV and
// cv::inRange of the same two images. Medians of interleaved repetitions; the last table
// prints frames per second of both and ours / plain (higher is better). A pass that does not
// find the marks, or a plain mask without the discs, fails (exit 1).
//
//   qxld_bench_color_mark_bench [--benchmark_min_time=1]
// The fake module comes from $QXLD_ALGO_DIR, or else the build's fakes folder.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "bench_reporter.h"
#include "detect/detect_color_mark_result.h"
#include "fakes/fake_color_mark_module.h"
#include "fakes/fake_disc_scene.h"
#include "head/chain/eye_device_defaults.h"
#include "kernel/mem_block.h"
#include "kernel/safe.h"
#include "kernel/surface.h"
#include "tools/colormark/corvane_color_mark_algo.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 1024;

class CBenchCorvaneEye final : public TQxEyeDeviceDefaults<IQxEyeDevice> {
public:
    int GetDeviceType() override { return 3; }
    const SQxLdEyeDeviceInfoEx* GetDeviceInfo() override { return nullptr; }
};

QxRef<IQxSurface> SceneSurface(const qxscene::SDiscScene& s, bool bRight)
{
    QxRef<IQxMemBlock> block;
    QxRef<IQxSurface> surface;
    const SQxSurfaceDesc sDesc{kWidth, kHeight, 0, keLdImage_BGR24, 0, 0};
    if (QxCreateCustomMemBlock(kWidth * kHeight * 3, block.Out()) &&
        QxCreateBlockSurface(block.Get(), 0, sDesc, surface.Out())) {
        SQxSurfaceLock sLock{};
        surface->Lock(&sLock);
        qxscene::Render(s, 0, bRight, sLock.pData);
        surface->Unlock();
    }
    return surface;
}

struct SBenchPair {
    qxscene::SDiscScene oScene = qxscene::DefaultScene(kWidth, kHeight);
    QxRef<IQxSurface> pLeft;
    QxRef<IQxSurface> pRight;
    QxRef<CQxCorvaneColorMarkAlgo> pAlgo;
    bool bReady = false;

    SBenchPair()
    {
        if (std::getenv("QXLD_ALGO_DIR") == nullptr) {
            setenv("QXLD_ALGO_DIR", QXLD_BENCH_FAKES_DIR, 1);
        }
        pLeft = SceneSurface(oScene, false);
        pRight = SceneSurface(oScene, true);
        QxRef<IQxEyeAlgoFactory> pFactory;
        auto* pEye = new CBenchCorvaneEye();
        const bool bLoaded = QxGetEyeAlgoFactory(pFactory.Out()) && pFactory->LoadAlgoModule(1, pEye) == 0;
        pEye->Release();
        if (!bLoaded || !pLeft || !pRight) {
            return;
        }
        const std::string strModule = std::string(std::getenv("QXLD_ALGO_DIR")) + "/libAlgoColorMark.so";
        void* h = dlopen(strModule.c_str(), RTLD_NOW | RTLD_NOLOAD);
        auto fnScene = h != nullptr ? reinterpret_cast<FnFakeMarkSetInt>(dlsym(h, "fakeMarkSetScene")) : nullptr;
        if (fnScene == nullptr) {
            return;
        }
        fnScene(1);
        double q[16];
        qxscene::QMatrix(oScene, q);
        IQxEyeAlgo* pIAlgo = nullptr;
        if (!QxCreateCorvaneColorMarkAlgo(q, &pIAlgo)) {
            return;
        }
        *pAlgo.Out() = static_cast<CQxCorvaneColorMarkAlgo*>(pIAlgo);
        pAlgo->SetCheckMarkCount(static_cast<uint32_t>(qxscene::RedCount(oScene)));
        const SQxLdROIRect rc{0, kWidth, 0, kHeight};
        pAlgo->ResetDetect(&rc, &rc);
        bReady = true;
    }
    void Clear()
    {
        pAlgo.Reset();
        pLeft.Reset();
        pRight.Reset();
    }
};

SBenchPair& Pair()
{
    static SBenchPair s;
    return s;
}

void BM_DetectColorMark(benchmark::State& state)
{
    SBenchPair& p = Pair();
    if (!p.bReady) {
        state.SkipWithError("no colour-mark module (set QXLD_ALGO_DIR)");
        return;
    }
    for (auto _ : state) {
        IQxDetectColorMarkResult* pIResult = nullptr;
        p.pAlgo->DetectColorMark(p.pLeft.Get(), p.pRight.Get(), &pIResult);
        int32_t n = 0;
        if (pIResult == nullptr || (pIResult->GetColorMarkResult(&n), n) != qxscene::RedCount(p.oScene)) {
            SafeRelease(&pIResult);
            state.SkipWithError("the marks were not found");
            return;
        }
        SafeRelease(&pIResult);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DetectColorMark)->Unit(benchmark::kMillisecond);

void BM_PlainCvtColorInRange(benchmark::State& state)
{
    SBenchPair& p = Pair();
    if (!p.pLeft || !p.pRight) {
        state.SkipWithError("no pair");
        return;
    }
    SQxSurfaceLock sLeft{};
    SQxSurfaceLock sRight{};
    p.pLeft->Lock(&sLeft);
    p.pRight->Lock(&sRight);
    const cv::Mat left(kHeight, kWidth, CV_8UC3, sLeft.pData, sLeft.nPitch);
    const cv::Mat right(kHeight, kWidth, CV_8UC3, sRight.pData, sRight.nPitch);
    cv::Mat hsv[2];
    cv::Mat mask[2];
    for (auto _ : state) {
        cv::cvtColor(left, hsv[0], cv::COLOR_BGR2HSV);
        cv::cvtColor(right, hsv[1], cv::COLOR_BGR2HSV);
        cv::inRange(hsv[0], cv::Scalar(0, 60, 80), cv::Scalar(15, 255, 255), mask[0]);
        cv::inRange(hsv[1], cv::Scalar(0, 60, 80), cv::Scalar(15, 255, 255), mask[1]);
        benchmark::DoNotOptimize(mask[0].data);
        benchmark::DoNotOptimize(mask[1].data);
    }
    p.pLeft->Unlock();
    p.pRight->Unlock();
    state.SetItemsProcessed(state.iterations());
    // The red discs have to be in both masks: an empty mask is a pass over nothing.
    if (mask[0].empty() || mask[1].empty() || cv::countNonZero(mask[0]) == 0 || cv::countNonZero(mask[1]) == 0) {
        state.SkipWithError("the plain masks hold no disc");
    }
}
BENCHMARK(BM_PlainCvtColorInRange)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    qxbench::CRunReporter oReporter;
    if (!qxbench::RunInterleaved(argc, argv, oReporter)) {
        return 2;
    }
    const double dOurs = oReporter.Rate("BM_DetectColorMark");
    const double dPlain = oReporter.Rate("BM_PlainCvtColorInRange");
    Pair().Clear();  // nothing outlives main
    std::printf("\n%-28s %12s %12s %8s\n", "colour marks per pair", "ours /s", "plain /s", "ratio");
    std::printf("%-28s %12.1f %12.1f %8.3f\n", "1280 x 1024", dOurs, dPlain, dPlain > 0 ? dOurs / dPlain : 0);
    return oReporter.ExitCode();
}
