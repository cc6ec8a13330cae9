// Circle results decoded from Dalbox packets: the optional header, the objects and their
// projections, the images behind them, and packets that end too soon.
#include <gtest/gtest.h>

#include <cmath>

#include "detect/circle_result.h"
#include "detect/dalbox_packet.h"
#include "fakes/fake_dalbox_packets.h"
#include "kernel/safe.h"
#include "kernel/surface.h"
#include "qxld/qxld_errors.h"

namespace circle_result_test {

// Builds circle packets from a known scene, decodes them and compares objects, projections and
// images with that scene. A packet is an optional header, a counted list of objects, then a left
// and a right image, each behind a four-byte length; the tests vary or damage one of these parts
// at a time. The fixture supplies the Q matrix and image sizes the decoder needs and one result
// object, which a test may parse into repeatedly, so a later packet must replace what an earlier
// one left. Damage inside the list is reported as a short packet, while a damaged image tail only
// costs the images.
class CircleResult : public ::testing::Test {
protected:
    void SetUp() override
    {
        QxFakeDalboxQMatrix(m_sFrame.dQMatrix);
        m_sFrame.sLeftImageInfo = {16, 0, 8, 0};
        m_sFrame.sRightImageInfo = {16, 0, 8, 0};
    }
    int Parse(const std::vector<uint8_t>& vet)
    {
        // 1234 and 56 are arbitrary marks that the header test reads back as time stamp and frame
        // index.
        return m_result->ParseData(vet.data(), static_cast<uint32_t>(vet.size()), nullptr, m_sFrame.sLeftImageInfo,
                                   m_sFrame.sRightImageInfo, 1234, 56, m_sFrame);
    }
    bool HasImages()
    {
        QxRef<IQxSurface> left, right;
        // The return value is ignored on purpose: it follows the left image alone, so both
        // references are looked at instead.
        m_result->GetLRSurface(left.Out(), right.Out());
        return left && right;
    }
    // The 16 x 8 size has to agree with the image info set in SetUp().
    static std::vector<std::vector<uint8_t>> Pngs() { return {QxFakeScenePng(16, 8, 0), QxFakeScenePng(16, 8, 1)}; }

