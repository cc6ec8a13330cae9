// Decoding a 3D model object packet of 50 objects (grab points, points, edges, panels in space
// and in the images, a line per object, no image) beside a plain memcpy of the same bytes in
// the same run: the decoder's packets per second over memcpy's, higher is better. Seven
// interleaved repetitions; the medians are compared. A packet not decoded into its 50 objects, or
// a copy that differs, fails (exit 1).
#include <benchmark/benchmark.h>

#include "bench_reporter.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "detect/detect_3d_model_object_result.h"
#include "fakes/fake_shape_packet.h"

namespace {

constexpr int32_t kObjects = 50;

const std::vector<uint8_t>& Packet()
{
    static const std::vector<uint8_t> s_vet = [] {
        std::vector<uint8_t> v = QxFakeModelScenePacket(kObjects, 0);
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
        const SQx3DObject3DInfo* pLast = result.Get3DResult(kObjects - 1);
        benchmark::DoNotOptimize(pLast);
        if (nCode != 0 || pLast == nullptr) {
            state.SkipWithError(("packet not decoded: code " + std::to_string(nCode)).c_str());
            return;
        }
    }
    if (result.GetResultCount() != kObjects) {
        state.SkipWithError(("decoded " + std::to_string(result.GetResultCount()) + " of " + std::to_string(kObjects) +
                             " objects")
                                .c_str());
        return;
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
    if (packet.empty() || vetCopy != packet) {
        state.SkipWithError("the packet was not copied");
        return;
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
        return 2;
    }
    const double dOurs = oReporter.Rate("BM_DecodeModelPacket");
    const double dPlain = oReporter.Rate("BM_PlainMemcpy");
    std::printf("\n%-34s %14s %14s %10s\n", "3D model packet, 50 objects", "decode /s", "memcpy /s", "ours/plain");
    std::printf("%-34s %14.0f %14.0f %10.4f\n", "", dOurs, dPlain, dPlain > 0 ? dOurs / dPlain : 0);
    return oReporter.ExitCode();
}
