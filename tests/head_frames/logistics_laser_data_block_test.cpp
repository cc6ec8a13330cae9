/*
 * Checks how a laser profile frame becomes an array of 3D positions and a parallel array of point
 * values. The simulator builds the frame from known points, MakeBlock wraps it with a recording
 * pool and fixed stamps, and the first read parses it into one pool buffer that serves both
 * arrays. Setting after-processing parameters discards the parsed result, so the next read parses
 * the frame again into a new buffer. The remaining tests cover points at or behind the head,
 * attached addition data, frames whose counts or lengths do not fit, and a pool that refuses the
 * buffer. A parse that fails is also kept, so its message is logged once.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "frames_test_util.h"
#include "head/frames/logistics_laser_data_block.h"
#include "head/wire_bytes.h"
#include "sim/sim_logistics.h"
#include "support/log_capture.h"

namespace {

using qxtest::BlockOf;

// Keeps the pool beside the block so that a test can inspect the requested sizes or make the pool
// refuse. The block is declared last and therefore goes first.
struct Made {
    QxRef<qxtest::RecordingPool> pool{new qxtest::RecordingPool()};
    QxRef<IQxLogisticsLaserDataBlock> block;
};

// The lengths in sLayout must be those the frame was built with, because the block is told them
// and does not find them itself. The stamps 11, 22, 33, 44, true and false are checked by the
// stamp test. The casts to int turn an unsigned -200 back into a negative length.
Made MakeBlock(const std::vector<uint8_t>& vetFrame, const SQxSimFrameLayout& sLayout = {})
{
    Made m;
    EXPECT_TRUE(QxCreateLogisticsLaserDataBlock(m.pool.Get(), BlockOf(vetFrame).Get(), 11, 22, 33, 44, true, false,
                                                static_cast<int>(sLayout.nHeaderLength),
                                                static_cast<int>(sLayout.nSectionLength), m.block.Out()));
    return m;
}

// Rounds to the 1/1024 steps of the frame: 30.3 * 1024 = 31027.2 becomes 31027, which reads back
// as 30.2998046875.
double Fixed(double d) { return std::lround(d * 1024.0) / 1024.0; }

TEST(LogisticsLaserDataBlock, PointsOfAProfileAcrossAParcel)
{
    const SQxSimBelt sBelt;
    const std::vector<SQxSimParcel> vetParcels = {{0, 100, -50, 30.3, 40.1, 1.0f}};
    // The layouts differ in header and section length, so a parser with built-in offsets would
    // fail on at least one.
    const SQxSimFrameLayout layouts[] = {{256, 104, 0}, {300, 120, 2}, {200, 60, 1}};
    for (const SQxSimFrameLayout& sLayout : layouts) {
        SCOPED_TRACE(sLayout.nHeaderLength);
        SQxSimLogisticsLine sLine;
        // The slice at x = 50.25 cuts through the parcel, which spans 0 to 100, so the profile has
        // both belt and parcel heights.
        sLine.vetPoints = QxSimProfileAt(50.25, vetParcels, sBelt);
        Made m = MakeBlock(QxSimLogisticsLaserFrame(sLine, sLayout), sLayout);
        int nCount = -1;
        const SQxLd3DPosition* pPoints = m.block->Get3DPoints(&nCount);
        ASSERT_EQ(nCount, static_cast<int>(sLine.vetPoints.size()));
        int nValues = -1;
        const uint16_t* pValues = m.block->GetPointValues(&nValues);
        ASSERT_EQ(nValues, nCount);
        for (int k = 0; k < nCount; ++k) {
            const SQxSimLaserPoint& s = sLine.vetPoints[k];
            EXPECT_EQ(pPoints[k].nIndex, k);
            EXPECT_DOUBLE_EQ(pPoints[k].dX, Fixed(s.dX));
            EXPECT_DOUBLE_EQ(pPoints[k].dY, Fixed(s.dY));
            EXPECT_DOUBLE_EQ(pPoints[k].dZ, Fixed(s.dZ));
            EXPECT_EQ(pValues[k], s.nValue);
        }
        // The positions hold doubles, and reading them from a misaligned address would be
        // undefined behaviour.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(pPoints) % alignof(SQxLd3DPosition), 0u);
        // Parsed once: the same arrays again, no new buffer.
        EXPECT_EQ(m.block->Get3DPoints(&nCount), pPoints);
        // One request covers the positions, the values and the repeated read, so both arrays share
        // a buffer.
        EXPECT_EQ(m.pool->vetSizes.size(), 1u);
    }
}

TEST(LogisticsLaserDataBlock, DropsPointsAtOrBehindTheHead)
{
    SQxSimLogisticsLine sLine;
    // z in head units: 0, -1 and 1/1024 (the smallest kept distance).
    sLine.vetPoints = {{1, 1, 0, 1}, {2, 2, -1.0 / 1024, 2}, {3, 3, 1.0 / 1024, 3}, {4, 4, 500, 4}};
    Made m = MakeBlock(QxSimLogisticsLaserFrame(sLine, {}));
    int nCount = 0;
    const SQxLd3DPosition* p = m.block->Get3DPoints(&nCount);
    // The third and fourth points are kept and numbered 0 and 1: the index counts kept points, not
    // places in the frame.
    ASSERT_EQ(nCount, 2);
    EXPECT_EQ(p[0].nIndex, 0);
    EXPECT_DOUBLE_EQ(p[0].dX, 3);
    EXPECT_DOUBLE_EQ(p[0].dZ, 1.0 / 1024);
    EXPECT_EQ(p[1].nIndex, 1);
    EXPECT_DOUBLE_EQ(p[1].dZ, 500);
    // The values close up together with the positions; a value left in its old place would give 1
    // and 2 here.
    const uint16_t* pValues = m.block->GetPointValues(&nCount);
    EXPECT_EQ(pValues[0], 3);
    EXPECT_EQ(pValues[1], 4);
}

TEST(LogisticsLaserDataBlock, StampsFlagsAndAdditionData)
{
    Made m = MakeBlock(QxSimLogisticsLaserFrame({}, {}));
    EXPECT_EQ(m.block->GetTimeStamp(), 11u);
    EXPECT_EQ(m.block->GetFrameIndex(), 22u);
    EXPECT_EQ(m.block->GetEncodeNo(), 33);
    EXPECT_EQ(m.block->GetScanNo(), 44);
    EXPECT_TRUE(m.block->IsLastLine());
    EXPECT_FALSE(m.block->IsExtFlag());
    int nCount = -1;
    EXPECT_EQ(m.block->Get3DPoints(&nCount), nullptr);
    EXPECT_EQ(nCount, 0);

    // A non-null start value shows that a failed call clears the caller's pointer.
    IQxLogisticsAdditionData* pIOut = reinterpret_cast<IQxLogisticsAdditionData*>(1);
    EXPECT_FALSE(m.block->GetAdditionData(&pIOut));
    EXPECT_EQ(pIOut, nullptr);
    QxRef<IQxLogisticsAdditionData> data;
    ASSERT_TRUE(QxCreateLogisticsAdditionData(keLogisticsState_Inner, data.Out()));
    m.block->SetAdditionData(data.Get());
    // One reference belongs to the test and one to the block.
    EXPECT_EQ(data->RefCount(), 2);
    QxRef<IQxLogisticsAdditionData> back;
    EXPECT_TRUE(m.block->GetAdditionData(back.Out()));
    EXPECT_EQ(back.Get(), data.Get());
    // GetAdditionData hands out a reference of its own, so this one must go before the count can
    // fall to 1 with the block.
    back.Reset();
    m.block.Reset();
    EXPECT_EQ(data->RefCount(), 1);

    QxRef<IQxLogisticsLaserDataBlock> none;
    // Without a frame no block is created and the output stays null, unlike addition data, which
    // may be created without a message.
    EXPECT_FALSE(QxCreateLogisticsLaserDataBlock(m.pool.Get(), nullptr, 0, 0, 0, 0, false, false, 256, 104,
                                                 none.Out()));
    EXPECT_EQ(none.Get(), nullptr);
}

// After-processing: travel added to x, range filters, y mirror and the height transform;
// kept points are numbered without gaps.
TEST(LogisticsLaserDataBlock, AfterProcessingParameters)
{
    SQxSimLogisticsLine sLine;
    sLine.vetPoints = {{1, -2, 300, 1}, {2, 5, 400, 2}, {3, -7, 500, 3}, {4, 9, 600, 4}};
    Made m = MakeBlock(QxSimLogisticsLaserFrame(sLine, {}));
    int nCount = 0;
    // This read parses the frame without parameters, so the checks below also prove that setting
    // parameters drops the arrays already built.
    ASSERT_NE(m.block->Get3DPoints(&nCount), nullptr);
    ASSERT_EQ(nCount, 4);

    SQxLaserResultAfterProcParam sParam;
    // The total step moves x, while dStep is merely handed back by GetStep: x = 1 becomes 251, not
    // 253.5.
    sParam.dTotleStep = 250.0;
    sParam.dStep = 2.5;
    sParam.nYFlipMode = 1;
    sParam.nFilterFlags = keFilterZ_DropInside;
    // z = 400 lies in this range, so the second point goes and the third takes index 1 along with
    // its value 3.
    sParam.sFilterZRange = {350, 450};
    EXPECT_EQ(m.block->SetAfterProcParam(&sParam), 0);
    EXPECT_EQ(m.block->GetStep(), 2.5);
    const SQxLd3DPosition* p = m.block->Get3DPoints(&nCount);
    ASSERT_EQ(nCount, 3);
    const double expect[3][3] = {{251, 2, 300}, {253, 7, 500}, {254, -9, 600}};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(p[k].nIndex, k);
        EXPECT_DOUBLE_EQ(p[k].dX, expect[k][0]);
        EXPECT_DOUBLE_EQ(p[k].dY, expect[k][1]);
        EXPECT_DOUBLE_EQ(p[k].dZ, expect[k][2]);
    }
    const uint16_t* pValues = m.block->GetPointValues(&nCount);
    EXPECT_EQ(pValues[1], 3);
    // One request for each parse; reading the values afterwards added none.
    EXPECT_EQ(m.pool->vetSizes.size(), 2u);

    // The height transform: identity rotation, base 1000, scale 2 gives z' = (1000 - z) * 2.
    SQxLaserResultAfterProcParam sHeight;
    sHeight.bEnableTransform = true;
    sHeight.dRotateMatrix[0] = sHeight.dRotateMatrix[4] = sHeight.dRotateMatrix[8] = 1.0;
    sHeight.dBaseHeight = 1000;
    sHeight.dScaleZ = 2;
    // The transform brings the x deviation test with it, so the limit is set wide enough to pass
    // every point.
    sHeight.dLineMaxDeviation = 1e9;
    m.block->SetAfterProcParam(&sHeight);
    p = m.block->Get3DPoints(&nCount);
    // The new parameters replace the earlier ones entirely: all four points are back and y = 9 is
    // no longer mirrored. The heights are (1000 - 300) * 2 = 1400 and (1000 - 600) * 2 = 800.
    ASSERT_EQ(nCount, 4);
    EXPECT_DOUBLE_EQ(p[0].dZ, 1400);
    EXPECT_DOUBLE_EQ(p[3].dZ, 800);
    EXPECT_DOUBLE_EQ(p[3].dY, 9);
}

// More points than the old fixed buffer held: the buffer follows the count.
TEST(LogisticsLaserDataBlock, BufferSizedFromTheCount)
{
    SQxSimLogisticsLine sLine;
    for (int i = 0; i < 5000; ++i) {
        sLine.vetPoints.push_back({i * 0.5, -i * 0.25, 800.0 + i % 7, static_cast<uint16_t>(i)});
    }
    Made m = MakeBlock(QxSimLogisticsLaserFrame(sLine, {}));
    int nCount = 0;
    const SQxLd3DPosition* p = m.block->Get3DPoints(&nCount);
    ASSERT_EQ(nCount, 5000);
    EXPECT_DOUBLE_EQ(p[4999].dX, 4999 * 0.5);
    EXPECT_EQ(m.block->GetPointValues(&nCount)[4999], 4999);
    ASSERT_EQ(m.pool->vetSizes.size(), 1u);
    // Each point takes 34 bytes, two of them for its uint16_t value, so 5000 points need 170000.
    // Fewer than 16 extra bytes are allowed.
    EXPECT_GE(m.pool->vetSizes[0], 5000u * 34u);
    EXPECT_LT(m.pool->vetSizes[0], 5000u * 34u + 16u);
}

// Frames whose count, offset or layout do not fit the block give the whole points that lie
// inside it, or none, with one log line.
TEST(LogisticsLaserDataBlock, FramesThatDoNotFitAreCut)
{
    SQxSimLogisticsLine sLine;
    for (int i = 0; i < 10; ++i) {
        sLine.vetPoints.push_back({1.0 * i, 2.0, 300.0, 9});
    }
    const std::vector<uint8_t> vetGood = QxSimLogisticsLaserFrame(sLine, {});
    // An argument of -1 leaves that field as built.
    auto with = [&](int64_t nCount, int64_t nOffset) {
        SQxSimLogisticsLine s = sLine;
        s.nCountOverride = nCount;
        s.nPointOffsetOverride = nOffset;
        return QxSimLogisticsLaserFrame(s, {});
    };
    auto cut = [&](size_t n) { return std::vector<uint8_t>(vetGood.begin(), vetGood.begin() + n); };
    struct Case {
        const char* szName;
        std::vector<uint8_t> vetFrame;
        SQxSimFrameLayout sLayout;
        int nExpected;
    };
    // The bytes present limit the count: 65535 claimed still gives 10, and a frame one byte short
    // gives 9. Points lie at offset 32 and take 16 bytes each, so an offset of 32 + 16 * 8 skips
    // eight and leaves two. When the layout lengths do not fit the frame, no points are given,
    // even though the frame itself is good.
    const Case cases[] = {
        {"count 65535", with(65535, -1), {}, 10},
        {"last point cut", cut(vetGood.size() - 1), {}, 9},
        {"offset moves points past the end", with(-1, 32 + 16 * 8), {}, 2},
        {"offset 2^32-1", with(-1, 0xFFFFFFFF), {}, 0},
        {"offset just past the end", with(-1, vetGood.size()), {}, 0},
        {"cut inside the 3D header", cut(132 + 29), {}, 0},
        {"kind word only", cut(4), {}, 0},
        {"three bytes", cut(3), {}, 0},
        {"empty", {}, {}, 0},
        {"tail before the frame", vetGood, {100, 104, 0}, 0},
        {"tail past the frame", vetGood, {4000, 104, 0}, 0},
        {"negative section length", vetGood, {256, static_cast<uint32_t>(-200), 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        qxtest::LogCapture log;
        Made m = MakeBlock(c.vetFrame, c.sLayout);
        int nCount = -1;
        const SQxLd3DPosition* p = m.block->Get3DPoints(&nCount);
        EXPECT_EQ(nCount, c.nExpected);
        EXPECT_EQ(p == nullptr, c.nExpected == 0);
        for (int k = 0; k < nCount; ++k) {
            EXPECT_EQ(p[k].nIndex, k);
            // Each point was built with z = 300, so any other value would mean a record read off
            // its boundary.
            EXPECT_DOUBLE_EQ(p[k].dZ, 300.0);
        }
        m.block->GetPointValues(&nCount);
        EXPECT_EQ(nCount, c.nExpected);
        // Two reads have happened by now, so a single line shows that an empty result is
        // remembered as well.
        EXPECT_EQ(log.Count("CQxLogisticsLaserDataBlock::ParsePoints"), 1);
    }
}

TEST(LogisticsLaserDataBlock, RefusedBufferGivesNoPoints)
{
    SQxSimLogisticsLine sLine;
    // z = 3 is in front of the head, so the point would be kept and the missing result comes from
    // the pool alone.
    sLine.vetPoints = {{1, 2, 3, 4}};
    Made m = MakeBlock(QxSimLogisticsLaserFrame(sLine, {}));
    // Refusing after creation is early enough, since the pool is first asked when the points are
    // read.
    m.pool->bRefuse = true;
    qxtest::LogCapture log;
    int nCount = -1;
    EXPECT_EQ(m.block->Get3DPoints(&nCount), nullptr);
    EXPECT_EQ(nCount, 0);
    EXPECT_EQ(log.Count("no buffer"), 1);
}

}  // namespace
