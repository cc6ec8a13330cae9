// Point conversion (types 0, 1, 3, 6; plain and compressed records) beside what a user would
// write with Eigen: decode the same 16-byte records into a matrix (float for float types) and
// move them by the convert matrix; beside that plus each point's pixel in both eyes, which every
// output type of ours carries (the same work); and frame assembly beside a plain copy of the frame.
// Repetitions run interleaved; the ratios (throughput ours / baseline, higher is better) come
// from their medians. A benchmark that converts, decodes or assembles fewer points than it was
// given fails (exit 1). Run pinned: taskset -c 0,1 qxld_bench_point_conversion
#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench_reporter.h"
#include "head/frames/frame_assembler.h"
#include "kernel/mem_block.h"
#include "sim/sim_frame_builder.h"

namespace {

// Ours and the Eigen baselines take their points from here, so for a given count they work on the
// same line, 600 units wide in x.
SQxSimScene Scene(uint32_t nPoints)
{
    SQxSimScene s;
    s.nPoints = nPoints;
    s.fMinX = -300.0f;
    s.fMaxX = 300.0f;
    return s;
}

// Not to be copied or moved: sRaw points into raw, and in points at param and after, so a copy
// would still refer to the first object's members.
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
        // One array serves all three matrices. The identity has to go in as pre and post matrix
        // before the lines below turn m into the convert matrix.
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
        // Both output buffers get their full size here, outside the timed loop, at 32 and 20 bytes
        // a point: 65536 bytes and 40960 bytes for 2048 points.
        out3.resize(size_t(n) * 32);
        out2.resize(size_t(n) * 20);
        // Takes raw's address and size, so raw must be filled before this and not resized
        // afterwards.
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
    int32_t nMade = 0;
    for (auto _ : state) {
        // Built anew in each pass, so that the two trailing zeros do not carry over from the pass
        // before.
        SQxPointConvertOutputs out{c.out3.data(), c.out2.data(), n, 0, 0};
        nMade = QxConvertRawPoints(nType, c.sRaw, c.in, out);
        benchmark::DoNotOptimize(nMade);
        benchmark::ClobberMemory();
    }
    // nMade holds the count of the last pass. It starts at 0, so a loop that never ran is reported
    // as an error too.
    if (nMade != static_cast<int32_t>(n)) {
        state.SkipWithError(("converted " + std::to_string(nMade) + " of " + std::to_string(n) + " points").c_str());
        return;
    }
    state.counters["ns_per_point"] =
        benchmark::Counter(double(n) * double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A baseline's last pass has to have decoded real points (a line at a distance, not zeros) and
// moved every one of them.
template <class Matrix>
void CheckMoved(benchmark::State& state, const Matrix& in, const Matrix& out)
{
    const auto n = in.cols();
    // The empty case comes first because minCoeff and col(n - 1) need at least one column. The
    // negated comparison also turns down a NaN minimum. The shift alone moves a point by about
    // 100, far above the 1.0 asked of the last column.
    if (n == 0 || !(in.row(2).minCoeff() > 0) || !out.allFinite() || (out - in).col(n - 1).norm() < 1.0) {
        state.SkipWithError("the baseline did not decode and move the points");
    }
}

// The baseline: the same full records decoded into a matrix and moved by one affine matrix,
// in double (range 1 = 0) or float (range 1 = 1).
template <class Scalar>
void EigenDecodeTransform(benchmark::State& state)
{
    using Matrix = Eigen::Matrix<Scalar, 3, Eigen::Dynamic>;
    using Affine = Eigen::Transform<Scalar, 3, Eigen::Affine>;
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    const std::vector<uint8_t> raw = QxSimFrames::FullRecords(Scene(n).LaserLine());
    Affine t = Affine::Identity();
    // The same matrix as m in ConversionSetup, read row by row: m[3] = 5 and m[11] = -100 are the
    // shift. The point (100, 0, 500) goes to (104.9, 4, 400). Change both places together, or the
    // ratios compare different moves.
    t.linear() << Scalar(0.999), Scalar(-0.04), 0, Scalar(0.04), Scalar(0.999), 0, 0, 0, 1;
    t.translation() << 5, 0, -100;
    Matrix in(3, n);
    Matrix out(3, n);
    // The decode loop reads at i * 16 without a check of its own, so a short buffer has to be
    // caught before it.
    if (raw.size() < size_t(n) * 16) {
        state.SkipWithError("fewer records than points");
        return;
    }
    for (auto _ : state) {
        for (uint32_t i = 0; i < n; ++i) {
            float xyz[3];
            // Takes the first 12 bytes of each 16-byte record and steps over the other four.
            // memcpy keeps this valid whatever the alignment of the bytes.
            std::memcpy(xyz, raw.data() + size_t(i) * 16, sizeof(xyz));
            in.col(i) << Scalar(xyz[0]), Scalar(xyz[1]), Scalar(xyz[2]);
        }
        // noalias writes the product straight into out without a temporary, which is correct only
        // because in and out are separate matrices.
        out.noalias() = t.linear() * in;
        out.colwise() += t.translation();
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    CheckMoved(state, in, out);
}

// The scalar type is a template parameter, so the run-time argument picks one of two
// instantiations. Both report under this one name and differ in the float argument.
void BM_EigenTransform(benchmark::State& state)
{
    if (state.range(1) != 0) {
        EigenDecodeTransform<float>(state);
    } else {
        EigenDecodeTransform<double>(state);
    }
}

// The same work as ours, as a user would write it: the baseline above plus each point's pixel
// in both eyes (two 3 x 4 projections, a division and a rounding each) written beside it, which
// every output type carries.
template <class Scalar>
void EigenDecodeTransformProject(benchmark::State& state)
{
    using Matrix = Eigen::Matrix<Scalar, 3, Eigen::Dynamic>;
    using Affine = Eigen::Transform<Scalar, 3, Eigen::Affine>;
    using Projection = Eigen::Matrix<Scalar, 3, 4>;
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    const std::vector<uint8_t> raw = QxSimFrames::FullRecords(Scene(n).LaserLine());
    Affine t = Affine::Identity();
    t.linear() << Scalar(0.999), Scalar(-0.04), 0, Scalar(0.04), Scalar(0.999), 0, 0, 0, 1;
    t.translation() << 5, 0, -100;
    Projection eye[2];
    // For the point (100, 0, 500) this eye gives (200000 + 512000) / 500 = 1424 across and 768
    // down. The -200000 in the second eye takes off 200000 / 500 = 400, giving 1024 across.
    eye[0] << 2000, 0, 1024, 0, 0, 2000, 768, 0, 0, 0, 1, 0;
    eye[1] << 2000, 0, 1024, -200000, 0, 2000, 768, 0, 0, 0, 1, 0;
    Matrix in(3, n);
    Matrix out(3, n);
    // Four integers a point: across and down for the first eye, then for the second. Point 3 in
    // the second eye lands at 3 * 4 + 2 = 14 and 15.
    std::vector<int32_t> pixels(size_t(n) * 4);
    if (raw.size() < size_t(n) * 16) {
        state.SkipWithError("fewer records than points");
        return;
    }
    for (auto _ : state) {
        for (uint32_t i = 0; i < n; ++i) {
            float xyz[3];
            std::memcpy(xyz, raw.data() + size_t(i) * 16, sizeof(xyz));
            in.col(i) << Scalar(xyz[0]), Scalar(xyz[1]), Scalar(xyz[2]);
        }
        out.noalias() = t.linear() * in;
        out.colwise() += t.translation();
        for (int k = 0; k < 2; ++k) {
            // Projects the decoded points, not the moved ones. leftCols leaves out the fourth
            // column, which is added per point below. p is allocated in each pass, so that cost is
            // part of the measured time.
            const Matrix p = eye[k].template leftCols<3>() * in;
            for (uint32_t i = 0; i < n; ++i) {
                // The last row of both eyes is 0, 0, 1, 0, so w is the point's z, and the
                // divisions below need it to be non-zero.
                const Scalar w = p(2, i) + eye[k](2, 3);
                pixels[size_t(i) * 4 + size_t(k) * 2] = static_cast<int32_t>(std::lround((p(0, i) + eye[k](0, 3)) / w));
                pixels[size_t(i) * 4 + size_t(k) * 2 + 1] = static_cast<int32_t>(std::lround((p(1, i) + eye[k](1, 3)) / w));
            }
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    CheckMoved(state, in, out);
}

void BM_EigenTransformProject(benchmark::State& state)
{
    if (state.range(1) != 0) {
        EigenDecodeTransformProject<float>(state);
    } else {
        EigenDecodeTransformProject<double>(state);
    }
}

constexpr uint32_t kFramePoints = 2048;

// Owns one reference to the pool and one to the frame block and releases each in the destructor. A
// copy would release them twice, so keep it as a local that is never copied.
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
        f.vetPoints = Scene(kFramePoints).LaserLine();
        bytes = QxSimFrames::LaserFrame(f);
        layout.nFrameHeight = kFramePoints;
        QxCreateRandomMemPool(60.0, &pIPool);
        // The block is made to the size of the built frame, so the copy below fits exactly. The
        // data pointer is used only between Lock and Unlock.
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
    // Declared first so that it is destroyed last: c and the frames made in the loop refer to its
    // pool and frame block.
    FrameSetup s;
    auto spParam = std::make_shared<SQxPointConvertParam>();
    spParam->ResetPointConvertParam();
    SQxResultBlockContext c;
    c.pIPool = s.pIPool;
    c.nCapacity = kFramePoints;
    c.spParam = spParam;
    uint32_t nPoints = 0;
    for (auto _ : state) {
        SQxAssembledFrame a;
        IQxTrellonResultBlock* pIBlock = nullptr;
        // The order matters: the result block is made from a, so it is tried only when assembly
        // returned 0.
        if (QxAssembleLaserFrame(s.layout, s.pIFrame, false, s.pIPool, nullptr, nullptr, &a) != 0 ||
            QxMakeResultBlock(s.layout, s.pIFrame, a, c, &pIBlock) != 0) {
            state.SkipWithError("frame refused");
            return;
        }
        nPoints = pIBlock->GetPointCount();
        // Each pass gives its block back, so blocks do not pile up over the iterations. The point
        // count has to be read before this.
        pIBlock->Release();
    }
    if (nPoints != kFramePoints) {
        state.SkipWithError(("the block holds " + std::to_string(nPoints) + " of " + std::to_string(kFramePoints) +
                             " points")
                                .c_str());
        return;
    }
    // The factor 1e-6 makes the inverted rate come out in microseconds: 1000 frames in 5 ms give
    // 0.001 / 0.005 = 0.2, inverted 5.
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
    // The size test asks for at least 2048 * 16 = 32768 bytes, so a frame built without its points
    // cannot pass as a very fast copy.
    if (s.bytes.size() < size_t(kFramePoints) * 16 || copy != s.bytes) {
        state.SkipWithError("the frame was not copied");
        return;
    }
    state.counters["us_per_frame"] =
        benchmark::Counter(double(state.iterations()) * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Gives 2 * 4 * 2 = 16 runs. The argument names and their order become part of each run's name,
// such as BM_Convert/n:2048/type:0/packed:1, and main builds the same strings to look up the
// times. Change them together.
BENCHMARK(BM_Convert)->ArgsProduct({{2048, 65535}, {0, 1, 3, 6}, {0, 1}})->ArgNames({"n", "type", "packed"});
BENCHMARK(BM_EigenTransform)->ArgsProduct({{2048, 65535}, {0, 1}})->ArgNames({"n", "float"});
BENCHMARK(BM_EigenTransformProject)->ArgsProduct({{2048, 65535}, {0, 1}})->ArgNames({"n", "float"});
BENCHMARK(BM_AssembleFrame);
BENCHMARK(BM_CopyFrame);

}  // namespace

// Runs the benchmarks first, then looks up their times by name for the two summaries. A run that
// could not be done returns 2; otherwise the reporter decides the exit code.
int main(int argc, char** argv)
{
    qxbench::CRunReporter reporter;
    if (!qxbench::RunInterleaved(argc, argv, reporter, 5, 0.1)) {
        return 2;
    }
    std::printf("\npoints per second, ours / Eigen decode + transform, and ours / Eigen doing the same work (the "
                "pixels in both eyes too) (medians; higher is better):\n");
    for (int n : {2048, 65535}) {
        for (int type : {0, 1, 3, 6}) {
            // Types 1 and 3 are set against the float baseline, 0 and 6 against the double one.
            const int nFloat = type == 1 || type == 3 ? 1 : 0;
            const std::string strArgs = "/n:" + std::to_string(n) + "/float:" + std::to_string(nFloat);
            const double dBase = reporter.NsPerIteration("BM_EigenTransform" + strArgs);
            const double dFair = reporter.NsPerIteration("BM_EigenTransformProject" + strArgs);
            // Plain and compressed share one baseline, which decodes plain records in both cases.
            for (int packed : {0, 1}) {
                const double dOurs = reporter.NsPerIteration("BM_Convert/n:" + std::to_string(n) + "/type:" +
                                                             std::to_string(type) + "/packed:" + std::to_string(packed));
                // Without both times there is no ratio to print, and dOurs is a divisor below. A
                // missing dFair only turns the last column into 0.
                if (dBase <= 0 || dOurs <= 0) {
                    continue;
                }
                // Both sides handle n points per iteration, so baseline time over our time is the
                // throughput ratio: 20480 ns against 10240 ns for 2048 points is 10 against 5 ns a
                // point, ratio 2.
                std::printf("  n=%-6d type %d %-10s %7.2f ns/point (Eigen %s %6.2f, with pixels %6.2f)  ratio %5.2f, "
                            "same work %5.2f\n",
                            n, type, packed ? "compressed" : "plain", dOurs / n, nFloat ? "float " : "double", dBase / n,
                            dFair / n, dBase / dOurs, dFair > 0 ? dFair / dOurs : 0.0);
            }
        }
    }
    const double dAssemble = reporter.NsPerIteration("BM_AssembleFrame");
    const double dCopy = reporter.NsPerIteration("BM_CopyFrame");
    // Times are in nanoseconds, hence the division by 1000. A copy of 1 us beside an assembly of 4
    // us prints 0.25.
    if (dAssemble > 0 && dCopy > 0) {
        std::printf("frame assembly: %.2f us, plain copy %.2f us, ratio copy / assembly %.2f\n", dAssemble / 1000,
                    dCopy / 1000, dCopy / dAssemble);
    }
    return reporter.ExitCode();
}
