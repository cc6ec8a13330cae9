// The simulated head's belt scene: what it puts into each frame (travel, profile across the
// detection window, side images of the laser stripe), checked against its own geometry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "head/wire_bytes.h"
#include "sim/sim_belt_scene.h"
#include "sim/sim_head.h"
#include "sim/sim_stream.h"
#include "support/test_env.h"

namespace sim_belt_scene_test {

// The head's matrix: focal 1000, principal point at the centre of 1280 x 1024, base line 60.
constexpr double kFocal = 1000.0;
constexpr double kCx = 640.0;
constexpr double kCy = 512.0;
constexpr double kBase = 60.0;

class SimBeltScene : public ::testing::Test {
protected:
    SimBeltScene() : m_oHead(Config()) {}

    static SQxSimHeadConfig Config()
    {
        SQxSimHeadConfig c;
        c.strAddress = qxtest::UniqueLoopback();
        return c;
    }

    void SetWindow(uint32_t nLeft, uint32_t nRight, uint32_t nTop, uint32_t nBottom)
    {
        const uint32_t nWords[4] = {nLeft, nRight, nTop, nBottom};
        std::vector<uint8_t> vet(16);
        for (uint32_t i = 0; i < 4; ++i) {
            QxWire::PutU32LE(vet.data() + 4 * i, nWords[i]);
        }
        ASSERT_TRUE(m_oHead.Registers().Poke(0x40006C, 0, vet));
    }

    // A frame as the stream hands it to the scene: side images of the whole sensor height.
    static SQxSimLaserFrame SideImages()
    {
        SQxSimLaserFrame f;
        f.sLeft = {1024, 1024, 0, 0, false, 1};
        f.sRight = {1024, 1024, 0, 0, false, 60};
        return f;
    }

