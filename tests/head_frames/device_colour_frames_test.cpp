// Laser frames of a head with a colour camera: colour words and the colour pixels of points
// follow the camera's switch, colour 2D output and the caller's no-colour-map flag.
#include <gtest/gtest.h>

#include "head/calib_fixture.h"
#include "sim/sim_frame_builder.h"

namespace {

using qxtest::FakeRGBCamera;

// fx 100, cx 160, fy 100, cy 120; the colour camera sits at the 3D origin. The head's remap
// table mirrors columns: projected (u, v) shows at (319 - u, v).
constexpr float kCamInfo[4] = {100.0f, 160.0f, 100.0f, 120.0f};
// Three rows of four, rotation first and translation last: identity and zero, so a point keeps its
// coordinates on the way to the colour camera.
constexpr float kRT[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

// Opens a device with known matrices and a fake colour camera. The fixture holds its own reference
// to the camera, so tests can flip its switch while the device uses it.
class DeviceColourFrames : public qxtest::CalibDeviceTest {
protected:
    CQxXilinxTrellonDevice* OpenWithCamera()
    {
        // The calibration goes into the simulated head before the device opens, so it is there for
        // whatever the opening reads.
        m_pHead->SeedColorCalibration(kCamInfo, kRT, 320, 240);
        CQxXilinxTrellonDevice* p = OpenDevice();
        m_pCamera = QxRef<FakeRGBCamera>(new FakeRGBCamera());
        p->_SetRGBCameraForTest(m_pCamera.Get());
        // These replace the matrices the device has after opening, so they must come after
        // OpenDevice. With both others at identity, the stereo pixels depend on Q alone.
        p->_FrameParam()->SetQMatrix(m_scene.dQ);
        double dId[16];
        QxSetIdentityMatrix4(dId);
        p->_FrameParam()->SetPreMatrix(dId);
        p->_FrameParam()->SetConvertMatrix(dId);
        return p;
    }
    void TearDown() override
    {
        // The device lets go of the camera before the fixture drops its reference, and before the
        // base class tears the device down. Dev() is null when a test ended before opening one.
        if (Dev() != nullptr) {
            Dev()->_SetRGBCameraForTest(nullptr);
        }
        m_pCamera.Reset();
        CalibDeviceTest::TearDown();
    }

    SQxSimScene m_scene;
    QxRef<FakeRGBCamera> m_pCamera;
};

TEST_F(DeviceColourFrames, ColourWordsAndPixelsFollowTheColourSwitches)
{
    CQxXilinxTrellonDevice* p = OpenWithCamera();
    SQxSimLaserFrame f;
    f.bLongLayout = p->_FrameLayout().LongLayout();
    // The four bytes of the colour word differ, so the result shows which survive: 0x223344
    // without the top byte, or 0x44 for the grey value alone.
    f.vetPoints = {{10.0f, 20.0f, 1000.0f, 0x11223344u}};
    const std::vector<uint8_t> bytes = QxSimFrames::LaserFrame(f);
    QxRef<IQxMemBlock> frame;
    ASSERT_TRUE(QxCreateCustomMemBlock(static_cast<uint32_t>(bytes.size()), frame.Out()));
    SQxMemBlockInfo info{};
    ASSERT_TRUE(frame->Lock(&info));
    std::memcpy(info.pData, bytes.data(), bytes.size());
    frame->Unlock();

    // Colour pixel: 100 * 10 / 1000 + 160 = 161 and 100 * 20 / 1000 + 120 = 122, mirrored to 319 -
    // 161 = 158. That row has no right pixel and expects (0, 0); the others expect the stereo
    // pair.
    struct Case {
        const char* pszName;
        bool bCamera;
        bool bColor2D;
        bool bNoColorMap;
        uint32_t nColor;
        SQxLd2DPoint sLeft, sRight;
    } const cases[] = {
        // Through the point convertor: projected (161, 122) shows at (158, 122).
        {"colour 2D output", true, true, false, 0x223344u, {158, 122}, {0, 0}},
        {"no colour map for this frame", true, true, true, 0x223344u, {325, 250}, {275, 250}},
        {"colour 2D output off", true, false, false, 0x223344u, {325, 250}, {275, 250}},
        {"camera switched off: grey values", false, false, false, 0x44u, {325, 250}, {275, 250}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.pszName);
        // The camera is switched on for the EnableOutputColor2D call and put into the row's state
        // afterwards, so no row depends on what the previous one left.
        m_pCamera->m_bEnable = true;
        ASSERT_EQ(p->EnableOutputColor2D(k.bColor2D), 0);
        m_pCamera->m_bEnable = k.bCamera;
        QxRef<IQxTrellonResultBlock> block;
        ASSERT_EQ(p->_CreateResultBlock(false, frame.Get(), false, block.Out(), false, false, k.bNoColorMap), 0);
        int n = 0;
        auto* p3 = static_cast<const SQxLd3DPointFColor*>(block->Get3DPoints(keResultDataType_PointFColor, &n));
        auto* p2 = static_cast<const SQxLd2DPointPair*>(block->Get2DPoints(keResultDataType_PointFColor, &n));
        ASSERT_EQ(n, 1);
        EXPECT_EQ(p3[0].nColor, k.nColor);
        EXPECT_EQ(p2[0].sLeft.nX, k.sLeft.nX);
        EXPECT_EQ(p2[0].sLeft.nY, k.sLeft.nY);
        EXPECT_EQ(p2[0].sRight.nX, k.sRight.nX);
        EXPECT_EQ(p2[0].sRight.nY, k.sRight.nY);
    }
}

// A colour side sensor without a colour camera switched on: a second colour image (push kind
// 11) colours the points of the laser frames that follow.
TEST_F(DeviceColourFrames, SecondColourImageColoursThePointsOfAColourSensorHead)
{
    class BGRCamera : public FakeRGBCamera {
    public:
        int32_t GetColorSensorImageType() override { return keLdImage_BGR24; }
    };
    CQxXilinxTrellonDevice* p = OpenWithCamera();
    QxRef<BGRCamera> pCamera(new BGRCamera());
    // With the camera off, any colour in the points has to come from the pushed image.
    pCamera->m_bEnable = false;
    pCamera->m_sResolution = {640, 480};
    p->_SetRGBCameraForTest(pCamera.Get());
    ASSERT_EQ(p->SetLRSensorImageType(keLdImage_BayerRG8, keLdImage_BayerBG8), 0);
    // Processing that could change or turn the pushed pixels is switched off, since the expected
    // colour is computed from the raw pattern.
    ASSERT_EQ(p->EnableISPAWB(false), 0);
    ASSERT_EQ(p->EnableISPCCM(false), 0);
    ASSERT_EQ(p->EnableRotateRGBImage(false), 0);
    // EXPECT is used here because ASSERT needs a function that returns void; fnPoint below returns
    // nothing and can use ASSERT.
    auto fnBlock = [](const std::vector<uint8_t>& bytes) {
        QxRef<IQxMemBlock> block;
        EXPECT_TRUE(QxCreateCustomMemBlock(static_cast<uint32_t>(bytes.size()), block.Out()));
        SQxMemBlockInfo info{};
        EXPECT_TRUE(block->Lock(&info));
        std::memcpy(info.pData, bytes.data(), bytes.size());
        block->Unlock();
        return block;
    };
    SQxSimLaserFrame f;
    f.bLongLayout = p->_FrameLayout().LongLayout();
    f.vetPoints = {{10.0f, 20.0f, 1000.0f, 0x11223344u}};
    QxRef<IQxMemBlock> frame = fnBlock(QxSimFrames::LaserFrame(f));
    auto fnPoint = [&](uint32_t* pnColor, SQxLd2DPoint* pLeft) {
        QxRef<IQxTrellonResultBlock> block;
        ASSERT_EQ(p->_CreateResultBlock(false, frame.Get(), false, block.Out(), false, false, false), 0);
        int n = 0;
        auto* p3 = static_cast<const SQxLd3DPointFColor*>(block->Get3DPoints(keResultDataType_PointFColor, &n));
        auto* p2 = static_cast<const SQxLd2DPointPair*>(block->Get2DPoints(keResultDataType_PointFColor, &n));
        ASSERT_EQ(n, 1);
        *pnColor = p3[0].nColor;
        *pLeft = p2[0].sLeft;
    };
    uint32_t nColor = 0;
    SQxLd2DPoint sLeft{};
    fnPoint(&nColor, &sLeft);
    EXPECT_EQ(nColor, 0x44u) << "no second image yet: grey values";

    QxSimFrames::SQxSimColorPush sPush;
    sPush.nKind = 11;
    sPush.nWidth = 400;
    sPush.nHeight = 300;
    sPush.nOriX = sPush.nOriY = 0;
    sPush.nChannels = 3;
    sPush.nSeed = 9;
    QxRef<IQxMemBlock> push = fnBlock(QxSimFrames::ColorPush(sPush));
    p->_ProcessColorPush(SQxXilinxPushDataEle{11, push.Get()}, nullptr);
    fnPoint(&nColor, &sLeft);
    // The pixel must lie inside the 400 by 300 push before the pattern is evaluated there; a -1
    // would turn into a huge unsigned number.
    ASSERT_GE(sLeft.nX, 0);
    ASSERT_LT(sLeft.nX, 400);
    ASSERT_GE(sLeft.nY, 0);
    ASSERT_LT(sLeft.nY, 300);
    // The pattern is seed + 3x + 7y, one more for each channel, wrapping at 256. Pixel (0, 0) has
    // bytes 9, 10, 11 and gives 0x090A0B: the first byte lands in bits 16 to 23.
    const uint32_t b0 = (9u + 3u * uint32_t(sLeft.nX) + 7u * uint32_t(sLeft.nY)) & 0xFF;
    EXPECT_EQ(nColor, (b0 << 16) | (((b0 + 1) & 0xFF) << 8) | ((b0 + 2) & 0xFF));
    // The local camera ends with this test, so the device is given the fixture's camera again
    // first.
    p->_SetRGBCameraForTest(m_pCamera.Get());
}

}  // namespace
