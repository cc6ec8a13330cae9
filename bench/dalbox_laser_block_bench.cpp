// Dalbox laser packets of 2048 points converted by the laser block (types 0, 1 and 6, with the
// after-processing rotation on) beside what a user would write with Eigen: decode the same
// 32-byte records into a matrix (float for type 1) and move them by one affine matrix.
// Repetitions run interleaved; the ratios (throughput ours / baseline, higher is better) come
// from their medians. A pass that converts or decodes fewer points than the packet holds fails
// (exit 1). Run pinned: taskset -c 0,1 qxld_bench_dalbox_laser_block_bench
#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_reporter.h"
#include "detect/dalbox_detect_laser_block.h"
#include "kernel/mem_block.h"

namespace {

constexpr int32_t kBenchPoints = 2048;
constexpr double kRotation[9] = {0.999, -0.04, 0.0, 0.04, 0.999, 0.0, 0.0, 0.0, 1.0};

// N records {index, unused, x, y, z} of a line across a belt 1 m away.
std::vector<uint8_t> BenchPacket()
{
    std::vector<uint8_t> bytes(4 + 32 * size_t(kBenchPoints), 0);
    std::memcpy(bytes.data(), &kBenchPoints, 4);
    for (int32_t i = 0; i < kBenchPoints; ++i) {
        uint8_t* p = bytes.data() + 4 + 32 * size_t(i);
        const double xyz[3] = {-300.0 + 600.0 * i / kBenchPoints, 2.0, 1000.0 + (i % 97)};
        std::memcpy(p, &i, 4);
        std::memcpy(p + 8, xyz, sizeof(xyz));
    }
    return bytes;
}

struct BlockSetup {
    IQxRandomMemBlockPool* pIPool = nullptr;
    IQxMemBlock* pIPacket = nullptr;
    CQxDalboxDetectLaserBlock* pBlock = new CQxDalboxDetectLaserBlock();
    double dQ[16] = {};

    BlockSetup()
    {
        const std::vector<uint8_t> bytes = BenchPacket();
        QxCreateRandomMemPool(60.0, &pIPool);
        QxCreateCustomMemBlock(static_cast<uint32_t>(bytes.size()), &pIPacket);
        SQxMemBlockInfo info{};
        pIPacket->Lock(&info);
        std::memcpy(info.pData, bytes.data(), bytes.size());
        pIPacket->Unlock();
        dQ[0] = dQ[5] = 1.0;
        dQ[3] = -640.0;
        dQ[7] = -480.0;
        dQ[11] = 1200.0;
        dQ[14] = 0.01;
        Rebind();
        SQxLaserResultAfterProcParam s;
        s.bEnableTransform = true;
        std::memcpy(s.dRotateMatrix, kRotation, sizeof(kRotation));
        s.dScaleZ = 1.0;
        s.dLineMaxDeviation = 1e9;  // keeps every point
        pBlock->SetAfterProcParam(&s);
    }
    ~BlockSetup()
    {
        pBlock->Release();
        pIPacket->Release();
        pIPool->Release();
    }
    // A new frame on the same block: the next request converts again.
    void Rebind()
    {
        pBlock->Init(pIPool, pIPacket, nullptr, SQxDetectImageInfo{1280, 0, 960, 0}, SQxDetectImageInfo{1280, 0, 960, 0},
                     dQ, 1, 1, 0);
    }
};

void BM_BlockConvert(benchmark::State& state)
{
    BlockSetup s;
    const auto eType = static_cast<EQxResultDataType>(state.range(0));
    for (auto _ : state) {
        s.Rebind();
        int n = 0;
        benchmark::DoNotOptimize(s.pBlock->Get3DPoints(eType, &n));
        if (n != kBenchPoints) {
            state.SkipWithError(("points lost: " + std::to_string(n)).c_str());
            break;
        }
        benchmark::ClobberMemory();
    }
}

template <class Scalar>
void EigenDecodeTransform(benchmark::State& state)
{
    using Matrix = Eigen::Matrix<Scalar, 3, Eigen::Dynamic>;
    using Affine = Eigen::Transform<Scalar, 3, Eigen::Affine>;
    const std::vector<uint8_t> raw = BenchPacket();
    Affine t = Affine::Identity();
    t.linear() << Scalar(kRotation[0]), Scalar(kRotation[1]), 0, Scalar(kRotation[3]), Scalar(kRotation[4]), 0, 0, 0, 1;
    Matrix in(3, kBenchPoints);
    Matrix out(3, kBenchPoints);
    for (auto _ : state) {
        for (int32_t i = 0; i < kBenchPoints; ++i) {
            double xyz[3];
            std::memcpy(xyz, raw.data() + 4 + 32 * size_t(i) + 8, sizeof(xyz));
            in.col(i) << Scalar(xyz[0]), Scalar(xyz[1]), Scalar(xyz[2]);
        }
        out.noalias() = t.linear() * in;
        out.colwise() += t.translation();
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // The last pass decoded the line across the belt (z about 1000) and moved every point.
    if (!(in.row(2).minCoeff() > Scalar(900)) || !out.allFinite() ||
        (out - in).col(kBenchPoints - 1).norm() < Scalar(1)) {
        state.SkipWithError("the baseline did not decode and move the points");
    }
}

void BM_EigenTransform(benchmark::State& state)
{
    if (state.range(0) != 0) {
        EigenDecodeTransform<float>(state);
    } else {
        EigenDecodeTransform<double>(state);
    }
}

BENCHMARK(BM_BlockConvert)->ArgsProduct({{0, 1, 6}})->ArgNames({"type"});
BENCHMARK(BM_EigenTransform)->ArgsProduct({{0, 1}})->ArgNames({"float"});

}  // namespace

int main(int argc, char** argv)
{
    qxbench::CRunReporter reporter;
    if (!qxbench::RunInterleaved(argc, argv, reporter)) {
        return 2;
    }
    const int nExit = reporter.ExitCode();
    std::printf("\n2048-point Dalbox packets, points per second ours / Eigen decode + transform (medians; higher is "
                "better):\n");
    for (int type : {0, 1, 6}) {
        const int nFloat = type == 1 ? 1 : 0;
        const double dBase = reporter.NsPerIteration("BM_EigenTransform/float:" + std::to_string(nFloat));
        const double dOurs = reporter.NsPerIteration("BM_BlockConvert/type:" + std::to_string(type));
        if (dBase > 0 && dOurs > 0) {
            std::printf("  type %d  %6.2f ns/point (Eigen %s %6.2f)  ratio %5.2f\n", type, dOurs / kBenchPoints,
                        nFloat ? "float " : "double", dBase / kBenchPoints, dBase / dOurs);
        }
    }
    return nExit;
}
