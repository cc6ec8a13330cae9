// Infrared-mark and logistics pushes from the simulated head's builders, the coal statistics
// of coal heads, box records attached to result blocks, and the sections' frame indexes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "head/frames/frame_assembler.h"
#include "head/frames/logistics_addition_data.h"
#include "head/frames/xilinx_infrared_mark_data_block.h"
#include "head_frames/frames_test_util.h"
#include "kernel/global_setting.h"
#include "kernel/surface.h"
#include "kernel/surface_pool.h"
#include "sim/sim_frame_builder.h"
#include "sim/sim_marks.h"
#include "support/log_capture.h"

namespace {

using qxtest::BlockOf;

// Gives the reader the same lengths and version the simulated frame was built with; if the two
// differed, sections would be looked for at the wrong offsets. The frame height is fixed here
// because the simulated layout supplies none.
SQxHeadFrameLayout LayoutOf(const SQxSimFrameLayout& s)
{
    SQxHeadFrameLayout l;
    l.nHeaderLength = s.nHeaderLength;
    l.nSectionLength = s.nSectionLength;
    l.nFrameHeaderVersion = s.nFrameHeaderVersion;
    l.nFrameHeight = 2048;
    return l;
}

// Holds the pools, the mark frame and the two kept side images that successive MakeMarks calls
// share. The context stores plain pointers, so the objects behind them must outlive the calls.
class TypedFrames : public testing::Test {
protected:
    // The kept images are dropped in the destructor body, which runs before the members are
    // destroyed, so the memory pool still exists at that point.
    ~TypedFrames() override
    {
        QxDropKeptSideImage(m_lastLeft);
        QxDropKeptSideImage(m_lastRight);
    }
    void SetUp() override
    {
        ASSERT_TRUE(QxCreateRandomMemPool(20.0, m_pool.Out()));
        ASSERT_TRUE(QxCreateSurfacePool(m_pool.Get(), m_surfaces.Out()));
        // Both marks lie on y = 2 and are given with x = 5 before x = 1, so the expected order 1,
        // 5 shows that the block sorts them and that x breaks the tie.
        m_mark.vetMarks = {{1, 5, 2, 9, 3}, {2, 1, 2, 9, 4}};
        m_context.pISurfacePool = m_surfaces.Get();
    }

    // sim must be the layout the bytes were built with. The frame reference ends on return, so
    // callers examine the mark block after this helper has let go of its input.
    int MakeMarks(const std::vector<uint8_t>& bytes, QxRef<IQxXilinxInfraredMarkDataBlock>& out,
                  const SQxSimFrameLayout& sim = {})
    {
        QxRef<IQxMemBlock> frame = BlockOf(bytes);
        return QxAssembleInfraredMarkFrame(LayoutOf(sim), frame.Get(), m_pool.Get(), &m_lastLeft, &m_lastRight,
                                           m_context, out.Out());
    }

