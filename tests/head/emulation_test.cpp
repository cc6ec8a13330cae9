// Emulation data sets (calibration directory, image pushes), their file formats and the
// single-camera laser-plane fit, against the simulated head.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "head/emulation_files.h"
#include "head/wire_bytes.h"
#include "head/xilinx_reg_value.h"
#include "kernel/image_utils.h"
#include "sim/sim_emulation.h"
#include "sim/sim_frame_builder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The verilog parameter file as the head's tools write it: ROI groups 0 and 1 share their
// size (lines 4 and 5), references on lines 10 to 12, groups 2 and 3 on lines 13 to 20, word
// A on line 23 and word B on line 25.
std::string VerilogText(const uint32_t (&nGroups)[4][4], const uint32_t (&nRefs)[3], uint32_t nWordA, uint32_t nWordB)
{
    // The highest line used is 25, so the file has 26 lines. Lines without a meaning here stay 0.
    std::vector<uint32_t> vetLines(26, 0);
    vetLines[0] = nGroups[0][0];
    vetLines[1] = nGroups[1][0];
    vetLines[2] = nGroups[0][1];
    vetLines[3] = nGroups[1][1];
    vetLines[4] = nGroups[0][2];
    vetLines[5] = nGroups[0][3];
    for (int i = 0; i < 3; ++i) {
        vetLines[10 + i] = nRefs[i];
    }
    for (int g = 2; g < 4; ++g) {
        for (int k = 0; k < 4; ++k) {
            vetLines[13 + 4 * (g - 2) + k] = nGroups[g][k];
        }
    }
    vetLines[23] = nWordA;
    vetLines[25] = nWordB;
    std::string str;
    for (uint32_t n : vetLines) {
        str += std::to_string(n) + "\n";
    }
    return str;
}

// Each group is x, y, width and height. The first two share 64 by 256, as the file format needs.
const uint32_t kGroups[4][4] = {{10, 20, 64, 256}, {100, 20, 64, 256}, {1, 2, 3, 4}, {5, 6, 7, 8}};
// The first two are in units of 1/1024 and reach the head as 2.0 and 0.5. The third does not show
// up in the reference register, which holds 0.0 in that place.
const uint32_t kRefs[3] = {2048, 512, 7};

class EmulationTest : public qxtest::DeviceTest {
protected:
    CQxXilinxTrellonDevice* OpenDevice(bool bEmulation = true)
    {
        m_pEmulation = std::make_unique<CQxSimEmulation>(*m_pHead);
        // The mode is set in the head before the device opens, so that the open already finds the
        // emulation switched on or off.
        m_pHead->Registers().Poke(0x100234, 0, QxWire::WordsLE({bEmulation ? 1 : 0}));
        MakeDevice();
        EXPECT_EQ(Dev()->Open(nullptr), 0);
        m_pHead->Registers().ClearWrites();
        m_pHead->ClearRequests();
        return Dev();
    }
    // Keeps order and repetitions, so comparing the whole list also proves that nothing else was
    // written.
    std::vector<uint32_t> WrittenAddresses()
    {
        std::vector<uint32_t> vet;
        for (const SQxSimRegWrite& w : m_pHead->Registers().Writes()) {
            vet.push_back(w.nAddress);
        }
        return vet;
    }
    // A register the head does not have fails the test here and gives an empty buffer.
    Bytes Reg(uint32_t nAddress)
    {
        Bytes vet;
        EXPECT_TRUE(m_pHead->Registers().Peek(nAddress, vet));
        return vet;
    }
    void MakeDataSet()
    {
        // The paths are relative to the test's own work directory. mkdir fails when the directory
        // exists, so this may run once per test. The parameter file lies beside the two
        // directories, not inside them.
        ASSERT_EQ(mkdir("emu", 0755), 0);
        ASSERT_EQ(mkdir("calib", 0755), 0);
        m_oDir.WriteFile("data_para_verilog.txt", VerilogText(kGroups, kRefs, 11, 22));
    }
    std::unique_ptr<CQxSimEmulation> m_pEmulation;
};

