// GetImage keeps the left image of the pair as the device's last image where the left sensor
// gives one (not for sensor image type 7); a detection lets it go.
#include <cstdio>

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

namespace last_image_test {

using SavingCapture = qxtest::CaptureTest;

std::vector<uint8_t> ReadAll(const char* szPath)
{
    std::vector<uint8_t> vet;
    if (FILE* pFile = std::fopen(szPath, "rb")) {
        uint8_t by[4096];
        size_t n = 0;
        while ((n = std::fread(by, 1, sizeof(by), pFile)) > 0) {
            vet.insert(vet.end(), by, by + n);
        }
        std::fclose(pFile);
    }
    return vet;
}

// Saving the kept side images while the process thread replaces them frame after frame: each
// file is one whole image (the thread sanitizer sees the two sides meet under one lock).
TEST_F(SavingCapture, KeptSideImagesAreSavedWholeWhileTheHeadStreams)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    ASSERT_EQ(p->StartCapture(0, &m_oSink, nullptr), 0);
    ASSERT_TRUE(m_oSink.WaitCount(2));
    std::vector<uint8_t> vetLeft(16 * 8);
    std::vector<uint8_t> vetRight(16 * 8);
    for (uint32_t r = 0; r < 8; ++r) {
        for (uint32_t c = 0; c < 16; ++c) {
            vetLeft[r * 16 + c] = static_cast<uint8_t>(1 + 3 * c + 7 * r);
            vetRight[r * 16 + c] = static_cast<uint8_t>(50 + 3 * c + 7 * r);
        }
    }
    const size_t nFirst = m_oSink.Count();
    int nSaves = 0;
    while (m_oSink.Count() < nFirst + 20 || nSaves < 20) {
        ASSERT_EQ(p->SaveLRBayerImage("left.raw", "right.raw"), 0);
        ++nSaves;
        ASSERT_EQ(ReadAll("left.raw"), vetLeft);
        ASSERT_EQ(ReadAll("right.raw"), vetRight);
    }
    EXPECT_EQ(p->StopCapture(), 0);
}

}  // namespace last_image_test
