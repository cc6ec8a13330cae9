// Emulation-mode exports against the simulated head: the switch and its trigger mode, the
// emulated size, a parameter set and what it hands to the laser-line tool, and pushed pairs.
#include <sys/stat.h>

#include "capi/advanced_fixture.h"
#include "sim/sim_emulation.h"

namespace emulation_exports_test {

using qxadv::EAt;
using qxadv::ESig;
using qxadv::SFrameCase;

// The three numbers are the codes without an SDK, for a null handle and for a handle of another
// kind. QxLd_ConfigEmulationParam takes three strings and has no row, so the tests call it by
// hand. QxLd_IsSupportEmulationMode has no code to give and returns false, hence its zeros.
const std::vector<SFrameCase> kRows = {
    {"QxLd_IsSupportEmulationMode", ESig::Flag, EAt::Result, 0, 0, 0},
    {"QxLd_EnableEmulationMode", ESig::Bool, EAt::Result, -60000, -79995, -80000},
    {"QxLd_IsEnableEmulationMode", ESig::BoolStatus, EAt::Inline, -60000, -79995, -80000},
    {"QxLd_ConfigEmulationResolution", ESig::Ptr, EAt::Result, -60000, -79995, -80000},
    {"QxLd_GetEmulationResolution", ESig::Ptr, EAt::Result, -60000, -79995, -80000},
    {"QxLd_PushEmulationDetectImageData", ESig::Ptr, EAt::Result, -60000, -79995, -80000},
    {"QxLd_EmulationDetectLaser", ESig::Ptr, EAt::Result, -60000, -79995, -80000},
};

constexpr uint32_t kRegEmulationOn = 0x100234;
constexpr uint32_t kRegResolution = 0x10023C;
constexpr uint32_t kRegTriggerMode = 0x10001C;
constexpr uint32_t kCmdTrigger = 16;

// A 24-bit BMP of w x h, pixel (x, y) grey x + 10 y.
std::string Bitmap(int w, int h)
{
    // BMP rows are padded to a multiple of four bytes: 5 pixels take 15 bytes and become 16, while
    // the 8 pixels used here take 24 and need no padding.
    const int nRow = (3 * w + 3) / 4 * 4;
    // 54 is the 14-byte file header plus the 40-byte info header, so an 8 x 4 picture gives 54 +
    // 96 = 150 bytes.
    const uint32_t nSize = 54 + static_cast<uint32_t>(nRow * h);
    std::string str(nSize, '\0');
    auto put = [&](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) {
            str[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
        }
    };
    str[0] = 'B';
    str[1] = 'M';
    put(2, nSize, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, static_cast<uint32_t>(w), 4);
    put(22, static_cast<uint32_t>(h), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // A positive height means the bottom row is stored first. For 8 x 4, row y = 0 starts
            // at 54 + 3 * 24 = 126 and row y = 3 at 54.
            const size_t at = 54 + static_cast<size_t>((h - 1 - y) * nRow + 3 * x);
            str[at] = str[at + 1] = str[at + 2] = static_cast<char>(x + 10 * y);
        }
    }
    return str;
}

class EmulationBeforeInit : public qxtest::WorkDirTest {};