TEST_F(EmulationTest, ModeOffLeavesTheHeadAlone)
{
    CQxXilinxTrellonDevice* p = OpenDevice(false);
    // The data set is complete, so the -1 below is due to the mode and not to a missing file.
    MakeDataSet();
    OtherParam sOther{};
    EXPECT_EQ(p->ConfigEmulationParam("emu", "calib", "data", &sOther), -1);
    EXPECT_EQ(p->PushEmulationDetectImageData("data", 1), -1);
    EXPECT_TRUE(WrittenAddresses().empty());
}

TEST_F(EmulationTest, DirectoryWithoutOptionalFilesWritesReferenceAndROIs)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    MakeDataSet();
    EXPECT_EQ(p->ConfigEmulationParam("emu", "calib", "data", nullptr), 0);
    // Both directories are empty, so the writes come from the parameter file alone: the reference
    // first, the regions after it.
    EXPECT_EQ(WrittenAddresses(), std::vector<uint32_t>({0x300084, 0x40006C}));
    // Group {x 10, y 20, w 64, h 256} -> {10, 74, 20, 276}.
    const Bytes vetROIs = Reg(0x40006C);
    ASSERT_EQ(vetROIs.size(), 64u);
    // The head takes each region as left, right, top, bottom, where right is x + width and bottom
    // is y + height. Group 2 {1, 2, 3, 4} becomes {1, 4, 2, 6} and group 3 {5, 6, 7, 8} becomes
    // {5, 12, 6, 14}.
    const int32_t nWant[16] = {10, 74, 20, 276, 100, 164, 20, 276, 1, 4, 2, 6, 5, 12, 6, 14};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(static_cast<int32_t>(QxWire::GetU32LE(vetROIs.data() + 4 * i)), nWant[i]) << i;
    }
    const Bytes vetRef = Reg(0x300084);
    // 2048 / 1024 = 2.0, and in the next check 512 / 1024 = 0.5.
    EXPECT_DOUBLE_EQ(QxRegValue::Get<double>(vetRef.data()), 2.0);
    EXPECT_DOUBLE_EQ(QxRegValue::Get<double>(vetRef.data() + 8), 0.5);
    EXPECT_DOUBLE_EQ(QxRegValue::Get<double>(vetRef.data() + 16), 0.0);

    // Missing pieces.
    EXPECT_EQ(p->ConfigEmulationParam("none", "calib", "data", nullptr), -1);
    EXPECT_EQ(p->ConfigEmulationParam("emu", "calib", "nodata", nullptr), -89997);
}

TEST_F(EmulationTest, OtherFileResolution)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    MakeDataSet();
    // No two fields have the same value, so a field read into the wrong place would show.
    const OtherParam sWritten{2, 3, 12.5, 0.25, 1, 40.0, 2048, 0.01};
    // Equal to the head's emulated resolution: the rest is loaded.
    SQxVideoResolution sSame{1280, 1024};
    ASSERT_TRUE(QxDebugUtils::SaveOtherParam("calib/Other.txt", &sSame, &sWritten));
    OtherParam sOther{};
    EXPECT_EQ(p->ConfigEmulationParam("emu", "calib", "data", &sOther), 0);
    EXPECT_EQ(sOther.nPointCloudProcMode, 3);
    EXPECT_DOUBLE_EQ(sOther.dObjRunSpeed, 12.5);
    EXPECT_DOUBLE_EQ(sOther.dEncoderDistancePerPulse, 0.01);
    EXPECT_EQ(sOther.nEncoderResolution, 2048);

    // Another one is written and the head must restart first.
    m_pHead->Registers().ClearWrites();
    SQxVideoResolution sOtherSize{640, 480};
    ASSERT_TRUE(QxDebugUtils::SaveOtherParam("calib/Other.txt", &sOtherSize, &sWritten));
    EXPECT_EQ(p->ConfigEmulationParam("emu", "calib", "data", nullptr), -79914);
    // The resolution is the single write: the call returns before the reference and the regions,
    // which would belong to the old image size.
    EXPECT_EQ(WrittenAddresses(), std::vector<uint32_t>({0x10023C}));
    // Width and height go out as two 32-bit words in one write.
    EXPECT_EQ(Reg(0x10023C), QxWire::WordsLE({640, 480}));
}