    QxRef<IQxRandomMemBlockPool> m_pool;
    QxRef<IQxSurfacePool> m_surfaces;
    SQxSimMarkFrame m_mark;
    SQxInfraredMarkContext m_context;
    SQxLastImageCopy m_lastLeft;
    SQxLastImageCopy m_lastRight;
};

// The expected pixel at (x, y) of the pushed image. The right image is the bitwise complement of
// the left, so swapped sides are noticed: at (1, 0) the left holds 1 and the right 254.
uint8_t MarkPixel(bool bLeft, uint32_t x, uint32_t y)
{
    const uint8_t v = static_cast<uint8_t>((x + 3 * y) & 0xFF);
    return bLeft ? v : static_cast<uint8_t>(~v);
}

TEST_F(TypedFrames, InfraredMarkFrameBecomesAMarkBlockWithItsImages)
{
    QxRef<IQxMapData> map = qxtest::IdentityMap(64);
    struct Case {
        const char* pszName;
        SQxSimFrameLayout sim;
        bool bRotate;
        bool bRectify;
        uint32_t nWidth, nHeight;
        uint32_t nDX, nDY;  // rectified: where the delivered image starts in the pushed one
    } const cases[] = {
        {"as pushed", {}, false, false, 16, 8, 0, 0},
        {"another layout", {300, 120, 0}, false, false, 16, 8, 0, 0},
        {"turned", {}, true, false, 8, 16, 0, 0},
        {"rectified", {}, false, true, 8, 4, 2, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.pszName);
        // Clears the turn, map and targets of the previous case, since the context is shared by
        // the whole loop.
        m_context.sGeometry = {};
        m_context.sGeometry.bRotate = k.bRotate;
        if (k.bRectify) {
            m_context.sGeometry.pIMap = map.Get();
            // The targets read as left, right, top, bottom: 10 - 2 gives a width of 8 and 5 - 1 a
            // height of 4. With the identity map, delivered pixel (0, 0) is pushed pixel (2, 1),
            // whose left value is 2 + 3 * 1 = 5.
            m_context.sGeometry.sTarget[0] = {2, 10, 1, 5};
            m_context.sGeometry.sTarget[1] = {2, 10, 1, 5};
        }
        QxRef<IQxXilinxInfraredMarkDataBlock> marks;
        ASSERT_EQ(MakeMarks(QxSimMarkFrame(m_mark, k.sim), marks, k.sim), 0);
        int n = 0;
        const SQxCircleMarkPosInfo* p = marks->GetMarkObjects(&n);
        ASSERT_EQ(n, 2);
        EXPECT_EQ(p[0].dX, 1.0);  // sorted by y, then x
        EXPECT_EQ(p[1].dX, 5.0);
        // The mark word combines the last and first numbers of the mark {1, 5, 2, 9, 3}: 3 * 1024
        // + 1 = 3073.
        EXPECT_EQ(p[1].nMarkWord, 3u * 1024u + 1u);
        QxRef<IQxSurface> left, right;
        ASSERT_TRUE(marks->GetLRSurface(left.Out(), right.Out()));
        for (int nSide = 0; nSide < 2; ++nSide) {
            IQxSurface* pI = nSide == 0 ? left.Get() : right.Get();
            SQxSurfaceDesc d{};
            ASSERT_TRUE(pI->GetDesc(&d));
            EXPECT_EQ(d.eSurfaceFormat, uint32_t(keLdImage_Mono8));  // mark images stay as the head sent them
            EXPECT_EQ(d.nFrameWidth, k.nWidth);
            EXPECT_EQ(d.nFrameHeight, k.nHeight);
            SQxSurfaceLock l{};
            ASSERT_TRUE(pI->Lock(&l));
            for (uint32_t y = 0; y < k.nHeight; ++y) {
                for (uint32_t x = 0; x < k.nWidth; ++x) {
                    // A clockwise turn: (x, y) comes from (y, 7 - x).
                    const uint8_t v = k.bRotate ? MarkPixel(nSide == 0, y, 7 - x)
                                                : MarkPixel(nSide == 0, x + k.nDX, y + k.nDY);
                    ASSERT_EQ(l.pData[y * l.nPitch + x], v) << nSide << ": " << x << "," << y;
                }
            }
            pI->Unlock();
        }
        // The kept copies are the images as pushed, before any turn or rectification: the width is
        // 16 even where 8 is delivered, and pixel 1 of the right one is the complement of 1.
        EXPECT_EQ(m_lastLeft.sImage.nWidth, 16u);
        EXPECT_EQ(QxCopyKeptSideImage(m_lastRight).at(1), MarkPixel(false, 1, 0));
    }
}

TEST_F(TypedFrames, BadInfraredMarkFramesAreRefused)
{
    const std::vector<uint8_t> good = QxSimMarkFrame(m_mark, {});
    // With the default layout the 3D section starts at 256 - 104 - 20 = 132. The word 4 bytes
    // further on is its label, which has to be 4.
    const uint32_t nTail = 256 - 104 - 20;
    std::vector<uint8_t> badLabel = good;
    badLabel[nTail + 4] = 3;
    SQxSimMarkFrame tooMany = m_mark;
    // Announces three marks although the frame is built with two.
    tooMany.nCountOverride = 3;
    std::vector<uint8_t> cutImage = good;
    // Cuts the frame at 132 + 104 + 20 = 256 bytes, the end of the header area, so that no image
    // pixels are left.
    cutImage.resize(nTail + 104 + 20);
    std::vector<uint8_t> noTail = good;
    noTail.resize(nTail + 16);
    struct Case {
        const char* pszName;
        std::vector<uint8_t> bytes;
        int nCode;
    } const cases[] = {
        {"3D label other than 4", badLabel, -1},
        {"more marks than the section holds", QxSimMarkFrame(tooMany, {}), QX_FRAME_E_BAD_SECTION},
        {"left image cut off", cutImage, QX_FRAME_E_BAD_SECTION},
        {"frame ends inside the 3D header", noTail, QX_FRAME_E_BAD_SECTION},
    };
    for (const Case& k : cases) {
        qxtest::LogCapture log;
        QxRef<IQxXilinxInfraredMarkDataBlock> marks;
        EXPECT_EQ(MakeMarks(k.bytes, marks), k.nCode) << k.pszName;
        EXPECT_FALSE(marks) << k.pszName;
        EXPECT_FALSE(log.Lines().empty()) << k.pszName;
    }
    // A frame without bytes has its own code, separate from a cut one. The kept-image pointers are
    // null in this call.
    QxRef<IQxMemBlock> empty = BlockOf({});
    QxRef<IQxXilinxInfraredMarkDataBlock> none;
    EXPECT_EQ(QxAssembleInfraredMarkFrame(LayoutOf({}), empty.Get(), m_pool.Get(), nullptr, nullptr, m_context,
                                          none.Out()),
              QX_FRAME_E_NO_DATA);
}

TEST_F(TypedFrames, LogisticsHeaderFollowsTheFrameHeaderVersion)
{
    SQxSimLogisticsLine line;
    line.nFrameIndex = 0x12345;
    line.nScanNo = 7;
    line.nEncodeNo = 9;
    line.nTimeStamp = 5555;
    line.bLastLine = true;
    line.bExtFlag = true;
    struct Case {
        uint32_t nVersion;
        uint32_t nRawFrameIndex;
        int nEncodeNo;
        bool bExtFlag;
    } const cases[] = {
        {0, 0x12345, 0, false},
        {1, 0x2345, 0, false},
        {2, 0x2345, 9, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.nVersion);
        const SQxSimFrameLayout sim{256, 104, k.nVersion};
        QxRef<IQxMemBlock> frame = BlockOf(QxSimLogisticsLaserFrame(line, sim));
        SQxLogisticsFrameHeader h;
        ASSERT_EQ(QxReadLogisticsFrameHeader(LayoutOf(sim), frame.Get(), &h), 0);
        EXPECT_EQ(h.nRawFrameIndex, k.nRawFrameIndex);
        EXPECT_EQ(h.nScanNo, 7);
        EXPECT_EQ(h.nEncodeNo, k.nEncodeNo);
        EXPECT_TRUE(h.bLastLine);
        EXPECT_EQ(h.bExtFlag, k.bExtFlag);
        EXPECT_EQ(h.nRawTimeStamp, 5555u);
    }
    // Version 0 and 1 heads: any high bit of the flag word ends the scan.
    std::vector<uint8_t> bytes = QxSimLogisticsLaserFrame({}, {});
    // The flag word starts 8 bytes into the section at 132. Its last byte is the most significant
    // one, so 0x80 there sets bit 31 and nothing else.
    bytes[132 + 8 + 3] = 0x80;
    SQxLogisticsFrameHeader h;
    // The temporary block lives until the end of the full expression, long enough for the call
    // that reads it.
    ASSERT_EQ(QxReadLogisticsFrameHeader(LayoutOf({}), BlockOf(bytes).Get(), &h), 0);
    EXPECT_TRUE(h.bLastLine);

    bytes[132 + 4] = 5;
    EXPECT_EQ(QxReadLogisticsFrameHeader(LayoutOf({}), BlockOf(bytes).Get(), &h), -1);
    // 140 bytes end right before the flag word. The wrong label 5 is still present, yet the result
    // is the section code, so the length is checked before the label.
    bytes.resize(140);
    EXPECT_EQ(QxReadLogisticsFrameHeader(LayoutOf({}), BlockOf(bytes).Get(), &h), QX_FRAME_E_BAD_SECTION);
    EXPECT_EQ(QxReadLogisticsFrameHeader(LayoutOf({}), BlockOf({}).Get(), &h), QX_FRAME_E_NO_DATA);
}

// Laser frames of the simulated head into result blocks.
class LaserFrames : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QxCreateRandomMemPool(20.0, m_pool.Out()));
        m_layout.nFrameHeight = 2048;
        auto sp = std::make_shared<SQxPointConvertParam>();
        sp->ResetPointConvertParam();
        sp->SetQMatrix(m_scene.dQ);
        // Identity matrices before, at and after the conversion step leave Q as the one matrix
        // that changes the points.
        double dId[16];
        QxSetIdentityMatrix4(dId);
        sp->SetPreMatrix(dId);
        sp->SetConvertMatrix(dId);
        sp->SetPostMatrix(dId);
        m_param = sp;
        m_frame.sLeft = {16, 8, 100, 200, false, 1};
        m_frame.sRight = {16, 8, 90, 200, false, 50};
        m_frame.vetPoints = m_scene.LaserLine();
    }
    // The coal switch is global state, so it is turned off after each test, also after a failed
    // one, to keep it from reaching other tests.
    void TearDown() override { QxGlobalSetting::SetCoalSwitch(false); }

    // bLong must agree with the bLongLayout the bytes were built with, because it selects the
    // project type the reader goes by. The checks are EXPECT since ASSERT cannot be used in a
    // function that returns a value; callers test the returned block for null.
    QxRef<IQxTrellonResultBlock> Make(const std::vector<uint8_t>& bytes, bool bLong, bool* pbDisagree = nullptr)
    {
        m_layout.nProjectType = bLong ? 2 : 0;
        QxRef<IQxMemBlock> frame = BlockOf(bytes);
        SQxAssembledFrame a;
        QxRef<IQxTrellonResultBlock> block;
        EXPECT_EQ(QxAssembleLaserFrame(m_layout, frame.Get(), false, m_pool.Get(), nullptr, nullptr, &a), 0);
        if (pbDisagree != nullptr) {
            *pbDisagree = a.bSectionsDisagree;
        }
        SQxResultBlockContext c;
        c.pIPool = m_pool.Get();
        c.nCapacity = 4096;
        c.spParam = m_param;
        EXPECT_EQ(QxMakeResultBlock(m_layout, frame.Get(), a, c, block.Out()), 0);
        return block;
    }

    SQxSimScene m_scene;
    SQxSimLaserFrame m_frame;
    SQxHeadFrameLayout m_layout;
    std::shared_ptr<const SQxPointConvertParam> m_param;
    QxRef<IQxRandomMemBlockPool> m_pool;
};

