// What the logistics tool's box cut-out costs per box on a 1920 x 1080 colour image: the
// rectangle of a 2000-point outline through the inverse RT, Q, the colour offset and the
// forward map, then the clip and the grey conversion the code reader gets. Beside it a plain
// Eigen transform and projection of the same outline plus an OpenCV ROI copy and cvtColor of
// the same rectangle. Medians of interleaved repetitions; the last table prints boxes per
// second of both and ours / plain (higher is better). A cut-out that is missing or empty, on
// either side, fails (exit 1).
//
//   taskset -c 0,1 qxld_bench_logistics_cut_bench
#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <cmath>
#include <cstdio>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "bench_reporter.h"
#include "kernel/image_convert_utils.h"
#include "kernel/image_utils.h"
#include "kernel/matrix_utils.h"
#include "kernel/mem_block.h"
#include "kernel/safe.h"
#include "kernel/surface.h"
#include "kernel/surface_pool.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

struct SBenchBox {
    std::vector<SQxLd3DPoint> vetOutline;
    std::vector<uint8_t> vetMap;
    double dQ[16] = {1, 0, 0, -kWidth / 2.0, 0, 1, 0, -kHeight / 2.0, 0, 0, 0, 1400.0, 0, 0, 1.0 / 60.0, 0};
    double dInv[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    QxRef<IQxSurface> pColor;
    // Cut-outs come from a surface pool, as the tool's do.
    QxRef<IQxRandomMemBlockPool> pMemPool;
    QxRef<IQxSurfacePool> pPool;

    SBenchBox()
    {
        // A 300 x 200 mm parcel top 900 mm from the head, turned by 10 degrees.
        const double t = 10 * M_PI / 180;
        for (int i = 0; i < 2000; ++i) {
            const double a = i * 2 * M_PI / 2000;
            const double x = 150 * std::cos(a);
            const double y = 100 * std::sin(a);
            vetOutline.push_back({x * std::cos(t) - y * std::sin(t), x * std::sin(t) + y * std::cos(t), 900});
        }
        vetMap.resize(static_cast<size_t>(kWidth) * kHeight * 4);
        for (uint32_t u = 0; u < uint32_t(kWidth); ++u) {
            for (uint32_t v = 0; v < uint32_t(kHeight); ++v) {
                uint8_t* p = vetMap.data() + (static_cast<size_t>(u) * kHeight + v) * 4;
                p[0] = uint8_t(u & 0xFF);
                p[1] = uint8_t(u >> 8);
                p[2] = uint8_t(v & 0xFF);
                p[3] = uint8_t(v >> 8);
            }
        }
        if (QxCreateRandomMemPool(5.0, pMemPool.Out())) {
            QxCreateSurfacePool(pMemPool.Get(), pPool.Out());
        }
        QxRef<IQxMemBlock> block;
        const SQxSurfaceDesc sDesc{kWidth, kHeight, 0, keLdImage_BGR24, 0, 0};
        if (QxCreateCustomMemBlock(kWidth * kHeight * 3, block.Out()) &&
            QxCreateBlockSurface(block.Get(), 0, sDesc, pColor.Out())) {
            SQxSurfaceLock s{};
            pColor->Lock(&s);
            for (uint32_t i = 0; i < s.nDataSize; ++i) {
                s.pData[i] = uint8_t(i * 7);
            }
            pColor->Unlock();
        }
    }
};

SBenchBox& Box()
{
    static SBenchBox s;
    return s;
}

void BM_LogisticsCutOut(benchmark::State& state)
{
    SBenchBox& b = Box();
    for (auto _ : state) {
        int32_t r[4];
        QxMatrixUtils::GetRectFromPoints(b.vetOutline.data(), uint32_t(b.vetOutline.size()), 0, b.dInv, b.dQ, 3.0f,
                                         0.0f, b.vetMap.data(), kHeight, kWidth, true, r);
        QxRef<IQxSurface> cut;
        QxRef<IQxSurface> grey;
        if (!QxImageUtils::ClipImage(b.pColor.Get(), b.pPool.Get(), SQxLdROIRect{r[0], r[1], r[2], r[3]}, cut.Out()) ||
            !QxImageConvertUtils::ConvertImage(keLdImage_Mono8, b.pPool.Get(), cut.Get(), grey.Out())) {
            state.SkipWithError("no cut-out");
            return;
        }
        SQxSurfaceDesc sDesc{};
        if (!grey->GetDesc(&sDesc) || sDesc.nFrameWidth == 0 || sDesc.nFrameHeight == 0) {
            state.SkipWithError("an empty cut-out");
            return;
        }
        benchmark::DoNotOptimize(grey.Get());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogisticsCutOut)->Unit(benchmark::kMicrosecond);

void BM_PlainEigenRoiCvtColor(benchmark::State& state)
{
    SBenchBox& b = Box();
    Eigen::Matrix<double, 4, Eigen::Dynamic> mPoints(4, b.vetOutline.size());
    for (size_t i = 0; i < b.vetOutline.size(); ++i) {
        mPoints.col(Eigen::Index(i)) << b.vetOutline[i].dX, b.vetOutline[i].dY, b.vetOutline[i].dZ, 1.0;
    }
    const Eigen::Matrix4d mInv = Eigen::Map<const Eigen::Matrix<double, 4, 4, Eigen::RowMajor>>(b.dInv);
    SQxSurfaceLock s{};
    b.pColor->Lock(&s);
    const cv::Mat image(kHeight, kWidth, CV_8UC3, s.pData, s.nPitch);
    cv::Mat grey;
    for (auto _ : state) {
        const Eigen::Matrix<double, 4, Eigen::Dynamic> mHead = mInv * mPoints;
        const Eigen::ArrayXd u = b.dQ[11] * (mHead.row(0).array() + 3.0) / mHead.row(2).array() - b.dQ[3];
        const Eigen::ArrayXd v = b.dQ[11] * mHead.row(1).array() / mHead.row(2).array() - b.dQ[7];
        const int x0 = std::max(0, int(u.minCoeff()));
        const int x1 = std::min(kWidth, int(u.maxCoeff()) + 1);
        const int y0 = std::max(0, int(v.minCoeff()));
        const int y1 = std::min(kHeight, int(v.maxCoeff()) + 1);
        const cv::Mat roi = image(cv::Rect(x0, y0, x1 - x0, y1 - y0)).clone();
        cv::cvtColor(roi, grey, cv::COLOR_BGR2GRAY);
        benchmark::DoNotOptimize(grey.data);
    }
    b.pColor->Unlock();
    state.SetItemsProcessed(state.iterations());
    if (grey.empty()) {
        state.SkipWithError("an empty cut-out");
    }
}
BENCHMARK(BM_PlainEigenRoiCvtColor)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    qxbench::CRunReporter oReporter;
    if (!qxbench::RunInterleaved(argc, argv, oReporter)) {
        return 2;
    }
    const double dOurs = oReporter.Rate("BM_LogisticsCutOut");
    const double dPlain = oReporter.Rate("BM_PlainEigenRoiCvtColor");
    Box().pColor.Reset();  // nothing outlives main
    Box().pPool.Reset();
    Box().pMemPool.Reset();
    std::printf("\n%-28s %12s %12s %8s\n", "box cut-outs", "ours /s", "plain /s", "ratio");
    std::printf("%-28s %12.1f %12.1f %8.3f\n", "1920 x 1080, 2000 points", dOurs, dPlain, dPlain > 0 ? dOurs / dPlain : 0);
    return oReporter.ExitCode();
}
