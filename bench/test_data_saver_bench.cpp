// What a detection thread pays per frame to record a test-data batch: AddResult on the saver
// while its save thread writes a large batch, beside a plain locked append of the same
// pointer with a reference (the least such a call can cost). The last table prints ns per
// call of both and plain time / ours (higher is better). A call that did not keep the result
// in the batch (on either side) fails (exit 1).
//
//   qxld_bench_test_data_saver_bench [--benchmark_min_time=1]
// Files go to a temporary directory that is removed at the end.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "bench_reporter.h"
#include "capture/test_data_saver.h"
#include "detect/detect_laser_result.h"
#include "kernel/safe.h"

namespace {

constexpr int kBatchResults = 1 << 16; // results per batch in the measured loop
constexpr int kLargeResults = 2000;    // the batch the save thread writes meanwhile
constexpr int kLargePoints = 2000;

struct SPoint3 {
    float fX, fY, fZ;
    uint8_t byColor[4];
};
struct SPoint2 {
    int32_t n[4];
};

class CBenchResult final : public IQxDetectLaserResult {
public:
    explicit CBenchResult(int nPoints) : m_vet3(static_cast<size_t>(nPoints)), m_vet2(static_cast<size_t>(nPoints))
    {
        for (int i = 0; i < nPoints; ++i) {
            m_vet3[static_cast<size_t>(i)] = {i * 0.5f, 1.25f, 300.0f + i, {1, 2, 3, 4}};
            m_vet2[static_cast<size_t>(i)] = {{i, 2 * i, i + 7, 2 * i}};
        }
    }
    void Reset() override {}
    int32_t GetType() override { return 0; }
    bool GetLRSurface(IQxSurface**, IQxSurface**) override { return false; }
    uint64_t GetTimeStamp() override { return 123456; }
    bool GetAdditionData(IQxUnknown**) override { return false; }
    const void* Get3DResult(int32_t, int32_t* pn) override
    {
        *pn = static_cast<int32_t>(m_vet3.size());
        return m_vet3.data();
    }
    const void* Get2DResult(int32_t, int32_t* pn) override
    {
        *pn = static_cast<int32_t>(m_vet2.size());
        return m_vet2.data();
    }

private:
    std::vector<SPoint3> m_vet3;
    std::vector<SPoint2> m_vet2;
};

struct SWorkDir {
    std::string strPath;
    SWorkDir()
    {
        char szTemplate[] = "/tmp/qxld-bench-saver.XXXXXX";
        if (mkdtemp(szTemplate) != nullptr) {
            strPath = szTemplate;
            std::filesystem::create_directory(strPath + "/large");
            std::filesystem::create_directory(strPath + "/small");
        }
    }
    ~SWorkDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(strPath, ec);
    }
};


void BM_SaverAddResult(benchmark::State& state)
{
    SWorkDir oDir;
    QxRef<IQxTestDataSaver> oSaver;
    if (oDir.strPath.empty() || !QxCreateTestDataSaver(oSaver.Out())) {
        state.SkipWithError("no saver or no directory");
        return;
    }
    const double dQ[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const SQxLdROIRect sROI{0, 1535, 0, 2047};
    const std::string strLarge = oDir.strPath + "/large";
    const std::string strSmall = oDir.strPath + "/small";
    {
        // The save thread is busy with this batch while the loop below runs.
        QxRef<CBenchResult> oLarge(new CBenchResult(kLargePoints));
        oSaver->BeginSave(strLarge.c_str(), 10.0, dQ, &sROI, &sROI, 0xFFFFFFFF, 8.0);
        for (int i = 0; i < kLargeResults; ++i) {
            oSaver->AddResult(oLarge.Get());
        }
        oSaver->EndSave();
    }
    QxRef<CBenchResult> oFrame(new CBenchResult(0));
    oSaver->BeginSave(strSmall.c_str(), 10.0, dQ, &sROI, &sROI, 0xFFFFFFFF, 8.0);
    int nInBatch = 0;
    for (auto _ : state) {
        oSaver->AddResult(oFrame.Get());
        if (++nInBatch == kBatchResults) {
            state.PauseTiming();
            oSaver->EndSave();
            // A frame of its own per batch: its references count what this batch holds.
            oFrame = QxRef<CBenchResult>(new CBenchResult(0));
            oSaver->BeginSave(strSmall.c_str(), 10.0, dQ, &sROI, &sROI, 0xFFFFFFFF, 8.0);
            nInBatch = 0;
            state.ResumeTiming();
        }
    }
    // The open batch holds a reference to its frame per call.
    const int32_t nHeld = oFrame->AddRef() - 1;
    oFrame->Release();
    if (nHeld != nInBatch) {
        state.SkipWithError(("the batch holds " + std::to_string(nHeld) + " of " + std::to_string(nInBatch) +
                             " results")
                                .c_str());
    }
    oSaver->EndSave();
    state.SetItemsProcessed(state.iterations());
    oSaver.Reset();  // stops after the task in hand, drops the rest
}
BENCHMARK(BM_SaverAddResult)->Unit(benchmark::kNanosecond);

void BM_PlainLockedAppend(benchmark::State& state)
{
    QxRef<CBenchResult> oFrame(new CBenchResult(0));
    std::mutex oLock;
    std::vector<IQxDetectResult*> vet;
    for (auto _ : state) {
        {
            std::lock_guard<std::mutex> guard(oLock);
            oFrame->AddRef();
            vet.push_back(oFrame.Get());
        }
        if (vet.size() == kBatchResults) {
            state.PauseTiming();
            SafeReleaseAll(vet);
            state.ResumeTiming();
        }
    }
    if (vet.size() != size_t(state.iterations() % kBatchResults)) {
        state.SkipWithError("the list does not hold every result");
    }
    SafeReleaseAll(vet);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainLockedAppend)->Unit(benchmark::kNanosecond);


}  // namespace

int main(int argc, char** argv)
{
    qxbench::CRunReporter oReporter;
    if (!qxbench::RunBenchmarks(&argc, argv, oReporter)) {
        return 2;
    }
    const double dSaverNs = oReporter.NsPerIteration("BM_SaverAddResult");
    const double dPlainNs = oReporter.NsPerIteration("BM_PlainLockedAppend");
    std::printf("\n%-28s %12s %12s %8s\n", "AddResult while saving", "saver ns", "plain ns", "plain/ours");
    std::printf("%-28s %12.1f %12.1f %8.2f\n", "", dSaverNs, dPlainNs, dSaverNs > 0 ? dPlainNs / dSaverNs : 0);
    return oReporter.ExitCode();
}
