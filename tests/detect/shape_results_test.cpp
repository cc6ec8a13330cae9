// Line, rectangle and triangle results of a Dalbox head, decoded from its packets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "detect/shape_results.h"
#include "fakes/fake_laser_packet.h"
#include "fakes/fake_shape_packet.h"
#include "kernel/mem_block.h"
#include "kernel/safe.h"
#include "kernel/surface.h"
#include "kernel/surface_pool.h"
#include "qxld/qxld_errors.h"

namespace shape_results_test {

// Checks how line, rectangle and triangle packets turn into whole-number image positions, 3D
// positions and values. The tests build a packet from fake records, with or without an image
// behind them, hand it to ParseData of a result object and read the outcome through its getters.
// Point fills its seven fields with consecutive numbers, so a misplaced field shows up as a wrong
// value: Point(10) has left image position 10, 11, right image position 12, 13 and 3D position 14,
// 15, 16.
SQxFakeShapePoint Point(double d)
{
    return {d, d + 1, d + 2, d + 3, d + 4, d + 5, d + 6};
}

// Joins the records back to back with no count in front. QxFakeShapePacket gets the count
// separately, which lets a test announce more records than it supplies.
std::vector<uint8_t> LineRecords(const std::vector<SQxFakeLine>& vetLines)
{
    std::vector<uint8_t> v;
    for (const SQxFakeLine& l : vetLines) {
        QxFakePutLine(v, l);
    }
    return v;
}

class ShapeResultTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp makes gtest skip the test body, so no test runs with an empty
        // pool reference.
        ASSERT_TRUE(QxCreateRandomMemPool(1.0, m_mem.Out()));
        ASSERT_TRUE(QxCreateSurfacePool(m_mem.Get(), m_pool.Out()));
    }
    // Members are destroyed in reverse order, so the surface pool, which is created from m_mem,
    // lets go first. Keep this order.
    QxRef<IQxRandomMemBlockPool> m_mem;
    QxRef<IQxSurfacePool> m_pool;
};

TEST_F(ShapeResultTest, OneLineWithoutImageGivesOneRecordOfEachFormAndNoImage)
{
    SQxFakeLine sLine{Point(10), Point(20), 0.75};
    // 12.9 and -3.7 tell cutting toward zero (12, -3) from flooring (12, -4) and from rounding
    // (13, -4).
    sLine.sStart.dLeftX = 12.9;
    sLine.sStart.dLeftY = -3.7;
    sLine.sEnd = {5, 6, 7, 8, 1.5, 2.5, 3.5};
    const std::vector<uint8_t> packet = QxFakeShapePacket(1, LineRecords({sLine}), {});
    QxRef<CQxDetectLineResult> result(new CQxDetectLineResult());
    ASSERT_EQ(result->ParseData(packet.data(), static_cast<int32_t>(packet.size()), m_pool.Get()), 0);

    int32_t n2D = 0;
    int32_t n3D = 0;
    const SQxLd2DLineResult* p2D = result->Get2DResult(&n2D);
    const SQxLd3DLineResult* p3D = result->Get3DResult(&n3D);
    ASSERT_EQ(n2D, 1);
    ASSERT_EQ(n3D, 1);
    // Cut toward zero; the end point's left then right image positions, then the value.
    const SQxLd2DLineResult sWant{12, -3, 5, 6, 12, 13, 7, 8, 0.75};
    // Comparing raw bytes checks the order of the fields as well as their values, so moving a
    // member of SQxLd2DLineResult breaks this line.
    EXPECT_EQ(std::memcmp(p2D, &sWant, sizeof(sWant)), 0);
    // Only the left image position of Point(10) was replaced above, so X is still 10 + 4 and Z is
    // 10 + 6.
    EXPECT_EQ(p3D->sStart.dX, 14.0);
    EXPECT_EQ(p3D->sStart.dZ, 16.0);
    EXPECT_EQ(p3D->sEnd.dY, 2.5);
    EXPECT_EQ(p3D->dValue, 0.75);

    IQxSurface* pILeft = nullptr;
    // The address of n2D is a mere marker to compare with afterwards, not a surface. A failed call
    // clears the left pointer but leaves the right one alone, so a null right pointer is no sign
    // of failure.
    IQxSurface* pIRight = reinterpret_cast<IQxSurface*>(&n2D);  // must stay as it is
    EXPECT_FALSE(result->GetLRSurface(&pILeft, &pIRight));
    EXPECT_EQ(pILeft, nullptr);
    EXPECT_EQ(pIRight, reinterpret_cast<IQxSurface*>(&n2D));
    EXPECT_EQ(result->GetType(), 4);
}

