// Infrared-mark results: the Dalbox packet's records (W / 5 of them, sorted by y, x, z) and
// images, and the wrapper of a Kestrin head's mark block.
#include <gtest/gtest.h>

#include "detect/infrared_mark_result.h"
#include "detect/trellon_infrared_mark_result.h"
#include "fakes/fake_dalbox_packets.h"
#include "kernel/safe.h"
#include "kernel/surface.h"
#include "qxld/qxld_errors.h"

namespace infrared_mark_result_test {

// Parses packets into one result object per test. Repeated Parse calls reuse it, so each parse
// also has to replace what the previous one left.
class MarkResult : public ::testing::Test {
protected:
    int Parse(const std::vector<uint8_t>& vet)
    {
        // The same image information serves left and right, with 16 and 8 matching the size of the
        // pictures from Pngs. The 77 and 5 are the time stamp and frame index read back later.
        const SQxDetectImageInfo sInfo{16, 0, 8, 0};
        return m_result->ParseData(vet.data(), static_cast<uint32_t>(vet.size()), nullptr, sInfo, sInfo, 77, 5);
    }
    static std::vector<std::vector<uint8_t>> Pngs() { return {QxFakeScenePng(16, 8, 0), QxFakeScenePng(16, 8, 1)}; }

    QxRef<CQxDetectInfraredMarkResult> m_result{new CQxDetectInfraredMarkResult()};
};

TEST_F(MarkResult, TheCountWordIsFiveTimesTheRecordsAndImagesFollowThem)
{
    const auto vetScene = QxFakeMarkScene();
    struct Case {
        int64_t nWord;
        int nRecords;
    } cases[] = {{12, 2}, {4, 0}, {15, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nWord);
        // The packet holds just as many records as the word stands for, so the images are found
        // only if the reader skips exactly that many.
        std::vector<SQxCircleMarkPosInfo> vetMarks(vetScene.begin(), vetScene.begin() + c.nRecords);
        ASSERT_EQ(Parse(QxFakeMarkPacket(EQxFakePacketHeader::Long, vetMarks, c.nWord, Pngs())), 0);
        int n = -1;
        m_result->Get3DResult(&n);
        EXPECT_EQ(n, c.nRecords);
        EXPECT_NE(m_result->LeftSurface(), nullptr) << "the images right after the records";
        EXPECT_NE(m_result->RightSurface(), nullptr);
        QxRef<IQxSurface> left, right;
        EXPECT_FALSE(m_result->GetLRSurface(left.Out(), right.Out())) << "the images stay inside";
        EXPECT_FALSE(left);
    }
    EXPECT_EQ(m_result->GetTimeStamp(), 77u);
    EXPECT_EQ(m_result->GetFrameIndex(), 5u);
}

TEST_F(MarkResult, RecordsAreSortedByYThenXThenZ)
{
    std::vector<SQxCircleMarkPosInfo> vet = QxFakeMarkScene();
    // A copy of the third mark that differs in z alone, so only the last sort key can place it.
    // Added at the end with z 600, it must come out first, ahead of its original at 700.
    vet.push_back(vet[2]);
    vet.back().dZ = 600;
    ASSERT_EQ(Parse(QxFakeMarkPacket(EQxFakePacketHeader::Short, vet, -1, {})), 0);
    int n = 0;
    const SQxCircleMarkPosInfo* p = m_result->Get3DResult(&n);
    ASSERT_EQ(n, 4);
    const double adExpected[4][3] = {{3, 1, 600}, {3, 1, 700}, {5, 1, 700}, {1, 2, 700}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(p[i].dX, adExpected[i][0]) << i;
        EXPECT_EQ(p[i].dY, adExpected[i][1]) << i;
        EXPECT_EQ(p[i].dZ, adExpected[i][2]) << i;
    }
    // The mark number must travel with its coordinates when the records are sorted.
    EXPECT_EQ(p[3].nMarkID, 11);
}

// Records claimed beyond the packet: the whole ones before the cut stay, no images, -79982.
TEST_F(MarkResult, ClaimedRecordsBeyondThePacketAreNotRead)
{
    std::vector<uint8_t> vet = QxFakeMarkPacket(EQxFakePacketHeader::None, QxFakeMarkScene(), -1, Pngs());
    // Keeps the 4-byte count word, two whole records of 176 bytes and 100 bytes of the third, 456
    // in all. The count still claims three.
    vet.resize(4 + 2 * 176 + 100);
    EXPECT_EQ(Parse(vet), QXLD_E_SHORT_PACKET);
    int n = 0;
    m_result->Get3DResult(&n);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(m_result->LeftSurface(), nullptr);

    // A count word with the top bit of its 32 bits set. It yields no records, and the two from the
    // previous parse must be gone as well.
    const std::vector<uint8_t> vetNegative =
        QxFakeMarkPacket(EQxFakePacketHeader::Short, QxFakeMarkScene(), 0x80000000ll, {});
    EXPECT_EQ(Parse(vetNegative), QXLD_E_SHORT_PACKET);
    m_result->Get3DResult(&n);
    EXPECT_EQ(n, 0);

    // A null pointer with a size and a valid pointer with size 0 get the same code.
    EXPECT_EQ(m_result->ParseData(nullptr, 4, nullptr, {}, {}, 0, 0), QXLD_E_NULL_INPUT);
    const uint8_t by = 0;
    EXPECT_EQ(m_result->ParseData(&by, 0, nullptr, {}, {}, 0, 0), QXLD_E_NULL_INPUT);
}

// The wrapper reads its marks from the block it holds, and reports 0 for time stamp and frame
// index.
TEST(TrellonMarkResult, WrapsABlockAndReportsNoFrameData)
{
    IQxDetectInfraredMarkResult* pIResult = nullptr;
    EXPECT_FALSE(QxCreateTrellonInfraredMarkResult(nullptr, &pIResult));
    EXPECT_EQ(pIResult, nullptr);

    // A mark message: two words, count, then number and x, y, z per mark.
    std::vector<uint8_t> vet(12 + 16, 0);
    // Low byte of the count, which follows two 4-byte words. The mark's number is then at 12 and
    // its three floats at 16, filling the 28 bytes.
    vet[8] = 1;
    const float xyz[3] = {4.0f, 5.0f, 6.0f};
    vet[12] = 42;
    std::memcpy(vet.data() + 16, xyz, 12);
    IQxXilinxInfraredMarkDataBlock* pIBlock = nullptr;
    ASSERT_TRUE(QxCreateXilinxInfraredMarkDataBlock(vet.data(), static_cast<int>(vet.size()), &pIBlock));
    QxRef<IQxXilinxInfraredMarkDataBlock> block(pIBlock);
    ASSERT_TRUE(QxCreateTrellonInfraredMarkResult(pIBlock, &pIResult));
    QxRef<IQxDetectInfraredMarkResult> result(pIResult);
    EXPECT_EQ(result->GetType(), 18);
    EXPECT_EQ(result->GetTimeStamp(), 0u);
    EXPECT_EQ(result->GetFrameIndex(), 0u);
    int n = 0;
    const SQxCircleMarkPosInfo* p = result->Get3DResult(&n);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(p[0].dY, 5.0);
    // Gives up the test's own reference, so the marks stay readable only through the one the
    // wrapper took.
    block.Reset();
    EXPECT_NE(result->Get3DResult(&n), nullptr) << "the wrapper holds the block";
    // After Reset the wrapper no longer offers the block's marks: the pointer is null and the
    // count is written as 0.
    result->Reset();
    EXPECT_EQ(result->Get3DResult(&n), nullptr);
    EXPECT_EQ(n, 0);
}

}  // namespace infrared_mark_result_test