class EmulationExports : public qxadv::AdvancedExportTest {
protected:
    void SetUp() override
    {
        // The base set-up must come first, because the emulation simulator is built on its
        // m_pHead. The relative paths made here are the ones the tests pass to the exports.
        qxadv::AdvancedExportTest::SetUp();
        m_pEmulation = std::make_unique<CQxSimEmulation>(*m_pHead);
        ASSERT_EQ(mkdir("emu", 0755), 0);
        ASSERT_EQ(mkdir("calib", 0755), 0);
        std::string strVerilog;
        for (int i = 0; i < 26; ++i) {
            strVerilog += std::to_string(i < 4 ? 8 : 4) + "\n";
        }
        m_oDir.WriteFile("data_para_verilog.txt", strVerilog);
        // The pair that "data" names: the exports get the shared prefix, and "nodata" in a later
        // test matches no picture.
        m_oDir.WriteFile("data_L.bmp", Bitmap(8, 4));
        m_oDir.WriteFile("data_R.bmp", Bitmap(8, 4));
    }
    // Only the size and the processing mode vary between tests. The other values are fixed and
    // expected again in ProcessingModeDecidesWhetherTheToolTakesTheSettings, so change both
    // together.
    void WriteOther(int nWidth, int nHeight, int nProcMode)
    {
        m_oDir.WriteFile("calib/Other.txt", "Width=" + std::to_string(nWidth) + "\nHeight=" + std::to_string(nHeight) +
                                                "\nObjRunDirection=1\nPointCloudProcMode=" + std::to_string(nProcMode) +
                                                "\nObjRunSpeed=12.5\nFixedStep=0.25\nEncoderParamType=1\n"
                                                "RollerRadius=40\nEncoderResolution=2048\n"
                                                "EncoderDistancePerPulse=0.01\n");
    }
    // The laser-line tool's motion settings as the host reads them back.
    struct SToolSettings {
        // -1 matches none of the values WriteOther writes, so a getter that left its field unset
        // would fail the comparison with them.
        int nDirection = -1, nMode = -1, nType = -1, nResolution = -1;
        double dSpeed = -1, dStep = -1, dRadius = -1, dPulse = -1;
    };
    // Callers open the tool with QxLd_BeginDetectLaser first. The checks are EXPECT because
    // gtest's ASSERT macros cannot be used in a function that returns a value.
    SToolSettings Tool()
    {
        SToolSettings s;
        EXPECT_EQ(QxLd_GetLaserObjRunDirection(m_hKestrin, &s.nDirection), 0);
        EXPECT_EQ(QxLd_GetPointCloudProcMode(m_hKestrin, &s.nMode), 0);
        EXPECT_EQ(QxLd_GetLaserEncoderParamType(m_hKestrin, &s.nType), 0);
        EXPECT_EQ(QxLd_GetLaserEncoderResolution(m_hKestrin, &s.nResolution), 0);
        EXPECT_EQ(QxLd_GetLaserObjRunSpeedValue(m_hKestrin, &s.dSpeed), 0);
        EXPECT_EQ(QxLd_GetLaserLineFixedStep(m_hKestrin, &s.dStep), 0);
        EXPECT_EQ(QxLd_GetLaserRollerRadius(m_hKestrin, &s.dRadius), 0);
        EXPECT_EQ(QxLd_GetLaserEncoderDistancePerPulse(m_hKestrin, &s.dPulse), 0);
        return s;
    }
    void ExpectToolUntouched(const SToolSettings& sBefore)
    {
        const SToolSettings s = Tool();
        EXPECT_EQ(s.nDirection, sBefore.nDirection);
        EXPECT_EQ(s.nMode, sBefore.nMode);
        EXPECT_EQ(s.nResolution, sBefore.nResolution);
        EXPECT_DOUBLE_EQ(s.dSpeed, sBefore.dSpeed);
        EXPECT_DOUBLE_EQ(s.dPulse, sBefore.dPulse);
    }
    // Addresses in the order of the write log, which a test clears just before the call it
    // examines.
    std::vector<uint32_t> Written()
    {
        std::vector<uint32_t> vet;
        for (const SQxSimRegWrite& w : Regs().Writes()) {
            vet.push_back(w.nAddress);
        }
        return vet;
    }
    size_t Triggers()
    {
        size_t n = 0;
        for (const SQxSimRequestRecord& r : m_pHead->Requests()) {
            n += r.nCommand == kCmdTrigger;
        }
        return n;
    }
    uint32_t Peek32(uint32_t nAddress)
    {
        std::vector<uint8_t> vet;
        EXPECT_TRUE(Regs().Peek(nAddress, vet));
        // Little-endian, first four bytes only, and 0 for a shorter value. The cast on the top
        // byte keeps the shift by 24 out of int's sign bit.
        return vet.size() >= 4 ? vet[0] | vet[1] << 8 | vet[2] << 16 | static_cast<uint32_t>(vet[3]) << 24 : 0;
    }

    std::unique_ptr<CQxSimEmulation> m_pEmulation;
};

TEST_F(EmulationBeforeInit, EachRowReportsItsNoSdkCode)
{
    qxadv::CheckBeforeInit(kRows);
    EXPECT_EQ(QxLd_ConfigEmulationParam(nullptr, "a", "b", "c"), -60000);
}

TEST_F(EmulationExports, FramesOnEveryKindOfHandle)
{
    CheckFrames(kRows, {m_hDalbox, m_hTrellon, m_hCorvane});
    // The address of a local variable serves as a handle the SDK never issued: not null, yet
    // unknown.
    int nUnknown = 0;
    EXPECT_EQ(QxLd_ConfigEmulationParam(nullptr, "emu", "calib", "data"), -79995);
    EXPECT_EQ(QxLd_ConfigEmulationParam(&nUnknown, "emu", "calib", "data"), -80000);
    EXPECT_EQ(QxLd_ConfigEmulationParam(m_hTrellon, "emu", "calib", "data"), -80000);
    // A null handle leaves the status as it was.
    int nStatus = 7;
    EXPECT_FALSE(QxLd_IsEnableEmulationMode(nullptr, &nStatus));
    EXPECT_EQ(nStatus, 7);
}

