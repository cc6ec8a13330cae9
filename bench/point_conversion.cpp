// Point conversion in ns per point (types 0, 3, 6; plain and compressed records) beside a plain
// Eigen batch transform of the same points, and frame assembly in us per frame beside a plain
// copy of the frame. Prints the ratios after the runs.
#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "head/frames/frame_assembler.h"
#include "kernel/mem_block.h"
#include "sim/sim_frame_builder.h"

namespace {

SQxSimScene Scene(uint32_t nPoints)
{
    SQxSimScene s;
    s.nPoints = nPoints;
    s.fMinX = -300.0f;
    s.fMaxX = 300.0f;
    return s;
}

struct ConversionSetup {
    SQxPointConvertParam param{};
    SQxLaserResultAfterProcParam after;
    std::vector<uint8_t> raw;
    std::vector<uint8_t> out3;
    std::vector<uint8_t> out2;
    SQxRawPoints sRaw{};
    SQxPointConvertInputs in{};

    ConversionSetup(uint32_t n, bool bCompressed)
    {
        const SQxSimScene s = Scene(n);
        const std::vector<SQxSimPoint> pts = s.LaserLine();
        raw = bCompressed ? QxSimFrames::CompressedStream(pts) : QxSimFrames::FullRecords(pts);
        param.ResetPointConvertParam();
        param.SetQMatrix(s.dQ);
        double m[16];
        QxSetIdentityMatrix4(m);
        param.SetPreMatrix(m);
        param.SetPostMatrix(m);
        m[0] = 0.999;  // a real convert matrix: small rotation and shift
        m[1] = -0.04;
        m[4] = 0.04;
        m[5] = 0.999;
        m[3] = 5.0;
        m[11] = -100.0;
        param.SetConvertMatrix(m);
        out3.resize(size_t(n) * 32);
        out2.resize(size_t(n) * 20);
        sRaw = {raw.data(), raw.size(), n, false, 0, bCompressed ? 1 : 0};
        in.pParam = &param;
        in.pAfterProc = &after;
        in.bGreyColor = true;
    }
};

void BM_Convert(benchmark::State& state)
{
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    const int32_t nType = static_cast<int32_t>(state.range(1));
    ConversionSetup c(n, state.range(2) != 0);
    for (auto _ : state) {
        SQxPointConvertOutputs out{c.out3.data(), c.out2.data(), n, 0, 0};
        benchmark::DoNotOptimize(QxConvertRawPoints(nType, c.sRaw, c.in, out));
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_point"] =
        benchmark::Counter(double(n) * double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The baseline: the same points, loaded from their records and moved by one affine matrix.
void BM_EigenTransform(benchmark::State& state)
{
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    const std::vector<SQxSimPoint> pts = Scene(n).LaserLine();
    Eigen::Matrix3Xd in(3, n);
    for (uint32_t i = 0; i < n; ++i) {
        in.col(i) << pts[i].fX, pts[i].fY, pts[i].fZ;
    }
    Eigen::Affine3d t = Eigen::Affine3d::Identity();
    t.linear() << 0.999, -0.04, 0, 0.04, 0.999, 0, 0, 0, 1;
    t.translation() << 5.0, 0.0, -100.0;
    Eigen::Matrix3Xd out(3, n);
    for (auto _ : state) {
        out.noalias() = t.linear() * in;
        out.colwise() += t.translation();
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_point"] =
        benchmark::Counter(double(n) * double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

struct FrameSetup {
    IQxRandomMemBlockPool* pIPool = nullptr;
    IQxMemBlock* pIFrame = nullptr;
    std::vector<uint8_t> bytes;
    SQxHeadFrameLayout layout;

    FrameSetup()
    {
        SQxSimLaserFrame f;
        f.sLeft = {640, 480, 0, 0, false, 1};
        f.sRight = {640, 480, 0, 0, false, 2};
        f.vetPoints = Scene(2048).LaserLine();
        bytes = QxSimFrames::LaserFrame(f);
        layout.nFrameHeight = 2048;
        QxCreateRandomMemPool(60.0, &pIPool);
        QxCreateCustomMemBlock(static_cast<uint32_t>(bytes.size()), &pIFrame);
        SQxMemBlockInfo info{};
        pIFrame->Lock(&info);
        std::memcpy(info.pData, bytes.data(), bytes.size());
        pIFrame->Unlock();
    }
    ~FrameSetup()
    {
        pIFrame->Release();
        pIPool->Release();
    }
};

void BM_AssembleFrame(benchmark::State& state)
{
    FrameSetup s;
    auto spParam = std::make_shared<SQxPointConvertParam>();
    spParam->ResetPointConvertParam();
    SQxResultBlockContext c;
    c.pIPool = s.pIPool;
    c.nCapacity = 2048;
    c.spParam = spParam;
    for (auto _ : state) {
        SQxAssembledFrame a;
        IQxTrellonResultBlock* pIBlock = nullptr;
        if (QxAssembleLaserFrame(s.layout, s.pIFrame, false, s.pIPool, nullptr, nullptr, &a) != 0 ||
            QxMakeResultBlock(s.layout, s.pIFrame, a, c, &pIBlock) != 0) {
            state.SkipWithError("frame refused");
            break;
        }
        pIBlock->Release();
    }
    state.counters["us_per_frame"] =
        benchmark::Counter(double(state.iterations()) * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_CopyFrame(benchmark::State& state)
{
    FrameSetup s;
    std::vector<uint8_t> copy(s.bytes.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), s.bytes.data(), s.bytes.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.counters["us_per_frame"] =
        benchmark::Counter(double(state.iterations()) * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_Convert)->ArgsProduct({{2048, 6144, 65535}, {0, 3, 6}, {0, 1}})->ArgNames({"n", "type", "packed"});
BENCHMARK(BM_EigenTransform)->Arg(2048)->Arg(6144)->Arg(65535)->ArgNames({"n"});
BENCHMARK(BM_AssembleFrame);
BENCHMARK(BM_CopyFrame);

// Keeps each run's counter so the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> values;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            for (const auto& [name, counter] : r.counters) {
                values[r.benchmark_name()] = counter.value;
            }
        }
    }
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nconversion / Eigen batch transform (ns per point):\n");
    for (int n : {2048, 6144, 65535}) {
        const auto base = reporter.values.find("BM_EigenTransform/n:" + std::to_string(n));
        if (base == reporter.values.end() || base->second <= 0) {
            continue;
        }
        for (int type : {0, 3, 6}) {
            for (int packed : {0, 1}) {
                const std::string key = "BM_Convert/n:" + std::to_string(n) + "/type:" + std::to_string(type) +
                                        "/packed:" + std::to_string(packed);
                const auto it = reporter.values.find(key);
                if (it != reporter.values.end()) {
                    std::printf("  n=%-6d type %d %-10s %8.2f ns (Eigen %6.2f ns)  ratio %6.2f\n", n, type,
                                packed ? "compressed" : "plain", it->second * 1e9, base->second * 1e9,
                                it->second / base->second);
                }
            }
        }
    }
    const auto a = reporter.values.find("BM_AssembleFrame");
    const auto c = reporter.values.find("BM_CopyFrame");
    if (a != reporter.values.end() && c != reporter.values.end() && c->second > 0) {
        std::printf("frame assembly / plain copy (us per frame): %.2f / %.2f = ratio %.2f\n", a->second, c->second,
                    a->second / c->second);
    }
    benchmark::Shutdown();
    return 0;
}
