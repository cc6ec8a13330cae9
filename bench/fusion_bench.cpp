// Fusion of four heads' profiles of 1 M points each (types 0 and 1; data fusion and sequence
// filter; convert matrices on for the three slave heads) beside a plain Eigen batch transform
// of the same points with the records concatenated into one buffer, and, where libpcl-dev is
// installed, beside pcl::transformPointCloud plus concatenation. Each benchmark runs seven
// times, interleaved; the medians give the ratios printed at the end. A fused frame with fewer
// points than the heads give beyond their overlaps, or a baseline that did not move the slave
// heads' points, fails (exit 1).
#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_reporter.h"
#include "fakes/fake_result_block.h"
#include "fusion/mul_dev_laser_result.h"
#include "kernel/log.h"
#include "kernel/mem_block.h"
#include "kernel/safe.h"

#ifdef QXLD_BENCH_HAVE_PCL
#include <pcl/common/transforms.h>
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>
#endif

namespace {

constexpr int kHeads = 4;
constexpr uint32_t kPointsPerHead = 1000000;
constexpr double kSpacing = 0.001;
constexpr double kHeadStep = 900.0;  // neighbouring heads overlap by 100 (100 k points)
constexpr int64_t kOverlapPoints = 100000;
// Every point outside the overlaps, and one head's points in each of them.
constexpr int64_t kLeastFused = int64_t{kHeads} * kPointsPerHead - (kHeads - 1) * kOverlapPoints;

// Head h's pose: a small rotation about Z and its offset along Y (the master has none).
void Pose(int h, double m[12])
{
    const double c = 0.9998;
    const double s = h == 0 ? 0.0 : 0.02;
    const double r[12] = {h == 0 ? 1.0 : c, -s, 0, 0.5 * h, s, h == 0 ? 1.0 : c, 0, kHeadStep * h, 0, 0, 1, -2.0 * h};
    std::memcpy(m, r, sizeof(r));
}

struct SHeads {
    std::vector<QxRef<qxfake::CFakeResultBlock>> vetBlocks;
    std::vector<SQxBlockResultPair> vetPairs;
    QxRef<IQxRandomMemBlockPool> pool;

