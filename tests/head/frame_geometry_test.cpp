// Side images of a head's laser frames and the device's geometry: rectification through the
// calibration map (the map's own rectangle while swinging; the map may be released meanwhile)
// and scaling to the stream resolution of a binned head.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "calib_fixture.h"
#include "head/features/swing_motor_defaults.h"
#include "kernel/global_setting.h"
#include "kernel/map_data.h"
#include "kernel/surface.h"
#include "sim/sim_frame_builder.h"

namespace frame_geometry_test {

using qxtest::CalibDeviceTest;

class SwingOn : public CQxSwingMotorDefaults {
public:
    bool IsEnableSwingMotor() override { return true; }
};

class FrameGeometry : public CalibDeviceTest {
protected:
    void TearDown() override
    {
        QxGlobalSetting::SetBinModeROI(false);
        if (Dev() != nullptr) {
            Dev()->_SetSwingMotorForTest(nullptr);
        }
        CalibDeviceTest::TearDown();
    }

    // Left image 16 x 8 at sensor (100, 200), right image at (90, 200).
    QxRef<IQxMemBlock> Frame(CQxXilinxTrellonDevice* p)
    {
        SQxSimLaserFrame f;
        f.sLeft = {16, 8, 100, 200, false, 1};
        f.sRight = {16, 8, 90, 200, false, 50};
        f.vetPoints = m_scene.LaserLine();
        f.bLongLayout = p->_FrameLayout().LongLayout();
        const std::vector<uint8_t> bytes = QxSimFrames::LaserFrame(f);
        QxRef<IQxMemBlock> block;
        EXPECT_TRUE(QxCreateCustomMemBlock(static_cast<uint32_t>(bytes.size()), block.Out()));
        SQxMemBlockInfo info{};
        EXPECT_TRUE(block->Lock(&info));
        std::memcpy(info.pData, bytes.data(), bytes.size());
        block->Unlock();
        return block;
    }

    // {x, y, width, height} of the block's left and right images.
    static void Places(IQxTrellonResultBlock* pIBlock, SQxSurfaceDesc* pLeft, SQxSurfaceDesc* pRight)
    {
        QxRef<IQxSurface> left;
        QxRef<IQxSurface> right;
        ASSERT_TRUE(pIBlock->GetLRSurface(left.Out(), right.Out()));
        ASSERT_TRUE(left && right);
        ASSERT_TRUE(left->GetDesc(pLeft));
        ASSERT_TRUE(right->GetDesc(pRight));
    }

