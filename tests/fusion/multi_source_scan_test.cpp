// Automatic detection over a group of simulated heads: the synchronous gather, its queues and
// counts, failed starts and stops, the trigger line, and the single-shot detection.
#include <gtest/gtest.h>

#include "fusion/multi_source_fixture.h"
#include "head/frames/trellon_result_block.h"
#include "qxld/qxld_errors.h"
#include "qxld/qxld_points.h"

namespace multi_source_scan_test {

using multi_source_fixture::MultiSourceTest;
using multi_source_fixture::SHeadPlan;

class MultiSourceScan : public MultiSourceTest {
protected:
    // Heads: 0 slave (order 5), 1 master (order 1), 2 slave (order 1).
    void MakeThree()
    {
        SHeadPlan s0;
        s0.nOrder = 5;
        SHeadPlan m;
        m.nGroupIndex = 0;
        m.nOrder = 1;
        SHeadPlan s2;
        s2.nGroupIndex = 2;
        s2.nOrder = 1;
        AddHead(s0);
        AddHead(m);
        AddHead(s2);
        ASSERT_TRUE(MakeSource());
    }
    void PushAll(const std::vector<uint32_t>& vetIndexes)
    {
        for (size_t k = 0; k < m_heads.size(); ++k) {
            Push(k, vetIndexes);
        }
    }
};

TEST_F(MultiSourceScan, RecordsFollowTheOrderValuesMasterLastAmongEquals)
{
    ASSERT_NO_FATAL_FAILURE(MakeThree());
    ASSERT_EQ(m_source->StartAutoDetect(0), 0);
    EXPECT_EQ(m_source->CallBackCount(), 3u);
    PushAll({0});
    QxRef<CQxTrellonDetectMulDevLaserResult> r = Gather();
    ASSERT_TRUE(r);
    ASSERT_EQ(r->Pairs().size(), 3u);
    EXPECT_EQ(r->Pairs()[0].pIDevice, m_heads[2].device.Get());
    EXPECT_EQ(r->Pairs()[1].pIDevice, m_heads[1].device.Get());
    EXPECT_EQ(r->Pairs()[2].pIDevice, m_heads[0].device.Get());
    EXPECT_FALSE(r->Pairs()[1].bUseConvertMatrix);
    EXPECT_TRUE(r->Pairs()[0].bUseConvertMatrix);
    EXPECT_EQ(IndexesOf(r.Get()), (std::vector<uint64_t>{0, 0, 0}));
    EXPECT_EQ(m_source->StopAutoDetect(), 0);
    EXPECT_EQ(m_source->CallBackCount(), 0u);
}

// Overrides the gather's rule that frames before a head found ahead are lost: frames 5, 6, 7
// of every head give results 5, 6, 7.
TEST_F(MultiSourceScan, HeadsAheadOfTheExpectedIndexLoseNoFrame)
{
    ASSERT_NO_FATAL_FAILURE(MakeThree());
    ASSERT_EQ(m_source->StartAutoDetect(0), 0);
    PushAll({5, 6, 7});
    for (uint64_t n : {5u, 6u, 7u}) {
        QxRef<CQxTrellonDetectMulDevLaserResult> r = Gather();
        ASSERT_TRUE(r) << n;
        EXPECT_EQ(IndexesOf(r.Get()), (std::vector<uint64_t>{n, n, n}));
    }
    EXPECT_EQ(m_source->DroppedFrames(), 0u);
}

// Overrides the gather's rule that a stop during the wait for a lagging master loses the
// slaves' frames taken before.
TEST_F(MultiSourceScan, LaggingMasterLosesNoSlaveFrame)
{
    ASSERT_NO_FATAL_FAILURE(MakeThree());
    ASSERT_EQ(m_source->StartAutoDetect(0), 0);
    Push(0, {0, 1});
    Push(2, {0, 1});
    int nCode = 0;
    EXPECT_FALSE(Gather(&nCode, 200));
    EXPECT_EQ(nCode, -1);
    Push(1, {0, 1});
    for (uint64_t n : {0u, 1u}) {
        QxRef<CQxTrellonDetectMulDevLaserResult> r = Gather();
        ASSERT_TRUE(r) << n;
        EXPECT_EQ(IndexesOf(r.Get()), (std::vector<uint64_t>{n, n, n}));
    }
}

TEST_F(MultiSourceScan, StaleFramesAndFullQueuesAreCounted)
{
    ASSERT_NO_FATAL_FAILURE(MakeThree());
    m_source->SetQueueCapacity(4);
    ASSERT_EQ(m_source->StartAutoDetect(0), 0);
    // Head 0 runs ahead with ten frames nobody gathers: six go from its full queue.
    Push(0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    ASSERT_TRUE(qxtest::WaitUntil([&] { return m_source->DroppedFrames() == 6; }, std::chrono::seconds(5)));
    // The others bring 9: frames 6, 7, 8 of head 0 are stale then.
    Push(1, {9});
    Push(2, {9});
    QxRef<CQxTrellonDetectMulDevLaserResult> r = Gather();
    ASSERT_TRUE(r);
    EXPECT_EQ(IndexesOf(r.Get()), (std::vector<uint64_t>{9, 9, 9}));
    EXPECT_EQ(m_source->DroppedFrames(), 9u);
    // A new start counts afresh.
    ASSERT_EQ(m_source->StopAutoDetect(), 0);
    ASSERT_EQ(m_source->StartAutoDetect(0), 0);
    EXPECT_EQ(m_source->DroppedFrames(), 0u);
}

// The master's queue overflows after the gather has seen frame 0 of every head and before it
// takes them: the master's frame 0 is gone, so the frames 0 of the slaves go too (counted), and
// every result holds frames of one index.
TEST_F(MultiSourceScan, QueueOverflowDuringAGatherMixesNoIndexes)
{
    ASSERT_NO_FATAL_FAILURE(MakeThree());
    m_source->SetQueueCapacity(2);
    ASSERT_EQ(m_source->StartAutoDetect(0), 0);
    PushAll({0});
    bool bOverflowed = false;
    m_source->SetGatherHookForTest([&] {
        if (bOverflowed) {
            return;
        }
        bOverflowed = true;
        Push(0, {1});
        Push(2, {1});
        Push(1, {1, 2});
        ASSERT_TRUE(qxtest::WaitUntil([&] { return m_source->DroppedFrames() == 1; }, std::chrono::seconds(5)));
    });
    QxRef<CQxTrellonDetectMulDevLaserResult> r = Gather();
    ASSERT_TRUE(bOverflowed);
    ASSERT_TRUE(r);
    EXPECT_EQ(IndexesOf(r.Get()), (std::vector<uint64_t>{1, 1, 1}));
    Push(0, {2});
    Push(2, {2});
    r = Gather();
    ASSERT_TRUE(r);
    EXPECT_EQ(IndexesOf(r.Get()), (std::vector<uint64_t>{2, 2, 2}));
    // Nine frames came: six fused, three lost (the master's 0 to its full queue, the slaves' 0
    // with it).
    EXPECT_EQ(m_source->DroppedFrames(), 3u);
}

// A slave started, the next one's start fails and the first slave does not stop: it streams on,
// its callback outlives the failed start (ASan sees a freed one), but the host side of its run
// ended with the stop: its frames do not reach the group.
TEST_F(MultiSourceScan, FailedStartKeepsTheCallbackOfAHeadThatDoesNotStop)
{
    ASSERT_NO_FATAL_FAILURE(MakeThree());
    m_source->SetQueueCapacity(1);
    FailCommand(2, 5, -7);
    auto fnStop = m_heads[0].pHead->Command(6);
    FailCommand(0, 6, -7);
    EXPECT_NE(m_source->StartAutoDetect(0), 0);
    EXPECT_TRUE(m_heads[0].pStream->IsStreaming());
    EXPECT_NE(m_source->CallBackCount(), 0u);
    // Sent before the stop below, so its reply comes after them on the same connection.
    Push(0, {0, 1, 2});
    m_heads[0].pHead->SetCommand(6, fnStop);
    EXPECT_EQ(m_source->StopAutoDetect(), 0);
    EXPECT_EQ(m_source->DroppedFrames(), 0u) << "a frame of the stopped run reached the group";
    EXPECT_EQ(m_source->CallBackCount(), 0u);
    EXPECT_FALSE(m_heads[0].pStream->IsStreaming());
}

TEST_F(MultiSourceScan, FailedStartOfASlaveStopsTheGroup)
{
    ASSERT_NO_FATAL_FAILURE(MakeThree());
    FailCommand(2, 5, -7);
    EXPECT_NE(m_source->StartAutoDetect(0), 0);
    EXPECT_EQ(m_source->CallBackCount(), 0u);
    EXPECT_EQ(m_heads[0].pStream->Starts(), 1u);  // the first slave streamed and was stopped
    for (size_t k = 0; k < m_heads.size(); ++k) {
        EXPECT_FALSE(m_heads[k].pStream->IsStreaming()) << k;
    }
}

TEST_F(MultiSourceScan, FailedStopKeepsCallbacksAndTheNextStartRecovers)
{
    ASSERT_NO_FATAL_FAILURE(MakeThree());
    ASSERT_EQ(m_source->StartAutoDetect(0), 0);
    auto fnStop = m_heads[0].pHead->Command(6);
    FailCommand(0, 6, -7);
    EXPECT_NE(m_source->StopAutoDetect(), 0);
    EXPECT_EQ(m_source->CallBackCount(), 3u);
    m_heads[0].pHead->SetCommand(6, fnStop);
    // The stale callbacks go before the new scan's are made; the new scan gathers.
    ASSERT_EQ(m_source->StartAutoDetect(0), 0);
    EXPECT_EQ(m_source->CallBackCount(), 3u);
    PushAll({0});
    QxRef<CQxTrellonDetectMulDevLaserResult> r = Gather();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Pairs().size(), 3u);
}

TEST_F(MultiSourceScan, SingleShotDetectionFusesEveryHead)
{
    ASSERT_NO_FATAL_FAILURE(MakeThree());
    IQxDetectResult* pIResult = nullptr;
    EXPECT_EQ(m_source->Detect(1, &pIResult), QXLD_E_NOT_SUPPORTED);
    EXPECT_EQ(m_source->Detect(0, nullptr), QXLD_E_NULL_INPUT);
    ASSERT_EQ(m_source->Detect(0, &pIResult), 0);
    QxRef<CQxTrellonDetectMulDevLaserResult> r(static_cast<CQxTrellonDetectMulDevLaserResult*>(pIResult));
    // Equal order values keep the group's order here.
    ASSERT_EQ(r->Pairs().size(), 3u);
    EXPECT_EQ(r->Pairs()[0].pIDevice, m_heads[1].device.Get());
    EXPECT_FALSE(r->Pairs()[0].bUseConvertMatrix);
    EXPECT_EQ(r->Pairs()[2].pIDevice, m_heads[0].device.Get());
    EXPECT_TRUE(r->Pairs()[2].bUseConvertMatrix);
    // A failing head: its code and an empty result.
    FailCommand(2, 9, -7);
    pIResult = nullptr;
    const int nCode = m_source->Detect(0, &pIResult);
    EXPECT_NE(nCode, 0);
    QxRef<CQxTrellonDetectMulDevLaserResult> empty(static_cast<CQxTrellonDetectMulDevLaserResult*>(pIResult));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->Pairs().empty());
}

