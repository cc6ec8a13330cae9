// Decoding a 3D model object packet of 50 objects (grab points, points, edges, panels in space
// and in the images, a line per object, no image) beside a plain memcpy of the same bytes in
// the same run: the decoder's packets per second over memcpy's, higher is better. Seven
// interleaved repetitions; the medians are compared.
#include <benchmark/benchmark.h>

#include "bench_reporter.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "detect/detect_3d_model_object_result.h"
#include "fakes/fake_shape_packet.h"

namespace {

const std::vector<uint8_t>& Packet()
{
    static const std::vector<uint8_t> s_vet = [] {
        std::vector<uint8_t> v = QxFakeModelScenePacket(50, 0);
        return v;
    }();
    return s_vet;
}

void BM_DecodeModelPacket(benchmark::State& state)
{
    const std::vector<uint8_t>& packet = Packet();
    CQxDetect3DModelObjectResult result;
    for (auto _ : state) {
        // No surface pool: the image is not part of what is measured.
        const int nCode = result.ParseData(packet.data(), static_cast<int32_t>(packet.size()), nullptr);
        benchmark::DoNotOptimize(nCode);
        benchmark::DoNotOptimize(result.Get3DResult(49));
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(packet.size()));
}
BENCHMARK(BM_DecodeModelPacket);

void BM_PlainMemcpy(benchmark::State& state)
{
    const std::vector<uint8_t>& packet = Packet();
    std::vector<uint8_t> vetCopy(packet.size());
    for (auto _ : state) {
        std::memcpy(vetCopy.data(), packet.data(), packet.size());
        benchmark::DoNotOptimize(vetCopy.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(packet.size()));
}
BENCHMARK(BM_PlainMemcpy);

}  // namespace

int main(int argc, char** argv)
{
    qxbench::CRunReporter oReporter;
    if (!qxbench::RunInterleaved(argc, argv, oReporter)) {
        return 1;
    }
    const double dOurs = oReporter.Rate("BM_DecodeModelPacket");
    const double dPlain = oReporter.Rate("BM_PlainMemcpy");
    std::printf("\n%-34s %14s %14s %10s\n", "3D model packet, 50 objects", "decode /s", "memcpy /s", "ours/plain");
    std::printf("%-34s %14.0f %14.0f %10.4f\n", "", dOurs, dPlain, dPlain > 0 ? dOurs / dPlain : 0);
    return 0;
}
