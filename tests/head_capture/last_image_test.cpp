// GetImage keeps the left image of the pair as the device's last image where the left sensor
// gives one (not for sensor image type 7); a detection lets it go.
#include "capture_fixture.h"

namespace {

using qxtest::CaptureTest;

TEST_F(CaptureTest, GetImageKeepsTheLeftImageUntilTheNextDetection)
{
    const struct {
        uint32_t nSensorType;  // 1: left sensor image type 3; else type 7
        bool bKept;
    } cases[] = {{1, true}, {0, false}};
    for (const auto& c : cases) {
        m_pHead->Registers().AddU32(0x400218, c.nSensorType);
        CQxXilinxTrellonDevice* p = OpenDevice();
        EXPECT_EQ(p->_LastImage(), nullptr);
        QxRef<IQxSurface> left, right;
        ASSERT_EQ(p->GetImage(left.Out(), right.Out(), 100), 0);
        ASSERT_TRUE(left);
        ASSERT_TRUE(right);
        if (!c.bKept) {
            EXPECT_EQ(p->_LastImage(), nullptr) << "sensor " << c.nSensorType;
        } else {
            // No calibration map: the head's own left image is kept.
            EXPECT_EQ(p->_LastImage(), left.Get());
            QxRef<IQxSurface> left2, right2;
            ASSERT_EQ(p->GetImage(left2.Out(), right2.Out(), 100), 0);
            EXPECT_EQ(p->_LastImage(), left2.Get()) << "the newer image replaces it";
            QxRef<IQxDataBlock> block;
            ASSERT_EQ(p->Detect(0, block.Out()), 0);
            EXPECT_EQ(p->_LastImage(), nullptr);
        }
        p->Stop();
        m_pDevice.Reset();
    }
}

}  // namespace
