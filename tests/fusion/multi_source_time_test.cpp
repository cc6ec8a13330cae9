// The synchronous gather of a group whose heads stream on their own clocks: a head that
// stalls resumes its index where it stopped, a head at half the rate numbers other moments.
// Sets by index alone would join parts taken far apart; the gather re-aligns the heads by
// their time stamps, drops (and counts) the frames without partner, and says so once.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <thread>

#include "fusion/multi_source_fixture.h"
#include "head/frames/trellon_result_block.h"
#include "support/log_capture.h"

namespace multi_source_time_test {

using multi_source_fixture::MultiSourceTest;
using multi_source_fixture::SHeadPlan;
using namespace std::chrono_literals;

constexpr double kRate = 50.0;
constexpr int64_t kPeriodUs = 20000;

struct STimeCase {
    const char* szName;
    int nPausedHead;     // -1: none
    double dSlaveRate;   // the slave's frames per second
    uint32_t nQueue;     // frames each head's queue keeps (0: the default)
    // Frames without partner after the stall: the other head's of its time, as far as its
    // queue kept them.
    uint64_t nUnpairedLow;
    uint64_t nUnpairedHigh;
};

class MultiSourceTime : public MultiSourceTest, public ::testing::WithParamInterface<STimeCase> {
protected:
    // Head 0 the master, head 1 the slave, both streaming.
    void MakePair(double dSlaveRate)
    {
        SHeadPlan m;
        m.nGroupIndex = 0;
        AddHead(m, 0, kRate);
        AddHead(SHeadPlan{}, 0, dSlaveRate);
        ASSERT_TRUE(MakeSource());
    }

    // One fused frame: both parts' indexes and the slave's time stamp minus the master's.
    struct SSet {
        uint64_t nIndex[2] = {};
        int64_t nDiff = 0;
    };
    bool GatherSet(SSet* pSet)
    {
        QxRef<CQxTrellonDetectMulDevLaserResult> r = Gather();
        if (!r || r->Pairs().size() != 2) {
            ADD_FAILURE() << "no set of two parts";
            return false;
        }
        uint64_t nStamp[2] = {};
        for (const SQxBlockResultPair& s : r->Pairs()) {
            const size_t k = s.pIDevice == m_heads[0].device.Get() ? 0 : 1;
            pSet->nIndex[k] = s.pIResultBlock->GetFrameIndex();
            nStamp[k] = s.pIResultBlock->GetTimeStamp();
        }
        pSet->nDiff = static_cast<int64_t>(nStamp[1]) - static_cast<int64_t>(nStamp[0]);
        return true;
    }
    // The set's parts lie no further apart than one frame period, the heads' offset taken from
    // the first set.
    void ExpectTogether(const SSet& s, int64_t nBaseline, const char* szWhen)
    {
        EXPECT_LE(std::llabs(s.nDiff - nBaseline), kPeriodUs)
            << szWhen << ": master frame " << s.nIndex[0] << " with slave frame " << s.nIndex[1];
    }
};

TEST_P(MultiSourceTime, SetsJoinOnlyPartsOfOneMoment)
{
    const STimeCase& c = GetParam();
    qxtest::LogCapture log;
    MakePair(c.dSlaveRate);
    m_source->SetQueueCapacity(c.nQueue);
    ASSERT_EQ(m_source->StartAutoDetect(0), 0);
    SSet s;
    ASSERT_TRUE(GatherSet(&s));
    const int64_t nBaseline = s.nDiff;
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(GatherSet(&s));
        ExpectTogether(s, nBaseline, "before");
    }
    if (c.nPausedHead >= 0) {
        // The head stalls for 30 frames of the other; its clock goes on, its index does not.
        CQxSimStream& oStream = *m_heads[static_cast<size_t>(c.nPausedHead)].pStream;
        oStream.SetRate(0.0);
        std::this_thread::sleep_for(600ms);
        const uint64_t nResumedAt = oStream.FramesPushed();
        oStream.SetRate(kRate);
        const auto tpResumed = std::chrono::steady_clock::now();
        bool bAgain = false;
        for (int i = 0; i < 100 && !bAgain; ++i) {
            ASSERT_TRUE(GatherSet(&s));
            ExpectTogether(s, nBaseline, "after the stall");
            bAgain = s.nIndex[c.nPausedHead] >= nResumedAt;
        }
        ASSERT_TRUE(bAgain);
        EXPECT_LT(std::chrono::steady_clock::now() - tpResumed, 1s) << "fused frames again within a second";
        EXPECT_GE(m_source->UnpairedFrames(), c.nUnpairedLow);
        EXPECT_LE(m_source->UnpairedFrames(), c.nUnpairedHigh);
    }
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(GatherSet(&s));
        ExpectTogether(s, nBaseline, "going on");
    }
    if (c.nPausedHead < 0) {
        // Every other master frame has no slave frame of its time.
        EXPECT_GE(m_source->UnpairedFrames(), 20u);
    }
    EXPECT_GE(m_source->DroppedFrames(), m_source->UnpairedFrames());
    EXPECT_EQ(log.Count("heads re-aligned by time"), 1);
    ASSERT_EQ(m_source->StopAutoDetect(), 0);
}

