// The laser-line and infrared-mark results over blocks the head device makes from the
// simulated head's frames.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "capture/capture_fixture.h"
#include "capture/detect_laser_line_result.h"
#include "capture/pub_detect_infrared_mark_result.h"
#include "kernel/surface.h"

namespace {

class ResultObjects : public qxtest::HeadCaptureTest {};

// Compares the result's answers with the block's own, then follows the block's reference count
// through the life of the result.
TEST_F(ResultObjects, LaserLineResultAnswersWithItsBlock)
{
    OpenDevice();
    SQxSimLaserFrame f = Frame(9, 5000);
    // This word of the frame comes back below as the result's encoder value.
    f.nFlagWord = 33;
    QxRef<IQxTrellonResultBlock> block(Block(f));
    ASSERT_TRUE(block);

    QxRef<IQxDetectLaserResult> result;
    ASSERT_TRUE(QxCreateDetectLaserLineResult(false, block.Get(), result.Out()));
    // One reference is the test's, the other was taken by the result.
    EXPECT_EQ(block->RefCount(), 2);
    EXPECT_EQ(result->GetType(), 0);  // whatever the creation flag
    EXPECT_EQ(result->GetTimeStamp(), block->GetTimeStamp());
    EXPECT_EQ(result->GetFrameIndex(), block->GetFrameIndex());
    EXPECT_EQ(result->GetEncoderValue(), 33u);
    EXPECT_EQ(result->GetDataSize(), block->GetDataSize());
    EXPECT_TRUE(result->IsResultValid());

    int n = 0;
    const void* pBlockPoints = block->Get3DPoints(keResultDataType_PointDColor, &n);
    int32_t nResult = 0;
    // The same pointer as the block's shows that the 3D points are handed out without a copy.
    EXPECT_EQ(result->Get3DResult(keResultDataType_PointDColor, &nResult), pBlockPoints);
    EXPECT_EQ(nResult, int32_t(m_scene.nPoints));
    EXPECT_NE(result->Get2DResult(keResultDataType_PointDColor, &nResult), nullptr);
    EXPECT_EQ(nResult, int32_t(m_scene.nPoints));

    IQxSurface* pILeft = nullptr;
    IQxSurface* pIRight = nullptr;
    // With one output missing the call must fail as a whole and leave the other pointer null, so
    // there is no reference to release.
    EXPECT_FALSE(result->GetLRSurface(&pILeft, nullptr));
    EXPECT_EQ(pILeft, nullptr);
    ASSERT_TRUE(result->GetLRSurface(&pILeft, &pIRight));
    SQxSurfaceDesc desc{};
    ASSERT_TRUE(pILeft->GetDesc(&desc));
    EXPECT_EQ(desc.nFrameWidth, 16u);
    // A successful GetLRSurface gives the caller a reference to both surfaces.
    SafeRelease(&pILeft);
    SafeRelease(&pIRight);

    char szName[16];
    // GetName must not touch the buffer. The fill makes any written byte show, even a lone
    // terminator.
    std::memset(szName, 'x', sizeof(szName));
    result->GetName(szName);
    EXPECT_EQ(std::vector<char>(szName, szName + sizeof(szName)), std::vector<char>(sizeof(szName), 'x'));

    IQxUnknown* pIData = nullptr;
    EXPECT_FALSE(result->GetAdditionData(&pIData));
    EXPECT_EQ(pIData, nullptr);

    // The profile face answers as the block's.
    auto* pISE = dynamic_cast<IQxSEResultIntreface*>(result.Get());
    auto* pIBlockSE = dynamic_cast<IQxSEResultIntreface*>(block.Get());
    ASSERT_NE(pISE, nullptr);
    ASSERT_NE(pIBlockSE, nullptr);
    // The two counts start at different values, so the comparison below cannot pass when neither
    // call writes its count.
    int nTears = -1;
    int nBlockTears = -2;
    EXPECT_EQ(pISE->GetTearList(true, &nTears), pIBlockSE->GetTearList(true, &nBlockTears));
    EXPECT_EQ(nTears, nBlockTears);
    EXPECT_EQ(pISE->GetProfileFlag(), pIBlockSE->GetProfileFlag());

    // A consumer's reference keeps the block after the creator lets go.
    IQxDetectLaserResult* pIConsumer = result.Get();
    // The result now has two references; dropping the creator's leaves it alive, so the block
    // still counts 2. The consumer's Release then destroys the result, and the block falls back to
    // 1.
    pIConsumer->AddRef();
    result.Reset();
    EXPECT_EQ(block->RefCount(), 2);
    pIConsumer->Release();
    EXPECT_EQ(block->RefCount(), 1);
}

TEST_F(ResultObjects, LaserLineResultOfAFrameWithoutPointsAndAfterReset)
{
    OpenDevice();
    // The last argument asks for a frame without points; the result must still be created from its
    // block.
    QxRef<IQxTrellonResultBlock> block(Block(Frame(3, 100, false)));
    ASSERT_TRUE(block);
    QxRef<IQxDetectLaserResult> result;
    ASSERT_TRUE(QxCreateDetectLaserLineResult(true, block.Get(), result.Out()));
    // Starts at -1 so that a zero afterwards proves the call wrote the count.
    int32_t n = -1;
    result->Get3DResult(keResultDataType_PointDColor, &n);
    EXPECT_EQ(n, 0);

    // This is the result's own Reset, called through the arrow, not that of the QxRef. The object
    // stays alive but gives up its block, and from then on answers with zeros, null and false.
    result->Reset();
    EXPECT_EQ(block->RefCount(), 1);
    n = -1;
    EXPECT_EQ(result->Get3DResult(keResultDataType_PointDColor, &n), nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(result->GetTimeStamp(), 0u);
    IQxSurface* pILeft = nullptr;
    IQxSurface* pIRight = nullptr;
    EXPECT_FALSE(result->GetLRSurface(&pILeft, &pIRight));

    // A null block or a null output is refused, and neither attempt may leave a reference on the
    // block.
    IQxDetectLaserResult* pINone = nullptr;
    EXPECT_FALSE(QxCreateDetectLaserLineResult(true, nullptr, &pINone));
    EXPECT_FALSE(QxCreateDetectLaserLineResult(true, block.Get(), nullptr));
    EXPECT_EQ(block->RefCount(), 1);
}

// A mark message as the head sends it: two words, count, then number and x, y, z per mark.
std::vector<uint8_t> MarkMessage(const std::vector<std::array<float, 3>>& vetMarks)
{
    // Twelve bytes of header and sixteen per mark: two marks make 44 bytes, none makes 12. The
    // vector starts zeroed, so the first two words stay 0.
    std::vector<uint8_t> bytes(12 + 16 * vetMarks.size());
    const uint32_t nCount = static_cast<uint32_t>(vetMarks.size());
    std::memcpy(&bytes[8], &nCount, 4);
    for (size_t i = 0; i < vetMarks.size(); ++i) {
        const int32_t nNumber = static_cast<int32_t>(i + 1);
        // Record i begins at 12 + 16 * i with its number, counted from 1, and the three floats
        // follow four bytes later. The second mark has its number at byte 28 and its coordinates
        // at bytes 32 to 43.
        std::memcpy(&bytes[12 + 16 * i], &nNumber, 4);
        std::memcpy(&bytes[16 + 16 * i], vetMarks[i].data(), 12);
    }
    return bytes;
}

TEST_F(ResultObjects, InfraredMarkResultAnswersWithItsBlock)
{
    struct Case {
        std::vector<std::array<float, 3>> vetMarks;
    };
    // The second case has no marks, so its message is the bare header; a block must be made from
    // that as well.
    for (const Case& c : {Case{{{1.0f, 2.0f, 3.0f}, {4.0f, 5.0f, 6.0f}}}, Case{{}}}) {
        const std::vector<uint8_t> bytes = MarkMessage(c.vetMarks);
        QxRef<IQxXilinxInfraredMarkDataBlock> block;
        ASSERT_TRUE(QxCreateXilinxInfraredMarkDataBlock(bytes.data(), int(bytes.size()), block.Out()));
        ASSERT_TRUE(block);
        QxRef<IQxDetectInfraredMarkResult> result;
        ASSERT_TRUE(QxCreatePubDetectInfraredMarkResult(block.Get(), result.Out()));
        EXPECT_EQ(block->RefCount(), 2);
        EXPECT_EQ(result->GetType(), 18);
        EXPECT_EQ(result->GetTimeStamp(), 0u);
        EXPECT_EQ(result->GetFrameIndex(), 0u);
        int n = -1;
        int nBlock = -2;
        // Equal pointers show that the marks are the block's own array. The counts start at -1 and
        // -2 so that both calls have to write them.
        EXPECT_EQ(result->Get3DResult(&n), block->GetMarkObjects(&nBlock));
        EXPECT_EQ(n, int(c.vetMarks.size()));
        EXPECT_EQ(n, nBlock);
        result.Reset();
        EXPECT_EQ(block->RefCount(), 1);
    }
    // Without a block: an empty detection.
    QxRef<IQxDetectInfraredMarkResult> empty;
    // Unlike the laser-line result, this one accepts a null block, and it still reports its type.
    ASSERT_TRUE(QxCreatePubDetectInfraredMarkResult(nullptr, empty.Out()));
    int n = -1;
    EXPECT_EQ(empty->Get3DResult(&n), nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(empty->GetType(), 18);
}

}  // namespace
