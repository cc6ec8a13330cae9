/*
 * Checks the digest and checksum helpers against published values and against each other. MD5 is
 * computed in one call, in chunks through a calculator object, and from a file, and the three
 * routes must agree on the same bytes. The calculator has a fixed order of calls: begin, add, end,
 * then begin again before reuse. CRC16 takes its starting value from the caller, while the XOR
 * check folds a buffer into one byte.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/files_utils.h"
#include "kernel/verify_utils.h"
#include "support/test_env.h"

namespace {

// A failed digest is reported by the EXPECT and leaves the zeroed buffer, so the caller then
// compares an empty string.
std::string Md5Of(const std::string& str)
{
    char sz[33] = {};
    EXPECT_TRUE(QxVerifyUtils::MD5(str.data(), static_cast<uint32_t>(str.size()), sz, sizeof(sz)));
    return sz;
}

TEST(MD5, KnownVectors)
{
    const struct {
        const char* szText;
        const char* szDigest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Md5Of(c.szText), c.szDigest) << '"' << c.szText << '"';
    }
    // 32 hex digits plus the terminating NUL. A null pointer is accepted only with length 0, where
    // it gives the digest of empty input.
    char sz[33];
    EXPECT_TRUE(QxVerifyUtils::MD5(nullptr, 0, sz, sizeof(sz)));
    EXPECT_STREQ(sz, "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_FALSE(QxVerifyUtils::MD5("abc", 3, sz, 32));  // no room for the NUL
    EXPECT_FALSE(QxVerifyUtils::MD5(nullptr, 3, sz, sizeof(sz)));
}

TEST(MD5, ChunksGiveTheDigestOfTheWhole)
{
    std::vector<uint8_t> vetData(100000);
    for (size_t i = 0; i < vetData.size(); ++i) {
        vetData[i] = static_cast<uint8_t>(i * 31 + 7);
    }
    char szWhole[33];
    ASSERT_TRUE(QxVerifyUtils::MD5(vetData.data(), static_cast<uint32_t>(vetData.size()), szWhole, sizeof(szWhole)));

    QxVerifyUtils::CQxMD5Calc calc;
    char szChunks[33];
    EXPECT_FALSE(calc.Add(vetData.data(), 1));  // not begun
    ASSERT_TRUE(QxVerifyUtils::BeginCalcMD5(calc, vetData.size()));
    // Steps of 32768 bytes: three full chunks make 98304, and the fourth carries the remaining
    // 1696, so an uneven tail is covered too.
    for (size_t i = 0; i < vetData.size(); i += 0x8000) {
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(0x8000, vetData.size() - i));
        ASSERT_TRUE(QxVerifyUtils::CalcMD5(calc, vetData.data() + i, n));
    }
    ASSERT_TRUE(QxVerifyUtils::EndCalcMD5(calc, szChunks, sizeof(szChunks)));
    EXPECT_STREQ(szChunks, szWhole);
    EXPECT_FALSE(calc.End(szChunks, sizeof(szChunks)));  // must begin again

    // Fewer bytes than announced is a failure, not a digest of the part.
    ASSERT_TRUE(calc.Begin(10));
    // Only 3 of the 10 announced bytes arrive, so End has to fail. The calculator can still be
    // begun again afterwards.
    ASSERT_TRUE(calc.Add("abc", 3));
    EXPECT_FALSE(calc.End(szChunks, sizeof(szChunks)));
    ASSERT_TRUE(calc.Begin(0));  // 0: no announced length
    ASSERT_TRUE(calc.Add("abc", 3));
    ASSERT_TRUE(calc.End(szChunks, sizeof(szChunks)));
    EXPECT_STREQ(szChunks, "900150983cd24fb0d6963f7d28e17f72");
}

class MD5File : public qxtest::WorkDirTest {};

TEST_F(MD5File, MatchesTheBytesOfTheFile)
{
    std::vector<uint8_t> vetData(200000);
    // Mixing in the high bits makes neighbouring 256-byte blocks differ, so a block read twice or
    // out of order would change the digest.
    for (size_t i = 0; i < vetData.size(); ++i) {
        vetData[i] = static_cast<uint8_t>(i ^ (i >> 8));
    }
    ASSERT_EQ(QxFilesUtils::WriteFile("data.bin", vetData.data(), static_cast<uint32_t>(vetData.size()), false), 0);
    ASSERT_EQ(QxFilesUtils::WriteFile("empty.bin", nullptr, 0, false), 0);
    char szFile[33], szBytes[33];
    ASSERT_TRUE(QxVerifyUtils::MD5File("data.bin", szFile, sizeof(szFile)));
    ASSERT_TRUE(QxVerifyUtils::MD5(vetData.data(), static_cast<uint32_t>(vetData.size()), szBytes, sizeof(szBytes)));
    EXPECT_STREQ(szFile, szBytes);
    // An empty file succeeds with the digest of no bytes, unlike a missing file or a directory,
    // which fail.
    ASSERT_TRUE(QxVerifyUtils::MD5File("empty.bin", szFile, sizeof(szFile)));
    EXPECT_STREQ(szFile, "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_FALSE(QxVerifyUtils::MD5File("absent.bin", szFile, sizeof(szFile)));
    EXPECT_FALSE(QxVerifyUtils::MD5File(".", szFile, sizeof(szFile)));  // a directory
}

TEST(CRC16, ModbusCheckValues)
{
    const auto Crc = [](const std::vector<uint8_t>& vet, uint16_t nInit) {
        return QxVerifyUtils::CalcCRC16(vet.data(), static_cast<uint32_t>(vet.size()), nInit);
    };
    const std::vector<uint8_t> check = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(Crc(check, 0xFFFF), 0x4B37);
    EXPECT_EQ(Crc({0x01, 0x03, 0x00, 0x00, 0x00, 0x0A}, 0xFFFF), 0xCDC5);  // a Modbus read request
    EXPECT_EQ(Crc({}, 0xFFFF), 0xFFFF);
    // With a null pointer the length is ignored and the initial value comes back unchanged, as for
    // empty input.
    EXPECT_EQ(QxVerifyUtils::CalcCRC16(nullptr, 5, 0x1234), 0x1234);
    // The initial value is the caller's, so a CRC can be carried over chunks.
    const uint16_t nFirst = QxVerifyUtils::CalcCRC16(check.data(), 4, 0xFFFF);
    // Continues over '5' to '9' from the CRC of '1' to '4', and must reach the value of the nine
    // bytes taken at once.
    EXPECT_EQ(QxVerifyUtils::CalcCRC16(check.data() + 4, 5, nFirst), 0x4B37);
    EXPECT_NE(Crc(check, 0x0000), 0x4B37);
}

TEST(XORDataCheck, OneByteOfAllBytes)
{
    const uint8_t bytes[] = {0x12, 0x34, 0x56};
    // 0x12 ^ 0x34 = 0x26, and 0x26 ^ 0x56 = 0x70. Empty or null input gives 0, the neutral value
    // of XOR.
    EXPECT_EQ(QxVerifyUtils::XORDataCheck(bytes, 3), 0x70);
    EXPECT_EQ(QxVerifyUtils::XORDataCheck(bytes, 0), 0);
    EXPECT_EQ(QxVerifyUtils::XORDataCheck(nullptr, 3), 0);

    // A stored record and its check byte XOR to zero.
    std::vector<uint8_t> record(105);
    for (size_t i = 0; i < 104; ++i) {
        record[i] = static_cast<uint8_t>(i * 13 + 1);
    }
    record[104] = QxVerifyUtils::XORDataCheck(record.data(), 104);
    EXPECT_EQ(QxVerifyUtils::XORDataCheck(record.data(), 105), 0);
    // One flipped bit moves the XOR of the 104 data bytes by 0x04, so it no longer equals the
    // stored check byte.
    record[50] ^= 0x04;
    EXPECT_NE(QxVerifyUtils::XORDataCheck(record.data(), 104), record[104]);
}

}  // namespace