TEST_F(LaserFrames, CoalHeadsGiveBulkStatisticsAndCoalValue)
{
    struct Case {
        const char* pszName;
        bool bSwitch;
        bool bLong;
        uint32_t nBulkPulses;
        float fMean;          // entry 0 after a conversion
        uint32_t nPulses;
        uint16_t nCoalValue;
    } const cases[] = {
        {"coal head", true, true, 5, 7.5f, 5, 3},
        {"no bulk pulses", true, true, 0, 0.0f, 0, 3},
        {"switch off", false, true, 5, 0.0f, 0, 0},
        // The short layout has no bulk sum or line count: those bytes are the left image's header.
        {"short layout", true, false, 5, 0.0f, 0, 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.pszName);
        QxGlobalSetting::SetCoalSwitch(k.bSwitch);
        SQxSimLaserFrame f = m_frame;
        f.bLongLayout = k.bLong;
        // The upper half of the frame word carries the coal value, here 3, and the lower half
        // holds 7. With the switch off the value reads as 0.
        f.nFrameWord = (3u << 16) | 7u;
        f.nWord24 = k.nBulkPulses;
        f.fBulkSum = 30.0f;
        f.nBulkLines = 4;
        QxRef<IQxTrellonResultBlock> block = Make(QxSimFrames::LaserFrame(f), k.bLong);
        ASSERT_TRUE(block);
        EXPECT_EQ(block->GetCoalValue(), k.nCoalValue);
        SQxCoalStatistics sBefore{};
        // The -1 shows that GetCoalData really writes the entry: 0 afterwards cannot be a
        // leftover.
        sBefore.sEntry[0].fMean = -1.0f;
        block->GetCoalData(&sBefore);
        EXPECT_EQ(sBefore.sEntry[0].fMean, 0.0f);  // nothing before the first conversion
        int n = 0;
        // Fetching the points runs the conversion that fills the statistics, so this call must
        // come between the two GetCoalData calls.
        ASSERT_NE(block->Get3DPoints(keResultDataType_PointF, &n), nullptr);
        SQxCoalStatistics s{};
        block->GetCoalData(&s);
        EXPECT_EQ(s.sEntry[0].fMean, k.fMean);
        EXPECT_EQ(s.sEntry[0].nPulseCount, k.nPulses);
        for (int i = 1; i < 5; ++i) {
            EXPECT_EQ(s.sEntry[i].nPulseCount, 0u);
        }
    }
}

