// The 3D model object result of a Dalbox head, decoded from its packets.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "detect/detect_3d_model_object_result.h"
#include "fakes/fake_laser_packet.h"
#include "fakes/fake_shape_packet.h"
#include "kernel/mem_block.h"
#include "kernel/safe.h"
#include "kernel/surface.h"
#include "kernel/surface_pool.h"
#include "qxld/qxld_errors.h"

namespace model_object_result_test {

// Decodes model object packets into one result object and checks objects, lines and image against
// what was packed. A test fills an SQxFakeModelPacket or takes a ready scene, Parse hands the
// bytes to ParseData, and the getters are read afterwards. Since m_result lives for the whole
// test, a second Parse also shows what is replaced and what is kept. Members are destroyed in
// reverse order, so the result lets go of its image before the surface pool and the memory pool
// go.
class ModelResultTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QxCreateRandomMemPool(1.0, m_mem.Out()));
        ASSERT_TRUE(QxCreateSurfacePool(m_mem.Get(), m_pool.Out()));
    }

    // With bPool false the parser gets a null surface pool, which it has to accept.
    int Parse(const std::vector<uint8_t>& packet, bool bPool = true)
    {
        return m_result->ParseData(packet.data(), static_cast<int32_t>(packet.size()), bPool ? m_pool.Get() : nullptr);
    }
    bool HasImage()
    {
        IQxSurface* pI = nullptr;
        const bool b = m_result->GetLRSurface(&pI, nullptr);
        // GetLRSurface hands out a reference, which would leak if it were not released here.
        SafeRelease(&pI);
        return b;
    }

    QxRef<IQxRandomMemBlockPool> m_mem;
    QxRef<IQxSurfacePool> m_pool;
    QxRef<CQxDetect3DModelObjectResult> m_result{new CQxDetect3DModelObjectResult()};
};

TEST_F(ModelResultTest, SceneObjectsComeOutInSpaceAndInTheImages)
{
    ASSERT_EQ(Parse(QxFakeModelScenePacket(2, 4)), 0);
    ASSERT_EQ(m_result->GetResultCount(), 2);
    EXPECT_EQ(m_result->GetResultID(1), 101);
    const SQx3DObject3DInfo* p3D = m_result->Get3DResult(1);
    ASSERT_NE(p3D, nullptr);
    EXPECT_EQ(p3D->sGrabPoint.dX, 10.0);
    EXPECT_EQ(p3D->sGrabPoint.dZ, 300.0);
    ASSERT_EQ(p3D->vetPoint.size(), 8u);
    EXPECT_EQ(p3D->vetPoint[7].dZ, 305.0);
    ASSERT_EQ(p3D->vetEdge.size(), 12u);
    // An edge is two 32-bit values in one 64-bit word, here 3 in the upper half and 4 in the
    // lower.
    EXPECT_EQ(p3D->vetEdge[3], (3ull << 32) | 4);
    ASSERT_EQ(p3D->vetPanel.size(), 6u);
    EXPECT_EQ(p3D->vetPanel[5], (std::vector<int32_t>{1, 3, 7, 5}));
    // The grab point is a pointer into the object's own 3D record, not a copy.
    EXPECT_EQ(m_result->GetGrabPoint(1), &p3D->sGrabPoint);

    const SQx3DObject2DInfo* p2D = m_result->Get2DResult(1);
    ASSERT_NE(p2D, nullptr);
    EXPECT_EQ(p2D->sLeftGrabPoint.nX, 110);
    // Left and right differ by 10 columns here and in point 3, so swapped sides would be noticed.
    EXPECT_EQ(p2D->sRightGrabPoint.nX, 100);
    ASSERT_EQ(p2D->vetLeftPoint.size(), 8u);
    ASSERT_EQ(p2D->vetRightPoint.size(), 8u);
    EXPECT_EQ(p2D->vetLeftPoint[3].nX, 111);  // 111.5 cut
    EXPECT_EQ(p2D->vetLeftPoint[3].nY, 53);   // 53.25 cut
    EXPECT_EQ(p2D->vetRightPoint[3].nX, 101);
    EXPECT_EQ(p2D->vetPanel.size(), 6u);

    int32_t nLines = 0;
    const SQxLd3DLineResult* p3L = m_result->GetLine3DResult(&nLines);
    ASSERT_EQ(nLines, 2);
    EXPECT_EQ(p3L[1].sEnd.dX, 15.0);
    const SQxLd2DLineResult* p2L = m_result->GetLine2DResult(&nLines);
    EXPECT_EQ(p2L[1].nLeftEndX, 115);
    EXPECT_TRUE(HasImage());
    char szName[256] = {};
    m_result->GetName(szName);
    EXPECT_STREQ(szName, "3DObject");
}

