// A depth TIFF of 2048 x 1000 points (three float32 samples per pixel, a strip per row, through
// the image codec module and libtiff) beside a plain buffered write of the same float bytes.
// Both write into the system's temporary directory. Repetitions run interleaved; the ratio
// (time of the plain write / ours, higher is better) comes from their medians. A file shorter
// than its samples fails (exit 1).
// Run pinned: taskset -c 0,1 qxld_bench_tiff_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench_reporter.h"
#include "pointcloud/depth_images.h"
#include "qxld/qxld_types.h"

namespace {

constexpr uint32_t kWidth = 2048;
constexpr uint32_t kHeight = 1000;

std::vector<SQxLd3DPointF> BenchDepth()
{
    std::vector<SQxLd3DPointF> vet(size_t(kWidth) * kHeight);
    for (uint32_t r = 0; r < kHeight; ++r) {
        for (uint32_t c = 0; c < kWidth; ++c) {
            vet[size_t(r) * kWidth + c] = {c * 0.3f - 300.0f, r * 1.0f, 1000.0f + float((r * 7 + c) % 101)};
        }
    }
    return vet;
}

std::string BenchPath(const char* szName)
{
    return (std::filesystem::temp_directory_path() / (std::string(szName) + std::to_string(getpid()))).string();
}

// The last file written holds at least the samples' bytes.
void CheckWritten(benchmark::State& state, const std::string& strPath, size_t nBytes)
{
    std::error_code ec;
    const uintmax_t nSize = std::filesystem::file_size(strPath, ec);
    if (ec || nSize < nBytes) {
        state.SkipWithError(("the file holds " + std::to_string(ec ? 0 : nSize) + " of " + std::to_string(nBytes) +
                             " sample bytes")
                                .c_str());
    }
}

void BM_DepthTiff(benchmark::State& state)
{
    const std::vector<SQxLd3DPointF> vet = BenchDepth();
    const std::string strPath = BenchPath("qxld_bench_depth.tif.");
    for (auto _ : state) {
        if (QxDepthImages::SaveDepthMapTiffImage(strPath.c_str(), kWidth, kHeight, 1, vet.data()) != 0) {
            state.SkipWithError("not written");
            break;
        }
    }
    CheckWritten(state, strPath, vet.size() * sizeof(SQxLd3DPointF));
    std::filesystem::remove(strPath);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(vet.size() * sizeof(SQxLd3DPointF)));
}

void BM_PlainWrite(benchmark::State& state)
{
    const std::vector<SQxLd3DPointF> vet = BenchDepth();
    const std::string strPath = BenchPath("qxld_bench_depth.raw.");
    for (auto _ : state) {
        FILE* pFile = std::fopen(strPath.c_str(), "wb");
        if (pFile == nullptr ||
            std::fwrite(vet.data(), sizeof(SQxLd3DPointF), vet.size(), pFile) != vet.size()) {
            state.SkipWithError("not written");
        }
        if (pFile != nullptr) {
            std::fclose(pFile);
        }
    }
    CheckWritten(state, strPath, vet.size() * sizeof(SQxLd3DPointF));
    std::filesystem::remove(strPath);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(vet.size() * sizeof(SQxLd3DPointF)));
}

BENCHMARK(BM_DepthTiff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    qxbench::CRunReporter reporter;
    if (!qxbench::RunInterleaved(argc, argv, reporter)) {
        return 2;
    }
    const double dOurs = reporter.NsPerIteration("BM_DepthTiff");
    const double dBase = reporter.NsPerIteration("BM_PlainWrite");
    if (dOurs > 0 && dBase > 0) {
        std::printf("\nDepth TIFF 2048 x 1000 / plain write of its float bytes (medians; ratio plain time / ours, higher "
                    "is better): %.2f ms (plain %.2f ms)  ratio %.2f\n",
                    dOurs / 1e6, dBase / 1e6, dBase / dOurs);
    }
    return reporter.ExitCode();
}
