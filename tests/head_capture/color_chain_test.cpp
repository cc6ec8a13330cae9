// Colour pushes of the centre camera while a capture runs: which centre frames the HDR rule
// delivers, and the molten-pool composite of HDR image mode 1.
#include <map>
#include <set>

#include "capture_fixture.h"
#include "head/features/rgb_camera.h"
#include "kernel/surface.h"
#include "sim/sim_color_camera.h"

namespace {

using qxtest::CaptureTest;

constexpr uint32_t kWidth = 16;  // pushed colour images: 16 x 12, one byte per pixel
constexpr uint32_t kHeight = 12;

class ColorChain : public CaptureTest {
protected:
    SQxSimStreamConfig StreamConfig() override
    {
        SQxSimStreamConfig c = CaptureTest::StreamConfig();
        c.dRate = 0;  // only what a test pushes
        return c;
    }

    void TearDown() override
    {
        if (Dev() != nullptr) {
            Dev()->Stop();
        }
        m_pCamera.Reset();  // holds the device's channel
        m_pColor.reset();
        CaptureTest::TearDown();
    }

    // Opens a head with a colour camera; centre frames go out on their own (capture mode 1),
    // unturned, so pixels can be compared with what the camera pushed.
    CQxXilinxTrellonDevice* OpenColorHead(bool bHDR, int32_t nMode, SQxLdROIRect sROI = {2, 6, 3, 8})
    {
        SQxSimColorCameraConfig sColor;
        sColor.nWidth = kWidth;
        sColor.nHeight = kHeight;
        m_pColor = std::make_unique<CQxSimColorCamera>(*m_pHead, sColor);
        m_pHead->Registers().Poke(0x400328, 0, {2, 0, 0, 0});  // every second frame of a cycle is special
        CQxXilinxTrellonDevice* p = OpenDevice();
        EXPECT_TRUE(p->GetRGBCamera(m_pCamera.Out()));
        if (!m_pCamera) {
            return p;
        }
        EXPECT_EQ(m_pCamera->EnableRGBHDR(bHDR), 0);
        EXPECT_EQ(m_pCamera->SetRGBHDRImageMode(nMode), 0);
        EXPECT_EQ(m_pCamera->ConfigMoltenPoolROI(&sROI), 0);
        EXPECT_EQ(p->EnableRotateRGBImage(false), 0);
        EXPECT_EQ(p->SetCaptureMode(1), 0);
        EXPECT_EQ(p->StartCapture(-1, &m_oSink, nullptr), 0);
        return p;
    }

    // A case of a table on a head of its own: the last case's device, camera and blocks go.
    CQxXilinxTrellonDevice* ReopenColorHead(bool bHDR, int32_t nMode, SQxLdROIRect sROI = {2, 6, 3, 8})
    {
        if (Dev() != nullptr) {
            Dev()->Stop();
        }
        m_pCamera.Reset();
        m_pDevice.Reset();
        m_pColor.reset();
        m_oSink.Clear();
        return OpenColorHead(bHDR, nMode, sROI);
    }

    // Frames 1..8: 1 and 5 start a cycle, 3 and 7 are the special ones. Seed = 10 x index.
    void PushCycle()
    {
        for (uint32_t i = 1; i <= 8; ++i) {
            m_pColor->PushFrame((i == 1 || i == 5) ? (0x10000 | i) : i, static_cast<uint8_t>(10 * i));
        }
    }

    // Low 16 bits of the frame index of each delivered centre image.
    std::vector<uint32_t> Delivered()
    {
        std::vector<uint32_t> vet;
        for (IQxDataBlock* p : m_oSink.Blocks()) {
            QxRef<IQxSurface> color;
            if (auto* pIBase = dynamic_cast<IQxBaseDataBlock*>(p)) {
                pIBase->GetColorSurface(color.Out());
            }
            vet.push_back(color ? static_cast<uint32_t>(color->GetFrameIndex() & 0xFFFF) : 0u);
        }
        return vet;
    }

    static uint8_t Pushed(uint32_t nSeed, uint32_t c, uint32_t r) { return static_cast<uint8_t>(nSeed + 3 * c + 7 * r); }

    // The pixels of a delivered block's centre image, row after row.
    static std::vector<uint8_t> Pixels(IQxDataBlock* p)
    {
        QxRef<IQxSurface> color;
        dynamic_cast<IQxBaseDataBlock*>(p)->GetColorSurface(color.Out());
        SQxSurfaceLock s{};
        std::vector<uint8_t> vet;
        if (color && color->Lock(&s)) {
            for (uint32_t r = 0; r < s.nFrameHeight; ++r) {
                vet.insert(vet.end(), s.pData + r * s.nPitch, s.pData + r * s.nPitch + s.nFrameWidth * s.nChannels);
            }
            color->Unlock();
        }
        return vet;
    }