TEST_F(ModelResultTest, IndexOutOfRangeGivesMinusOneOrNull)
{
    ASSERT_EQ(Parse(QxFakeModelScenePacket(1, 0)), 0);
    // The two nearest bad indices: one below the first object, and the count itself.
    for (int32_t nIndex : {-1, 1}) {
        EXPECT_EQ(m_result->GetResultID(nIndex), -1);
        EXPECT_EQ(m_result->Get3DResult(nIndex), nullptr);
        EXPECT_EQ(m_result->Get2DResult(nIndex), nullptr);
        EXPECT_EQ(m_result->GetGrabPoint(nIndex), nullptr);
    }
}

TEST_F(ModelResultTest, NoObjectsPutsTheLineSectionAndImageAtByte24)
{
    SQxFakeModelPacket s;
    s.vetLine.push_back({{1, 2, 3, 4, 5, 6, 7}, {8, 9, 10, 11, 12, 13, 14}, 0.5});
    s.vetImage = QxFakeScenePng(16, 8, 1);
    const std::vector<uint8_t> packet = QxFakeModelPacketOf(s);
    int32_t nH3 = 0;
    // The word at byte 12, H3, holds the offset of the line section. It is asserted before parsing
    // to make sure the packet really has the layout this test is about.
    std::memcpy(&nH3, &packet[12], 4);
    ASSERT_EQ(nH3, 24);
    ASSERT_EQ(Parse(packet), 0);
    EXPECT_EQ(m_result->GetResultCount(), 0);
    int32_t nLines = 0;
    ASSERT_NE(m_result->GetLine3DResult(&nLines), nullptr);
    EXPECT_EQ(nLines, 1);
    EXPECT_TRUE(HasImage());
}

TEST_F(ModelResultTest, OnlyTheFirstGrabPointCountsAndTheOthersAreSkipped)
{
    SQxFakeModelPacket s;
    SQxFakeModelObject o;
    // Three grab points are sent. If the parser stepped over only one, the second would be read as
    // the data that follows, and the point check for 10 below would fail.
    o.vetGrab = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    o.vetPoint = {{10, 11, 12}};
    o.nID = 5;
    o.vetImagePoint = {{-2.7, 3.9, 4.2, -0.5}};  // F = 0: M right after F
    s.vetObject.push_back(o);
    ASSERT_EQ(Parse(QxFakeModelPacketOf(s)), 0);
    ASSERT_EQ(m_result->GetResultCount(), 1);
    EXPECT_EQ(m_result->GetGrabPoint(0)->dY, 2.0);
    ASSERT_EQ(m_result->Get3DResult(0)->vetPoint.size(), 1u);
    EXPECT_EQ(m_result->Get3DResult(0)->vetPoint[0].dX, 10.0);
    const SQx3DObject2DInfo* p2D = m_result->Get2DResult(0);
    EXPECT_EQ(m_result->GetResultID(0), 5);
    // Without a grab point in the image both sides read as zero.
    EXPECT_EQ(p2D->sLeftGrabPoint.nX, 0);
    EXPECT_EQ(p2D->sRightGrabPoint.nY, 0);
    ASSERT_EQ(p2D->vetLeftPoint.size(), 1u);
    EXPECT_EQ(p2D->vetLeftPoint[0].nX, -2);
    EXPECT_EQ(p2D->vetLeftPoint[0].nY, 3);
    // The four numbers are left x, left y, right x, right y, cut toward zero: -2.7 gives -2 and
    // -0.5 gives 0.
    EXPECT_EQ(p2D->vetRightPoint[0].nY, 0);
    int32_t nLines = -1;
    EXPECT_EQ(m_result->GetLine2DResult(&nLines), nullptr);
    EXPECT_EQ(nLines, 0);
    EXPECT_FALSE(HasImage());
}

