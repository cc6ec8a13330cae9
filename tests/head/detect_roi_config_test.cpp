// The detect ROI as callers set and read it, the Q matrix in use and bin mode, against the
// simulated head.
#include <gtest/gtest.h>

#include <cstring>

#include "calib_fixture.h"
#include "kernel/map_data.h"

namespace {

using qxtest::CalibDeviceTest;
using qxtest::SameRect;

// The memory image of n doubles, 8 bytes each, so that a register can be seeded with a matrix or
// compared with one bit for bit.
std::vector<uint8_t> DoubleBytes(const double* pd, size_t n)
{
    std::vector<uint8_t> vet(n * 8);
    std::memcpy(vet.data(), pd, vet.size());
    return vet;
}

class ROIConfigTest : public CalibDeviceTest {
protected:
    // Fills the head's ROI block in its fixed order: sensor left, sensor right, calibrated left,
    // calibrated right. A failing ASSERT_TRUE leaves only this helper; the calling test goes on.
    void PokeROIBlock(std::initializer_list<SQxLdROIRect> lst)
    {
        ASSERT_TRUE(m_pHead->Registers().Poke(0x40006C, 0, RectBytes(lst)));
    }
};

TEST_F(ROIConfigTest, SensorCoordinatesGoToTheHeadAndReadBack)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    // This decides the path: in raw mode the pair goes to 0x400214 as given, in calibrated mode it
    // is mapped and goes to 0x40006C.
    ASSERT_TRUE(p->IsRawDetectROI());
    const SQxLdROIRect sLeft{100, 228, 10, 266};
    const SQxLdROIRect sRight{300, 428, 20, 276};
    EXPECT_EQ(p->ConfigDetectROI(nullptr, &sRight), QXLD_E_NULL_INPUT);
    EXPECT_TRUE(WritesTo(0x400214).empty());
    ASSERT_EQ(p->ConfigDetectROI(&sLeft, &sRight), 0);
    ASSERT_EQ(WritesTo(0x400214).size(), 1u);
    // One size serves both sides: width 228 - 100 = 128, height 266 - 10 = 256, then the left top
    // 10, the left edges 100 and 300, and the right top 20.
    EXPECT_EQ(WritesTo(0x400214)[0].vetData, WordBytes({128, 256, 10, 100, 300, 20}));

    SQxLdROIRect sGotLeft{};
    SQxLdROIRect sGotRight{};
    ASSERT_EQ(p->GetConfigDetectROI(&sGotLeft, &sGotRight), 0);
    EXPECT_TRUE(SameRect(sGotLeft, sLeft)) << sGotLeft;
    EXPECT_TRUE(SameRect(sGotRight, sRight)) << sGotRight;
    EXPECT_EQ(p->GetConfigDetectROI(&sGotLeft, nullptr), QXLD_E_NULL_INPUT);
}

TEST_F(ROIConfigTest, ReadBackKeepsTheHeadsBlockAndSurvivesAFailedRead)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    const SQxLdROIRect sRawL{64, 192, 32, 288};
    const SQxLdROIRect sRawR{640, 768, 40, 296};
    // The eight values 1 to 8 all differ, so a swapped side, field or record shows up.
    const SQxLdROIRect sCalL{1, 2, 3, 4};
    const SQxLdROIRect sCalR{5, 6, 7, 8};
    PokeROIBlock({sRawL, sRawR, sCalL, sCalR});
    SQxLdROIRect sL{};
    SQxLdROIRect sR{};
    ASSERT_EQ(p->GetConfigDetectROI(&sL, &sR), 0);
    EXPECT_TRUE(SameRect(sL, sRawL)) << sL;
    EXPECT_TRUE(SameRect(sR, sRawR)) << sR;
    SQxLdROIRect sRaw[2]{};
    ASSERT_EQ(p->GetRawDetectROI(&sRaw[0], &sRaw[1]), 0);
    EXPECT_TRUE(SameRect(sRaw[0], sRawL));
    EXPECT_TRUE(SameRect(sRaw[1], sRawR));
    SQxLdROIRect sCal[2]{};
    ASSERT_EQ(p->GetCalibROI(&sCal[0], &sCal[1]), 0);
    EXPECT_TRUE(SameRect(sCal[0], sCalL));
    EXPECT_TRUE(SameRect(sCal[1], sCalR));

    // The read's code, and the pair from the values kept before.
    m_pHead->Registers().Remove(0x40006C);
    // Cleared first, so the rectangles checked below can only come from the failed call itself. A
    // caller must look at the code, because the outputs look valid either way.
    sL = sR = SQxLdROIRect{};
    EXPECT_EQ(p->GetConfigDetectROI(&sL, &sR), kSimErrNoRegister);
    EXPECT_TRUE(SameRect(sL, sRawL)) << sL;
    EXPECT_TRUE(SameRect(sR, sRawR)) << sR;
}

