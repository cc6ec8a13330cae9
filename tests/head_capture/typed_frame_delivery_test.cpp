// Frames other than plain laser lines reach the data callback as their own blocks: logistics
// laser lines and circle-mark frames while streaming, and the mark frame of a single shot.
// Side images are turned as the debug interface's rotate switch says.
#include "capture_fixture.h"
#include "head/chain/device_debug_interface.h"
#include "head/frames/logistics_laser_data_block.h"
#include "head/frames/xilinx_infrared_mark_data_block.h"
#include "kernel/surface.h"
#include "sim/sim_logistics.h"
#include "sim/sim_marks.h"

namespace {

using qxtest::CaptureTest;

class TypedDelivery : public CaptureTest {
protected:
    SQxSimStreamConfig StreamConfig() override
    {
        SQxSimStreamConfig c = CaptureTest::StreamConfig();
        c.dRate = 0;  // only the frames a test pushes
        return c;
    }

    static SQxSimFrameLayout Layout(CQxXilinxTrellonDevice* p)
    {
        int32_t nHeader = 0;
        int32_t nSection = 0;
        p->_GetFrameLayout(&nHeader, &nSection);
        return {uint32_t(nHeader), uint32_t(nSection), p->_FrameLayout().nFrameHeaderVersion};
    }

    static SQxSimMarkFrame Marks()
    {
        SQxSimMarkFrame s;  // 16 x 8 side images
        s.vetMarks = {{1, 5, 2, 9, 3}, {2, 1, 2, 9, 4}, {3, 0, 0, 9, 5}};
        return s;
    }

    // Width and height of the left image.
    static std::pair<uint32_t, uint32_t> LeftSize(IQxDataBlock* pIBlock)
    {
        auto* pIBase = dynamic_cast<IQxBaseDataBlock*>(pIBlock);
        QxRef<IQxSurface> left, right;
        if (pIBase == nullptr || !pIBase->GetLRSurface(left.Out(), right.Out()) || !left) {
            return {0, 0};
        }
        SQxSurfaceDesc d{};
        left->GetDesc(&d);
        return {d.nFrameWidth, d.nFrameHeight};
    }
};

TEST_F(TypedDelivery, LogisticsLinesAndMarkFramesReachTheCallback)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    ASSERT_EQ(p->StartCapture(0, &m_oSink, nullptr), 0);
    SQxSimLogisticsLine line;
    line.nFrameIndex = 5;
    line.nScanNo = 12;
    line.bLastLine = true;
    line.vetPoints = {{1.0, 2.0, 900.0, 100}, {2.0, 2.0, 880.0, 200}};
    m_pStream->PushTypedRaw(QxSimLogisticsLaserFrame(line, Layout(p)));
    m_pStream->PushTypedRaw(QxSimMarkFrame(Marks(), Layout(p)));
    std::vector<uint8_t> cut = QxSimMarkFrame(Marks(), Layout(p));
    cut.resize(cut.size() - 1);  // the last mark is cut: no block
    m_pStream->PushTypedRaw(cut);
    m_pStream->PushIndex(0);  // a laser line behind them tells when all were handled
    ASSERT_TRUE(m_oSink.WaitCount(3));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::vector<IQxDataBlock*> vet = m_oSink.Blocks();
    ASSERT_EQ(vet.size(), 3u);

    auto* pILine = dynamic_cast<IQxLogisticsLaserDataBlock*>(vet[0]);
    ASSERT_NE(pILine, nullptr);
    EXPECT_EQ(pILine->GetScanNo(), 12);
    EXPECT_TRUE(pILine->IsLastLine());
    int n = 0;
    const SQxLd3DPosition* pts = pILine->Get3DPoints(&n);
    ASSERT_EQ(n, 2);
    EXPECT_NEAR(pts[1].dZ, 880.0, 1e-3);