// A plain cast of these would be undefined; they are held at the ends of the int range.
TEST_F(ModelResultTest, ImagePositionsOutsideTheIntRangeAreClamped)
{
    const double dNaN = std::numeric_limits<double>::quiet_NaN();
    SQxFakeModelPacket s;
    SQxFakeModelObject o;
    o.bImageGrab = true;
    // NaN has no nearest end of the range and becomes 0, while the infinity is treated like any
    // value that is too small.
    o.arrImageGrab = {dNaN, 1e12, -1e12, -std::numeric_limits<double>::infinity()};
    // The first two lie just half a unit outside the int32 limits, which a check against rounded
    // bounds could miss.
    o.vetImagePoint = {{2147483647.5, -2147483648.5, dNaN, 7.9}};
    s.vetObject = {o};
    ASSERT_EQ(Parse(QxFakeModelPacketOf(s)), 0);
    const SQx3DObject2DInfo* p2D = m_result->Get2DResult(0);
    ASSERT_NE(p2D, nullptr);
    EXPECT_EQ(p2D->sLeftGrabPoint.nX, 0);
    EXPECT_EQ(p2D->sLeftGrabPoint.nY, std::numeric_limits<int32_t>::max());
    EXPECT_EQ(p2D->sRightGrabPoint.nX, std::numeric_limits<int32_t>::min());
    EXPECT_EQ(p2D->sRightGrabPoint.nY, std::numeric_limits<int32_t>::min());
    ASSERT_EQ(p2D->vetLeftPoint.size(), 1u);
    EXPECT_EQ(p2D->vetLeftPoint[0].nX, std::numeric_limits<int32_t>::max());
    EXPECT_EQ(p2D->vetLeftPoint[0].nY, std::numeric_limits<int32_t>::min());
    EXPECT_EQ(p2D->vetRightPoint[0].nX, 0);
    EXPECT_EQ(p2D->vetRightPoint[0].nY, 7);
}

TEST_F(ModelResultTest, FieldsThePacketLeavesOutAreZero)
{
    SQxFakeModelPacket s;
    SQxFakeModelObject o;  // no grab point
    o.vetPoint = {{1, 1, 1}};
    s.vetObject = {o, o};
    s.n2DCount = 1;  // the second object has no 2D entry
    // Set after o was copied, so it belongs to the first object alone.
    s.vetObject[0].nID = 9;
    ASSERT_EQ(Parse(QxFakeModelPacketOf(s)), 0);
    ASSERT_EQ(m_result->GetResultCount(), 2);
    // An object without a grab point still returns a valid pointer, to a zeroed point.
    EXPECT_EQ(m_result->GetGrabPoint(0)->dX, 0.0);
    EXPECT_EQ(m_result->GetResultID(0), 9);
    // The ID comes with the 2D entry. An object without one has ID 0, which keeps it apart from
    // the -1 for a bad index.
    EXPECT_EQ(m_result->GetResultID(1), 0);
    EXPECT_TRUE(m_result->Get2DResult(1)->vetLeftPoint.empty());
}