    SQxDetectFrameInfo m_sFrame{};
    QxRef<CQxDetectCircleResult> m_result{new CQxDetectCircleResult()};
};

TEST_F(CircleResult, TheHeaderFormDecidesWhereTheListStarts)
{
    for (EQxFakePacketHeader e : {EQxFakePacketHeader::None, EQxFakePacketHeader::Short, EQxFakePacketHeader::Long}) {
        SCOPED_TRACE(static_cast<int>(e));
        ASSERT_EQ(Parse(QxFakeCirclePacket(e, QxFakeCircleScene(), Pngs())), 0);
        // Still 2 on the second and third pass, so each parse replaces the objects and doesn't
        // append to them.
        EXPECT_EQ(m_result->GetResultCount(), 2);
        EXPECT_TRUE(HasImages());
    }
    // A first word of 0: no header, no objects, the images at byte 4.
    ASSERT_EQ(Parse(QxFakeCirclePacket(EQxFakePacketHeader::None, {}, Pngs())), 0);
    EXPECT_EQ(m_result->GetResultCount(), 0);
    EXPECT_TRUE(HasImages());
    EXPECT_EQ(m_result->GetTimeStamp(), 1234u);
    EXPECT_EQ(m_result->GetFrameIndex(), 56u);
}

// The first word decides the header: a zero top byte none, then version 0 twelve bytes and
// any other version four; a packet too short for its header is all header.
TEST(DalboxPacketHeader, TheFirstWordGivesTheHeaderLength)
{
    struct Case {
        uint32_t nWord;
        uint32_t nLength;
        uint32_t nHeader;
    } cases[] = {
        {0x00000000, 40, 0}, {0x00FFFFFF, 40, 0}, {0x01000000, 40, 12}, {0x01000003, 40, 4},
        {0xFF000001, 40, 4}, {0x01000000, 8, 8},  {0x01000003, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nWord);
        std::vector<uint8_t> vet(c.nLength, 0);
        for (uint32_t i = 0; i < 4 && i < c.nLength; ++i) {
            // Least significant byte first: 0x01000003 becomes 03 00 00 01, which puts the byte
            // that decides about a header at offset 3. In the three-byte case that byte is never
            // written, and the whole packet still counts as header.
            vet[i] = static_cast<uint8_t>(c.nWord >> (8 * i));
        }
        EXPECT_EQ(QxDalboxPacket::HeaderSize(vet.data(), c.nLength), c.nHeader);
    }
}

// Every circle and point lies within a pixel of the scene's pinhole projection.
TEST_F(CircleResult, RecordsCarryTheSceneAndItsProjections)
{
    ASSERT_EQ(Parse(QxFakeCirclePacket(EQxFakePacketHeader::Short, QxFakeCircleScene(), {})), 0);
    int32_t n3D = 0, n2D = 0;
    const SQxLd3DCircleObjectResult* p3D = m_result->Get3DResult(&n3D);
    const SQxLd2DCircleObjectResult* p2D = m_result->Get2DResult(&n2D);
    ASSERT_EQ(n3D, 2);
    ASSERT_EQ(n2D, 2);
    const auto vetScene = QxFakeCircleScene();
    // Projects a point with focal length 1000 and centre (320, 240), and takes 100000 / z as the
    // shift between the images. For x 100 and z 1000 the left u is 420, the shift 100 and the
    // right u 320. Both images must agree exactly on the row, while the rest may be a pixel off.
    auto fnNear = [](const SQxLd2DPoint& l, const SQxLd2DPoint& r, const float* xyz) {
        const double u = 1000.0 * xyz[0] / xyz[2] + 320.0;
        const double v = 1000.0 * xyz[1] / xyz[2] + 240.0;
        const double d = 100000.0 / xyz[2];
        EXPECT_LE(std::fabs(l.nX - u), 1.0);
        EXPECT_LE(std::fabs(l.nY - v), 1.0);
        EXPECT_LE(std::fabs(r.nX - (u - d)), 1.0);
        EXPECT_EQ(r.nY, l.nY);
    };
    for (int32_t i = 0; i < 2; ++i) {
        const SQxFakeCircleObject& o = vetScene[static_cast<size_t>(i)];
        EXPECT_EQ(p3D[i].nID, o.nID);
        EXPECT_EQ(p2D[i].nID, o.nID);
        EXPECT_EQ(p3D[i].sInfo1[3], o.nID + 3);
        // The 2D and the 3D record of an object must carry the same 16 bytes.
        EXPECT_EQ(std::memcmp(p3D[i].sInfo2, p2D[i].sInfo2, 16), 0);
        ASSERT_EQ(p3D[i].nCircleCount, static_cast<int32_t>(o.vetCircles.size()));
        ASSERT_EQ(p2D[i].nCircleCount, p3D[i].nCircleCount);
        for (int32_t c = 0; c < p3D[i].nCircleCount; ++c) {
            const SQxFakeCircle& fc = o.vetCircles[static_cast<size_t>(c)];
            const SQxLd3DCircleResult& c3 = p3D[i].pCircle[c];
            const SQxLd2DCircleResult& c2 = p2D[i].pCircle[c];
            // The packet's radius arrives divided by 100, so 250 reads as 2.5, while sExtra1.fX
            // below keeps it undivided. The 2D value is the same float widened to double, hence
            // the exact comparison.
            EXPECT_FLOAT_EQ(c3.fValue, fc.fR / 100.0f);
            EXPECT_DOUBLE_EQ(c2.dValue, static_cast<double>(c3.fValue));
            EXPECT_EQ(c3.sPoint.fZ, fc.fZ);
            EXPECT_EQ(c3.sExtra1.fX, fc.fR);
            const float centre[3] = {fc.fX, fc.fY, fc.fZ};
            fnNear(c2.sLeftPoint, c2.sRightPoint, centre);
            ASSERT_EQ(c3.nPointCount, static_cast<int32_t>(fc.nPoints));
            ASSERT_EQ(c2.nPointCount, c3.nPointCount);
            for (uint32_t k = 0; k < fc.nPoints; ++k) {
                float xyz[3];
                QxFakeCirclePoint(fc, k, xyz);
                EXPECT_EQ(c3.pPointList[k].fX, xyz[0]);
                // The extra value is the point's own index, so a swapped or skipped point shows
                // even where coordinates are close.
                EXPECT_EQ(c3.pExtraList[k].fX, static_cast<float>(k));
                fnNear(c2.pLeftPointList[k], c2.pRightPointList[k], xyz);
            }
        }
    }
}

TEST_F(CircleResult, ShortTailsGiveNoImagesAndAnEmptyImageIsSkipped)
{
    // Ends right after the list, so that each case's tail begins where the left image's length is
    // expected.
    const std::vector<uint8_t> vetList = QxFakeCirclePacket(EQxFakePacketHeader::None, QxFakeCircleScene(), {});
    struct Case {
        const char* szName;
        std::vector<uint8_t> vetTail;
        bool bLeft;
        bool bRight;
    } cases[] = {
        {"list ends the packet", {}, false, false},
        {"four bytes left", {9, 0, 0, 0}, false, false},
        {"left longer than the packet", {0xFF, 0xFF, 0, 0, 1, 2, 3}, false, false},
        {"empty left, then the right", {0, 0, 0, 0}, false, true},
    };
    const std::vector<uint8_t> png = QxFakeScenePng(16, 8, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        std::vector<uint8_t> vet = vetList;
        vet.insert(vet.end(), c.vetTail.begin(), c.vetTail.end());
        if (c.bRight) {
            const auto nLength = static_cast<uint32_t>(png.size());
            for (int i = 0; i < 4; ++i) {
                vet.push_back(static_cast<uint8_t>(nLength >> (8 * i)));
            }
            vet.insert(vet.end(), png.begin(), png.end());
        }
        // A bad tail is no error: the call succeeds and both objects stay.
        ASSERT_EQ(Parse(vet), 0);
        EXPECT_EQ(m_result->GetResultCount(), 2);
        QxRef<IQxSurface> left, right;
        // With only a right image the call answers false and still hands that image out, so its
        // answer can't stand for both.
        EXPECT_EQ(m_result->GetLRSurface(left.Out(), right.Out()), c.bLeft);
        EXPECT_EQ(static_cast<bool>(left), c.bLeft);
        EXPECT_EQ(static_cast<bool>(right), c.bRight);
    }
}

// A packet that ends inside its list keeps the whole objects before the cut, no images, and
// says so; claimed counts are never trusted for an allocation.
TEST_F(CircleResult, APacketEndingInsideItsListKeepsTheWholeObjectsBeforeTheCut)
{
    const std::vector<uint8_t> vetFull = QxFakeCirclePacket(EQxFakePacketHeader::None, QxFakeCircleScene(), Pngs());
    // Built only for its size: the count word has a fixed width, so this is also the offset at
    // which the second object starts in the full packet. Fifty bytes more end the cut inside that
    // object.
    const std::vector<uint8_t> vetFirst =
        QxFakeCirclePacket(EQxFakePacketHeader::None, {QxFakeCircleScene()[0]}, {});
    std::vector<uint8_t> vetCut(vetFull.begin(), vetFull.begin() + static_cast<long>(vetFirst.size()) + 50);
    EXPECT_EQ(Parse(vetCut), QXLD_E_SHORT_PACKET);
    EXPECT_EQ(m_result->GetResultCount(), 1);
    EXPECT_FALSE(HasImages());

    std::vector<uint8_t> vetHuge = vetFull;
    // The top byte has to stay 0, or the word would be read as a header. That leaves 0x00FFFFFF,
    // or 16777215, as the largest count this form can claim.
    vetHuge[0] = vetHuge[1] = vetHuge[2] = 0xFF;
    vetHuge[3] = 0x00;  // 16 million objects claimed
    EXPECT_EQ(Parse(vetHuge), QXLD_E_SHORT_PACKET);
    // None is kept, although two whole objects still follow the count.
    EXPECT_EQ(m_result->GetResultCount(), 0);

    std::vector<uint8_t> vetManyPoints = vetFull;
    // The first circle's point count (after count, object head, circle head) claims 2^30.
    const size_t nAt = 4 + 40 + 40;
    // The count is stored low byte first, so 0x40 in its fourth byte, at offset 87, adds 2^30 to
    // the real number. The damage lies in the first object, so no whole object comes before it.
    vetManyPoints[nAt + 3] = 0x40;
    EXPECT_EQ(Parse(vetManyPoints), QXLD_E_SHORT_PACKET);
    EXPECT_EQ(m_result->GetResultCount(), 0);
}

TEST_F(CircleResult, ResetEmptiesAndNoDataChangesNothing)
{
    ASSERT_EQ(Parse(QxFakeCirclePacket(EQxFakePacketHeader::None, QxFakeCircleScene(), Pngs())), 0);
    // Refused input must leave the earlier result as it was; the count of 2 below covers both a
    // null pointer and a zero length.
    EXPECT_EQ(m_result->ParseData(nullptr, 10, nullptr, {}, {}, 0, 0, m_sFrame), QXLD_E_INVALID_ARG);
    const uint8_t by = 0;
    EXPECT_EQ(m_result->ParseData(&by, 0, nullptr, {}, {}, 0, 0, m_sFrame), QXLD_E_INVALID_ARG);
    EXPECT_EQ(m_result->GetResultCount(), 2);
    // Asking for neither image answers false even while both are held.
    EXPECT_FALSE(m_result->GetLRSurface(nullptr, nullptr));
    m_result->Reset();
    EXPECT_EQ(m_result->GetResultCount(), 0);
    QxRef<IQxSurface> left;
    EXPECT_FALSE(m_result->GetLRSurface(left.Out(), nullptr));
    EXPECT_EQ(m_result->GetTimeStamp(), 0u);
    // The type belongs to the class and not to the parsed data, so it outlives Reset().
    EXPECT_EQ(m_result->GetType(), 12);
}

}  // namespace circle_result_test