    auto* pIMarks = dynamic_cast<IQxXilinxInfraredMarkDataBlock*>(vet[1]);
    ASSERT_NE(pIMarks, nullptr);
    const SQxCircleMarkPosInfo* pMarks = pIMarks->GetMarkObjects(&n);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(pMarks[2].dX, 5.0);
    EXPECT_EQ(LeftSize(pIMarks), std::make_pair(8u, 16u)) << "mark frames are always turned";

    EXPECT_NE(dynamic_cast<IQxTrellonResultBlock*>(vet[2]), nullptr);
    ASSERT_EQ(p->StopCapture(), 0);
}

// Streamed laser frames take the rotate switch as it stood at the capture's start.
TEST_F(TypedDelivery, RotateSwitchTurnsTheSideImagesOfStreamedFrames)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    ASSERT_NE(p->_DebugInterface(), nullptr);
    const struct {
        bool bRotate;
        std::pair<uint32_t, uint32_t> size;
    } cases[] = {{false, {16, 8}}, {true, {8, 16}}, {false, {16, 8}}};
    uint32_t nIndex = 0;
    for (const auto& c : cases) {
        ASSERT_EQ(p->_DebugInterface()->EnableRotateImage(c.bRotate), 0);
        ASSERT_EQ(p->StartCapture(0, &m_oSink, nullptr), 0);
        m_pStream->PushIndex(nIndex++);
        ASSERT_TRUE(m_oSink.WaitCount(nIndex));
        EXPECT_EQ(LeftSize(m_oSink.Blocks().back()), c.size) << "rotate " << c.bRotate;
        ASSERT_EQ(p->StopCapture(), 0);
    }
}

class MarkHead : public TypedDelivery {
protected:
    SQxSimStreamConfig StreamConfig() override
    {
        SQxSimStreamConfig c = TypedDelivery::StreamConfig();
        c.sFrame.bLongLayout = true;  // project type 3
        return c;
    }
};

// A single shot of the mark variant is a mark block; the plain one still a result block, whose
// images a single shot always turns.
TEST_F(MarkHead, SingleShotOfTheMarkVariantGivesAMarkBlock)
{
    m_pHead->Registers().Poke(0x700000, 0, {3, 0, 0, 0});
    CQxXilinxTrellonDevice* p = OpenDevice();
    m_pStream->SetMarkReply(QxSimMarkFrame(Marks(), Layout(p)));
    ASSERT_EQ(p->_DebugInterface()->EnableRotateImage(false), 0);

    IQxDataBlock* pIBlock = nullptr;
    ASSERT_EQ(p->Detect(18, &pIBlock), 0);
    QxRef<IQxDataBlock> marks(pIBlock);
    auto* pIMarks = dynamic_cast<IQxXilinxInfraredMarkDataBlock*>(marks.Get());
    ASSERT_NE(pIMarks, nullptr);
    int n = 0;
    const SQxCircleMarkPosInfo* pMarks = pIMarks->GetMarkObjects(&n);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(pMarks[0].dY, 0.0);
    EXPECT_EQ(LeftSize(pIMarks), std::make_pair(8u, 16u));

    ASSERT_EQ(p->Detect(0, &pIBlock), 0);
    QxRef<IQxDataBlock> laser(pIBlock);
    auto* pIResult = dynamic_cast<IQxTrellonResultBlock*>(laser.Get());
    ASSERT_NE(pIResult, nullptr);
    EXPECT_EQ(pIResult->GetPointCount(), m_scene.nPoints);
    EXPECT_EQ(LeftSize(pIResult), std::make_pair(8u, 16u));

    std::vector<uint8_t> cut = QxSimMarkFrame(Marks(), Layout(p));
    cut.resize(cut.size() - 1);
    m_pStream->SetMarkReply(cut);
    EXPECT_EQ(p->Detect(18, &pIBlock), -79926);
    EXPECT_EQ(pIBlock, nullptr);
}

}  // namespace
