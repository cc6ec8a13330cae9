// Stereo frames with large side images through the device: with the rotate switch on, a host
// that takes colour gets each grey image turned and spread to three channels, a host that
// takes grey gets it turned only, both sides of every frame byte for byte.
#include "capture_fixture.h"
#include "head/chain/device_debug_interface.h"
#include "kernel/global_setting.h"
#include "kernel/surface.h"

namespace stereo_side_images_test {

using qxtest::CaptureTest;

constexpr uint32_t kWidth = 300;   // large enough for both sides to be worked on at once
constexpr uint32_t kHeight = 261;  // neither side a whole number of the turn's tiles

class StereoSideImages : public CaptureTest {
protected:
    SQxSimStreamConfig StreamConfig() override
    {
        SQxSimStreamConfig c = CaptureTest::StreamConfig();
        c.dRate = 0;  // only the frames a test pushes
        c.sFrame.sLeft = {kWidth, kHeight, 100, 200, false, 1};
        c.sFrame.sRight = {kWidth, kHeight, 90, 200, false, 50};
        return c;
    }
    void TearDown() override
    {
        QxGlobalSetting::SetOutputImageFormat(0);
        CaptureTest::TearDown();
    }

    // Every pixel of a delivered side image is the pushed pixel the clockwise turn names.
    static void ExpectTurned(IQxSurface* pI, const SQxSimImage& im, uint32_t nChannels)
    {
        ASSERT_NE(pI, nullptr);
        SQxSurfaceDesc d{};
        ASSERT_TRUE(pI->GetDesc(&d));
        ASSERT_EQ(d.nFrameWidth, im.nHeight);
        ASSERT_EQ(d.nFrameHeight, im.nWidth);
        ASSERT_EQ(d.eSurfaceFormat, nChannels == 3 ? uint32_t(keLdImage_BGR24) : uint32_t(keLdImage_Mono8));
        SQxSurfaceLock l{};
        ASSERT_TRUE(pI->Lock(&l));
        for (uint32_t y = 0; y < d.nFrameHeight; ++y) {
            for (uint32_t x = 0; x < d.nFrameWidth; ++x) {
                const uint8_t v = QxSimFrames::SimPixel(im, y, im.nHeight - 1 - x);
                for (uint32_t n = 0; n < nChannels; ++n) {
                    ASSERT_EQ(l.pData[y * l.nPitch + x * nChannels + n], v) << x << "," << y << " channel " << n;
                }
            }
        }
        pI->Unlock();
    }
};

TEST_F(StereoSideImages, BothSidesOfEveryFrameAreTurnedForColourAndGreyHosts)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    ASSERT_NE(p->_DebugInterface(), nullptr);
    ASSERT_EQ(p->_DebugInterface()->EnableRotateImage(true), 0);
    const SQxSimStreamConfig c = StreamConfig();
    for (const uint32_t nChannels : {3u, 1u}) {
        SCOPED_TRACE(nChannels == 3 ? "host takes colour" : "host takes grey");
        QxGlobalSetting::SetOutputImageFormat(nChannels == 3 ? 0 : keLdImage_Mono8);
        m_oSink.Clear();
        ASSERT_EQ(p->StartCapture(0, &m_oSink, nullptr), 0);
        m_pStream->PushIndexes({1, 2, 3, 4});
        ASSERT_TRUE(m_oSink.WaitCount(4));
        ASSERT_EQ(p->StopCapture(), 0);
        for (IQxDataBlock* pIBlock : m_oSink.Blocks()) {
            auto* pIResult = dynamic_cast<IQxTrellonResultBlock*>(pIBlock);
            ASSERT_NE(pIResult, nullptr);
            QxRef<IQxSurface> left, right;
            ASSERT_TRUE(pIResult->GetLRSurface(left.Out(), right.Out()));
            ExpectTurned(left.Get(), c.sFrame.sLeft, nChannels);
            ExpectTurned(right.Get(), c.sFrame.sRight, nChannels);
        }
    }
}

}  // namespace stereo_side_images_test
