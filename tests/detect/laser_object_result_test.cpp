// Objects assembled from the laser lines of a stream: where an object opens and closes, what
// is handed out, and the laser-object pool of the detect factory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "detect/detect_factory.h"
#include "detect/detect_laser_result.h"
#include "detect/laser_object_result.h"
#include "fakes/fake_laser_packet.h"
#include "kernel/mem_block.h"
#include "kernel/safe.h"

namespace laser_object_result_test {

class LaserObjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(CreateDetectFactory(m_factory.Out()));
        IQxDetectLaserObjectResult* p = nullptr;
        ASSERT_TRUE(QxGetLaserObjectResult(m_factory.Get(), &p));
        m_object.Reset();
        *m_object.Out() = p;
        m_object->SetObjectThreshold(5.0);
    }

    // A laser line from the factory whose points all lie at height z (none for nPoints 0).
    QxRef<IQxDetectLaserResult> Line(double z, int nPoints = 3, uint64_t nStamp = 0)
    {
        std::vector<SQxLd3DPosition> vet;
        for (int i = 0; i < nPoints; ++i) {
            vet.push_back({i, 0, 1.0 * i, 2.0, i == 1 ? z : 0.0});
        }
        const std::vector<uint8_t> bytes = QxFakeLaserPacketOf(EQxFakePacketHeader::None, vet, {});
        QxRef<IQxMemBlock> packet(QxFakePacketBlock(bytes));
        SQxDetectFrameInfo f{};
        f.nTimeStamp = nStamp;
        IQxDetectResult* pIResult = nullptr;
        EXPECT_TRUE(m_factory->CreateResult(0, packet.Get(), nullptr, &f, &pIResult));
        QxRef<IQxDetectLaserResult> ref;
        *ref.Out() = dynamic_cast<IQxDetectLaserResult*>(pIResult);
        return ref;
    }
    // Feeds lines: 'A' above the threshold, 'B' below, 'T' exactly at it, 'E' without points.
    void Feed(const std::string& strLines)
    {
        uint64_t nStamp = 100;
        for (char c : strLines) {
            const double z = c == 'A' ? 9.0 : c == 'T' ? 5.0 : 1.0;
            m_object->AddLaserResult(Line(z, c == 'E' ? 0 : 3, nStamp++).Get());
        }
    }
    int32_t Records()
    {
        int32_t n = -1;
        const SQxLaserLineInfo* p = m_object->GetLaserLineList(&n);
        EXPECT_EQ(p == nullptr, n == 0);
        return n;
    }

    QxRef<IQxDetectFactory> m_factory;
    QxRef<IQxDetectLaserObjectResult> m_object;
};

TEST_F(LaserObjectTest, ObjectOpensAboveAndClosesOnTheFirstLineBelow)
{
    struct Case {
        const char* szLines;
        int32_t nRecords;
    };
    const Case aCases[] = {
        {"AAAAB", 5},   // the closing line belongs to the object
        {"BBAAAAB", 5}, // lines before the object are dropped
        {"AAAB", 0},    // fewer than five lines
        {"B", 0},       // a single line below, held alone
        {"AAAAA", 0},   // still in progress
        {"TTTTT", 0},   // at the threshold opens nothing
        {"AAEAAB", 0},  // a line without points discards the object
        {"AAAABA", 0},  // the next line discards a closed object
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szLines);
        m_object->Reset();
        Feed(c.szLines);
        EXPECT_EQ(Records(), c.nRecords);
    }
    EXPECT_EQ(m_object->AddLaserResult(nullptr), 0);
    EXPECT_EQ(dynamic_cast<CQxDetectLaserObjectResult*>(m_object.Get())->LineCount(), 0u);
}

TEST_F(LaserObjectTest, RecordsCarryEachLinesPointsAndTimeStamp)
{
    Feed("BAAAAB");
    int32_t n = 0;
    const SQxLaserLineInfo* p = m_object->GetLaserLineList(&n);
    ASSERT_EQ(n, 5);
    for (int32_t i = 0; i < n; ++i) {
        EXPECT_EQ(p[i].nPointCount, 3);
        EXPECT_EQ(p[i].nTimeStamp, 101u + static_cast<uint64_t>(i));
        ASSERT_NE(p[i].pPoints, nullptr);
        EXPECT_EQ(p[i].pPoints[1].dZ, i == 4 ? 1.0 : 9.0);
    }
    EXPECT_NE(m_object->GetLaserLineList(nullptr), nullptr) << "the count pointer is optional";
}

TEST_F(LaserObjectTest, LinesBeyondTheLimitAreTestedButNotKept)
{
    QxRef<IQxDetectLaserResult> above = Line(9.0);
    for (size_t i = 0; i < kLaserObjectMaxLines; ++i) {
        m_object->AddLaserResult(above.Get());
    }
    auto* pObject = dynamic_cast<CQxDetectLaserObjectResult*>(m_object.Get());
    EXPECT_EQ(pObject->LineCount(), kLaserObjectMaxLines);
    QxRef<IQxDetectLaserResult> below = Line(1.0);
    const int32_t nBelowRefs = below->RefCount();
    m_object->AddLaserResult(below.Get());
    EXPECT_EQ(pObject->LineCount(), kLaserObjectMaxLines) << "the 8001st line is not kept";
    EXPECT_EQ(below->RefCount(), nBelowRefs);
    EXPECT_EQ(Records(), static_cast<int32_t>(kLaserObjectMaxLines)) << "but it closed the object";
    m_object->Reset();
    EXPECT_EQ(above->RefCount(), nBelowRefs) << "every held reference released";
}

TEST_F(LaserObjectTest, PoolHandsOutEmptiedObjects)
{
    IQxDetectLaserObjectResult* pISecond = nullptr;
    ASSERT_TRUE(QxGetLaserObjectResult(m_factory.Get(), &pISecond));
    EXPECT_NE(pISecond, m_object.Get());
    Feed("AAAAB");
    auto* pFirst = dynamic_cast<CQxDetectLaserObjectResult*>(m_object.Get());
    pFirst->SetTimeStamp(-5);
    EXPECT_EQ(pFirst->GetTimeStamp(), 0xFFFFFFFFFFFFFFFBu) << "widened with its sign";
    pFirst->SetResultFlag(true);
    EXPECT_TRUE(pFirst->GetResultFlag());
    IQxDetectLaserObjectResult* pIFirst = m_object.Get();
    m_object.Reset();
    IQxDetectLaserObjectResult* pIThird = nullptr;
    ASSERT_TRUE(QxGetLaserObjectResult(m_factory.Get(), &pIThird));
    EXPECT_EQ(pIThird, pIFirst);
    auto* pThird = dynamic_cast<CQxDetectLaserObjectResult*>(pIThird);
    EXPECT_EQ(pThird->LineCount(), 0u);
    EXPECT_EQ(pThird->GetTimeStamp(), 0u);
    EXPECT_FALSE(pThird->GetResultFlag());
    EXPECT_EQ(pIThird->GetType(), 2);
    char szName[256] = {};
    pIThird->GetName(szName);
    EXPECT_STREQ(szName, "LaserObject");
    pIThird->Release();
    pISecond->Release();
    EXPECT_FALSE(QxGetLaserObjectResult(m_factory.Get(), nullptr));
}

}  // namespace laser_object_result_test
