// Pseudo-colour pictures of point lists (10^5 and 10^6 points of types 0 and 1 into a 1024 x
// 1024 picture, as QxLd_PointCloudTo2DFixedSizeImage draws them) beside what a user would write
// with OpenCV for as many pixels: a float depth picture scaled to 8 bits (cv::convertScaleAbs)
// and coloured (cv::applyColorMap). Repetitions run interleaved; the ratios (time of the
// baseline / ours, higher is better) come from their medians. A picture without coloured pixels,
// or a baseline picture of another size, fails (exit 1).
// Run pinned: taskset -c 0,1 qxld_bench_pseudocolor_bench
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_reporter.h"
#include "pointcloud/pseudo_color_image.h"
#include "qxld/qxld_types.h"

namespace {

// A belt 1 m away with a ripple, across 1200 mm and 300 mm of travel, in type 0 or 1 records.
std::vector<uint8_t> BenchCloud(uint32_t nType, uint32_t nPoints)
{
    std::vector<uint8_t> bytes(size_t(nPoints) * (nType == 0 ? 32 : 12));
    for (uint32_t i = 0; i < nPoints; ++i) {
        const double x = 300.0 * (i % 1000) / 1000.0;
        const double y = -600.0 + 1200.0 * (i / 1000) / (nPoints / 1000.0);
        const double z = 1000.0 + 50.0 * std::sin(x / 20.0) * std::cos(y / 40.0);
        if (nType == 0) {
            SQxLd3DPosition p{int32_t(i), 0, x, y, z};
            std::memcpy(bytes.data() + 32 * size_t(i), &p, sizeof(p));
        } else {
            SQxLd3DPointF p{float(x), float(y), float(z)};
            std::memcpy(bytes.data() + 12 * size_t(i), &p, sizeof(p));
        }
    }
    return bytes;
}

void BM_PseudoColor(benchmark::State& state)
{
    const uint32_t nType = uint32_t(state.range(0));
    const uint32_t nPoints = uint32_t(state.range(1));
    const std::vector<uint8_t> cloud = BenchCloud(nType, nPoints);
    {
        // Outside the timing: the picture has to be drawn, not blank.
        SQxLdImageData sImage{};
        SQxLdPCTo2DImgConvertInfo sInfo{};
        const bool bDrawn =
            QxPointCloud::PointCloudToFixedSizeImage(nType, nPoints, cloud.data(), 1024, 1024, 2, 8, &sImage, &sInfo) ==
                0 &&
            sImage.pData != nullptr && sImage.nWidth == 1024 && sImage.nHeight == 1024 &&
            std::any_of(sImage.pData, sImage.pData + sImage.nDataSize, [](uint8_t b) { return b != 0; });
        QxPointCloud::ReleasePointCloudImage(&sImage);
        if (!bDrawn) {
            state.SkipWithError("no 1024 x 1024 picture with coloured pixels");
            return;
        }
    }
    for (auto _ : state) {
        SQxLdImageData sImage{};
        SQxLdPCTo2DImgConvertInfo sInfo{};
        if (QxPointCloud::PointCloudToFixedSizeImage(nType, nPoints, cloud.data(), 1024, 1024, 2, 8, &sImage, &sInfo) !=
            0) {
            state.SkipWithError("picture refused");
            break;
        }
        benchmark::DoNotOptimize(sImage.pData);
        QxPointCloud::ReleasePointCloudImage(&sImage);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * nPoints);
}

// The same count of pixels as a float depth picture: scale to 8 bits, colour it.
void BM_OpenCvColorMap(benchmark::State& state)
{
    const int nPixels = int(state.range(0));
    cv::Mat depth(nPixels / 1000, 1000, CV_32FC1);
    for (int r = 0; r < depth.rows; ++r) {
        for (int c = 0; c < depth.cols; ++c) {
            depth.at<float>(r, c) = 1000.0f + 50.0f * std::sin(c / 20.0f) * std::cos(r / 40.0f);
        }
    }
    cv::Mat grey;
    cv::Mat colour;
    for (auto _ : state) {
        cv::convertScaleAbs(depth, grey, 2.0, -1800.0);
        cv::applyColorMap(grey, colour, cv::COLORMAP_HSV);
        benchmark::DoNotOptimize(colour.data);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * nPixels);
    if (int64_t(colour.total()) != nPixels || colour.channels() != 3) {
        state.SkipWithError("the colour picture is not of every pixel");
    }
}

BENCHMARK(BM_PseudoColor)->ArgsProduct({{0, 1}, {100000, 1000000}})->ArgNames({"type", "points"})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenCvColorMap)->Arg(100000)->Arg(1000000)->ArgName("pixels")->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    qxbench::CRunReporter reporter;
    if (!qxbench::RunInterleaved(argc, argv, reporter)) {
        return 2;
    }
    std::printf("\nPseudo-colour picture 1024 x 1024 of N points / OpenCV scale + colour map of N pixels (medians; "
                "ratio baseline time / ours, higher is better):\n");
    for (int nPoints : {100000, 1000000}) {
        const double dBase = reporter.NsPerIteration("BM_OpenCvColorMap/pixels:" + std::to_string(nPoints));
        for (int nType : {0, 1}) {
            const double dOurs = reporter.NsPerIteration("BM_PseudoColor/type:" + std::to_string(nType) +
                                                         "/points:" + std::to_string(nPoints));
            if (dBase > 0 && dOurs > 0) {
                std::printf("  %7d points, type %d  %8.1f us (OpenCV %8.1f us)  ratio %5.2f\n", nPoints, nType,
                            dOurs / 1000.0, dBase / 1000.0, dBase / dOurs);
            }
        }
    }
    return reporter.ExitCode();
}