    SHeads()
    {
        QxCreateRandomMemPool(60.0, pool.Out());
        for (int h = 0; h < kHeads; ++h) {
            std::vector<qxfake::SFakePoint> vet(kPointsPerHead);
            for (uint32_t i = 0; i < kPointsPerHead; ++i) {
                vet[i] = {0.25 * double(i % 7), double(i) * kSpacing, 500.0 + 0.001 * double(i % 1000), int32_t(i)};
            }
            vetBlocks.emplace_back(new qxfake::CFakeResultBlock(std::move(vet)));
            for (int t : {0, 1}) {  // the records are made once, outside every timing
                vetBlocks.back()->Records3D(t);
                vetBlocks.back()->Records2D(t);
            }
            SQxBlockResultPair e;
            e.pIResultBlock = vetBlocks.back().Get();
            e.bUseConvertMatrix = h != 0;
            Pose(h, e.dConvertMatrix);
            vetPairs.push_back(e);
        }
    }
};

SHeads& Heads()
{
    static SHeads s;
    return s;
}

void BM_Fusion(benchmark::State& state)
{
    const int t = int(state.range(0));
    const int nOverlay = int(state.range(1));
    SHeads& h = Heads();
    CQxTrellonDetectMulDevLaserResult* p = nullptr;
    QxCreateTrellonDetectMulDevLaserResult(h.pool.Get(), h.vetPairs, true, false, nOverlay, &p);
    QxRef<CQxTrellonDetectMulDevLaserResult> result(p);
    int32_t n = 0;
    result->Get3DResult(t, &n);  // memory and the blocks' records made outside the timing
    for (auto _ : state) {
        result->InvalidateParse();
        benchmark::DoNotOptimize(result->Get3DResult(t, &n));
    }
    state.counters["points"] = n;
    state.SetItemsProcessed(int64_t(state.iterations()) * kHeads * kPointsPerHead);
    if (n < kLeastFused) {
        state.SkipWithError(("fused " + std::to_string(n) + " points, fewer than " + std::to_string(kLeastFused)).c_str());
    }
}

// The same records: each slave head's x, y, z through its pose by Eigen, written into one
// output buffer of records, the master's copied, every 2D record concatenated beside them.
void BM_EigenBaseline(benchmark::State& state)
{
    const int t = int(state.range(0));
    SHeads& h = Heads();
    const uint32_t s3 = qxfake::CFakeResultBlock::Size3D(t);
    const uint32_t s2 = qxfake::CFakeResultBlock::Size2D(t);
    const size_t nTotal = size_t(kHeads) * kPointsPerHead;
    std::vector<uint8_t> vetOut3(nTotal * s3 + 8);
    std::vector<uint8_t> vetOut2(nTotal * s2);
    for (auto _ : state) {
        for (int k = 0; k < kHeads; ++k) {
            qxfake::CFakeResultBlock* b = h.vetBlocks[size_t(k)].Get();
            const uint8_t* p3 = b->Records3D(t).data();
            uint8_t* o3 = vetOut3.data() + size_t(k) * kPointsPerHead * s3;
            std::memcpy(vetOut2.data() + size_t(k) * kPointsPerHead * s2, b->Records2D(t).data(),
                        size_t(kPointsPerHead) * s2);
            if (k == 0) {
                std::memcpy(o3, p3, size_t(kPointsPerHead) * s3);
                continue;
            }
            const double* m = h.vetPairs[size_t(k)].dConvertMatrix;
            if (t == 0) {
                Eigen::Matrix3d r;
                r << m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10];
                const Eigen::Vector3d v(m[3], m[7], m[11]);
                using MapIn = Eigen::Map<const Eigen::Matrix<double, 3, Eigen::Dynamic>, 0, Eigen::OuterStride<4>>;
                using MapOut = Eigen::Map<Eigen::Matrix<double, 3, Eigen::Dynamic>, 0, Eigen::OuterStride<4>>;
                const MapIn in(reinterpret_cast<const double*>(p3) + 1, 3, kPointsPerHead);
                MapOut out(reinterpret_cast<double*>(o3) + 1, 3, kPointsPerHead);
                out.noalias() = r * in;
                out.colwise() += v;
            } else {
                Eigen::Matrix3f r;
                r << float(m[0]), float(m[1]), float(m[2]), float(m[4]), float(m[5]), float(m[6]), float(m[8]),
                    float(m[9]), float(m[10]);
                const Eigen::Vector3f v{float(m[3]), float(m[7]), float(m[11])};
                const Eigen::Map<const Eigen::Matrix3Xf> in(reinterpret_cast<const float*>(p3), 3, kPointsPerHead);
                Eigen::Map<Eigen::Matrix3Xf> out(reinterpret_cast<float*>(o3), 3, kPointsPerHead);
                out.noalias() = r * in;
                out.colwise() += v;
            }
        }
        benchmark::DoNotOptimize(vetOut3.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kHeads * kPointsPerHead);
    // The last head's last point went out moved along Y by its offset.
    const size_t nLast = nTotal - 1;
    const size_t nLastIn = kPointsPerHead - 1;
    const uint8_t* pIn = h.vetBlocks[kHeads - 1]->Records3D(t).data();
    double dInY = 0;
    double dOutY = 0;
    if (t == 0) {
        std::memcpy(&dInY, pIn + nLastIn * s3 + 16, sizeof(double));
        std::memcpy(&dOutY, vetOut3.data() + nLast * s3 + 16, sizeof(double));
    } else {
        float fIn = 0;
        float fOut = 0;
        std::memcpy(&fIn, pIn + nLastIn * s3 + 4, sizeof(float));
        std::memcpy(&fOut, vetOut3.data() + nLast * s3 + 4, sizeof(float));
        dInY = fIn;
        dOutY = fOut;
    }
    if (!(dOutY - dInY > 0.5 * kHeadStep * (kHeads - 1))) {
        state.SkipWithError("the baseline did not move the last head's points");
    }
}

#ifdef QXLD_BENCH_HAVE_PCL
void BM_PclBaseline(benchmark::State& state)
{
    SHeads& h = Heads();
    std::vector<pcl::PointCloud<pcl::PointXYZ>> vetClouds(kHeads);
    std::vector<Eigen::Affine3f> vetPoses(kHeads);
    for (int k = 0; k < kHeads; ++k) {
        const std::vector<uint8_t>& rec = h.vetBlocks[size_t(k)]->Records3D(1);
        const auto* f = reinterpret_cast<const float*>(rec.data());
        vetClouds[size_t(k)].resize(kPointsPerHead);
        for (uint32_t i = 0; i < kPointsPerHead; ++i) {
            vetClouds[size_t(k)][i] = pcl::PointXYZ(f[3 * i], f[3 * i + 1], f[3 * i + 2]);
        }
        const double* m = h.vetPairs[size_t(k)].dConvertMatrix;
        Eigen::Matrix4f a = Eigen::Matrix4f::Identity();
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 4; ++c) {
                a(r, c) = float(m[r * 4 + c]);
            }
        }
        vetPoses[size_t(k)] = Eigen::Affine3f(a);
    }
    for (auto _ : state) {
        pcl::PointCloud<pcl::PointXYZ> all;
        all.reserve(size_t(kHeads) * kPointsPerHead);
        pcl::PointCloud<pcl::PointXYZ> moved;
        for (int k = 0; k < kHeads; ++k) {
            pcl::transformPointCloud(vetClouds[size_t(k)], moved, vetPoses[size_t(k)]);
            all += moved;
        }
        benchmark::DoNotOptimize(all.points.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kHeads * kPointsPerHead);
}
BENCHMARK(BM_PclBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

BENCHMARK(BM_Fusion)->ArgsProduct({{0, 1}, {2, 0}})->ArgNames({"type", "overlay"})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EigenBaseline)->Arg(0)->Arg(1)->ArgNames({"type"})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    // The fusion logs at level 4 per run; keep the measured runs quiet.
    QxLogUtils::SetLogParam(2, 0);
    qxbench::CRunReporter oReporter;
    if (!qxbench::RunInterleaved(argc, argv, oReporter, 7, 0.5)) {
        return 2;
    }
    std::printf("\n4 heads x 1 M points, ms per frame (medians)\n");
    std::printf("%-6s %-16s %10s %10s %16s %16s\n", "type", "overlap step", "fusion", "Eigen", "ours/Eigen speed",
                "time ratio");
    for (int t : {0, 1}) {
        const std::string strT = std::to_string(t);
        const double dEigen = oReporter.NsPerIteration("BM_EigenBaseline/type:" + strT + "/real_time") / 1e6;
        for (int o : {2, 0}) {
            const double dOurs =
                oReporter.NsPerIteration("BM_Fusion/type:" + strT + "/overlay:" + std::to_string(o) + "/real_time") / 1e6;
            std::printf("%-6d %-16s %10.2f %10.2f %16.3f %16.2f\n", t, o == 2 ? "data fusion" : "sequence filter",
                        dOurs, dEigen, dOurs > 0 ? dEigen / dOurs : 0.0, dEigen > 0 ? dOurs / dEigen : 0.0);
        }
    }
#ifdef QXLD_BENCH_HAVE_PCL
    const double dPcl = oReporter.NsPerIteration("BM_PclBaseline/real_time") / 1e6;
    std::printf("PCL transformPointCloud + concatenation: %.2f ms per frame\n", dPcl);
#endif
    return oReporter.ExitCode();
}