TEST_F(LaserFrames, BoxRecordsAttachToTheBlock)
{
    QxRef<IQxTrellonResultBlock> block = Make(QxSimFrames::LaserFrame(m_frame), false);
    QxRef<IQxLogisticsAdditionData> none;
    // Without an attached record the call answers false and leaves the output null.
    EXPECT_FALSE(block->GetAdditionData(none.Out()));
    EXPECT_FALSE(none);

    const std::vector<SQxSimParcel> parcels = {{0, 100, -50, 30.5, 40}, {200, 260, 0, 20, 25}};
    QxRef<IQxLogisticsAdditionData> boxes;
    ASSERT_TRUE(QxCreateLogisticsAdditionData(false, BlockOf(QxSimBoxRecordsMessage(4, parcels, {})).Get(),
                                              boxes.Out()));
    block->SetAdditionData(boxes.Get());
    // The plain pointer is kept for the identity check below, which shows that the block hands
    // back the same object and not a copy.
    IQxLogisticsAdditionData* pIRaw = boxes.Get();
    boxes.Reset();  // the block holds its own reference
    QxRef<IQxLogisticsAdditionData> got;
    ASSERT_TRUE(block->GetAdditionData(got.Out()));
    EXPECT_EQ(got.Get(), pIRaw);
    int n = 0;
    ASSERT_NE(got->GetBoxRecords(&n), nullptr);
    EXPECT_EQ(n, 2);
    // A record read from a box message reports the last state, whereas the empty one further down
    // has the state it was created with.
    EXPECT_EQ(got->GetState(), int(keLogisticsState_Last));

    // An empty record of a frame inside the scan replaces it; null clears.
    QxRef<IQxLogisticsAdditionData> inner;
    ASSERT_TRUE(QxCreateLogisticsAdditionData(int(keLogisticsState_Inner), inner.Out()));
    block->SetAdditionData(inner.Get());
    ASSERT_TRUE(block->GetAdditionData(got.Out()));
    EXPECT_EQ(got->GetState(), int(keLogisticsState_Inner));
    block->SetAdditionData(nullptr);
    EXPECT_FALSE(block->GetAdditionData(got.Out()));
    EXPECT_FALSE(block->GetAdditionData(nullptr));
}