// Two heads see the group's scene from their own poses, their views overlapping from y 40 to
// 80: every fused point of a frame lies on the scene in the master's coordinates.
TEST_F(MultiSourceScan, PosedHeadsFuseOntoTheSceneTheyShare)
{
    SQxSimGroupScene scene;
    scene.dStepY = 122.5;
    const double dMaster[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    // The slave sits at y 150, 5 mm higher, turned half round about Z.
    const double dSlave[12] = {-1, 0, 0, 0, 0, -1, 0, 150, 0, 0, 1, -5};
    SHeadPlan m;
    m.nGroupIndex = 0;
    m.nOrder = 0;
    m_vetPoints = QxSimGroup::PosedLine(scene, dMaster, -100.0, 80.0, 37);
    AddHead(m);
    SHeadPlan s;
    s.nOrder = 1;
    s.pdPose = dSlave;
    m_vetPoints = QxSimGroup::PosedLine(scene, dSlave, 40.0, 220.0, 37);
    // In its own coordinates the slave sees other numbers than the master.
    ASSERT_NEAR(m_vetPoints.front().fY, 110.0f, 1e-3);
    ASSERT_NEAR(m_vetPoints.front().fZ, 1005.0f, 1e-3);
    AddHead(s);
    ASSERT_TRUE(MakeSource());
    ASSERT_EQ(m_source->StartAutoDetect(0), 0);
    for (size_t k = 0; k < 2; ++k) {
        Push(k, {0});
    }
    QxRef<CQxTrellonDetectMulDevLaserResult> r = Gather();
    ASSERT_TRUE(r);
    ASSERT_EQ(r->Pairs().size(), 2u);
    int32_t n = 0;
    const auto* p = static_cast<const SQxLd3DPosition*>(r->Get3DResult(0, &n));
    ASSERT_NE(p, nullptr);
    ASSERT_GE(n, 37 + 28);  // the slave adds at least its points beyond the overlap
    double dMinY = 1e9;
    double dMaxY = -1e9;
    for (int32_t i = 0; i < n; ++i) {
        EXPECT_NEAR(p[i].dX, scene.dLineX, 1e-3) << i;
        EXPECT_NEAR(p[i].dZ, scene.HeightAt(p[i].dY), 1e-3) << i << " y " << p[i].dY;
        dMinY = std::min(dMinY, p[i].dY);
        dMaxY = std::max(dMaxY, p[i].dY);
    }
    EXPECT_NEAR(dMinY, -100.0, 1e-3);
    EXPECT_NEAR(dMaxY, 220.0, 1e-3);
}

}  // namespace multi_source_scan_test