    CQxSimHead m_oHead;
};

TEST_F(SimBeltScene, ProfileSpansTheDetectionWindowAndRisesOverTheLoad)
{
    SQxSimBeltConfig c;
    CQxSimBeltScene oScene(m_oHead, c);
    SetWindow(0, 512, 100, 900);
    // At travel 0 the belt is bare; at 80 the laser crosses the box, at 230 the cylinder's middle.
    struct SCase {
        double dTravel;
        float fY;
        float fZ;
    } cases[] = {{0.0, -200.0f, 1000.0f}, {80.0, -200.0f, 900.0f}, {80.0, 0.0f, 1000.0f},
                 {230.0, 150.0f, 850.0f}, {230.0 + c.fPeriod, 150.0f, 850.0f}};
    for (const SCase& k : cases) {
        const std::vector<SQxSimPoint> vet = oScene.Profile(k.dTravel, 0, 512, 100, 900);
        ASSERT_EQ(vet.size(), 800u) << k.dTravel;
        EXPECT_NEAR(vet.front().fY, (100 - kCy) * c.fBeltZ / kFocal, 1e-3);
        EXPECT_NEAR(vet.back().fY, (899 - kCy) * c.fBeltZ / kFocal, 1e-3);
        const auto it = std::min_element(vet.begin(), vet.end(), [&](const SQxSimPoint& a, const SQxSimPoint& b) {
            return std::fabs(a.fY - k.fY) < std::fabs(b.fY - k.fY);
        });
        EXPECT_NEAR(it->fZ, k.fZ, 0.1) << k.dTravel << " " << k.fY;
        EXPECT_EQ(it->fX, c.fLaserX);
    }
    // Frames take the window the host set.
    SQxSimLaserFrame f;
    oScene.Shape(0, f);
    EXPECT_EQ(f.vetPoints.size(), 800u);
    // A window whose columns miss the stripe finds no line.
    EXPECT_TRUE(oScene.Profile(0.0, 600, 1280, 0, 1024).empty());
}

// The time stamp is the head's clock (the stream's): the scene leaves it.
TEST_F(SimBeltScene, FramesCarryTheTravelAsEncoderCount)
{
    SQxSimBeltConfig c;
    c.dRate = 200.0;  // 2.5 mm per frame at 500 mm/s
    CQxSimBeltScene oScene(m_oHead, c);
    for (uint32_t n = 0; n < 5; ++n) {
        SQxSimLaserFrame f;
        f.nFlagWord = 0x00010000;  // the last-line bit stays
        f.nTimeStamp = 777;
        oScene.Shape(n, f);
        EXPECT_EQ(f.nFlagWord, 0x00010000u | (25u * n)) << n;
        EXPECT_EQ(f.nTimeStamp, 777u) << n;
        EXPECT_DOUBLE_EQ(oScene.Travel(), 2.5 * n);
        EXPECT_EQ(f.vetPoints.size(), 1024u);  // the window: the whole image
    }
    // A new stream starts with index 0: the belt starts again.
    SQxSimLaserFrame f;
    oScene.Shape(0, f);
    EXPECT_EQ(f.nFlagWord & 0xFFFFu, 0u);
}

TEST_F(SimBeltScene, StreamFollowsTheHeadsFrameRate)
{
    SQxSimBeltConfig c;
    c.dRate = 20.0;
    CQxSimBeltScene oScene(m_oHead, c);
    SQxSimStreamConfig s;
    s.dRate = 0.0;
    CQxSimStream oStream(m_oHead, s);
    oScene.FollowFrameRate(oStream);
    EXPECT_EQ(m_oHead.Registers().PeekU32(0x400014), 20u);
    std::vector<uint8_t> vetRate(8, 0);
    QxWire::PutU32LE(vetRate.data(), 500);
    ASSERT_EQ(m_oHead.Registers().Write(0x400014, vetRate.data(), 8), 0);
    EXPECT_DOUBLE_EQ(oScene.Rate(), 500.0);
    SQxSimLaserFrame f;
    oScene.Shape(0, f);
    oScene.Shape(1, f);
    EXPECT_DOUBLE_EQ(oScene.Travel(), 1.0);
    // No longer followed: a write changes nothing.
    oScene.StopFollowing();
    QxWire::PutU32LE(vetRate.data(), 100);
    ASSERT_EQ(m_oHead.Registers().Write(0x400014, vetRate.data(), 8), 0);
    EXPECT_DOUBLE_EQ(oScene.Rate(), 500.0);
}

TEST_F(SimBeltScene, SideImagesShowTheStripeWhereTheProfileLies)
{
    SQxSimBeltConfig c;
    CQxSimBeltScene oScene(m_oHead, c);
    SQxSimLaserFrame f = SideImages();
    f.sLeft.nOriY = 12;  // images cut from the sensor keep its rows
    f.sRight.nOriY = 12;
    f.sLeft.nHeight = 1000;
    f.sRight.nHeight = 1000;
    oScene.Shape(0, f);
    oScene.Shape(32, f);  // travel 800 mm at 20 frames/s: 80 into the second period, on the box
    ASSERT_NE(f.sLeft.pPixels, nullptr);
    ASSERT_NE(f.sRight.pPixels, nullptr);
    // Rows over the bare belt and over the box: the brightest column is where the point projects.
    for (const float fY : {-400.0f, -200.0f, 0.0f}) {
        const float fZ = c.fBeltZ - oScene.HeightAt(oScene.Travel(), fY);
        const double dLeftU = kCx + kFocal * c.fLaserX / fZ;
        const auto nRow = static_cast<uint32_t>(std::lround(kCy + kFocal * fY / fZ)) - 12;
        for (const bool bRight : {false, true}) {
            const std::vector<uint8_t>& vet = *(bRight ? f.sRight.pPixels : f.sLeft.pPixels);
            const uint8_t* pRow = vet.data() + size_t(nRow) * 1024;
            const long nBrightest = std::max_element(pRow, pRow + 1024) - pRow;
            const double dU = bRight ? dLeftU - kFocal * kBase / fZ : dLeftU;
            EXPECT_NEAR(static_cast<double>(nBrightest), dU, 1.0) << fY << (bRight ? " right" : " left");
            EXPECT_GT(pRow[nBrightest], 80);
            EXPECT_LT(pRow[(nBrightest + 200) % 1024], 20);  // dark away from the stripe
        }
    }
}

TEST_F(SimBeltScene, ResultsOnlyModeLeavesTheSideImagesOnTheHead)
{
    CQxSimBeltScene oScene(m_oHead, SQxSimBeltConfig{});
    ASSERT_EQ(m_oHead.Registers().PeekU32(0x10002C), 0u);
    for (const uint32_t nMode : {1u, 5u}) {
        std::vector<uint8_t> vet(4);
        QxWire::PutU32LE(vet.data(), nMode);
        ASSERT_TRUE(m_oHead.Registers().Poke(0x10002C, 0, vet));
        SQxSimLaserFrame f = SideImages();
        oScene.Shape(0, f);
        EXPECT_EQ(f.sLeft.nWidth != 0, nMode != 1) << nMode;
        EXPECT_EQ(f.sRight.nWidth != 0, nMode != 1) << nMode;
        EXPECT_EQ(f.vetPoints.size(), 1024u) << nMode;
    }
}

}  // namespace sim_belt_scene_test