class BinnedConfigTest : public ROIConfigTest {
protected:
    void Configure(SQxSimHeadConfig& c) override
    {
        ROIConfigTest::Configure(c);
        c.nSensorWidth = 640;  // binned by 2 in both directions
        c.nSensorHeight = 512;
    }
};

TEST_F(BinnedConfigTest, ReadBackDividesByTheBinScaleHalvesAwayFromZero)
{
    // The register has to be there before _SwitchCalibROI below, which brings the binned-ROI flag
    // in line with it.
    m_pHead->Registers().AddU32(0x400140, 1);
    CQxXilinxTrellonDevice* p = OpenDevice();
    ASSERT_EQ(p->_SwitchCalibROI(false), 0);  // the binned-ROI flag follows the bin mode
    struct SCase {
        SQxLdROIRect sRaw;
        SQxLdROIRect sBinned;
    };
    // Each edge is halved on its own: 203 / 2 = 101.5 gives 102, 11 / 2 = 5.5 gives 6, -1 / 2 =
    // -0.5 gives -1 and -3 / 2 = -1.5 gives -2.
    const SCase cases[] = {
        {{202, 330, 10, 266}, {101, 165, 5, 133}},
        {{203, 331, 11, 267}, {102, 166, 6, 134}},  // .5 goes up
        {{0, 1, -1, -3}, {0, 1, -1, -2}},           // and away from zero below it
    };
    for (const SCase& c : cases) {
        PokeROIBlock({c.sRaw, c.sRaw, c.sRaw, c.sRaw});
        SQxLdROIRect sL{};
        SQxLdROIRect sR{};
        ASSERT_EQ(p->GetConfigDetectROI(&sL, &sR), 0);
        EXPECT_TRUE(SameRect(sL, c.sBinned)) << sL;
        EXPECT_TRUE(SameRect(sR, c.sBinned)) << sR;
        // The raw getter skips the division and returns the sensor values as the head holds them.
        SQxLdROIRect sRaw[2]{};
        p->GetRawDetectROI(&sRaw[0], &sRaw[1]);
        EXPECT_TRUE(SameRect(sRaw[0], c.sRaw)) << sRaw[0];
    }
    float fX = 0.0f;
    float fY = 0.0f;
    ASSERT_EQ(p->GetBinScale(&fX, &fY), 0);
    EXPECT_FLOAT_EQ(fX, 2.0f);
    EXPECT_FLOAT_EQ(fY, 2.0f);
    int32_t nX = 0;
    int32_t nY = 0;
    ASSERT_EQ(p->GetMapScale(&nX, &nY), 0);
    // The map scale is a separate integer factor, 4 here where the bin scale is 2, so one cannot
    // stand in for the other.
    EXPECT_EQ(nX, 4);
    EXPECT_EQ(nY, 4);
}

TEST_F(ROIConfigTest, CalibratedCoordinatesWhileTheCalibrationROIIsOn)
{
    m_pHead->SeedShiftedCalibMaps(8, 4, -8, 0, false);
    m_pHead->Registers().AddU32(0x100090, 1);
    CQxXilinxTrellonDevice* p = OpenDevice();
    QxRef<IQxMapData> pMap;
    ASSERT_TRUE(p->GetMapData(pMap.Out()));
    ASSERT_FALSE(p->IsRawDetectROI());
    const SQxLdROIRect sLeft{100, 300, 40, 200};
    const SQxLdROIRect sRight{120, 320, 40, 200};
    ASSERT_EQ(p->ConfigDetectROI(&sLeft, &sRight), 0);
    ASSERT_EQ(WritesTo(0x40006C).size(), 1u);
    EXPECT_TRUE(WritesTo(0x400214).empty());
    SQxLdROIRect sL{};
    SQxLdROIRect sR{};
    ASSERT_EQ(p->GetConfigDetectROI(&sL, &sR), 0);
    // What comes back is the caller's calibrated pair, not the aligned sensor rectangles that were
    // written along with it.
    EXPECT_TRUE(SameRect(sL, sLeft)) << sL;
    EXPECT_TRUE(SameRect(sR, sRight)) << sR;
    // Different tops are refused in calibrated coordinates.
    const SQxLdROIRect sLower{120, 320, 48, 208};
    // Both records are 200 x 160, so only the tops, 40 and 48, cause the refusal. The sensor path
    // takes unequal tops.
    EXPECT_EQ(p->ConfigDetectROI(&sLeft, &sLower), -79924);
    EXPECT_EQ(WritesTo(0x40006C).size(), 1u);
}

