// The counter's stop export when the host's record cannot be had: the box's count is fetched,
// the export answers -79950, the host's pointer stays as it was, and counting still ends.
#include <gtest/gtest.h>

#include <qxld/qxld_counter.h>
#include <qxld/qxld_errors.h>

#include "dalbox_tool_fixture.h"
#include "detect/rebar_result.h"
#include "sdk/exports/host_memory.h"

namespace qxdalboxtools {
namespace {

// Puts the two memory faults and the box's stop count within reach of the tests, which arm a
// fault, stop the counter and compare what the box and the host's pointer show before and after.
class CounterStopExportsTest : public DalboxToolTest {
protected:
    void TearDown() override
    {
        // Both faults are set through free functions, not on the box, so they are put back here
        // even when an assertion left the test early; an armed one could otherwise reach the next
        // test.
        qxexp::SetHostAllocationFaultForTest(-1);
        QxSetRebarCopyFaultForTest(-1);
        DalboxToolTest::TearDown();
    }
    // The fake fills seven counters and slot 1 holds the stops. The number keeps growing over a
    // test, so callers take it before the call and expect one more after it.
    int Stops()
    {
        int nCounts[7] = {};
        Hook<decltype(&QxFakeCaptureCounts)>("QxFakeCaptureCounts")(m_box.Get(), nCounts);
        return nCounts[1];
    }
};

void OnCountedLine(const SQxLd3DPosition*, const SQxLd2DPosition*, uint32_t, uint64_t, double, double,
                   const SQxLdImageData*, const SQxLdImageData*, void*)
{
}

TEST_F(CounterStopExportsTest, ARecordThatCannotBeHadAnswersNoMemoryAndCountingStillEnds)
{
    ASSERT_EQ(QxLd_BeginDetectCounter(m_hBox, 1), 0);
    Hook<decltype(&QxFakeSetDalboxCount)>("QxFakeSetDalboxCount")(m_box.Get(), 3, 1, 77);
    // The record itself, then the item buffer behind it.
    for (const int nSkip : {0, 1}) {
        SCOPED_TRACE(nSkip);
        ASSERT_EQ(QxLd_CounterStartFromLaser(m_hBox, 0, OnCountedLine, nullptr), 0);
        const int nStops = Stops();
        int nReads = 0;
        LastOp("ReadCounterResult", &nReads);
        SQxLdCounterResult sMarker{};
        // Starting from a real address, not null, shows that a failed stop writes nothing at all
        // to the host's pointer.
        SQxLdCounterResult* p = &sMarker;
        // The value is how many allocations still succeed: 0 fails the record, 1 lets the record
        // through and fails the item buffer. The fault fires once, as the stop after the loop
        // succeeds without a reset.
        qxexp::SetHostAllocationFaultForTest(nSkip);
        EXPECT_EQ(QxLd_CounterStopLaserGetRes(m_hBox, &p), QXLD_E_NO_MEMORY);
        EXPECT_EQ(p, &sMarker);
        int nReadsAfter = 0;
        EXPECT_EQ(LastOp("ReadCounterResult", &nReadsAfter), "3");
        EXPECT_EQ(nReadsAfter, nReads + 1) << "the count was fetched";
        EXPECT_EQ(Stops(), nStops + 1) << "counting ends whatever the record";
        SQxLdCounterResult* pAfter = nullptr;
        EXPECT_EQ(QxLd_CounterStopLaserGetRes(m_hBox, &pAfter), -79970) << "the box no longer counts";
        EXPECT_EQ(pAfter, nullptr);
    }
    // With memory the same count reaches the host whole.
    ASSERT_EQ(QxLd_CounterStartFromLaser(m_hBox, 0, OnCountedLine, nullptr), 0);
    SQxLdCounterResult* p = nullptr;
    ASSERT_EQ(QxLd_CounterStopLaserGetRes(m_hBox, &p), 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->nCount, 3);
    ASSERT_NE(p->pItems, nullptr);
    // At 56 elements to a record, index 112 is where the third record starts, and the fake marks
    // that record with 3.
    EXPECT_EQ(p->pItems[2 * 56], 3);
    EXPECT_EQ(p->nTimeStamp, 77u);
    QxLd_ReleaseCounterRes(&p);
    QxLd_EndDetectCounter(m_hBox);
}

TEST_F(CounterStopExportsTest, ACountWhoseRecordsCannotBeCopiedAnswersNoMemoryStopsAndKeepsNoImage)
{
    ASSERT_EQ(QxLd_BeginDetectCounter(m_hBox, 1), 0);
    Hook<decltype(&QxFakeSetDalboxCount)>("QxFakeSetDalboxCount")(m_box.Get(), 3, 1, 77);
    auto fnImageRefs = Hook<decltype(&QxFakeDalboxCountImageRefs)>("QxFakeDalboxCountImageRefs");
    ASSERT_EQ(QxLd_CounterStartFromLaser(m_hBox, 0, OnCountedLine, nullptr), 0);
    const int nStops = Stops();
    SQxLdCounterResult sMarker{};
    SQxLdCounterResult* p = &sMarker;
    // This fails the first copy of the box's records, earlier than the host allocation faults of
    // the test above.
    QxSetRebarCopyFaultForTest(0);
    EXPECT_EQ(QxLd_CounterStopLaserGetRes(m_hBox, &p), QXLD_E_NO_MEMORY);
    EXPECT_EQ(p, &sMarker);
    EXPECT_EQ(LastOp("ReadCounterResult"), "3") << "the count was read";
    EXPECT_EQ(Stops(), nStops + 1) << "counting ends although the count could not be kept";
    EXPECT_EQ(fnImageRefs(m_box.Get()), 0) << "the count's image is not kept";
    SQxLdCounterResult* pAfter = nullptr;
    EXPECT_EQ(QxLd_CounterStopLaserGetRes(m_hBox, &pAfter), -79970) << "the box no longer counts";
    EXPECT_EQ(pAfter, nullptr);

    // The next count comes whole, and its image lives as long as the host's record.
    ASSERT_EQ(QxLd_CounterStartFromLaser(m_hBox, 0, OnCountedLine, nullptr), 0);
    // p still holds the marker's address from the failed stop, so the count read through it below
    // proves that success replaced it.
    ASSERT_EQ(QxLd_CounterStopLaserGetRes(m_hBox, &p), 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->nCount, 3);
    EXPECT_NE(p->sImage.pData, nullptr);
    // Asked while the host's record is still unreleased: the box's image has no holder left,
    // though the record's pixels are there.
    EXPECT_EQ(fnImageRefs(m_box.Get()), 0) << "the record holds a copy of the pixels";
    QxLd_ReleaseCounterRes(&p);
    QxLd_EndDetectCounter(m_hBox);
}

}  // namespace
}  // namespace qxdalboxtools