TEST_F(ShapeResultTest, RectangleImageIsDecodedWithAPoolAndSkippedWithout)
{
    std::vector<uint8_t> vetRecords;
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 4; ++c) {
            // Each corner gets its own range of numbers: record 1, corner 3 starts at 100 + 30, so
            // its fields run from 130 to 136.
            QxFakePutShapePoint(vetRecords, Point(100.0 * r + 10 * c));
        }
        for (int c = 0; c < 4; ++c) {
            QxFakePutF64(vetRecords, r + 0.1 * c);
        }
    }
    const std::vector<uint8_t> png = QxFakeScenePng(16, 8, 3);
    const std::vector<uint8_t> packet = QxFakeShapePacket(2, vetRecords, png);
    // A 4-byte count, two records of 448 bytes, then the image with nothing in between.
    ASSERT_EQ(packet.size(), 4 + 2 * 448 + png.size());

    QxRef<CQxDetectRectResult> result(new CQxDetectRectResult());
    ASSERT_EQ(result->ParseData(packet.data(), static_cast<int32_t>(packet.size()), m_pool.Get()), 0);
    int32_t nCount = 0;
    const SQxLd2DRectResult* p2D = result->Get2DResult(&nCount);
    ASSERT_EQ(nCount, 2);
    EXPECT_EQ(p2D[1].sLeft[3].nX, 130);
    // Record 1, corner 2 is Point(120), and the right y is its fourth field: 120 + 3.
    EXPECT_EQ(p2D[1].sRight[2].nY, 123);
    EXPECT_EQ(p2D[1].dValue[2], 1.2);
    const SQxLd3DRectResult* p3D = result->Get3DResult(&nCount);
    EXPECT_EQ(p3D[1].sCorner[1].dX, 114.0);
    // In double arithmetic 0.1 * 3 is not the same number as the literal 0.3, and EXPECT_EQ
    // compares exactly, so the product is repeated here.
    EXPECT_EQ(p3D[0].dValue[3], 0.1 * 3);
    IQxSurface* pILeft = nullptr;
    // The right surface may be left out by passing null.
    ASSERT_TRUE(result->GetLRSurface(&pILeft, nullptr));
    SQxSurfaceDesc sDesc{};
    ASSERT_TRUE(pILeft->GetDesc(&sDesc));
    EXPECT_EQ(sDesc.nFrameWidth, 16u);
    EXPECT_EQ(sDesc.nFrameHeight, 8u);
    SafeRelease(&pILeft);

    // Without a pool: the same records, no image, still 0.
    ASSERT_EQ(result->ParseData(packet.data(), static_cast<int32_t>(packet.size()), nullptr), 0);
    EXPECT_NE(result->Get2DResult(&nCount), nullptr);
    EXPECT_EQ(nCount, 2);
    // The image of the first parse is gone as well: a parse replaces the whole result, not just
    // the records.
    EXPECT_FALSE(result->GetLRSurface(&pILeft, nullptr));
}

TEST_F(ShapeResultTest, BadPacketsLeaveTheResultEmptyWithTheirCode)
{
    const SQxFakeLine sLine{Point(1), Point(2), 3};
    const std::vector<uint8_t> good = QxFakeShapePacket(1, LineRecords({sLine}), QxFakeScenePng(16, 8, 0));
    struct SCase {
        const char* szName;
        std::vector<uint8_t> packet;
        int nCode;
    };
    // A count of zero or less has a code of its own, while a positive count that the bytes cannot
    // hold is a short packet. 0x7FFFFFFF times the record size does not fit in 32 bits, so a
    // wrapped product must not pass the length check. The last packet has only two of the four
    // count bytes.
    const SCase arrCases[] = {
        {"count 0", QxFakeShapePacket(0, {}, {}), -59997},
        {"negative count", QxFakeShapePacket(-4, LineRecords({sLine}), {}), -59997},
        {"records past the end", QxFakeShapePacket(3, LineRecords({sLine}), {}), QXLD_E_SHORT_PACKET},
        {"huge count", QxFakeShapePacket(0x7FFFFFFF, LineRecords({sLine}), {}), QXLD_E_SHORT_PACKET},
        {"no whole count", {1, 0}, QXLD_E_SHORT_PACKET},
    };
    for (const SCase& c : arrCases) {
        SCOPED_TRACE(c.szName);
        QxRef<CQxDetectLineResult> result(new CQxDetectLineResult());
        // The good parse first fills the object with a record and an image. The checks below then
        // prove that the failed parse cleared old data, rather than finding none.
        ASSERT_EQ(result->ParseData(good.data(), static_cast<int32_t>(good.size()), m_pool.Get()), 0);
        const int nCode = result->ParseData(c.packet.data(), static_cast<int32_t>(c.packet.size()), m_pool.Get());
        EXPECT_EQ(nCode, c.nCode);
        // Starting at -1 shows that the getters write a count of 0 even when they return null.
        int32_t n2D = -1;
        int32_t n3D = -1;
        EXPECT_EQ(result->Get2DResult(&n2D), nullptr);
        EXPECT_EQ(result->Get3DResult(&n3D), nullptr);
        EXPECT_EQ(n2D, 0);
        EXPECT_EQ(n3D, 0);
        EXPECT_FALSE(result->GetLRSurface(nullptr, nullptr));
    }
    // No packet at all: the result is not touched.
    QxRef<CQxDetectLineResult> result(new CQxDetectLineResult());
    ASSERT_EQ(result->ParseData(good.data(), static_cast<int32_t>(good.size()), nullptr), 0);
    // Null data and a size of 0 are refused before anything is cleared, unlike the bad packets
    // above, so the one good record is still there.
    EXPECT_EQ(result->ParseData(nullptr, 10, nullptr), QXLD_E_INVALID_ARG);
    EXPECT_EQ(result->ParseData(good.data(), 0, nullptr), QXLD_E_INVALID_ARG);
    int32_t nCount = 0;
    result->Get2DResult(&nCount);
    EXPECT_EQ(nCount, 1);
}