// An empty line section still has its count word; the image starts after it.
TEST_F(ModelResultTest, EmptyLineSectionIsPassedOverBeforeTheImage)
{
    SQxFakeModelPacket s;
    s.vetObject.resize(1);
    s.vetImage = QxFakeScenePng(16, 8, 2);
    // A negative line count is treated like zero: no lines and no error.
    for (int32_t nCount : {0, -3}) {
        SCOPED_TRACE(nCount);
        s.nLineCount = nCount;
        ASSERT_EQ(Parse(QxFakeModelPacketOf(s)), 0);
        int32_t nLines = -1;
        EXPECT_EQ(m_result->GetLine3DResult(&nLines), nullptr);
        EXPECT_EQ(nLines, 0);
        EXPECT_TRUE(HasImage());
    }
    // No line section at all (H3 is the packet's length): the image follows the 2D section.
    s.bLineSection = false;
    ASSERT_EQ(Parse(QxFakeModelPacketOf(s)), 0);
    EXPECT_TRUE(HasImage());
    // H3 beyond the packet: the same.
    std::vector<uint8_t> packet = QxFakeModelPacketOf(s);
    // The two low bytes of H3 become 0xFFFF, so the offset is at least 65535 and lies past the end
    // of this small packet.
    packet[12] = 0xFF;
    packet[13] = 0xFF;
    ASSERT_EQ(Parse(packet), 0);
    EXPECT_TRUE(HasImage());
}

TEST_F(ModelResultTest, BrokenPacketsKeepTheObjectsReadBeforeTheFault)
{
    const std::vector<uint8_t> whole = QxFakeModelScenePacket(3, 0);
    // Cut inside each part of the packet in turn: never a crash or a read past the end,
    // -59998 whenever the cut falls before the image, and only whole objects kept.
    for (size_t nCut = 1; nCut < whole.size(); nCut += 7) {
        SCOPED_TRACE(nCut);
        // A vector of exactly the cut size, so a read past the cut also leaves the buffer.
        const std::vector<uint8_t> part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(nCut));
        const int nCode = Parse(part, false);
        EXPECT_TRUE(nCode == 0 || nCode == QXLD_E_INVALID_ARG) << nCode;
        EXPECT_LE(m_result->GetResultCount(), 3);
        for (int32_t i = 0; i < m_result->GetResultCount(); ++i) {
            // An object is counted only once it is complete, so those that remain have all eight
            // points.
            EXPECT_EQ(m_result->Get3DResult(i)->vetPoint.size(), 8u);
        }
    }
    // Three objects, then a 2D count of 5: the three are filled, the rest never written.
    SQxFakeModelPacket s;
    s.vetObject.resize(3);
    s.vetObject[2].nID = 77;
    s.n2DCount = 5;
    // A 2D count above the number of objects is an error, while a smaller one is accepted. The ID
    // 77 shows that the last real object was still filled before the error was returned.
    EXPECT_EQ(Parse(QxFakeModelPacketOf(s)), QXLD_E_INVALID_ARG);
    EXPECT_EQ(m_result->GetResultCount(), 3);
    EXPECT_EQ(m_result->GetResultID(2), 77);

    // Counts that do not fit: a huge point count, a negative edge count.
    std::vector<uint8_t> packet = QxFakeModelScenePacket(1, 0);
    // Comes to byte 56. Both bad values are written to this word in turn.
    const size_t nPointCount = 20 + 12 + 24;  // header, two words and G, one grab point
    for (int32_t nBad : {0x7FFFFFFF, -1}) {
        std::memcpy(&packet[nPointCount], &nBad, 4);
        EXPECT_EQ(Parse(packet), QXLD_E_INVALID_ARG);
        // The only object is incomplete and is not kept, and the three from the parse before are
        // gone too.
        EXPECT_EQ(m_result->GetResultCount(), 0);
    }
    // Nothing usable: untouched.
    ASSERT_EQ(Parse(QxFakeModelScenePacket(1, 0)), 0);
    // Null data or a zero length is refused before anything is cleared, so the object from the
    // last good packet remains.
    EXPECT_EQ(m_result->ParseData(nullptr, 100, nullptr), QXLD_E_INVALID_ARG);
    EXPECT_EQ(m_result->ParseData(packet.data(), 0, nullptr), QXLD_E_INVALID_ARG);
    EXPECT_EQ(m_result->GetResultCount(), 1);
}

}  // namespace model_object_result_test
