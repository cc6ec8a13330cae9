// The divided-rebar tool's per-line path (BeginLine, the head block's ConvertPoints into the
// block's buffers, CommitLine) for 2048-point lines, beside a plain memcpy of the same 3D and
// image records into a buffer. Interleaved repetitions; prints lines per second of both and
// ours / baseline (higher is better). A line not converted whole, on either side, fails (exit 1).
// Run pinned: taskset -c 0,1 qxld_bench_div_rebar_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_reporter.h"
#include "detect/div_rebar_result.h"
#include "head/frames/frame_assembler.h"
#include "head/frames/laser_after_proc_param.h"
#include "head/frames/trellon_result_block.h"
#include "kernel/mem_block.h"
#include "kernel/safe.h"
#include "sim/sim_frame_builder.h"

namespace {

constexpr uint32_t kPoints = 2048;
constexpr uint32_t kLinesPerBlock = 64;

// Holds one simulated laser line, ready to be converted again and again, so building the frame and
// its parameters stays out of the timings. Members are destroyed in reverse order, so block lets
// go of its reference before frame and pool do.
struct LineSetup {
    QxRef<IQxRandomMemBlockPool> pool;
    QxRef<IQxMemBlock> frame;
    QxRef<IQxTrellonResultBlock> block;
    SQxLaserResultAfterProcParam after;

    LineSetup()
    {
        QxCreateRandomMemPool(60.0, pool.Out());
        SQxSimScene scene;
        scene.nPoints = kPoints;
        scene.fMinX = -300.0f;
        scene.fMaxX = 300.0f;
        SQxSimLaserFrame f;
        f.vetPoints = scene.LaserLine();
        const std::vector<uint8_t> bytes = QxSimFrames::LaserFrame(f);
        QxCreateCustomMemBlock(static_cast<uint32_t>(bytes.size()), frame.Out());
        SQxMemBlockInfo info{};
        frame->Lock(&info);
        std::memcpy(info.pData, bytes.data(), bytes.size());
        frame->Unlock();
        SQxHeadFrameLayout layout;
        layout.nFrameHeight = 4096;
        SQxAssembledFrame assembled;
        QxAssembleLaserFrame(layout, frame.Get(), false, pool.Get(), nullptr, nullptr, &assembled);
        auto sp = std::make_shared<SQxPointConvertParam>();
        // Q comes from the same scene that produced the points. The other three matrices are set
        // to identity, so they leave the coordinates unchanged.
        sp->ResetPointConvertParam();
        sp->SetQMatrix(scene.dQ);
        double dId[16];
        QxSetIdentityMatrix4(dId);
        sp->SetPreMatrix(dId);
        sp->SetConvertMatrix(dId);
        sp->SetPostMatrix(dId);
        SQxResultBlockContext c;
        c.pIPool = pool.Get();
        c.nCapacity = static_cast<int32_t>(kPoints * 2);
        c.spParam = sp;
        QxMakeResultBlock(layout, frame.Get(), assembled, c, block.Out());
    }
};

// Both benchmarks share this one setup. It is built on the first call, ahead of the caller's timed
// loop, and lives until the program exits.
LineSetup& Setup()
{
    static LineSetup s;
    return s;
}

void BM_DivRebarLine(benchmark::State& state)
{
    LineSetup& s = Setup();
    CQxDetectDivRebarResult* pResult = nullptr;
    QxCreateDivRebarResult(s.pool.Get(), &pResult);
    QxRef<CQxDetectDivRebarResult> result(pResult);
    // Room for 2048 * 64 = 131072 points is requested before the first BeginLine.
    result->Prepare(uint64_t(kPoints) * kLinesPerBlock);
    double dX = 0;
    for (auto _ : state) {
        dX += 0.5;
        s.after.dTotleStep = dX;  // every line moves on: the block converts again
        s.block->SetAfterProcParam(&s.after);
        SQxLaserLineData* pLine = result->BeginLine(s.block->GetPointCount());
        // A null line is taken to mean the result is full: it is cleared and the line is asked for
        // once more. This happens inside the loop, so the cost of clearing is spread over the
        // measured lines. A second null ends the run with an error.
        if (pLine == nullptr) {
            result->Clear();
            pLine = result->BeginLine(s.block->GetPointCount());
        }
        if (pLine == nullptr) {
            state.SkipWithError("no line in the block");
            return;
        }
        int n = 0;
        // The points go straight into the buffers BeginLine handed out, with no copy in between,
        // and n reports how many were written.
        s.block->ConvertPoints(keResultDataType_Position, pLine->p3DPoints, pLine->p2DPoints, &n);
        if (n != static_cast<int>(kPoints)) {
            state.SkipWithError(("converted " + std::to_string(n) + " of " + std::to_string(kPoints) + " points").c_str());
            return;
        }
        pLine->nPointCount = n;
        pLine->dX = dX;
        // The commit comes last, after the count and dX are filled in. The early return above
        // leaves a short line uncommitted.
        result->CommitLine(static_cast<uint32_t>(n));
        benchmark::ClobberMemory();
    }
    // One item is one line, not one point, so the reported rate is lines per second.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DivRebarLine)->UseRealTime();

void BM_MemcpyLine(benchmark::State& state)
{
    LineSetup& s = Setup();
    std::vector<SQxLd3DPosition> vet3D(kPoints);
    std::vector<SQxLd2DPosition> vet2D(kPoints);
    int n = 0;
    // The source records are converted once, before timing, so the loop below measures copying
    // alone.
    s.block->ConvertPoints(keResultDataType_Position, vet3D.data(), vet2D.data(), &n);
    if (n != static_cast<int>(kPoints)) {
        // A copy of fewer records would time less than the line.
        state.SkipWithError(("the line to copy holds " + std::to_string(n) + " of " + std::to_string(kPoints) +
                             " points")
                                .c_str());
        return;
    }
    std::vector<SQxLd3DPosition> out3D(size_t(kPoints) * kLinesPerBlock);
    std::vector<SQxLd2DPosition> out2D(size_t(kPoints) * kLinesPerBlock);
    uint32_t nLine = 0;
    for (auto _ : state) {
        const size_t nAt = size_t(nLine) * kPoints;
        std::memcpy(out3D.data() + nAt, vet3D.data(), size_t(n) * sizeof(SQxLd3DPosition));
        std::memcpy(out2D.data() + nAt, vet2D.data(), size_t(n) * sizeof(SQxLd2DPosition));
        nLine = (nLine + 1) % kLinesPerBlock;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MemcpyLine)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    qxbench::CRunReporter oReporter;
    if (!qxbench::RunInterleaved(argc, argv, oReporter)) {
        return 2;
    }
    // UseRealTime adds the "/real_time" suffix to the registered names, so these strings must
    // change along with the registrations.
    const double dOurs = oReporter.Rate("BM_DivRebarLine/real_time");
    const double dBase = oReporter.Rate("BM_MemcpyLine/real_time");
    // Without two positive rates there is no ratio to print, but the exit code is still returned.
    if (dOurs > 0 && dBase > 0) {
        std::printf("divided-rebar line path (%u points): %.0f lines/s, memcpy of the records %.0f lines/s, "
                    "ours / baseline = %.3f\n",
                    kPoints, dOurs, dBase, dOurs / dBase);
    }
    return oReporter.ExitCode();
}