TEST_F(EmulationExports, NullRecordsAndPathsNeverReachTheHead)
{
    EXPECT_EQ(QxLd_ConfigEmulationResolution(m_hKestrin, nullptr), -59998);
    EXPECT_EQ(QxLd_GetEmulationResolution(m_hKestrin, nullptr), -59998);
    const char* szGood = "emu";
    // Each pass nulls exactly one of the three strings: pass 1 sends "emu", null, "data".
    for (int nNull = 0; nNull < 3; ++nNull) {
        SCOPED_TRACE(nNull);
        EXPECT_EQ(QxLd_ConfigEmulationParam(m_hKestrin, nNull == 0 ? nullptr : szGood, nNull == 1 ? nullptr : "calib",
                                            nNull == 2 ? nullptr : "data"),
                  -59998);
    }
    EXPECT_EQ(QxLd_PushEmulationDetectImageData(m_hKestrin, nullptr), -59998);
    EXPECT_EQ(QxLd_EmulationDetectLaser(m_hKestrin, nullptr), -59998);
    EXPECT_TRUE(m_pHead->Requests().empty());
}

TEST_F(EmulationExports, SwitchKeepsAndRestoresTheTriggerMode)
{
    EXPECT_TRUE(QxLd_IsSupportEmulationMode(m_hKestrin));
    // Mode 2 is set first so the restore can be seen: switching on moves the trigger register to
    // 6, and switching off must bring back 2 rather than leave 6.
    ASSERT_EQ(QxLd_SetTriggerMode(m_hKestrin, 2), 0);
    ASSERT_EQ(QxLd_EnableEmulationMode(m_hKestrin, true), 0);
    EXPECT_EQ(Peek32(kRegEmulationOn), 1u);
    EXPECT_EQ(Peek32(kRegTriggerMode), 6u);
    int nStatus = 1;
    EXPECT_TRUE(QxLd_IsEnableEmulationMode(m_hKestrin, &nStatus));
    EXPECT_EQ(nStatus, 0);
    ASSERT_EQ(QxLd_EnableEmulationMode(m_hKestrin, false), 0);
    EXPECT_EQ(Peek32(kRegEmulationOn), 0u);
    EXPECT_EQ(Peek32(kRegTriggerMode), 2u);
    EXPECT_FALSE(QxLd_IsEnableEmulationMode(m_hKestrin, &nStatus));
    EXPECT_EQ(nStatus, 0);

    // A head without the probe register does not offer emulation.
    Regs().Remove(0x100230);
    EXPECT_FALSE(QxLd_IsSupportEmulationMode(m_hKestrin));
}

TEST_F(EmulationExports, ResolutionLivesInItsRegister)
{
    const SQxVideoResolution sSet{640, 480};
    ASSERT_EQ(QxLd_ConfigEmulationResolution(m_hKestrin, &sSet), 0);
    // The register's first four bytes hold the width; the height is checked through the getter
    // below.
    EXPECT_EQ(Peek32(kRegResolution), 640u);
    SQxVideoResolution sBack{};
    ASSERT_EQ(QxLd_GetEmulationResolution(m_hKestrin, &sBack), 0);
    EXPECT_EQ(sBack.nWidth, 640);
    EXPECT_EQ(sBack.nHeight, 480);
}

TEST_F(EmulationExports, ParameterSetWithEmulationOffLeavesTheToolAlone)
{
    ASSERT_EQ(QxLd_BeginDetectLaser(m_hKestrin), 0);
    const SToolSettings sBefore = Tool();
    // Mode 2 would hand settings to the tool if the set were accepted, so an unchanged tool shows
    // that the refusal came first.
    WriteOther(1280, 1024, 2);
    Regs().ClearWrites();
    EXPECT_EQ(QxLd_ConfigEmulationParam(m_hKestrin, "emu", "calib", "data"), -1);
    EXPECT_TRUE(Written().empty());
    ExpectToolUntouched(sBefore);
    QxLd_EndDetectLaser(m_hKestrin);
}

TEST_F(EmulationExports, NewResolutionChangesOnlyTheResolution)
{
    ASSERT_EQ(QxLd_BeginDetectLaser(m_hKestrin), 0);
    ASSERT_EQ(QxLd_EnableEmulationMode(m_hKestrin, true), 0);
    const SToolSettings sBefore = Tool();
    WriteOther(640, 480, 2);
    Regs().ClearWrites();
    // A new size is written to the head and ends the call with -79914: no other register is
    // written and the tool gets nothing, although the file asks for mode 2.
    EXPECT_EQ(QxLd_ConfigEmulationParam(m_hKestrin, "emu", "calib", "data"), -79914);
    EXPECT_EQ(Written(), std::vector<uint32_t>{kRegResolution});
    SQxVideoResolution sNow{};
    ASSERT_EQ(QxLd_GetEmulationResolution(m_hKestrin, &sNow), 0);
    EXPECT_EQ(sNow.nWidth, 640);
    EXPECT_EQ(sNow.nHeight, 480);
    ExpectToolUntouched(sBefore);
    QxLd_EndDetectLaser(m_hKestrin);
}

