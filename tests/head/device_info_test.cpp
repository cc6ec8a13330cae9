/*
 * Decodes simulated reply records with ParseDeviceInfoReply and checks the resulting
 * SQxLdEyeDeviceInfoEx. A test takes BaseDescription, changes it or the bytes
 * QxSimBuildDescription makes of it, and passes them through Decode, which supplies the same host
 * card each time. A record is a fixed base followed by an extension of name, item count and
 * numbered items; the cases cover what these parts yield and what happens when claimed lengths or
 * counts do not fit.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "head/xilinx_device_info.h"
#include "sim/sim_description.h"

namespace {

SQxSimDescription BaseDescription()
{
    SQxSimDescription s;
    s.nHardwareVersion = 6;
    s.strFirmware = "fw-2.3.4";
    s.nWidth = 2048;
    s.nHeight = 1536;
    const uint8_t byIP[4] = {192, 168, 7, 21};
    const uint8_t byMAC[6] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
    const uint8_t bySerial[8] = {'K', 'S', '0', '0', '1', '2', '3', '4'};
    std::memcpy(s.byIP, byIP, 4);
    std::memcpy(s.byMAC, byMAC, 6);
    std::memcpy(s.bySerial, bySerial, 8);
    return s;
}

SQxNetCardInfo Card()
{
    SQxNetCardInfo c{};
    c.nIndex = 3;
    const uint8_t byIP[4] = {192, 168, 7, 1};
    const uint8_t byMAC[6] = {0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0x01};
    std::memcpy(c.byAddress, byIP, 4);
    std::memcpy(c.byMAC, byMAC, 6);
    return c;
}

// Leaves s as the caller prepared it, so preset values show what the decoder writes, clears or
// skips.
bool Decode(const std::vector<uint8_t>& vet, SQxLdEyeDeviceInfoEx& s)
{
    const SQxNetCardInfo c = Card();
    return ParseDeviceInfoReply(vet.data(), static_cast<uint32_t>(vet.size()), &c, &s);
}

TEST(DeviceInfo, BaseRecordWithEndOnly)
{
    SQxSimDescription d = BaseDescription();
    d.bEndOnly = true;
    const std::vector<uint8_t> vet = QxSimBuildDescription(d);
    ASSERT_EQ(vet.size(), 70u);
    SQxLdEyeDeviceInfoEx s{};
    std::memset(s.sBase.szGUID, 'G', 10);
    // Card() has nIndex 3, so reading back 99 shows that the card record was not copied over,
    // although its address and MAC do reach szHostIP and szHostMAC.
    s.sNetCard.nIndex = 99;
    ASSERT_TRUE(Decode(vet, s));
    EXPECT_EQ(s.sBase.nSize, 1084);
    EXPECT_EQ(s.sBase.nDeviceType, 4);
    EXPECT_STREQ(s.sBase.szName, "Quilm Kestrin");
    EXPECT_STREQ(s.sBase.szIP, "192.168.7.21");
    EXPECT_STREQ(s.szIPAddress, "192.168.7.21");
    EXPECT_STREQ(s.szDeviceIP, "192.168.7.21");
    EXPECT_STREQ(s.sBase.szMAC, "00:1a:2b:3c:4d:5e");
    EXPECT_STREQ(s.szDeviceMAC, "00:1a:2b:3c:4d:5e");
    EXPECT_STREQ(s.sBase.szSN, "KS001234");
    EXPECT_EQ(0, std::memcmp(s.bySerial, "KS001234", 8));
    EXPECT_EQ(s.sBase.bValid, 1);
    EXPECT_EQ(s.nModelCode, 12578u);
    EXPECT_EQ(s.nImageWidth, 2048u);
    EXPECT_EQ(s.nImageHeight, 1536u);
    EXPECT_EQ(s.nHardwareVersion, 6u);
    EXPECT_STREQ(s.szFirmwareVersion, "fw-2.3.4");
    EXPECT_EQ(s.nNetDevice, 1u);
    EXPECT_STREQ(s.szHostIP, "192.168.7.1");
    EXPECT_STREQ(s.szHostMAC, "aa:bb:cc:dd:ee:01");
    EXPECT_STREQ(s.szVendor, "Quilm");
    EXPECT_NE(s.sBase.szManufacturer[0], '\0');
    EXPECT_EQ(s.sBase.szGUID[0], 'G');   // the decoder leaves the key to discovery
    EXPECT_EQ(s.sNetCard.nIndex, 99);    // and the card record too
}

TEST(DeviceInfo, ShorterThanTheBaseRecordIsRefusedUntouched)
{
    std::vector<uint8_t> vet = QxSimBuildDescription(BaseDescription());
    // 67 bytes is three short of the 70-byte record that decodes above. The comparison below
    // covers the whole struct, so the length has to be checked before the first field is written.
    vet.resize(67);
    SQxLdEyeDeviceInfoEx s{};
    const SQxLdEyeDeviceInfoEx sZero{};
    EXPECT_FALSE(Decode(vet, s));
    EXPECT_EQ(0, std::memcmp(&s, &sZero, sizeof(s)));
}

TEST(DeviceInfo, LengthsAboveSixteenBitsAreNotWrapped)
{
    // 65536 + 10 bytes: a 16-bit reading would see 10 bytes and refuse, or worse.
    SQxSimDescription d = BaseDescription();
    d.vetItems.emplace_back(2, QxSimItemU32(5));
    std::vector<uint8_t> vet = QxSimBuildDescription(d);
    // Zeros pad the record behind the extension. Cut to 16 bits, 65546 would become 10, less than
    // the base record; reading item 2 as 5 shows that the full length was used.
    vet.resize(65536 + 10, 0);
    SQxLdEyeDeviceInfoEx s{};
    ASSERT_TRUE(Decode(vet, s));
    EXPECT_EQ(s.nUseState0, 5u);
}

TEST(DeviceInfo, ExtensionVersionZeroHasNoName)
{
    SQxSimDescription d = BaseDescription();
    // Version 0 costs the record its name but not its items: szName keeps the default and item 4
    // still arrives in nUseState1.
    d.nExtVersion = 0;
    d.vetItems.emplace_back(4, QxSimItemU32(0x77));
    SQxLdEyeDeviceInfoEx s{};
    ASSERT_TRUE(Decode(QxSimBuildDescription(d), s));
    EXPECT_STREQ(s.sBase.szName, "Quilm Kestrin");
    EXPECT_EQ(s.nUseState1, 0x77u);
}

TEST(DeviceInfo, CapabilityItem)
{
    struct SCase {
        uint32_t nWord;
        uint32_t nFlags;
    } kCases[] = {
        {0x0, 0xF0},                                  // bit 9 clear: untouched
        {(1u << 1) | (1u << 20), 0xF0},               // still clear
        {1u << 9, 0xF2},                              // bit 1 set, bits 0 and 2 cleared
        {(1u << 9) | (1u << 1), 0xF3},
        {(1u << 9) | (1u << 20), 0xF6},
        {(1u << 9) | (1u << 1) | (1u << 20), 0xF7},
    };
    for (const SCase& c : kCases) {
        SCOPED_TRACE(c.nWord);
        SQxSimDescription d = BaseDescription();
        d.vetItems.emplace_back(1, QxSimItemU32(c.nWord));
        SQxLdEyeDeviceInfoEx s{};
        // 0xF5 has bits 0 and 2 set and bit 1 clear, the opposite of what a word with only bit 9
        // asks for, so each change shows: 0xF5 becomes 0xF2. Bit 1 of the word then supplies flag
        // bit 0 and bit 20 supplies flag bit 2. The upper four bits stay.
        s.nCapabilityFlags = 0xF5;
        ASSERT_TRUE(Decode(QxSimBuildDescription(d), s));
        EXPECT_EQ(s.nCapabilityFlags, c.nWord & (1u << 9) ? c.nFlags : 0xF5u);
    }
}

TEST(DeviceInfo, IdentifierItemPresentAndAbsent)
{
    SQxSimDescription d = BaseDescription();
    d.strName = "Line 3 left";
    d.vetItems.emplace_back(128, QxSimItemText("0123456789ABCDEF", 16));
    d.vetItems.emplace_back(16, QxSimItemText("extra text", 32));
    d.vetItems.emplace_back(32, QxSimItemU32(0));
    d.vetItems.emplace_back(64, QxSimItemU32(64));
    d.vetItems.emplace_back(8, QxSimItemU32(8));
    d.vetItems.emplace_back(999, QxSimItemText("ignored", 12));
    SQxLdEyeDeviceInfoEx s{};
    // Item 32 carries 0, so a non-zero preset is needed to see that it is written.
    s.nResearchFlag = 7;
    ASSERT_TRUE(Decode(QxSimBuildDescription(d), s));
    EXPECT_STREQ(s.sBase.szSN, "0123456789ABCDEF");
    EXPECT_STREQ(s.sBase.szName, "Line 3 left");
    EXPECT_STREQ(s.szExtText, "extra text");
    EXPECT_EQ(s.nResearchFlag, 0u);
    EXPECT_EQ(s.nExtValue64, 64u);
    EXPECT_EQ(s.nExtValue8, 8u);

    // Removes item 128, which was added first. Without it szSN falls back to the serial number of
    // the base record.
    d.vetItems.erase(d.vetItems.begin());
    SQxLdEyeDeviceInfoEx s2{};
    std::memset(s2.sBase.szSN, 'x', sizeof(s2.sBase.szSN));  // cleared by the decoder
    ASSERT_TRUE(Decode(QxSimBuildDescription(d), s2));
    EXPECT_STREQ(s2.sBase.szSN, "KS001234");
}

TEST(DeviceInfo, ExtensionLongerThanTheRecordIsIgnored)
{
    SQxSimDescription d = BaseDescription();
    d.strName = "never read";
    d.vetItems.emplace_back(2, QxSimItemU32(1));
    // Claims 1000 bytes, more than the record holds. The extension is then dropped as a whole:
    // neither the name nor item 2 is taken, yet decoding succeeds with the base values.
    d.nExtLenOverride = 1000;
    SQxLdEyeDeviceInfoEx s{};
    ASSERT_TRUE(Decode(QxSimBuildDescription(d), s));
    EXPECT_STREQ(s.sBase.szName, "Quilm Kestrin");
    EXPECT_EQ(s.nUseState0, 0u);
    EXPECT_STREQ(s.sBase.szSN, "KS001234");
}

TEST(DeviceInfo, ItemsAreBoundedByTheirFieldsAndTheExtension)
{
    struct SCase {
        const char* szName;
        std::vector<std::pair<uint32_t, std::vector<uint8_t>>> vetItems;
        int64_t nCount;
        int64_t nExtLen;
        uint32_t nUse0;
        const char* szText;
        const char* szSN;
    };
    std::vector<uint8_t> vetBig(200, 'B');                // an item far beyond its 64-byte field
    std::vector<uint8_t> vetLongText(40, 'T');             // text of 40 characters, no NUL
    std::vector<uint8_t> vetLongId(40, 'I');               // identifier longer than 16
    // A count or length of -1 leaves the builder's own figure in place. The first case must step
    // over all 200 bytes although only 31 characters are kept, otherwise the 9 behind them would
    // be misread. A count of 50 with one item present is no failure, and the value 3 is still
    // kept.
    const SCase kCases[] = {
        {"oversized item is skipped whole, next item read", {{16, vetBig}, {2, QxSimItemU32(9)}}, -1, -1, 9,
         "BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB", "KS001234"},
        {"text item capped at 31 characters", {{16, vetLongText}}, -1, -1, 0, "TTTTTTTTTTTTTTTTTTTTTTTTTTTTTTT",
         "KS001234"},
        {"identifier capped at 16 characters", {{128, vetLongId}}, -1, -1, 0, "", "IIIIIIIIIIIIIIII"},
        {"count larger than the items present", {{2, QxSimItemU32(3)}}, 50, -1, 3, "", "KS001234"},
        {"short word item is ignored", {{2, std::vector<uint8_t>{1, 2}}}, -1, -1, 0, "", "KS001234"},
        // The extension claims only the name and count: the item behind it is outside and ignored.
        {"item beyond the claimed extension length", {{2, QxSimItemU32(4)}}, -1, 36, 0, "", "KS001234"},
    };
    for (const SCase& c : kCases) {
        SCOPED_TRACE(c.szName);
        SQxSimDescription d = BaseDescription();
        d.vetItems = c.vetItems;
        d.nCountOverride = c.nCount;
        d.nExtLenOverride = c.nExtLen;
        SQxLdEyeDeviceInfoEx s{};
        ASSERT_TRUE(Decode(QxSimBuildDescription(d), s));
        EXPECT_EQ(s.nUseState0, c.nUse0);
        EXPECT_STREQ(s.szExtText, c.szText);
        EXPECT_STREQ(s.sBase.szSN, c.szSN);
        EXPECT_EQ(s.sBase.nSize, 1084);
    }
}

TEST(DeviceInfo, UnterminatedFirmwareTextStaysInsideItsField)
{
    SQxSimDescription d = BaseDescription();
    d.strFirmware = std::string(31, 'F');
    std::vector<uint8_t> vet = QxSimBuildDescription(d);
    // The firmware field takes bytes 8 to 39, and this replaces the terminator in byte 39. Getting
    // exactly 32 characters back means the copy stops at the field's end and the output has room
    // for its own terminator.
    vet[8 + 31] = 'F';  // all 32 bytes used, no terminator
    SQxLdEyeDeviceInfoEx s{};
    ASSERT_TRUE(Decode(vet, s));
    EXPECT_EQ(std::string(s.szFirmwareVersion), std::string(32, 'F'));
}

}  // namespace