    std::unique_ptr<CQxSimColorCamera> m_pColor;
    QxRef<IQxRGBCamera> m_pCamera;
};

TEST_F(ColorChain, HDRImageModesDecideWhichCentreFramesGoOut)
{
    struct Case {
        const char* szName;
        bool bHDR;
        int32_t nMode;
        std::vector<uint32_t> vetDelivered;
    };
    const Case cases[] = {
        {"HDR off", false, 1, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"mode 0: all", true, 0, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"mode 1: composites once a reference exists", true, 1, {4, 5, 6, 8}},
        {"mode 2: special frames withheld", true, 2, {1, 2, 4, 5, 6, 8}},
        {"mode 3: special frames only", true, 3, {3, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        ReopenColorHead(c.bHDR, c.nMode);
        ASSERT_TRUE(m_pCamera);
        PushCycle();
        ASSERT_TRUE(m_oSink.WaitCount(c.vetDelivered.size()));
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_EQ(Delivered(), c.vetDelivered);
    }
}

// The camera stamps each push with the head's clock in 10 us ticks: the colour stream's suite
// makes microseconds of them, as it does for the laser frames; the raw-data switch keeps the
// ticks. The pushes' own moments bound how far apart the stamps may lie.
TEST_F(ColorChain, CentreFramesCarryTheirTimeInMicroseconds)
{
    using Clock = std::chrono::steady_clock;
    for (bool bRaw : {false, true}) {
        SCOPED_TRACE(bRaw ? "raw-data switch on" : "totals");
        CQxXilinxTrellonDevice* p = ReopenColorHead(false, 0);
        ASSERT_TRUE(m_pCamera);
        ASSERT_EQ(p->EnableSaveOriData(bRaw), 0);
        std::vector<std::pair<Clock::time_point, Clock::time_point>> vetPushed;
        for (uint32_t i = 1; i <= 3; ++i) {
            const Clock::time_point tpBefore = Clock::now();
            m_pColor->PushFrame(i, static_cast<uint8_t>(10 * i));
            vetPushed.emplace_back(tpBefore, Clock::now());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_TRUE(m_oSink.WaitCount(3));
        std::vector<uint64_t> vetStamps;
        for (IQxDataBlock* pIBlock : m_oSink.Blocks()) {
            if (auto* pIBase = dynamic_cast<IQxBaseDataBlock*>(pIBlock)) {
                vetStamps.push_back(pIBase->GetTimeStamp());
            }
        }
        ASSERT_EQ(vetStamps.size(), 3u);
        for (size_t i = 1; i < 3; ++i) {
            // Raw ticks wrap at 19 bits; totals do not.
            const uint64_t nStep = vetStamps[i] - vetStamps[0];
            const double dMicros = bRaw ? static_cast<double>(nStep & 0x7FFFF) * 10.0 : static_cast<double>(nStep);
            const double dLeast = std::chrono::duration<double, std::micro>(vetPushed[i].first - vetPushed[0].second).count();
            const double dMost = std::chrono::duration<double, std::micro>(vetPushed[i].second - vetPushed[0].first).count();
            EXPECT_GE(dMicros, dLeast - 20.0) << "frame " << i;
            EXPECT_LE(dMicros, dMost + 20.0) << "frame " << i;
        }
    }
}

TEST_F(ColorChain, MoltenPoolRegionIsClippedToBothImages)
{
    struct Case {
        const char* szName;
        SQxLdROIRect sROI;     // left, right, top, bottom
        SQxLdROIRect sPasted;  // what lands in the composite
    };
    const Case cases[] = {
        {"inside", {2, 6, 3, 8}, {2, 6, 3, 8}},
        {"past the right and bottom edges", {10, 200, 9, 100}, {10, int32_t(kWidth), 9, int32_t(kHeight)}},
        {"before the left and top edges", {-5, 3, -2, 2}, {0, 3, 0, 2}},
        {"wholly outside: nothing pasted", {40, 60, 30, 50}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        ReopenColorHead(true, 1, c.sROI);
        ASSERT_TRUE(m_pCamera);
        PushCycle();
        ASSERT_TRUE(m_oSink.WaitCount(4));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::vector<IQxDataBlock*> vetBlocks = m_oSink.Blocks();
        ASSERT_EQ(vetBlocks.size(), 4u);
        // Frame 4 on the reference of frame 3; frame 8 on the reference of frame 7.
        const std::pair<size_t, std::pair<uint32_t, uint32_t>> checks[] = {{0, {40, 30}}, {3, {80, 70}}};
        for (const auto& [nBlock, seeds] : checks) {
            const std::vector<uint8_t> vet = Pixels(vetBlocks[nBlock]);
            ASSERT_EQ(vet.size(), size_t(kWidth) * kHeight);
            for (uint32_t r = 0; r < kHeight; ++r) {
                for (uint32_t col = 0; col < kWidth; ++col) {
                    const bool bIn = int32_t(col) >= c.sPasted.nLeft && int32_t(col) < c.sPasted.nRight &&
                                     int32_t(r) >= c.sPasted.nTop && int32_t(r) < c.sPasted.nBottom;
                    ASSERT_EQ(vet[r * kWidth + col], Pushed(bIn ? seeds.first : seeds.second, col, r))
                        << "block " << nBlock << " pixel " << col << "," << r;
                }
            }
        }
    }
}

TEST_F(ColorChain, DeliveredCompositeStaysAsItWasWhenLaterFramesArePasted)
{
    OpenColorHead(true, 1, {0, int32_t(kWidth), 0, int32_t(kHeight)});
    ASSERT_TRUE(m_pCamera);
    m_pColor->PushFrame(0x10001, 10);
    m_pColor->PushFrame(2, 20);
    m_pColor->PushFrame(3, 30);  // the special frame: the reference
    m_pColor->PushFrame(4, 40);
    ASSERT_TRUE(m_oSink.WaitCount(1));
    const std::vector<uint8_t> vetFirst = Pixels(m_oSink.Blocks()[0]);
    m_pColor->PushFrame(5, 50);
    m_pColor->PushFrame(6, 60);
    ASSERT_TRUE(m_oSink.WaitCount(3));
    EXPECT_EQ(Pixels(m_oSink.Blocks()[0]), vetFirst);
    EXPECT_EQ(vetFirst[0], Pushed(40, 0, 0));
    EXPECT_EQ(Pixels(m_oSink.Blocks()[2])[0], Pushed(60, 0, 0));
}

TEST_F(ColorChain, CaptureModeTwoAttachesCentreImagesToLaserFrames)
{
    SQxSimColorCameraConfig sColor;
    sColor.nWidth = kWidth;
    sColor.nHeight = kHeight;
    m_pColor = std::make_unique<CQxSimColorCamera>(*m_pHead, sColor);
    CQxXilinxTrellonDevice* p = OpenDevice();
    ASSERT_EQ(p->SetCaptureMode(2), 0);
    ASSERT_EQ(p->StartCapture(-1, &m_oSink, nullptr), 0);
    m_pColor->PushFrame(1, 10);
    // The colour image waits in the queue until the next laser frame takes it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(m_oSink.Count(), 0u);
    m_pStream->PushIndex(1);
    ASSERT_TRUE(m_oSink.WaitCount(1));
    QxRef<IQxSurface> color;
    dynamic_cast<IQxBaseDataBlock*>(m_oSink.Blocks()[0])->GetColorSurface(color.Out());
    ASSERT_TRUE(color);
    EXPECT_EQ(color->GetFrameIndex() & 0xFFFF, 1u);
}

TEST_F(ColorChain, StopLetsGoOfTheColourImagesAndTheNextRunStartsWithout)
{
    CQxXilinxTrellonDevice* p = OpenColorHead(false, 0);
    ASSERT_TRUE(m_pCamera);
    QxSimFrames::SQxSimColorPush sSecond;
    sSecond.nKind = 11;
    sSecond.nWidth = kWidth;
    sSecond.nHeight = kHeight;
    sSecond.nOriX = sSecond.nOriY = 0;
    sSecond.nChannels = 1;
    m_pHead->Push(17, QxSimFrames::ColorPush(sSecond));
    m_pColor->PushFrame(1, 10);
    ASSERT_TRUE(m_oSink.WaitCount(1));
    EXPECT_TRUE(p->_HoldsColorSurfacesForTest());
    ASSERT_EQ(p->StopCapture(), 0);
    EXPECT_FALSE(p->_HoldsColorSurfacesForTest());
    ASSERT_EQ(p->StartCapture(-1, &m_oSink, nullptr), 0);
    EXPECT_FALSE(p->_HoldsColorSurfacesForTest());
}

}  // namespace