TEST_F(EmulationExports, ProcessingModeDecidesWhetherTheToolTakesTheSettings)
{
    ASSERT_EQ(QxLd_BeginDetectLaser(m_hKestrin), 0);
    ASSERT_EQ(QxLd_EnableEmulationMode(m_hKestrin, true), 0);
    const SToolSettings sBefore = Tool();

    // Mode 0: the set carries no tool settings.
    WriteOther(1280, 1024, 0);
    // 1280 x 1024 does not count as a new size here, so the call returns 0 instead of -79914.
    EXPECT_EQ(QxLd_ConfigEmulationParam(m_hKestrin, "emu", "calib", "data"), 0);
    ExpectToolUntouched(sBefore);
    // No "Other.txt" at all: the same.
    ASSERT_EQ(std::remove("calib/Other.txt"), 0);
    EXPECT_EQ(QxLd_ConfigEmulationParam(m_hKestrin, "emu", "calib", "data"), 0);
    ExpectToolUntouched(sBefore);

    // Any other mode: all eight settings.
    WriteOther(1280, 1024, 2);
    EXPECT_EQ(QxLd_ConfigEmulationParam(m_hKestrin, "emu", "calib", "data"), 0);
    const SToolSettings s = Tool();
    EXPECT_EQ(s.nDirection, 1);
    EXPECT_EQ(s.nMode, 2);
    EXPECT_DOUBLE_EQ(s.dSpeed, 12.5);
    EXPECT_DOUBLE_EQ(s.dStep, 0.25);
    EXPECT_EQ(s.nType, 1);
    EXPECT_DOUBLE_EQ(s.dRadius, 40.0);
    EXPECT_EQ(s.nResolution, 2048);
    EXPECT_DOUBLE_EQ(s.dPulse, 0.01);
    // The file still says mode 2, so the call after this shows that settings meant for a closed
    // tool are no error.
    QxLd_EndDetectLaser(m_hKestrin);

    // Without a tool the head still takes the set.
    EXPECT_EQ(QxLd_ConfigEmulationParam(m_hKestrin, "emu", "calib", "data"), 0);
}

TEST_F(EmulationExports, PushesCarryTheirTriggerFlag)
{
    // Emulation off: nothing is pushed.
    EXPECT_EQ(QxLd_PushEmulationDetectImageData(m_hKestrin, "data"), -1);
    EXPECT_EQ(QxLd_EmulationDetectLaser(m_hKestrin, "data"), -1);
    EXPECT_EQ(m_pEmulation->Blocks(), 0u);

    ASSERT_EQ(QxLd_EnableEmulationMode(m_hKestrin, true), 0);
    m_pHead->ClearRequests();
    ASSERT_EQ(QxLd_PushEmulationDetectImageData(m_hKestrin, "data"), 0);
    ASSERT_EQ(m_pEmulation->Blocks(), 1u);
    // Header word 1 is 0 when a trigger follows and 1 when none does; the laser-line push below
    // shows the other value.
    EXPECT_EQ(m_pEmulation->LastHeader()[1], 0u);
    EXPECT_EQ(Triggers(), 1u);

    // The laser-line variant pushes without trigger, and without a tool runs no detection.
    m_pHead->ClearRequests();
    // The block is sent before the missing tool ends the call, so the head holds a second block
    // even though the result is -89995.
    EXPECT_EQ(QxLd_EmulationDetectLaser(m_hKestrin, "data"), -89995);
    ASSERT_EQ(m_pEmulation->Blocks(), 2u);
    EXPECT_EQ(m_pEmulation->LastHeader()[1], 1u);
    // 8 x 4 pixels at one byte each: the 24-bit picture, 96 bytes of pixels, goes out as grey.
    EXPECT_EQ(m_pEmulation->LastLeft().size(), 32u);
    EXPECT_EQ(Triggers(), 0u);

    // A missing image: the push's code, no block.
    EXPECT_EQ(QxLd_EmulationDetectLaser(m_hKestrin, "nodata"), -1);
    EXPECT_EQ(m_pEmulation->Blocks(), 2u);

    // With a laser-line tool the pushed pair is detected at once: the detection's own code.
    ASSERT_EQ(QxLd_BeginDetectLaser(m_hKestrin), 0);
    // Only the no-tool code is ruled out, because the test does not fix what detection makes of
    // this small picture.
    EXPECT_NE(QxLd_EmulationDetectLaser(m_hKestrin, "data"), -89995);
    EXPECT_EQ(m_pEmulation->Blocks(), 3u);
    QxLd_EndDetectLaser(m_hKestrin);
}

}  // namespace emulation_exports_test