INSTANTIATE_TEST_SUITE_P(Faults, MultiSourceTime,
                         ::testing::Values(STimeCase{"SlaveStalls", 1, kRate, 0, 20, 45},
                                           STimeCase{"MasterStalls", 0, kRate, 0, 20, 45},
                                           // The master's queue holds less than the stall: by
                                           // index the slave's frames would all be stale.
                                           STimeCase{"SlaveStallsLongerThanTheQueue", 1, kRate, 16, 8, 20},
                                           STimeCase{"SlaveAtHalfRate", -1, kRate / 2, 0, 0, 0}),
                         [](const ::testing::TestParamInfo<STimeCase>& i) { return std::string(i.param.szName); });

// A head paused longer than its time-stamp counter's period (version 4: 19 bits of 10 us, 5.24
// s) comes back with its counter anywhere in its cycle. Its time must still go on by the real
// pause, or the group joins parts taken seconds apart, or nothing at all. The heads' own
// schedules tell when each part was really taken.
class MultiSourceLongPause : public MultiSourceTest, public ::testing::WithParamInterface<int> {
protected:
    // How much later the slave's part was taken than the master's (microseconds); false when
    // a part was not taken on its head's own schedule.
    bool TakenApart(CQxTrellonDetectMulDevLaserResult* p, double* pdApartUs, std::chrono::steady_clock::time_point* ptpMaster)
    {
        std::optional<std::chrono::steady_clock::time_point> tp[2];
        for (const SQxBlockResultPair& s : p->Pairs()) {
            const size_t k = s.pIDevice == m_heads[0].device.Get() ? 0 : 1;
            tp[k] = m_heads[k].pStream->TakenAt(static_cast<uint32_t>(s.pIResultBlock->GetFrameIndex()));
        }
        if (p->Pairs().size() != 2 || !tp[0] || !tp[1]) {
            return false;
        }
        *pdApartUs = std::chrono::duration<double, std::micro>(*tp[1] - *tp[0]).count();
        *ptpMaster = *tp[0];
        return true;
    }
};

TEST_P(MultiSourceLongPause, SetsAfterThePauseJoinPartsOfOneMoment)
{
    const size_t nPaused = static_cast<size_t>(GetParam());
    SHeadPlan m;
    m.nGroupIndex = 0;
    AddHead(m, 0, kRate);
    AddHead(SHeadPlan{}, 0, kRate);
    ASSERT_TRUE(MakeSource());
    ASSERT_EQ(m_source->StartAutoDetect(0), 0);
    double dBaseline = 0.0;
    std::chrono::steady_clock::time_point tpTaken;
    {
        QxRef<CQxTrellonDetectMulDevLaserResult> r = Gather();
        ASSERT_TRUE(r);
        ASSERT_TRUE(TakenApart(r.Get(), &dBaseline, &tpTaken));
    }
    constexpr double kHalfPeriodUs = kPeriodUs / 2.0 + 100.0;  // and the stamps' 10 us tick
    for (int i = 0; i < 20; ++i) {
        QxRef<CQxTrellonDetectMulDevLaserResult> r = Gather();
        ASSERT_TRUE(r);
        double dApart = 0.0;
        if (TakenApart(r.Get(), &dApart, &tpTaken)) {
            EXPECT_LE(std::fabs(dApart - dBaseline), kHalfPeriodUs) << "before the pause";
        }
    }
    // 8 s: longer than the counter's period, too short for the head to count as offline.
    m_heads[nPaused].pStream->SetRate(0.0);
    const auto tpPaused = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - tpPaused < 8s) {
        Gather(nullptr, 200);
    }
    m_heads[nPaused].pStream->SetRate(kRate);
    const auto tpResumed = std::chrono::steady_clock::now();
    int nChecked = 0;
    int nApart = 0;
    while (std::chrono::steady_clock::now() - tpResumed < 4s) {
        QxRef<CQxTrellonDetectMulDevLaserResult> r = Gather(nullptr, 200);
        double dApart = 0.0;
        if (!r || !TakenApart(r.Get(), &dApart, &tpTaken) || tpTaken < tpResumed + 1s) {
            continue;
        }
        ++nChecked;
        if (std::fabs(dApart - dBaseline) > kHalfPeriodUs && nApart++ < 3) {
            ADD_FAILURE() << "a set joins parts taken " << (dApart - dBaseline) / 1e6 << " s apart";
        }
    }
    EXPECT_EQ(nApart, 0);
    EXPECT_GE(nChecked, 50) << "fused frames come again";
    ASSERT_EQ(m_source->StopAutoDetect(), 0);
}

INSTANTIATE_TEST_SUITE_P(Heads, MultiSourceLongPause, ::testing::Values(1, 0),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return std::string(i.param == 0 ? "MasterPaused" : "SlavePaused");
                         });

}  // namespace multi_source_time_test