TEST_F(LaserFrames, SectionsWithDifferentFrameIndexesAreMarkedAndKept)
{
    // The places are computed once from the frame with both images, and the same tail position is
    // used for the cases without a right image.
    const SQxSimFramePlaces places = QxSimFrames::LaserFramePlaces(m_frame);
    struct Case {
        const char* pszName;
        uint32_t nPos;  // frame word changed, counted from the tail; 0: none
        bool bRight;
        bool bMarked;
    } const cases[] = {
        {"all alike", 0, true, false},
        {"right image differs", 64, true, true},
        {"3D section differs", 0xFFFF, true, true},
        {"no right image: only the 3D index is compared", 0, false, false},
        {"no right image, 3D section differs", 0xFFFF, false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.pszName);
        SQxSimLaserFrame f = m_frame;
        if (!k.bRight) {
            f.sRight = {};
        }
        std::vector<uint8_t> bytes = QxSimFrames::LaserFrame(f);
        if (k.nPos != 0) {
            // 0xFFFF stands for offset 0, the frame word of the 3D section, because 0 already
            // means no change. Flipping the lowest bit makes that index differ from the others by
            // one.
            bytes[places.nTail + (k.nPos == 0xFFFF ? 0 : k.nPos)] ^= 1;
        }
        // A frame is marked for the device's count of the run, never logged by itself.
        qxtest::LogCapture log;
        bool bMarked = false;
        QxRef<IQxTrellonResultBlock> block = Make(bytes, false, &bMarked);
        ASSERT_TRUE(block);
        EXPECT_EQ(bMarked, k.bMarked);
        EXPECT_EQ(log.Count("frame sections disagree"), 0);
    }
}

TEST_F(LaserFrames, ImageOfZeroWidthOrHeightIsNoImageAndThePointsStillGo)
{
    const SQxSimFramePlaces places = QxSimFrames::LaserFramePlaces(m_frame);
    // No test step has changed the project type here, so the layout is the short one that m_frame
    // is built with by default.
    const uint32_t nLeftHeader = places.nTail + m_layout.LeftHeaderPos();
    for (uint32_t nField : {8u, 10u}) {  // height, width
        SCOPED_TRACE(nField);
        std::vector<uint8_t> bytes = QxSimFrames::LaserFrame(m_frame);
        // Height and width are two bytes each, so both bytes are cleared. One zero dimension is
        // enough, even though the other and the pixel bytes remain in the frame.
        bytes[nLeftHeader + nField] = 0;
        bytes[nLeftHeader + nField + 1] = 0;
        QxRef<IQxMemBlock> frame = BlockOf(bytes);
        SQxAssembledFrame a;
        ASSERT_EQ(QxAssembleLaserFrame(m_layout, frame.Get(), false, m_pool.Get(), nullptr, nullptr, &a), 0);
        EXPECT_EQ(a.pILeft, nullptr);
        EXPECT_NE(a.pIRight, nullptr);
        EXPECT_TRUE(a.bHas3D);
        EXPECT_EQ(a.nPointCount, m_frame.vetPoints.size());
        // A left image that was dropped does not count as a section with a different frame index.
        EXPECT_FALSE(a.bSectionsDisagree);
    }
}

}  // namespace
