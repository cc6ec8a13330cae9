// Swing-scan in-order admission plus flush per laser block, against queueing the same blocks
// straight into a process queue of the same kind. One batch is a second of frames at
// 3000 frames/s, with 0 %, 1 % or 10 % of them swapped with their successor. The ratio
// column is in-order / straight (below 1: what the ordering costs). The device is never
// connected, so the requests for reordered frames are not sent and some are logged as dropped.
// A frame lost on either path fails its benchmark (exit 1).
//
//   qxld_bench_in_order_bench [--benchmark_min_time=1]
#include <benchmark/benchmark.h>

#include "bench_reporter.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "head/locked_queue.h"
#include "head/wire_bytes.h"
#include "head/xilinx_trellon_device.h"
#include "kernel/mem_block.h"
#include "kernel/safe.h"
#include "kernel/surface_pool.h"

namespace {

constexpr uint32_t kFramesPerBatch = 3000;
constexpr uint32_t kBlockBytes = 512;
constexpr uint32_t kIndexAt = 256 - 116;  // frame tail of the default layout

struct SBatch {
    std::vector<IQxMemBlock*> vetBlocks;  // in arrival order, one reference each
    ~SBatch()
    {
        for (IQxMemBlock* p : vetBlocks) {
            p->Release();
        }
    }
};

// Frames 0..2999 with every reordered one swapped with its successor.
SBatch& Batch(int nPercent)
{
    static std::map<int, SBatch> mapBatches;
    SBatch& b = mapBatches[nPercent];
    if (!b.vetBlocks.empty()) {
        return b;
    }
    std::vector<uint32_t> vetOrder(kFramesPerBatch);
    for (uint32_t i = 0; i < kFramesPerBatch; ++i) {
        vetOrder[i] = i;
    }
    std::mt19937 oRandom(42);
    for (uint32_t i = 0; i + 1 < kFramesPerBatch; ++i) {
        if (oRandom() % 100 < static_cast<uint32_t>(nPercent)) {
            std::swap(vetOrder[i], vetOrder[i + 1]);
            ++i;
        }
    }
    for (uint32_t n : vetOrder) {
        IQxMemBlock* p = nullptr;
        QxCreateCustomMemBlock(kBlockBytes, &p);
        SQxMemBlockInfo s{};
        p->Lock(&s);
        std::memset(s.pData, 0, s.nLength);
        QxWire::PutU32LE(s.pData + kIndexAt, n);
        p->Unlock();
        b.vetBlocks.push_back(p);
    }
    return b;
}

struct SDeviceRig {
    QxRef<IQxRandomMemBlockPool> pPool;
    QxRef<IQxKestrinDevice> pDevice;
    CQxXilinxTrellonDevice* Dev() { return static_cast<CQxXilinxTrellonDevice*>(pDevice.Get()); }
};

SDeviceRig& Rig()
{
    static SDeviceRig r;
    if (!r.pDevice) {
        QxCreateRandomMemPool(16.0, r.pPool.Out());
        SQxLdEyeDeviceInfoEx sInfo{};
        sInfo.sBase.nDeviceType = QXLD_DEVICE_KESTRIN;
        std::strcpy(sInfo.szDeviceIP, "127.77.0.9");  // never connected
        QxCreateXilinxTrellonDevice(&sInfo, nullptr, r.pPool.Get(), r.pDevice.Out());
    }
    return r;
}

void BM_InOrderAdmission(benchmark::State& state)
{
    SDeviceRig& r = Rig();
    if (r.Dev() == nullptr) {
        state.SkipWithError("no device");
        return;
    }
    SBatch& b = Batch(static_cast<int>(state.range(0)));
    CQxXilinxTrellonDevice* p = r.Dev();
    SQxXilinxPushDataEle sEle{};
    uint64_t nOut = 0;
    for (auto _ : state) {
        p->_SetLastOrderedFrameForTest(0xFFFFFFFF);
        for (IQxMemBlock* pIBlock : b.vetBlocks) {
            pIBlock->AddRef();
            p->_PushLaserBlockInOrder(pIBlock);
            p->_FlushPendingLaserBlocks();
            // The process thread's side: take what was admitted.
            while (p->_PopProcessElement(&sEle)) {
                sEle.pIBlock->Release();
                ++nOut;
            }
        }
    }
    if (nOut != uint64_t{kFramesPerBatch} * state.iterations()) {
        state.SkipWithError("frames lost in the in-order path");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFramesPerBatch);
}
BENCHMARK(BM_InOrderAdmission)->Arg(0)->Arg(1)->Arg(10);

void BM_StraightQueue(benchmark::State& state)
{
    SBatch& b = Batch(static_cast<int>(state.range(0)));
    LockedQueue<SQxXilinxPushDataEle> oQueue(kXilinxPushQueueCapacity);
    SQxXilinxPushDataEle sEle{};
    uint64_t nOut = 0;
    for (auto _ : state) {
        for (IQxMemBlock* pIBlock : b.vetBlocks) {
            pIBlock->AddRef();
            if (!oQueue.TryPush(SQxXilinxPushDataEle{keXilinxPushDataType_Laser, pIBlock})) {
                pIBlock->Release();
            }
            while (oQueue.TryPop(sEle)) {
                sEle.pIBlock->Release();
                ++nOut;
            }
        }
    }
    if (nOut != uint64_t{kFramesPerBatch} * state.iterations()) {
        state.SkipWithError("frames lost in the straight queue");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFramesPerBatch);
}
BENCHMARK(BM_StraightQueue)->Arg(0)->Arg(1)->Arg(10);


}  // namespace

int main(int argc, char** argv)
{
    qxbench::CRunReporter oReporter;
    if (!qxbench::RunBenchmarks(&argc, argv, oReporter)) {
        return 2;
    }
    std::printf("\n%-10s %16s %16s %10s %14s\n", "reordered", "in-order/s", "straight/s", "ratio", "us per 3000");
    for (const char* szArg : {"0", "1", "10"}) {
        const double fIn = oReporter.Rate(std::string("BM_InOrderAdmission/") + szArg);
        const double fStraight = oReporter.Rate(std::string("BM_StraightQueue/") + szArg);
        std::printf("%-10s %16.0f %16.0f %10.3f %14.1f\n", (std::string(szArg) + " %").c_str(), fIn, fStraight,
                    fStraight > 0 ? fIn / fStraight : 0.0, fIn > 0 ? 1e6 * kFramesPerBatch / fIn : 0.0);
    }
    return oReporter.ExitCode();
}
