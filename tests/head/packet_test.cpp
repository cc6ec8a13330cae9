/*
 * Checks the byte layout of two wire formats, the command frames and the configuration datagrams,
 * in both directions. Packing is done in two calls: one with a null buffer to learn the size, then
 * one with a buffer of exactly that size. Parsing copies no payload but points into the input, so
 * the buffer must outlive the parsed structure. Damaged command frames must be refused and leave a
 * message in the log, which the tests read back from their working directory.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "head/wire_bytes.h"
#include "head/xilinx_cmd_packet.h"
#include "head/xilinx_eth_packet.h"
#include "kernel/log.h"
#include "support/test_env.h"

namespace {

// Runs the size query and then the real packing, as callers have to. The 0xCC fill makes a byte
// that the packer leaves out visible in comparisons, and an empty payload is passed as a null
// pointer with length 0.
std::vector<uint8_t> Pack(uint32_t nType, uint32_t nCommand, uint32_t nSequence, const std::vector<uint8_t>& vetPayload)
{
    SQxXilinxCmdPacket s{nType, nCommand, nSequence, vetPayload.empty() ? nullptr : vetPayload.data(),
                         static_cast<uint32_t>(vetPayload.size())};
    uint32_t nSize = 0;
    EXPECT_TRUE(PackCommandPacket(s, nullptr, &nSize));
    std::vector<uint8_t> vet(nSize, 0xCC);
    EXPECT_TRUE(PackCommandPacket(s, vet.data(), &nSize));
    return vet;
}

// The log file of the test's own working directory, flushed.
std::string ReadLog()
{
    // The logger is shut down before its file is read so that buffered lines reach the disk, and
    // started again so that later steps of the same test can log.
    QxLogUtils::Destroy();
    std::ifstream in("QuilmLog/QxLdSDK.log");
    std::stringstream ss;
    ss << in.rdbuf();
    QxLogUtils::Init();
    return ss.str();
}

// Runs the logger for the length of each test, so that its file lands in that test's own working
// directory.
class CommandPacket : public qxtest::WorkDirTest {
protected:
    void SetUp() override { QxLogUtils::Init(); }
    void TearDown() override { QxLogUtils::Destroy(); }
};

// The frame is 4 bytes of begin magic, four little-endian words (total length, type, command,
// sequence) and 4 bytes of end magic: 4 + 16 + 4 = 24. The total length counts the magics too, and
// sequence 0x01020304 appears as 4, 3, 2, 1.
TEST_F(CommandPacket, EmptyRequestIsTwentyFourBytes)
{
    const std::vector<uint8_t> vet = Pack(1, 203, 0x01020304, {});
    const uint8_t kExpected[24] = {'Q', 'X', 'E', 'B', 24, 0, 0, 0, 1, 0, 0, 0, 203, 0, 0, 0,
                                   4,   3,   2,   1,   'Q', 'X', 'E', 'E'};
    ASSERT_EQ(vet.size(), 24u);
    EXPECT_EQ(0, std::memcmp(vet.data(), kExpected, 24));
}

TEST_F(CommandPacket, SizeQueryTouchesNothingAndWrongSizeIsRefused)
{
    const uint8_t byPayload[5] = {1, 2, 3, 4, 5};
    SQxXilinxCmdPacket s{1, 1, 7, byPayload, 5};
    uint32_t nSize = 0;
    ASSERT_TRUE(PackCommandPacket(s, nullptr, &nSize));
    EXPECT_EQ(nSize, 29u);
    std::vector<uint8_t> vet(40, 0xCC);
    // The frame needs 24 + 5 = 29 bytes. The stated size has to match, whatever the buffer could
    // really hold, and the refusal must come before the first byte is written.
    uint32_t nWrong = 28;
    EXPECT_FALSE(PackCommandPacket(s, vet.data(), &nWrong));
    EXPECT_EQ(vet[0], 0xCC);
}

TEST_F(CommandPacket, RoundTripPointsIntoTheBuffer)
{
    const std::vector<uint8_t> vet = Pack(2, 14, 99, {0, 0, 0, 0, 9, 8, 7});
    SQxXilinxCmdPacket s{};
    ASSERT_TRUE(ParseCommandPacket(vet.data(), static_cast<uint32_t>(vet.size()), &s));
    EXPECT_EQ(s.nType, 2u);
    EXPECT_EQ(s.nCommand, 14u);
    EXPECT_EQ(s.nSequence, 99u);
    // The payload starts after 20 header bytes, and its length is the total of 31 less the 24
    // bytes of framing.
    EXPECT_EQ(s.pPayload, vet.data() + 20);
    EXPECT_EQ(s.nPayloadLength, 7u);
}

// Describes one way to damage a good frame: overwrite one byte, shift the stored length, or cut
// the buffer short. szLog is the text expected in the log for it.
struct SBadFrame {
    const char* szName;
    size_t nLength;     // bytes handed to the parser
    int nPatchOffset;   // -1: none
    uint8_t byPatch;
    int nLengthDelta;   // added to the stored total length
    const char* szLog;
};

TEST_F(CommandPacket, BrokenFramesAreRefusedAndLogged)
{
    const SBadFrame kCases[] = {
        {"bad end magic", 28, 27, 'X', 0, "Head Tail No Match"},
        {"bad begin magic", 28, 0, 'q', 0, "Head Tail No Match"},
        {"length one more", 28, -1, 0, 1, "Data Length No Match"},
        {"length one less", 28, -1, 0, -1, "Data Length No Match"},
        {"shorter than a header", 23, -1, 0, 0, "Too Short 23"},
        {"only the magics", 8, -1, 0, 0, "Too Short 8"},
    };
    for (const SBadFrame& c : kCases) {
        SCOPED_TRACE(c.szName);
        // Four payload bytes make a frame of 28, so offset 27 is the last byte of the end magic
        // and 0 the first of the begin magic. The length 23 is one byte under the smallest frame
        // of 24.
        std::vector<uint8_t> vet = Pack(2, 1, 5, {0, 0, 0, 0});
        if (c.nPatchOffset >= 0) {
            vet[static_cast<size_t>(c.nPatchOffset)] = c.byPatch;
        }
        // The stored length is rewritten in each case; a delta of 0 puts back the correct 28,
        // leaving only the other damage in effect.
        QxWire::PutU32LE(vet.data() + 4, static_cast<uint32_t>(28 + c.nLengthDelta));
        if (c.nLength < vet.size()) {
            // A short buffer that still starts like a frame: the parser must not read past it.
            std::vector<uint8_t> vetShort(vet.begin(), vet.begin() + static_cast<std::ptrdiff_t>(c.nLength));
            vet = vetShort;
        }
        SQxXilinxCmdPacket s{};
        EXPECT_FALSE(ParseCommandPacket(vet.data(), static_cast<uint32_t>(vet.size()), &s));
        EXPECT_NE(ReadLog().find(c.szLog), std::string::npos);
    }
}

// A reply payload begins with a 4-byte little-endian result code. FE FF FF FF reads as 0xFFFFFFFE,
// which is -2 when signed, and a payload length of 4 means that no data follows the code.
TEST_F(CommandPacket, ReplyWithOnlyItsCodeHasNoData)
{
    const std::vector<uint8_t> vet = Pack(2, 203, 1, {0xFE, 0xFF, 0xFF, 0xFF});
    SQxXilinxCmdPacket s{};
    ASSERT_TRUE(ParseCommandPacket(vet.data(), static_cast<uint32_t>(vet.size()), &s));
    ASSERT_EQ(s.nPayloadLength, 4u);
    EXPECT_EQ(static_cast<int32_t>(QxWire::GetU32LE(s.pPayload)), -2);
}

// The loop asks for numbers much faster than one per millisecond, so a plain clock value would
// repeat. Each result has to be greater than the one before, not merely different.
TEST(CommandSequence, StrictlyIncreasesEvenWithinOneMillisecond)
{
    uint32_t nLast = QxNextCommandSequence();
    for (int i = 0; i < 10000; ++i) {
        const uint32_t n = QxNextCommandSequence();
        ASSERT_GT(n, nLast);
        nLast = n;
    }
}

TEST(EthPacket, ConfigurationRequestLayout)
{
    const uint8_t byPayload[18] = {7, 0, 1, 0, 0, 0, 192, 168, 1, 20, 255, 255, 255, 0, 192, 168, 1, 1};
    SQxXilinxUDPCommand s{};
    std::memset(s.bySerial, 0xA5, 8);
    s.nRequestKind = 1;
    s.nCommand = 12;
    s.nSequence = 0x1234;
    s.pPayload = byPayload;
    s.nPayloadLength = 18;
    uint32_t nSize = 0;
    ASSERT_TRUE(PackEthConfigPacket(s, nullptr, &nSize));
    // 32 header bytes, 18 of payload and a 2-byte end mark make 52.
    ASSERT_EQ(nSize, 52u);
    std::vector<uint8_t> vet(nSize);
    ASSERT_TRUE(PackEthConfigPacket(s, vet.data(), &nSize));
    EXPECT_EQ(QxWire::GetU32LE(vet.data()), 0xE4E3E2E1u);
    EXPECT_EQ(vet[12], 0x53);
    EXPECT_EQ(vet[13], 0x42);
    // Byte order changes inside the packet: the fields at 14 and 20 are big-endian, those from 26
    // on little-endian. The 40 equals the whole 52 bytes less the first 12, and the 24 equals the
    // 18 payload bytes plus 6.
    EXPECT_EQ(QxWire::GetU16BE(vet.data() + 14), 1);
    EXPECT_EQ(QxWire::GetU16BE(vet.data() + 20), 40);
    EXPECT_EQ(QxWire::GetU16LE(vet.data() + 26), 12);
    EXPECT_EQ(QxWire::GetU16LE(vet.data() + 28), 24);
    EXPECT_EQ(QxWire::GetU16LE(vet.data() + 30), 0x1234);
    EXPECT_EQ(0, std::memcmp(vet.data() + 32, byPayload, 18));
    EXPECT_EQ(vet[50], 0x45);
    EXPECT_EQ(vet[51], 0x42);
    uint32_t nWrong = 51;
    EXPECT_FALSE(PackEthConfigPacket(s, vet.data(), &nWrong));
    EXPECT_FALSE(PackEthConfigPacket(s, vet.data(), nullptr));
}

TEST(EthPacket, SearchDatagramIsTheFixedOne)
{
    const uint8_t kExpected[35] = {0xE1, 0xE2, 0xE3, 0xE4, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                   0x53, 0x42, 0x00, 0x02, 0,    0,    0,    0,    0x00, 0x17, 0,    0,
                                   0,    0,    0,    0,    0,    0,    0,    0,    0x01, 0x45, 0x42};
    EXPECT_EQ(0, std::memcmp(kXilinxSearchDatagram, kExpected, 35));
}

TEST(EthPacket, AnswersAreBoundedByTheDatagram)
{
    // The answer has a 36-byte header, 16 bytes of payload and 2 bytes at the end. Its length
    // field at offset 28 holds the payload plus 14, so 30 yields a payload length of 16.
    std::vector<uint8_t> vet(36 + 16 + 2, 0);
    QxWire::PutU32LE(vet.data(), 0xE4E3E2E1);
    vet[4] = 0x11;
    QxWire::PutU16BE(vet.data() + 12, 64);
    QxWire::PutU16BE(vet.data() + 26, 4);
    QxWire::PutU16BE(vet.data() + 28, 16 + 14);
    QxWire::PutU16BE(vet.data() + 34, 0x4321);
    SQxXilinxUDPCommand s{};
    ASSERT_TRUE(ParseEthConfigAnswer(vet.data(), static_cast<uint32_t>(vet.size()), &s));
    EXPECT_EQ(s.bySerial[0], 0x11);
    EXPECT_EQ(s.nAckType, 4);
    EXPECT_EQ(s.nSequence, 0x4321);
    EXPECT_EQ(s.nPayloadLength, 16);
    EXPECT_EQ(s.pPayload, vet.data() + 36);

    QxWire::PutU16BE(vet.data() + 28, 200);  // claims more than the datagram holds
    EXPECT_FALSE(ParseEthConfigAnswer(vet.data(), static_cast<uint32_t>(vet.size()), &s));
    EXPECT_FALSE(ParseEthConfigAnswer(vet.data(), 11, &s));  // no whole serial
    vet[0] = 0;
    EXPECT_FALSE(ParseEthConfigAnswer(vet.data(), static_cast<uint32_t>(vet.size()), &s));

    // Another frame type: only serial and type are read.
    vet[0] = 0xE1;
    // Type 5 instead of 64 makes the parser stop after the type field, which ends at byte 14. A
    // datagram of just 14 bytes is therefore enough, and the payload pointer stays null.
    QxWire::PutU16BE(vet.data() + 12, 5);
    SQxXilinxUDPCommand sOther{};
    ASSERT_TRUE(ParseEthConfigAnswer(vet.data(), 14, &sOther));
    EXPECT_EQ(sOther.nFrameType, 5);
    EXPECT_EQ(sOther.pPayload, nullptr);
}

}  // namespace