class BinModeTest : public ROIConfigTest {
protected:
    void Configure(SQxSimHeadConfig& c) override
    {
        ROIConfigTest::Configure(c);
        c.nRegCapability |= 0x8000 | 0x10000;  // bin mode and the C-mode set
    }
    // The matrix for the current mode, which need not be the one last written with
    // SetImageCalibMatrix.
    void QInUse(double* pd) { Dev()->GetImageCalibMatrix(pd); }
};

TEST_F(BinModeTest, SwitchingTakesTheMatchingQSet)
{
    double dNormal[16];
    double dCMode[16];
    // The sets share no value (0.5 to 15.5 against -0.25 to -15.25), and all are exact in binary,
    // so memcmp can tell them apart.
    for (int i = 0; i < 16; ++i) {
        dNormal[i] = i + 0.5;
        dCMode[i] = -i - 0.25;
    }
    CQxSimRegisterTable& r = m_pHead->Registers();
    // Each set is 16 doubles in 128 (0x80) bytes, followed at base + 0x80 by its fixed disparity:
    // 11 for the normal set, 22 for the C-mode one.
    r.Add(0x300000, 128, DoubleBytes(dNormal, 16));
    r.Add(0x300200, 128, DoubleBytes(dCMode, 16));
    r.AddU32(0x300080, 11);
    r.AddU32(0x300280, 22);
    CQxXilinxTrellonDevice* p = OpenDevice();
    // Starts at 1 to show that the query itself writes the 0; a plain false could also mean an
    // error.
    int32_t nError = 1;
    EXPECT_FALSE(p->IsEnableBinMode(&nError));
    EXPECT_EQ(nError, 0);

    ASSERT_EQ(p->EnableBinMode(true), 0);
    EXPECT_EQ(r.PeekU32(0x400140), 1u);
    EXPECT_TRUE(p->IsEnableBinMode(&nError));
    double dQ[16];
    QInUse(dQ);
    EXPECT_EQ(std::memcmp(dQ, dCMode, sizeof(dQ)), 0);
    EXPECT_EQ(p->GetDeviceInfo()->nFixedDisparity, 22);
    // The head's ROI registers are set again for the new mode.
    EXPECT_FALSE(WritesTo(0x400214).empty());

    // The normal matrix is written but waits for bin mode off.
    double dNew[16] = {};
    dNew[0] = 42.0;
    ASSERT_EQ(p->SetImageCalibMatrix(dNew), 0);
    std::vector<uint8_t> vetHead;
    r.Peek(0x300000, vetHead);
    EXPECT_EQ(vetHead, DoubleBytes(dNew, 16));
    QInUse(dQ);
    EXPECT_EQ(std::memcmp(dQ, dCMode, sizeof(dQ)), 0);

    ASSERT_EQ(p->EnableBinMode(false), 0);
    QInUse(dQ);
    // Switching back brings the matrix set in the meantime, not the one the device opened with.
    EXPECT_EQ(std::memcmp(dQ, dNew, sizeof(dQ)), 0);
    EXPECT_EQ(p->GetDeviceInfo()->nFixedDisparity, 11);
    dNew[0] = 43.0;
    ASSERT_EQ(p->SetImageCalibMatrix(dNew), 0);
    // With bin mode off, the normal matrix is in use as soon as it is set.
    QInUse(dQ);
    EXPECT_EQ(dQ[0], 43.0);

    // A refused switch changes nothing.
    r.Remove(0x400140);
    // Without its register the head cannot take the switch, and the device must then keep both its
    // flag and its matrix.
    EXPECT_NE(p->EnableBinMode(true), 0);
    EXPECT_FALSE(p->IsEnableBinMode());
    QInUse(dQ);
    EXPECT_EQ(dQ[0], 43.0);
}

TEST_F(ROIConfigTest, BinModeQueryNeedsTheCapability)
{
    // The register says bin mode is on, but this fixture's head does not report the capability, so
    // the query answers false with an error code instead of trusting the register.
    m_pHead->Registers().AddU32(0x400140, 1);
    CQxXilinxTrellonDevice* p = OpenDevice();
    int32_t nError = 0;
    EXPECT_FALSE(p->IsEnableBinMode(&nError));
    EXPECT_EQ(nError, QXLD_E_HEAD_NOT_SUPPORTED);
}

}  // namespace
