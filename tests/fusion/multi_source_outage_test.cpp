// A group's source when its group record changes under a scan or the source goes while its
// heads still stream: a stop reaches every head whether a master is left or not, and no head
// delivers into a receiver the source let go.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fusion/multi_source_fixture.h"
#include "qxld/qxld_errors.h"
#include "sim/sim_head_group.h"

namespace multi_source_outage_test {

using multi_source_fixture::MultiSourceTest;
using multi_source_fixture::SHeadPlan;

class MultiSourceOutage : public MultiSourceTest {
protected:
    // Heads: 0 slave, 1 master, 2 slave.
    void MakeThree()
    {
        SHeadPlan m;
        m.nGroupIndex = 0;
        SHeadPlan s;
        s.nGroupIndex = 2;
        AddHead(SHeadPlan{});
        AddHead(m);
        AddHead(s);
        ASSERT_TRUE(MakeSource());
    }
    void ExpectNoHeadStreams()
    {
        for (size_t k = 0; k < m_heads.size(); ++k) {
            EXPECT_FALSE(m_heads[k].pStream->IsStreaming()) << "head " << k << " still streams";
        }
    }
};

// The master's record was taken off during a scan and the update left no master: the stop still
// stops every head, and the next start is refused for want of a master.
TEST_F(MultiSourceOutage, AStopWithoutAMasterStopsEveryHead)
{
    ASSERT_NO_FATAL_FAILURE(MakeThree());
    ASSERT_EQ(m_source->StartAutoDetect(0), 0);
    for (size_t k = 0; k < m_heads.size(); ++k) {
        ASSERT_TRUE(m_heads[k].pStream->IsStreaming()) << k;
    }
    QxSimGroup::RemoveProductData(*m_heads[1].pHead);
    ASSERT_EQ(m_source->UpdateCalibration(), 0);
    QxRef<IQxDevice> master;
    ASSERT_FALSE(m_source->GetMasterDevice(master.Out()));
    EXPECT_EQ(m_source->StopAutoDetect(), 0);
    ExpectNoHeadStreams();
    EXPECT_EQ(m_source->CallBackCount(), 0u);
    EXPECT_EQ(m_source->StartAutoDetect(0), QXLD_E_NULL_INPUT);
}

// The source goes while its heads stream (nothing stopped them): the heads let go of its
// receivers first, so the frames that come later are delivered into nothing freed (ASan would
// see a use after free).
TEST_F(MultiSourceOutage, ReceiversLeaveTheirHeadsBeforeTheSourceGoes)
{
    ASSERT_NO_FATAL_FAILURE(MakeThree());
    ASSERT_EQ(m_source->StartAutoDetect(0), 0);
    for (size_t k = 0; k < m_heads.size(); ++k) {
        Push(k, {0, 1});
    }
    m_source.Reset();
    for (size_t k = 0; k < m_heads.size(); ++k) {
        EXPECT_TRUE(m_heads[k].pStream->IsStreaming()) << k;
        Push(k, {2, 3, 4});
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

}  // namespace multi_source_outage_test