TEST_F(ShapeResultTest, ImagePositionsOutsideTheIntRangeAreClamped)
{
    SQxFakeLine sLine{Point(0), Point(0), 0};
    // Converting NaN or an out-of-range double to int32_t is undefined in C++, so these must be
    // handled before the cast: NaN becomes 0, the others the nearest limit. -2.7 is in range and
    // is just cut to -2.
    sLine.sStart.dLeftX = std::nan("");
    sLine.sStart.dLeftY = 1e12;
    sLine.sEnd.dLeftX = -1e12;
    sLine.sEnd.dLeftY = -std::numeric_limits<double>::infinity();
    sLine.sStart.dRightX = 2147483647.5;
    sLine.sStart.dRightY = -2.7;
    const std::vector<uint8_t> packet = QxFakeShapePacket(1, LineRecords({sLine}), {});
    QxRef<CQxDetectLineResult> result(new CQxDetectLineResult());
    ASSERT_EQ(result->ParseData(packet.data(), static_cast<int32_t>(packet.size()), nullptr), 0);
    int32_t nCount = 0;
    const SQxLd2DLineResult* p = result->Get2DResult(&nCount);
    ASSERT_EQ(nCount, 1);
    EXPECT_EQ(p->nLeftStartX, 0);
    EXPECT_EQ(p->nLeftStartY, std::numeric_limits<int32_t>::max());
    EXPECT_EQ(p->nLeftEndX, std::numeric_limits<int32_t>::min());
    EXPECT_EQ(p->nLeftEndY, std::numeric_limits<int32_t>::min());
    EXPECT_EQ(p->nRightStartX, std::numeric_limits<int32_t>::max());
    EXPECT_EQ(p->nRightStartY, -2);
}

TEST_F(ShapeResultTest, TriangleNamesItsKindAndKeepsTimeStampAndFlagOverAReset)
{
    std::vector<uint8_t> vetRecord;
    for (int v = 0; v < 3; ++v) {
        QxFakePutShapePoint(vetRecord, Point(v * 10.0));
    }
    for (int v = 0; v < 3; ++v) {
        QxFakePutF64(vetRecord, v * 2.0);
    }
    const std::vector<uint8_t> packet = QxFakeShapePacket(1, vetRecord, {});
    QxRef<CQxDetectTriangleResult> result(new CQxDetectTriangleResult());
    // Both are set before ParseData and read after Reset, so they must survive the two calls. The
    // -1 reads back as 0xFFFFFFFF because the time stamp is returned unsigned.
    result->SetTimeStamp(-1);
    result->SetResultFlag(false);
    ASSERT_EQ(result->ParseData(packet.data(), static_cast<int32_t>(packet.size()), nullptr), 0);
    int32_t nCount = 0;
    const SQxLd2DTriangleResult* p2D = result->Get2DResult(&nCount);
    ASSERT_EQ(nCount, 1);
    // Vertex 2 is Point(20) and vertex 1 is Point(10), which gives left x 20, right y 10 + 3 and Z
    // 20 + 6.
    EXPECT_EQ(p2D->sLeft[2].nX, 20);
    EXPECT_EQ(p2D->sRight[1].nY, 13);
    EXPECT_EQ(result->Get3DResult(&nCount)->sVertex[2].dZ, 26.0);
    char szName[256] = {};
    result->GetName(szName);
    EXPECT_STREQ(szName, "Triangle");
    EXPECT_EQ(result->GetType(), 6);
    EXPECT_EQ(result->GetFrameIndex(), 0u);
    result->Reset();
    EXPECT_EQ(result->Get2DResult(&nCount), nullptr);
    EXPECT_EQ(result->GetTimeStamp(), 0xFFFFFFFFu);
    EXPECT_FALSE(result->GetResultFlag());
    // This object has parsed nothing, so the name does not depend on a packet.
    CQxDetectRectResult rect;
    rect.GetName(szName);
    EXPECT_STREQ(szName, "Rect");
}

}  // namespace shape_results_test