TEST_F(EmulationTest, OptionalFilesReachTheHead)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    MakeDataSet();
    m_oDir.WriteFile("calib/ForwardMapDataLeft.txt", "1, 2\n3, 4\n");
    m_oDir.WriteFile("calib/ForwardMapDataRight.txt", "5, 6\n");
    // Each entry is a position followed by the four values of its plane.
    const std::vector<SQxPanelCalibData> vetPanel = {{-10.0f, {0.1f, 0.2f, 0.3f, 0.4f}},
                                                     {10.0f, {0.5f, 0.6f, 0.7f, 0.8f}}};
    ASSERT_TRUE(QxDebugUtils::SaveStaticPanelParam("calib/AlgoSwingPlaneTable.txt", 0.5f, vetPanel));
    const float fCam[4] = {1000.0f, 320.0f, 1001.0f, 240.0f};
    const float fRT[12] = {1, 0, 0, 10, 0, 1, 0, 20, 0, 0, 1, 30};
    ASSERT_TRUE(QxDebugUtils::SaveRGBCalibParam("calib/RGBCalibParam.txt", fCam, fRT));
    EXPECT_EQ(p->ConfigEmulationParam("emu", "calib", "data", nullptr), 0);
    const std::vector<uint32_t> vetWritten = WrittenAddresses();
    // Just presence is checked here. The order and any further writes are left open.
    for (uint32_t nAddress : {0x300084u, 0x40006Cu, 0x300400u, 0x300300u, 0x300310u}) {
        EXPECT_NE(std::find(vetWritten.begin(), vetWritten.end(), nAddress), vetWritten.end()) << std::hex << nAddress;
    }
    const Bytes vetCam = Reg(0x300300);
    EXPECT_FLOAT_EQ(QxRegValue::Get<float>(vetCam.data() + 4), 320.0f);
    const Bytes vetRT = Reg(0x300310);
    // Byte 44 is the twelfth float, the last one of fRT, so the whole matrix must have arrived.
    EXPECT_FLOAT_EQ(QxRegValue::Get<float>(vetRT.data() + 44), 30.0f);
}

TEST_F(EmulationTest, FileFormatsRoundTrip)
{
    double dQ[16];
    for (int i = 0; i < 16; ++i) {
        // The tiny last term needs more digits than a float can hold, so a file written with too
        // few digits fails the comparison.
        dQ[i] = i * 1.25 - 3.0 + 1e-9 * i;
    }
    ASSERT_TRUE(QxMatrixUtils::SaveQMatrix("q.xml", dQ));
    double dBack[16] = {};
    ASSERT_TRUE(QxMatrixUtils::LoadQMatrix("q.xml", dBack));
    for (int i = 0; i < 16; ++i) {
        EXPECT_DOUBLE_EQ(dBack[i], dQ[i]);
    }
    // Three values where sixteen are needed: the file is well formed but must still be refused.
    m_oDir.WriteFile("short.xml", "<a><Q><data>1 2 3</data></Q></a>");
    EXPECT_FALSE(QxMatrixUtils::LoadQMatrix("short.xml", dBack));
    EXPECT_FALSE(QxMatrixUtils::LoadQMatrix("missing.xml", dBack));

    float fBase = 0, fMid[2] = {}, fMax[2] = {};
    int32_t nDiv = 0;
    const float fM[2] = {1.5f, 2.5f}, fX[2] = {3.5f, 4.5f};
    ASSERT_TRUE(QxDebugUtils::SaveRGBASyncParam("async.txt", 0.75f, fM, fX, 9));
    ASSERT_TRUE(QxDebugUtils::LoadRGBASyncParam("async.txt", &fBase, fMid, fMax, &nDiv));
    EXPECT_FLOAT_EQ(fBase, 0.75f);
    EXPECT_FLOAT_EQ(fMax[1], 4.5f);
    EXPECT_EQ(nDiv, 9);

    // The unreadable line is skipped, so two entries remain. The forward map reader differs: it
    // repeats the previous pair for such a line.
    m_oDir.WriteFile("panel.txt", "0.5\n1 2 3 4 5\nbroken line\n6 7 8 9 10\n");
    float fStep = 0;
    std::vector<SQxPanelCalibData> vetPanel;
    ASSERT_TRUE(QxDebugUtils::LoadStaticPanelParam("panel.txt", &fStep, &vetPanel));
    ASSERT_EQ(vetPanel.size(), 2u);
    EXPECT_FLOAT_EQ(vetPanel[1].fPlane[3], 10.0f);

    // The keys come out of their usual order, with and without spaces around the equals sign. A
    // line without a key and an unknown key are passed over, and a field that is not named keeps
    // its 0.
    m_oDir.WriteFile("other.txt", "Height = 480\nnonsense\nWidth=640\nFixedStep = 0.5\nUnknown = 3\n");
    SQxVideoResolution sRes{};
    OtherParam sOther{};
    ASSERT_TRUE(QxDebugUtils::LoadOtherParam("other.txt", &sRes, &sOther));
    EXPECT_EQ(sRes.nWidth, 640);
    EXPECT_EQ(sRes.nHeight, 480);
    EXPECT_DOUBLE_EQ(sOther.dFixedStep, 0.5);
    EXPECT_EQ(sOther.nPointCloudProcMode, 0);
}

