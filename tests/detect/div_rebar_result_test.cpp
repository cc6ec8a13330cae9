// The line records of a divided-rebar block over the memory pool's buffers.
#include <gtest/gtest.h>

#include "detect/div_rebar_result.h"
#include "kernel/mem_block.h"
#include "kernel/safe.h"

namespace div_rebar_result_test {

// Gives each test a new result on its own memory pool, with no room for points until the test
// calls Prepare.
class DivRebarResult : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QxCreateRandomMemPool(1.0, m_pool.Out()));
        CQxDetectDivRebarResult* p = nullptr;
        ASSERT_TRUE(QxCreateDivRebarResult(m_pool.Get(), &p));
        m_result = QxRef<CQxDetectDivRebarResult>(p);
    }
    // One line of n points, numbered from nFirst.
    bool AddLine(uint32_t n, int32_t nFirst)
    {
        // A line is written in two steps: BeginLine finds room for n points and CommitLine makes
        // the record count. Null means refused, and then nothing may be committed.
        SQxLaserLineData* p = m_result->BeginLine(n);
        if (p == nullptr) {
            return false;
        }
        for (uint32_t i = 0; i < n; ++i) {
            p->p3DPoints[i].nIndex = nFirst + static_cast<int32_t>(i);
        }
        p->nPointCount = static_cast<int32_t>(n);
        // Tags the record with its first point number, so a later test can tell an old record from
        // a new one.
        p->dX = nFirst;
        m_result->CommitLine(n);
        return true;
    }

    // Declared before the result so that it is destroyed after it; the result's buffers come from
    // this pool.
    QxRef<IQxRandomMemBlockPool> m_pool;
    QxRef<CQxDetectDivRebarResult> m_result;
};

TEST_F(DivRebarResult, LinesFillTheRoomExactlyAndNoFurther)
{
    EXPECT_FALSE(AddLine(1, 0)) << "no room before the first Prepare";
    ASSERT_TRUE(m_result->Prepare(10));
    EXPECT_TRUE(AddLine(6, 0));
    // Six of ten points are used, so five more would need 11. The refusal must not use up room, or
    // the four-point line after it would not fit.
    EXPECT_FALSE(AddLine(5, 6));
    EXPECT_TRUE(AddLine(4, 6)) << "a line that fills the room exactly is kept";
    EXPECT_FALSE(AddLine(1, 10));
    int32_t n = 0;
    const auto* pLines = static_cast<const SQxLaserLineData*>(m_result->GetBlockData(&n));
    ASSERT_EQ(n, 2);
    EXPECT_EQ(pLines[1].p3DPoints, pLines[0].p3DPoints + 6) << "packed without gaps";
    EXPECT_EQ(pLines[1].p2DPoints, pLines[0].p2DPoints + 6);
    // The second line is numbered from 6, so its fourth point carries 6 + 3 = 9.
    EXPECT_EQ(pLines[1].p3DPoints[3].nIndex, 9);
}

TEST_F(DivRebarResult, TheLine5001IsRefused)
{
    ASSERT_TRUE(m_result->Prepare(6000));
    for (int i = 0; i < 5000; ++i) {
        ASSERT_TRUE(AddLine(1, i)) << i;
    }
    EXPECT_FALSE(AddLine(1, 5000));
    int32_t n = 0;
    m_result->GetBlockData(&n);
    EXPECT_EQ(n, 5000);
}

TEST_F(DivRebarResult, ClearKeepsOldRecordsPastTheCountAndPrepareNeverShrinks)
{
    ASSERT_TRUE(m_result->Prepare(100));
    ASSERT_TRUE(AddLine(10, 0));
    ASSERT_TRUE(AddLine(10, 10));
    m_result->Clear();
    int32_t n = -1;
    const auto* pLines = static_cast<const SQxLaserLineData*>(m_result->GetBlockData(&n));
    EXPECT_EQ(n, 0);
    // Second record of the lines added before Clear, tagged 10. Clear resets the count without
    // wiping the records.
    EXPECT_EQ(pLines[1].dX, 10.0) << "old records stay past the count";
    ASSERT_TRUE(AddLine(3, 50));
    m_result->GetBlockData(&n);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(pLines[0].dX, 50.0);

    ASSERT_TRUE(m_result->Prepare(20));
    EXPECT_EQ(m_result->Capacity(), 100u) << "a smaller Prepare keeps the buffers";
    EXPECT_EQ(m_result->LineCount(), 0u);
    // Fits only if Prepare both kept the room for 100 and dropped the three points in use;
    // otherwise 97 would be left.
    EXPECT_TRUE(AddLine(100, 0));
}

TEST_F(DivRebarResult, RoomBeyondOnePoolBlockIsRefusedAndTheOldBuffersStay)
{
    ASSERT_TRUE(m_result->Prepare(16));
    EXPECT_FALSE(m_result->Prepare(0x10000000ull));  // 32-byte points: 8 GiB
    EXPECT_EQ(m_result->Capacity(), 16u);
    // The failed Prepare must leave usable buffers, not just the old capacity figure, so a full
    // line is written to them.
    EXPECT_TRUE(AddLine(16, 0));
    CQxDetectDivRebarResult* p = nullptr;
    EXPECT_FALSE(QxCreateDivRebarResult(nullptr, &p));
    EXPECT_EQ(p, nullptr);
}

}  // namespace div_rebar_result_test
