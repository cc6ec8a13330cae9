/*
 * Checks how a box record message from the head becomes parcel records with corners, top points
 * and a shift along x. The simulator builds the message from known parcels, FromMessage wraps it
 * in a block and creates the data object, and the first GetBoxRecords call parses it. ExpectParcel
 * then works out the same record from the parcel and the belt and compares. Further tests cover
 * repeated offsets together with fields that a tool has attached, objects without a message,
 * counts that overrun the bytes, and a block that refuses to be locked. Records keep their address
 * across offset changes, and the object releases what hangs on them when it goes.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "frames_test_util.h"
#include "head/frames/logistics_addition_data.h"
#include "kernel/surface.h"
#include "sim/sim_logistics.h"
#include "support/log_capture.h"

namespace {

using qxtest::BlockOf;

const SQxSimBelt kBelt{};
// The two parcels differ in size, position, height and confidence, so a mix-up between records
// cannot pass.
const std::vector<SQxSimParcel> kParcels = {
    {0, 100, -50, 30, 40, 0.75f},
    {150, 170, 20, 60, 12.5, 0.5f},
};

// bFloat must match the encoding the message was built with. The reference from BlockOf ends with
// the creating statement while parsing waits for the first read, so the data object has to keep
// hold of the message itself.
QxRef<IQxLogisticsAdditionData> FromMessage(const std::vector<uint8_t>& vetMessage, bool bFloat = false)
{
    QxRef<IQxLogisticsAdditionData> data;
    EXPECT_TRUE(QxCreateLogisticsAdditionData(bFloat, BlockOf(vetMessage).Get(), data.Out()));
    return data;
}

void ExpectParcel(const SQxLogisticsObjInfo& r, const SQxSimParcel& p, double dOffset, bool bFloat)
{
    EXPECT_FLOAT_EQ(r.fBoxValue0, static_cast<float>(p.dX1 - p.dX0));
    EXPECT_FLOAT_EQ(r.fBoxValue1, static_cast<float>(p.dY1 - p.dY0));
    EXPECT_FLOAT_EQ(r.fBoxValue2, static_cast<float>(p.dHeight));
    EXPECT_FLOAT_EQ(r.fBoxValue3, p.fConfidence);
    // z is the distance from the head, so a top is nearer than the belt by the parcel height: belt
    // 6 and height 1 give 5. Corner 0 lies on the top face and corner 6, diagonally opposite, on
    // the belt.
    const double dTop = kBelt.dDistance - p.dHeight;
    EXPECT_DOUBLE_EQ(r.sCorner[0].dX, p.dX0 + dOffset);
    EXPECT_DOUBLE_EQ(r.sCorner[0].dY, p.dY0);
    EXPECT_DOUBLE_EQ(r.sCorner[0].dZ, dTop);
    EXPECT_DOUBLE_EQ(r.sCorner[6].dX, p.dX1 + dOffset);
    EXPECT_DOUBLE_EQ(r.sCorner[6].dY, p.dY1);
    EXPECT_DOUBLE_EQ(r.sCorner[6].dZ, kBelt.dDistance);
    // The step of 20 has to equal the grid step the message was built with, or the counts and
    // points below differ.
    const auto vetPoints = QxSimParcelTopPoints(p, kBelt, 20);
    // A failed ASSERT leaves this helper only, which is enough to keep the loop from indexing a
    // missing or short array; the calling test goes on.
    ASSERT_EQ(r.nPointCount, vetPoints.size());
    ASSERT_NE(r.pPoints, nullptr);
    for (size_t k = 0; k < vetPoints.size(); ++k) {
        const auto& s = vetPoints[k];
        // Mirrors the loss of precision on the wire: float narrowing, or rounding to whole units
        // with halves away from zero, so 12.5 becomes 13. The offset is added after this step and
        // keeps its fraction.
        const auto conv = [bFloat](double d) {
            return bFloat ? static_cast<double>(static_cast<float>(d)) : static_cast<double>(std::lround(d));
        };
        EXPECT_DOUBLE_EQ(r.pPoints[k].dX, conv(s[0]) + dOffset) << k;
        EXPECT_DOUBLE_EQ(r.pPoints[k].dY, conv(s[1])) << k;
        EXPECT_DOUBLE_EQ(r.pPoints[k].dZ, conv(s[2])) << k;
    }
}

TEST(LogisticsAdditionData, ParsesTheBoxesOfAScene)
{
    for (bool bFloat : {false, true}) {
        SQxSimBoxRecordsOptions sOptions;
        sOptions.bFloatPoints = bFloat;
        auto data = FromMessage(QxSimBoxRecordsMessage(7, kParcels, kBelt, sOptions), bFloat);
        EXPECT_EQ(data->GetState(), keLogisticsState_Last);
        EXPECT_FALSE(data->IsBeginOffsetReset());
        // Starting from -1 shows up a call that leaves the count unwritten.
        int nCount = -1;
        const SQxLogisticsObjInfo* pRecords = data->GetBoxRecords(&nCount);
        ASSERT_EQ(nCount, 2);
        ExpectParcel(pRecords[0], kParcels[0], 0.0, bFloat);
        ExpectParcel(pRecords[1], kParcels[1], 0.0, bFloat);
    }
}

TEST(LogisticsAdditionData, IntegerPointTakenAsIs)
{
    // One parcel reduced to a single top point at (3, 4) with its top at z = 5.
    SQxSimBelt sBelt;
    sBelt.dDistance = 6;
    SQxSimBoxRecordsOptions sOptions;
    // A parcel with equal start and end on both axes, together with a step of 100, yields one grid
    // point.
    sOptions.dGridStep = 100;
    auto data = FromMessage(QxSimBoxRecordsMessage(1, {{3, 3, 4, 4, 1, 1.0f}}, sBelt, sOptions));
    // The offset is set before the first read, so parsing must apply it: the whole number 3
    // becomes 3.5, while y and z stay.
    data->SetBeginOffset(0.5);
    int nCount = 0;
    const SQxLogisticsObjInfo* p = data->GetBoxRecords(&nCount);
    ASSERT_EQ(nCount, 1);
    ASSERT_EQ(p->nPointCount, 1u);
    EXPECT_EQ(p->pPoints[0].dX, 3.5);
    EXPECT_EQ(p->pPoints[0].dY, 4.0);
    EXPECT_EQ(p->pPoints[0].dZ, 5.0);
}

TEST(LogisticsAdditionData, EmptyMessageAndEmptyBox)
{
    auto none = FromMessage(QxSimBoxRecordsMessage(3, {}, kBelt));
    int nCount = -1;
    EXPECT_EQ(none->GetBoxRecords(&nCount), nullptr);
    EXPECT_EQ(nCount, 0);

    // A parcel narrower than the grid still has its corner point; claim zero points instead.
    SQxSimBoxRecordsOptions sOptions;
    // Only the claimed count of the first box changes; the simulator still writes the point
    // itself.
    sOptions.nFirstPointsOverride = 0;
    SQxSimParcel sFlat{0, 0, 0, 0, 5, 1.0f};
    auto flat = FromMessage(QxSimBoxRecordsMessage(3, {sFlat}, kBelt, sOptions));
    // The one point the head still wrote is a trailing 16 bytes, not part of any record.
    const SQxLogisticsObjInfo* p = flat->GetBoxRecords(&nCount);
    ASSERT_EQ(nCount, 1);
    EXPECT_EQ(p->pPoints, nullptr);
    EXPECT_EQ(p->nPointCount, 0u);
}

TEST(LogisticsAdditionData, BeginOffsetMovesXOnceAndKeepsToolFields)
{
    auto data = FromMessage(QxSimBoxRecordsMessage(7, kParcels, kBelt));
    int nCount = 0;
    // The cast lets the test write into the object's own record as a tool would. The pointer is
    // kept to check that later reads return the same record.
    SQxLogisticsObjInfo* pFirst = const_cast<SQxLogisticsObjInfo*>(data->GetBoxRecords(&nCount));
    ASSERT_EQ(nCount, 2);

    // What the logistics tool hangs on a record: a code list holding a surface reference.
    SQxLdImageData sImage{};
    // Static storage makes the pixels outlive the surface, whichever way the surface refers to
    // them.
    static uint8_t byPixels[4] = {1, 2, 3, 4};
    sImage.pData = byPixels;
    sImage.nDataSize = 4;
    sImage.nWidth = 2;
    sImage.nHeight = 2;
    sImage.eImageType = keLdImage_Mono8;
    sImage.nBitsPerChannel = 8;
    sImage.nChannels = 1;
    IQxSurface* pISurface = nullptr;
    ASSERT_TRUE(QxCreateCustomSurface(sImage, nullptr, &pISurface));
    pFirst->pCodeInfoA = new SQxLogisticsCodeInfo[1]();
    pFirst->nCodeInfoACount = 1;
    pFirst->pCodeInfoA[0].pISurface = pISurface;
    // The record gets a reference of its own besides the one the test holds from creation, since
    // the data object will release the record's share.
    pISurface->AddRef();
    pFirst->bHasClipImage = true;

    // The same offset is set twice and x must stay 100 to the right, not 200: each shift is
    // measured from the parsed position. The code list and the image flag must survive both
    // rounds.
    for (int nRound = 0; nRound < 2; ++nRound) {
        data->SetBeginOffset(100.0);
        const SQxLogisticsObjInfo* p = data->GetBoxRecords(&nCount);
        ASSERT_EQ(nCount, 2);
        ASSERT_EQ(p, pFirst);
        ExpectParcel(p[0], kParcels[0], 100.0, false);
        ExpectParcel(p[1], kParcels[1], 100.0, false);
        EXPECT_EQ(p[0].nCodeInfoACount, 1u);
        EXPECT_TRUE(p[0].bHasClipImage);
    }
    EXPECT_EQ(pISurface->RefCount(), 2);
    // Destroying the data object must release the surface held by the code list, which leaves the
    // test's own reference.
    data.Reset();
    EXPECT_EQ(pISurface->RefCount(), 1);
    pISurface->Release();
}

TEST(LogisticsAdditionData, EmptyObjectsCarryTheirState)
{
    QxRef<IQxLogisticsAdditionData> data;
    ASSERT_TRUE(QxCreateLogisticsAdditionData(keLogisticsState_First, data.Out()));
    EXPECT_EQ(data->GetState(), 1);
    EXPECT_FALSE(data->IsBeginOffsetReset());
    int nCount = -1;
    EXPECT_EQ(data->GetBoxRecords(&nCount), nullptr);
    EXPECT_EQ(nCount, 0);
    data->SetBeginOffsetReset();
    // A later offset does not clear the reset mark; the two are kept apart.
    data->SetBeginOffset(3.0);
    EXPECT_TRUE(data->IsBeginOffsetReset());

    QxRef<IQxLogisticsAdditionData> noBlock;
    // A null block is accepted: creation succeeds and the object simply has no boxes.
    ASSERT_TRUE(QxCreateLogisticsAdditionData(false, nullptr, noBlock.Out()));
    EXPECT_EQ(noBlock->GetState(), 3);
    EXPECT_EQ(noBlock->GetBoxRecords(&nCount), nullptr);
    EXPECT_EQ(nCount, 0);
}

// Counts that run past the message: only the whole boxes before the fault are parsed, and
// the fault is logged once however often the records are read.
TEST(LogisticsAdditionData, CountsPastTheMessageKeepWholeBoxes)
{
    const std::vector<uint8_t> vetGood = QxSimBoxRecordsMessage(7, kParcels, kBelt);
    // A box takes a fixed part plus 16 bytes for each top point. With the 12-byte message header
    // in front, the second box starts at 12 + nFirstBox.
    const size_t nFirstBox = kLogisticsBoxFixed + QxSimParcelTopPoints(kParcels[0], kBelt, 20).size() * 16;
    struct Case {
        const char* szName;
        std::vector<uint8_t> vetMessage;
        int nExpected;
    };
    // An argument of -1 leaves that count as built, so each case can falsify one count alone.
    auto claim = [&](int64_t nCount, int64_t nFirstPoints) {
        SQxSimBoxRecordsOptions s;
        s.nCountOverride = nCount;
        s.nFirstPointsOverride = nFirstPoints;
        return QxSimBoxRecordsMessage(7, kParcels, kBelt, s);
    };
    auto cut = [&](size_t n) { return std::vector<uint8_t>(vetGood.begin(), vetGood.begin() + n); };
    // The box count is only an upper limit: a claim of 5 still gives the 2 boxes present. A box
    // whose points do not all fit is dropped whole, and parsing stops there because the next box
    // cannot be located. The "just too large" case claims one point more than the bytes after the
    // first fixed part can hold, which is the smallest overrun.
    const Case cases[] = {
        {"count larger than sent", claim(5, -1), 2},
        {"count 2^32-1", claim(0xFFFFFFFF, -1), 2},
        {"cut inside the second box", cut(vetGood.size() - 1), 1},
        {"cut inside the second box's fixed part", cut(12 + nFirstBox + 100), 1},
        {"cut inside the first box's points", cut(12 + nFirstBox - 16), 0},
        {"first point count 2^32-1", claim(-1, 0xFFFFFFFF), 0},
        {"first point count just too large", claim(-1, (vetGood.size() - 12 - kLogisticsBoxFixed) / 16 + 1), 0},
        {"header only, count 2", cut(12), 0},
        {"shorter than its header", cut(11), 0},
        {"empty", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        // The capture starts before the object is created, so a message logged at any stage is
        // counted.
        qxtest::LogCapture log;
        auto data = FromMessage(c.vetMessage);
        int nCount = -1;
        const SQxLogisticsObjInfo* p = data->GetBoxRecords(&nCount);
        EXPECT_EQ(nCount, c.nExpected);
        EXPECT_EQ(p == nullptr, c.nExpected == 0);
        if (c.nExpected > 0) {
            ExpectParcel(p[0], kParcels[0], 0.0, false);
        }
        // A new offset and a second read must neither change the count nor log the fault again.
        data->SetBeginOffset(1.0);
        data->GetBoxRecords(&nCount);
        EXPECT_EQ(nCount, c.nExpected);
        EXPECT_EQ(log.Count("boxes lie whole"), 1);
    }
}

// A block whose Lock fails after taking its hold (as a view that locks its parent can):
// every Lock, failed or not, is undone.
class LogisticsRefusingBlock : public IQxMemBlock {
public:
    bool Lock(SQxMemBlockInfo*) override
    {
        // Refused attempts are counted too, so the test can match them against the Unlock calls.
        ++nLocks;
        return false;
    }
    void Unlock() override { ++nUnlocks; }
    std::chrono::steady_clock::time_point GetTime() override { return {}; }
    void Detach() override {}
    int nLocks = 0;
    int nUnlocks = 0;
};

TEST(LogisticsAdditionData, UnreadableMessageIsUnlockedAndGivesNoBoxes)
{
    QxRef<LogisticsRefusingBlock> block(new LogisticsRefusingBlock());
    QxRef<IQxLogisticsAdditionData> data;
    ASSERT_TRUE(QxCreateLogisticsAdditionData(false, block.Get(), data.Out()));
    // Capturing starts after creation and still sees the message, because the block is first
    // locked when the records are read.
    qxtest::LogCapture log;
    int nCount = -1;
    EXPECT_EQ(data->GetBoxRecords(&nCount), nullptr);
    EXPECT_EQ(nCount, 0);
    EXPECT_EQ(block->nLocks, 1);
    // Unlock must follow even a Lock that returned false, or a hold taken before the refusal would
    // stay.
    EXPECT_EQ(block->nUnlocks, block->nLocks);
    EXPECT_EQ(log.Count("message not readable"), 1);
}

}  // namespace
