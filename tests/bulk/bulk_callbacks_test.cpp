// The conveyor reaching the host's aggregate and grains callbacks through the SDK's result
// sink: the states and counts the scene predicts.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "bulk_fixture.h"
#include "sdk/trellon_device_sink.h"
#include "tools/aggregate/detect_aggregate.h"
#include "tools/aggregate/trellon_aggregate_algo.h"
#include "tools/grain/trellon_detect_grain.h"

namespace {

using namespace qxbulk;

// Records each host callback as an SCall in the SCalls passed as user data, so that the tests can
// check the sequence by position. Run places the SDK's sink between tool and callback, starts
// detection, polls a condition and stops again before the records are examined. Positions can be
// predicted because the conveyor's loads are set by frame number.
struct SCall {
    int32_t nState;
    uint32_t nPoints;
    bool bNull;
    int32_t nLaser;
    std::vector<SQxLdGrainInfo> vetGrains;
};

struct SCalls {
    // Needed because a test's condition may read the calls while the running tool is still adding
    // to them.
    std::mutex oLock;
    std::vector<SCall> vetCalls;
    void Add(SCall s)
    {
        std::lock_guard<std::mutex> guard(oLock);
        vetCalls.push_back(std::move(s));
    }
    std::vector<SCall> Get()
    {
        std::lock_guard<std::mutex> guard(oLock);
        // Hands out a copy, so the caller can go through it without the lock.
        return vetCalls;
    }
};

void OnAggregate(int32_t nWorkState, const SQxLd3DPosition* pPoints, uint32_t nCount, void* pUserData)
{
    static_cast<SCalls*>(pUserData)->Add({nWorkState, nCount, pPoints == nullptr, 0, {}});
}

void OnGrains(const SQxLdResultList* pLaser, const SQxLdResultList* pProc, int32_t nWorkState,
              const SQxLdResultList* pGrains, void* pUserData)
{
    SCall s{nWorkState, static_cast<uint32_t>(pProc->nCount), pProc->pData == nullptr, pLaser->nCount, {}};
    const auto* p = static_cast<const SQxLdGrainInfo*>(pGrains->pData);
    if (p != nullptr) {
        // The grains are copied within the callback, so the record does not depend on the caller's
        // list afterwards.
        s.vetGrains.assign(p, p + pGrains->nCount);
    }
    static_cast<SCalls*>(pUserData)->Add(std::move(s));
}

class BulkCallbacks : public BulkToolTest {
protected:
    // Runs the tool into the SDK's sink for the callback until pred holds, then stops.
    template <typename Callback, typename Pred>
    void Run(Callback pfn, Pred pred)
    {
        const SQxVideoResolution sRes{};
        QxRef<CQxTrellonDeviceSink> sink(new CQxTrellonDeviceSink(pfn, &m_oCalls, sRes, sRes, nullptr));
        // Set before the start, so that the first frames reach the callback as well.
        m_pTool->SetResultSink(sink.Get());
        ASSERT_EQ(m_pTool->StartAutoDetect(true), 0);
        EXPECT_TRUE(qxtest::WaitUntil(pred, 20s));
        // Stopped before the sink is cleared and its local reference ends, so no frame is on its
        // way to it by then.
        EXPECT_EQ(m_pTool->StartAutoDetect(false), 0);
        m_pTool->ClearResultSink();
    }
    SCalls m_oCalls;
};

TEST_F(BulkCallbacks, AggregateCallbackGetsTheLoadsDetections)
{
    ASSERT_EQ(Create(16), 0);
    auto* pTool = dynamic_cast<IQxDetectAggregate*>(m_pTool.Get());
    ASSERT_EQ(pTool->ConfigFilterHeight(900.0), 0);
    AggregateHook<FnFakeVoid>("fakeAggregateReset")();
    SetConveyor(Loads({{20, 39}, {80, 99}}));
    // The second count comes at the second load's eleventh miss, frame 110, when all 40 detections
    // have been delivered.
    Run(&OnAggregate, [] { return AggregateHook<int (*)()>("fakeAggregateCalcs")() >= 2; });
    const std::vector<SCall> calls = m_oCalls.Get();
    ASSERT_GE(calls.size(), 40u);
    for (size_t i = 0; i < 40; ++i) {
        // Frames without a detection cause no call, so the two loads of 20 lie end to end: call 30
        // is k = 10, frame 90, which begins the second load.
        const size_t k = i % 20;  // frame in its load
        EXPECT_EQ(calls[i].nState, k < 10 ? 0 : (k == 10 ? 1 : 2)) << i;
        EXPECT_GT(calls[i].nPoints, 0u) << i;
        EXPECT_FALSE(calls[i].bNull) << i;
    }
    QxRef<IQxEyeAlgo> algo;
    ASSERT_EQ(m_pTool->GetAlgo(algo.Out()), 0);
    EXPECT_EQ(dynamic_cast<IQxTrellonAggregateAlgo*>(algo.Get())->GetResultCount(), 1);  // the last load
}

TEST_F(BulkCallbacks, GrainsCallbackGetsEveryFrameAndTheGrainsAtEndWork)
{
    ASSERT_EQ(Create(14), 0);
    auto* pTool = dynamic_cast<IQxDetectGrain*>(m_pTool.Get());
    ASSERT_EQ(pTool->ConfigFilterHeight(900.0), 0);
    CounterHook<FnFakeVoid>("fakeCounterReset")();
    SQxSimConveyor c = Loads({{20, 39}});
    c.nPoints = 256;  // grains of close points, belt between them
    SetConveyor(c);
    Run(&OnGrains, [&] { return m_oCalls.Get().size() >= 60; });
    const std::vector<SCall> calls = m_oCalls.Get();
    ASSERT_GE(calls.size(), 60u);
    for (size_t i = 0; i < 60; ++i) {
        // Here position equals frame number. Detections start at 20, so the eleventh, frame 30,
        // begins the load; the last is 39, so the eleventh miss, frame 50, ends it. Frames 40 to
        // 49 stay in state 2 although they have no processed points.
        const int32_t nState = i < 30 ? 0 : i == 30 ? 1 : i < 50 ? 2 : i == 50 ? 3 : 0;
        EXPECT_EQ(calls[i].nState, nState) << i;
        // The laser list is complete on every frame, even over the empty belt; only the processed
        // points depend on the load.
        EXPECT_EQ(calls[i].nLaser, 256) << i;
        EXPECT_EQ(calls[i].nPoints > 0, i >= 20 && i <= 39) << i;
        EXPECT_EQ(calls[i].vetGrains.size(), i == 50 ? 3u : 0u) << i;
    }
    for (const SQxLdGrainInfo& g : calls[50].vetGrains) {
        EXPECT_EQ(std::memcmp(g.reserved, std::vector<uint8_t>(28, 0).data(), 28), 0);
        // Ties each record's content to its own index, so swapped or repeated records would show.
        EXPECT_EQ(g.block[0], g.nIndex + 1);
    }
}

}  // namespace