TEST_F(EmulationTest, PushWithTriggerOneWritesTheImagesOnly)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    MakeDataSet();
    EXPECT_EQ(p->PushEmulationDetectImageData("data", 1), -1);  // no bitmaps yet
    // Width and height differ, so a mix-up of the two shows. A width of 6 also leaves padding at
    // the end of the rows in a BMP file, which must not reach the head.
    const uint32_t nW = 6, nH = 4;
    Bytes vetLeft(nW * nH), vetRight(nW * nH);
    for (uint32_t i = 0; i < nW * nH; ++i) {
        // The left image runs from 0 to 69 and the right one from 200 down to 177, so swapped
        // images cannot pass unnoticed.
        vetLeft[i] = static_cast<uint8_t>(i * 3);
        vetRight[i] = static_cast<uint8_t>(200 - i);
    }
    for (auto [szName, pvet] : {std::pair{"data_L.bmp", &vetLeft}, std::pair{"data_R.bmp", &vetRight}}) {
        SQxLdImageData s{};
        s.pData = pvet->data();
        s.nDataSize = nW * nH;
        s.nWidth = nW;
        s.nHeight = nH;
        s.eImageType = 7;
        s.nBitsPerChannel = 8;
        s.nChannels = 1;
        ASSERT_EQ(QxImageUtils::SaveImage(szName, &s), 0);
    }
    ASSERT_EQ(p->PushEmulationDetectImageData("data", 1), 0);
    ASSERT_EQ(m_pEmulation->Blocks(), 1u);
    const std::vector<uint32_t> vetHeader = m_pEmulation->LastHeader();
    // After the first two entries come words A and B, 11 and 22, and then regions 0 and 1 as x, y,
    // width, height. The last four are the image sizes after the turn, so the old height 4 stands
    // first as the new width.
    EXPECT_EQ(vetHeader, std::vector<uint32_t>({64, 1, 11, 22, 10, 20, 64, 256, 100, 20, 64, 256, nH, nW, nH, nW}));
    // A quarter turn counter-clockwise: row r, column c comes from source row c, column W-1-r.
    const Bytes vetOut = m_pEmulation->LastLeft();
    ASSERT_EQ(vetOut.size(), nW * nH);
    for (uint32_t r = 0; r < nW; ++r) {
        for (uint32_t c = 0; c < nH; ++c) {
            // The turned image has nH pixels in a row. For r = 1, c = 2 the target index is 6 and
            // the source index 2 * 6 + 4 = 16, with the value 48.
            EXPECT_EQ(vetOut[r * nH + c], vetLeft[c * nW + (nW - 1 - r)]) << r << "," << c;
        }
    }
    EXPECT_EQ(m_pEmulation->LastRight().size(), nW * nH);
    EXPECT_TRUE(Seen(16).empty());
}

