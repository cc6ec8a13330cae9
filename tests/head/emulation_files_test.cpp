// Readers of the emulation data files: forward maps, fitting maps, verilog parameters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "head/wire_bytes.h"
#include "head/xilinx_trellon_device.h"
#include "support/test_env.h"

namespace {

using EmulationFilesTest = qxtest::WorkDirTest;

// Decodes the reader's byte buffer as little-endian 32-bit integers. A tail shorter than four
// bytes would be dropped, which is why the tests check the byte count as well.
std::vector<int32_t> Ints(const std::vector<uint8_t>& vet)
{
    std::vector<int32_t> out;
    for (size_t i = 0; i + 4 <= vet.size(); i += 4) {
        out.push_back(static_cast<int32_t>(QxWire::GetU32LE(vet.data() + i)));
    }
    return out;
}

TEST_F(EmulationFilesTest, ForwardMapLinesBecomeFixedPointPairs)
{
    struct SCase {
        const char* szName;
        std::string strText;
        std::vector<int32_t> vetWant;
    };
    // Values are multiplied by 1024 and cut to an integer: 2.25 gives 2304, 1.99951171875 gives
    // 2047.5 and so 2047, and 0.0009 gives 0. The negative -3.5 is expected as -1, not as -3584.
    const std::vector<SCase> vetCases = {
        {"negative and fraction", "-3.5, 2.25\n", {-1, 2304}},
        {"truncation toward zero", "0.0009, 1.99951171875\r\n", {0, 2047}},
        {"a bad line repeats the previous one", "1, 2\nnothing\n3, 4\n", {1024, 2048, 1024, 2048, 3072, 4096}},
        {"a bad first line gives zeros", "x\n", {0, 0}},
        {"no final newline", "5, 6", {5120, 6144}},
    };
    for (const SCase& c : vetCases) {
        SCOPED_TRACE(c.szName);
        m_oDir.WriteFile("map.txt", c.strText);
        std::vector<uint8_t> vet;
        const int32_t n = CQxXilinxTrellonDevice::_LoadForwardMapFile("map.txt", vet);
        // The reader returns bytes, not pairs: three lines are six integers and so 24.
        EXPECT_EQ(n, static_cast<int32_t>(c.vetWant.size() * 4));
        EXPECT_EQ(Ints(vet), c.vetWant);
    }
}

TEST_F(EmulationFilesTest, ShortLinesNeedMoreRoomThanTheFileSizeAndGetIt)
{
    // 1000 lines of "1,2\n" are 4 bytes each but 8 bytes each when read.
    std::string strText;
    // The text is 4000 bytes and the result 8000, so a buffer sized by the file would be half of
    // what is needed.
    for (int i = 0; i < 1000; ++i) {
        strText += "1,2\n";
    }
    m_oDir.WriteFile("short.txt", strText);
    std::vector<uint8_t> vet;
    EXPECT_EQ(CQxXilinxTrellonDevice::_LoadForwardMapFile("short.txt", vet), 8000);
    ASSERT_EQ(vet.size(), 8000u);
    // The last integer is the second value of the last line, 2 * 1024, which shows that the data
    // is complete up to its end.
    EXPECT_EQ(Ints(vet)[1999], 2048);

    // Fitting map: 16 one-digit values per line are 32 bytes of text, 64 read.
    std::string strFit;
    for (int i = 0; i < 100; ++i) {
        strFit += "1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6\n";
    }
    m_oDir.WriteFile("fit.txt", strFit);
    // The vector still holds the 8000 bytes of the first read. A size of exactly 6400 shows that
    // the reader sets it anew.
    EXPECT_EQ(CQxXilinxTrellonDevice::_LoadFittingMapFile("fit.txt", vet), 6400);
    ASSERT_EQ(vet.size(), 6400u);
    float f = 0;
    std::memcpy(&f, vet.data() + 6400 - 4, 4);
    EXPECT_FLOAT_EQ(f, 6.0f);
}

TEST_F(EmulationFilesTest, MissingOrEmptyMapFilesGiveMinusOne)
{
    // Filled beforehand, so the check below proves that a failed read empties the caller's buffer.
    std::vector<uint8_t> vet = {1, 2, 3};
    EXPECT_EQ(CQxXilinxTrellonDevice::_LoadForwardMapFile("none.txt", vet), -1);
    EXPECT_TRUE(vet.empty());
    m_oDir.WriteFile("empty.txt", "");
    EXPECT_EQ(CQxXilinxTrellonDevice::_LoadFittingMapFile("empty.txt", vet), -1);
}

TEST_F(EmulationFilesTest, FittingMapKeepsSixteenFloatsPerLine)
{
    // The second newline makes an empty second line. Two lines of 16 floats are 2 * 16 * 4 = 128
    // bytes.
    m_oDir.WriteFile("fit.txt", "0.5 -1 2 3 4 5 6 7 8 9 10 11 12 13 14 15.25\n\n");
    std::vector<uint8_t> vet;
    ASSERT_EQ(CQxXilinxTrellonDevice::_LoadFittingMapFile("fit.txt", vet), 128);
    float f[32];
    std::memcpy(f, vet.data(), 128);
    EXPECT_FLOAT_EQ(f[0], 0.5f);
    EXPECT_FLOAT_EQ(f[1], -1.0f);
    EXPECT_FLOAT_EQ(f[15], 15.25f);
    EXPECT_FLOAT_EQ(f[31], 15.25f);  // the empty line repeats the values before it
}

// A parameter file whose lines hold their own index (line i holds 100 + i).
std::string VerilogFile(int nLines, const std::string& strLine5)
{
    std::string str;
    for (int i = 0; i < nLines; ++i) {
        str += (i == 5 && !strLine5.empty() ? strLine5 : std::to_string(100 + i)) + "\n";
    }
    return str;
}

TEST_F(EmulationFilesTest, VerilogParameterLinesGoToTheirWords)
{
    // The loader is given "cam" and adds the rest of the file name itself.
    m_oDir.WriteFile("cam_para_verilog.txt", VerilogFile(30, ""));
    SQxVerilogPara s{};
    ASSERT_EQ(CQxXilinxTrellonDevice::_LoadVerilogParamFile("cam", &s), 0);
    const uint32_t* w = s.nWord;
    EXPECT_EQ(w[5], 100u);
    EXPECT_EQ(w[9], 101u);
    EXPECT_EQ(w[6], 102u);
    EXPECT_EQ(w[10], 103u);
    EXPECT_EQ(w[7], 104u);
    EXPECT_EQ(w[11], 104u);
    EXPECT_EQ(w[8], 105u);
    EXPECT_EQ(w[12], 105u);
    EXPECT_EQ(w[2], 110u);
    EXPECT_EQ(w[4], 112u);
    EXPECT_EQ(w[13], 113u);
    EXPECT_EQ(w[20], 120u);
    EXPECT_EQ(w[0], 123u);
    EXPECT_EQ(w[1], 125u);
}

TEST_F(EmulationFilesTest, FiveCharacterLineFiveSwitchesToTheShortLayout)
{
    m_oDir.WriteFile("cam_para_verilog.txt", VerilogFile(30, "12345"));
    SQxVerilogPara s{};
    ASSERT_EQ(CQxXilinxTrellonDevice::_LoadVerilogParamFile("cam", &s), 0);
    const uint32_t* w = s.nWord;
    // One size for both groups from lines 2 to 4.
    EXPECT_EQ(w[10], 102u);
    EXPECT_EQ(w[7], 103u);
    EXPECT_EQ(w[11], 103u);
    EXPECT_EQ(w[8], 104u);
    EXPECT_EQ(w[12], 104u);
    // Line 6 counts as index 7, so line 9 as index 10, and so on.
    EXPECT_EQ(w[2], 109u);
    EXPECT_EQ(w[3], 110u);
    EXPECT_EQ(w[4], 111u);
    EXPECT_EQ(w[13], 112u);
    EXPECT_EQ(w[0], 122u);
    EXPECT_EQ(w[1], 124u);
}

TEST_F(EmulationFilesTest, MissingVerilogFileIsStoredDataMissing)
{
    SQxVerilogPara s{};
    EXPECT_EQ(CQxXilinxTrellonDevice::_LoadVerilogParamFile("nothing", &s), -89997);
    // A name of 300 characters fails with a code of its own, different from that of a file that
    // does not exist.
    EXPECT_EQ(CQxXilinxTrellonDevice::_LoadVerilogParamFile(std::string(300, 'a').c_str(), &s), -59998);
}

}  // namespace