    SQxSimScene m_scene;
};

// Left map: calibrated (x, y) at sensor (x + 8, y + 4); right map: (x - 8, y); map scale 4.
TEST_F(FrameGeometry, SwingingFramesAreRectifiedToTheMapsRectangleOfEachImage)
{
    m_pHead->SeedShiftedCalibMaps(8, 4, -8, 0, false);
    CQxXilinxTrellonDevice* p = OpenDevice();
    QxRef<IQxMapData> map;
    ASSERT_TRUE(p->GetMapData(map.Out()));
    QxRef<IQxMemBlock> frame = Frame(p);

    QxRef<SwingOn> swing(new SwingOn());
    p->_SetSwingMotorForTest(swing.Get());
    QxRef<IQxTrellonResultBlock> block;
    ASSERT_EQ(p->_CreateResultBlock(false, frame.Get(), false, block.Out(), false, true), 0);
    SQxSurfaceDesc l{};
    SQxSurfaceDesc r{};
    Places(block.Get(), &l, &r);
    // Sensor columns 100..115 come from calibrated 92..107, rows 200..207 from 196..203.
    EXPECT_EQ(l.nOriX, 92u);
    EXPECT_EQ(l.nOriY, 196u);
    EXPECT_EQ(l.nFrameWidth, 16u);
    EXPECT_EQ(l.nFrameHeight, 8u);
    EXPECT_EQ(r.nOriX, 100u);
    EXPECT_EQ(r.nOriY, 200u);
    EXPECT_EQ(r.nFrameWidth, 16u);
    EXPECT_EQ(r.nFrameHeight, 8u);

    // Not swinging: the device's calibrated rectangles.
    p->_SetSwingMotorForTest(nullptr);
    SQxLdROIRect sCalib[2];
    ASSERT_EQ(p->GetCalibROI(&sCalib[0], &sCalib[1]), 0);
    block.Reset();
    ASSERT_EQ(p->_CreateResultBlock(false, frame.Get(), false, block.Out(), false, true), 0);
    Places(block.Get(), &l, &r);
    EXPECT_EQ(l.nOriX, uint32_t(sCalib[0].nLeft));
    EXPECT_EQ(l.nFrameWidth, uint32_t(sCalib[0].nRight - sCalib[0].nLeft));
}

TEST_F(FrameGeometry, MapAnswersTheCalibratedRectangleOfASensorRectangle)
{
    m_pHead->SeedShiftedCalibMaps(8, 4, -8, 0, false);
    QxRef<IQxMapData> map;
    ASSERT_TRUE(OpenDevice()->GetMapData(map.Out()));
    struct Case {
        const char* pszName;
        bool bLeft;
        SQxLdROIRect sSensor;
        int nResult;
        SQxLdROIRect sCalib;
    } const cases[] = {
        {"left", true, {100, 116, 200, 208}, 0, {92, 108, 196, 204}},
        {"right", false, {90, 106, 200, 208}, 0, {100, 116, 200, 208}},
        {"empty rectangle", true, {100, 100, 200, 208}, -79924, {}},
        {"nothing of the map lands there", true, {0, 4, 0, 2}, -79924, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.pszName);
        for (int nTimes = 0; nTimes < 2; ++nTimes) {  // the kept answer is the same
            SQxLdROIRect sOut{};
            EXPECT_EQ(map->FindCalibROI(k.bLeft, &k.sSensor, &sOut), k.nResult);
            if (k.nResult == 0) {
                EXPECT_EQ(sOut.nLeft, k.sCalib.nLeft);
                EXPECT_EQ(sOut.nRight, k.sCalib.nRight);
                EXPECT_EQ(sOut.nTop, k.sCalib.nTop);
                EXPECT_EQ(sOut.nBottom, k.sCalib.nBottom);
            }
        }
    }
    EXPECT_EQ(map->FindCalibROI(true, nullptr, nullptr), -79993);
}

// The map goes and comes back while frames are rectified through it: each frame holds its own
// reference (a freed map would be read under the address sanitizer).
TEST_F(FrameGeometry, FramesKeepTheirMapWhileItIsReleased)
{
    m_pHead->SeedShiftedCalibMaps(8, 4, -8, 0, false);
    CQxXilinxTrellonDevice* p = OpenDevice();
    QxRef<IQxMapData> map;
    ASSERT_TRUE(p->GetMapData(map.Out()));
    map.Reset();
    QxRef<IQxMemBlock> frame = Frame(p);
    std::atomic<bool> bDone{false};
    std::thread oSwap([&] {
        for (int i = 0; i < 20 && !bDone; ++i) {
            p->ReleaseCalibMap();
            QxRef<IQxMapData> again;
            p->GetMapData(again.Out());
        }
        bDone = true;
    });
    int nFrames = 0;
    while (!bDone) {
        QxRef<IQxTrellonResultBlock> block;
        ASSERT_EQ(p->_CreateResultBlock(false, frame.Get(), false, block.Out(), false, true), 0);
        ++nFrames;
    }
    oSwap.join();
    EXPECT_GT(nFrames, 0);
}

class BinnedHead : public FrameGeometry {
protected:
    void Configure(SQxSimHeadConfig& c) override
    {
        FrameGeometry::Configure(c);
        c.nSensorWidth = 640;  // the stream: half the description's 1280 x 1024
        c.nSensorHeight = 512;
    }
};

// With the global bin-mode-ROI switch, open puts the head's bin mode in force: ROIs are handed
// out in stream coordinates and frames' images are scaled to them. Without it, neither.
TEST_F(BinnedHead, OpenRecomputesTheBinModeROIsAndImagesAreScaled)
{
    struct Case {
        const char* pszName;
        bool bSwitch;
        SQxLdROIRect sROI;
        uint32_t nWidth, nHeight;
    } const cases[] = {
        {"switch on", true, {0, 640, 0, 512}, 8, 4},
        {"switch off", false, {0, 1280, 0, 1024}, 16, 8},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.pszName);
        QxGlobalSetting::SetBinModeROI(k.bSwitch);
        m_pHead->Registers().AddU32(0x400140, 1);
        CQxXilinxTrellonDevice* p = OpenDevice();
        SQxLdROIRect l{};
        SQxLdROIRect r{};
        ASSERT_EQ(p->GetConfigDetectROI(&l, &r), 0);
        EXPECT_EQ(l.nRight, k.sROI.nRight);
        EXPECT_EQ(l.nBottom, k.sROI.nBottom);
        QxRef<IQxMemBlock> frame = Frame(p);
        QxRef<IQxTrellonResultBlock> block;
        ASSERT_EQ(p->_CreateResultBlock(false, frame.Get(), false, block.Out(), false, false), 0);
        SQxSurfaceDesc sLeft{};
        SQxSurfaceDesc sRight{};
        Places(block.Get(), &sLeft, &sRight);
        EXPECT_EQ(sLeft.nFrameWidth, k.nWidth);
        EXPECT_EQ(sLeft.nFrameHeight, k.nHeight);
        EXPECT_EQ(sRight.nFrameWidth, k.nWidth);
        EXPECT_EQ(sRight.nFrameHeight, k.nHeight);
    }
}

}  // namespace frame_geometry_test
