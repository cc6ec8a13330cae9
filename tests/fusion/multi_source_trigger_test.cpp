// The group's heads on a trigger line: the master's frames trigger the slaves, whose frames
// carry the master's indexes; and starts and stops racing the heads' pushes.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "fusion/multi_source_fixture.h"
#include "head/frames/trellon_result_block.h"

namespace multi_source_trigger_test {

using multi_source_fixture::MultiSourceTest;
using multi_source_fixture::SHeadPlan;

class MultiSourceTrigger : public MultiSourceTest {
protected:
    // Master streaming at dRate on the line, two slaves joined to it.
    void MakeLine(double dRate)
    {
        m_fnShape = m_line.Tap();
        SHeadPlan m;
        m.nGroupIndex = 0;
        AddHead(m, 0, dRate);
        AddHead(SHeadPlan{});
        SHeadPlan s2;
        s2.nGroupIndex = 2;
        AddHead(s2);
        m_line.Join(*m_heads[1].pHead, *m_heads[1].pStream);
        m_line.Join(*m_heads[2].pHead, *m_heads[2].pStream);
        ASSERT_TRUE(MakeSource());
    }
    void TearDown() override
    {
        // The master's stream goes first: nothing triggers the slaves after it.
        if (!m_heads.empty()) {
            if (m_source) {
                m_source->StopAutoDetect();
            }
            m_heads[0].pStream.reset();
        }
        MultiSourceTest::TearDown();
    }

    CQxSimTriggerLine m_line;
};

TEST_F(MultiSourceTrigger, SlavesFollowTheMastersFramesOneResultPerFrame)
{
    MakeLine(100.0);
    m_source->SwitchExternTrigger(2);
    ASSERT_EQ(m_source->GetExternTriggerMode(), 10);
    ASSERT_EQ(m_source->StartAutoDetect(0), 0);
    std::map<IQxDevice*, std::vector<uint64_t>> mapIndexes;
    for (int i = 0; i < 12; ++i) {
        QxRef<CQxTrellonDetectMulDevLaserResult> r = Gather();
        ASSERT_TRUE(r) << i;
        ASSERT_EQ(r->Pairs().size(), 1u);
        EXPECT_TRUE(r->IsUseAllPoint());
        mapIndexes[r->Pairs()[0].pIDevice].push_back(r->Pairs()[0].pIResultBlock->GetFrameIndex());
    }
    ASSERT_EQ(m_source->StopAutoDetect(), 0);
    // Each head's frames come oldest first; a slave's carry the index of the master's frame
    // that triggered it.
    for (const auto& [pIDevice, vet] : mapIndexes) {
        for (size_t i = 1; i < vet.size(); ++i) {
            EXPECT_LT(vet[i - 1], vet[i]);
        }
        if (pIDevice != m_heads[0].device.Get()) {
            EXPECT_LT(vet.back(), m_line.Triggers());
        }
    }
    EXPECT_EQ(m_heads[1].pStream->FramesPushed(), m_heads[2].pStream->FramesPushed());
    EXPECT_GE(3 * m_line.Triggers(), 12u);
}

TEST_F(MultiSourceTrigger, SynchronousScanMeetsOnTheTriggeredIndexes)
{
    MakeLine(100.0);
    m_source->SwitchExternTrigger(1);  // master 2, slaves 2: the gather matches indexes
    ASSERT_EQ(m_source->StartAutoDetect(0), 0);
    for (uint64_t n = 0; n < 6; ++n) {
        QxRef<CQxTrellonDetectMulDevLaserResult> r = Gather();
        ASSERT_TRUE(r) << n;
        EXPECT_EQ(IndexesOf(r.Get()), (std::vector<uint64_t>{n, n, n}));
        EXPECT_FALSE(r->IsUseAllPoint());
    }
}

// Starts and stops from one thread race the task thread, the gather and the heads' pushes.
TEST_F(MultiSourceTrigger, StartsAndStopsRaceTheGatherAndThePushes)
{
    MakeLine(400.0);
    std::atomic<bool> bRun{true};
    std::atomic<int> nResults{0};
    std::thread oGather([&] {
        while (bRun) {
            IQxDetectResult* pIResult = nullptr;
            if (m_source->GetAutoDetectResult(&pIResult, m_stop.Get()) == 0) {
                ++nResults;
                pIResult->Release();
            } else {
                std::this_thread::yield();
            }
        }
    });
    for (int i = 0; i < 8; ++i) {
        m_source->SetMulDevType(i % 2);
        m_stop->Reset();
        ASSERT_EQ(m_source->StartAutoDetect(0), 0) << i;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        m_stop->Set();
        ASSERT_EQ(m_source->StopAutoDetect(), 0) << i;
    }
    bRun = false;
    m_stop->Set();
    oGather.join();
    EXPECT_GT(nResults.load(), 0);
}

}  // namespace multi_source_trigger_test