// Frames of the single-camera calibration: laser lines on the plane z = 900 + 0.5 x + 0.25 y,
// one line per frame at another y.
class LaserPlaneTest : public EmulationTest {
protected:
    void ServeFrames(bool bWithPoints)
    {
        m_pHead->SetCommand(9, [this, bWithPoints](const SQxSimPacket&, std::vector<uint8_t>& out) {
            SQxSimLaserFrame f;
            f.nFrameWord = ++m_nFrame;
            f.nTimeStamp = 1000 * m_nFrame;
            // Frames 1 to 9 lie at y = -40 to 40 and frame 10 at -50, so ten frames give ten
            // different lines. Lines at one single y would not fix the tilt of the plane in that
            // direction.
            const float fY = -50.0f + 10.0f * static_cast<float>(m_nFrame % 10);
            // Without points the loop does not run, and the head still answers with a valid but
            // empty frame.
            for (int i = 0; bWithPoints && i < 20; ++i) {
                const float fX = -100.0f + 10.0f * static_cast<float>(i);
                // At x = -100 and y = -40 the height is 900 - 50 - 10 = 840.
                f.vetPoints.push_back({fX, fY, 900.0f + 0.5f * fX + 0.25f * fY, 0});
            }
            out = QxSimFrames::LaserFrame(f);
            return 0;
        });
    }
    uint32_t m_nFrame = 0;
};

TEST_F(LaserPlaneTest, PlaneFromTenDetections)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    ServeFrames(true);
    ASSERT_EQ(p->ComputeLaserPlane(), 0);
    // One frame is fetched for each detection, and none is left over or read twice.
    EXPECT_EQ(m_nFrame, 10u);
    double dQ[16];
    p->_GetQMatrix(dQ);
    // Expected: the plane's unit normal with c > 0, then the camera form.
    const double dNorm = std::sqrt(0.25 + 0.0625 + 1.0);
    // The plane written as -0.5 x - 0.25 y + z - 900 = 0 and divided by the length of its normal,
    // about 1.1456.
    const double a = -0.5 / dNorm, b = -0.25 / dNorm, c = 1.0 / dNorm, d = -900.0 / dNorm;
    const double dWant[5] = {a, b, a * dQ[3] + b * dQ[7] + c * dQ[11], -d * dQ[11], 1.0 / dQ[14]};
    const Bytes vetPlane = Reg(0x300104);
    for (int i = 0; i < 5; ++i) {
        // The tolerance is 0.001 for small values and grows in proportion for values above 1,
        // since the fit works on measured points and is not exact.
        EXPECT_NEAR(QxRegValue::Get<double>(vetPlane.data() + 8 * i), dWant[i], 1e-3 * std::max(1.0, std::fabs(dWant[i])))
            << i;
    }
    EXPECT_EQ(m_pHead->Registers().PeekU32(0x300100) & 0xFF, 1u);
}

TEST_F(LaserPlaneTest, NoPlaneWritesNothing)
{
    struct SCase {
        const char* szName;
        bool bPoints;
        bool bZeroQ14;
    };
    // The last plane value is 1 / Q[14], so a zero there leaves no usable result although the
    // points are good. This case comes last because the changed matrix stays in the head.
    for (const SCase& c : {SCase{"frames without points", false, false}, SCase{"Q[14] of zero", true, true}}) {
        SCOPED_TRACE(c.szName);
        if (c.bZeroQ14) {
            Bytes vetQ = Reg(0x300000);
            QxRegValue::Put<double>(vetQ.data() + 8 * 14, 0.0);
            // Must happen before the open, so that the device works with the changed matrix.
            m_pHead->Registers().Poke(0x300000, 0, vetQ);
        }
        CQxXilinxTrellonDevice* p = OpenDevice();
        ServeFrames(c.bPoints);
        EXPECT_EQ(p->ComputeLaserPlane(), -79989);
        // Other writes are allowed. Just the plane and its switch must stay untouched, so the head
        // keeps its former plane.
        for (uint32_t nAddress : WrittenAddresses()) {
            EXPECT_NE(nAddress, 0x300104u);
            EXPECT_NE(nAddress, 0x300100u);
        }
    }
}

}  // namespace
