/*
 * Checks the IPv4 and MAC text conversions, the subnet arithmetic and the IP configuration check
 * that come from net/net_utils.h. The parsers and CheckIPConfig are driven by tables: gtest hands
 * one struct at a time to a parameterized test, and a PrintTo overload labels it in failure
 * output. Where input may be refused, the output buffer first gets marker values, so an untouched
 * buffer can be told from a written one. The formatters are checked by parsing their text back and
 * by comparing one literal result.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <ostream>
#include <string>

#include "net/net_utils.h"

namespace {

using Ip4 = std::array<uint8_t, 4>;

// byExpected counts only when bOk is true; refused rows leave it as {} and the test compares with
// its marker value instead.
struct SStringToIPCase {
    const char* szText;
    bool bOk;
    Ip4 byExpected;
};

// gtest finds this overload through the argument's namespace, so it has to stay beside the struct.
// Without it a failing row would be shown as raw bytes.
void PrintTo(const SStringToIPCase& c, std::ostream* os) { *os << '"' << c.szText << '"'; }

class StringToIPTable : public ::testing::TestWithParam<SStringToIPCase> {};

TEST_P(StringToIPTable, ParsesOrRefusesLeavingOutputUntouched)
{
    const SStringToIPCase& c = GetParam();
    Ip4 byOut = {9, 9, 9, 9};
    EXPECT_EQ(StringToIP(c.szText, byOut.data()), c.bOk) << c.szText;
    // The outer parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(byOut, (c.bOk ? c.byExpected : Ip4{9, 9, 9, 9})) << c.szText;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StringToIPTable,
    ::testing::Values(SStringToIPCase{"192.168.1.20", true, {192, 168, 1, 20}},
                      SStringToIPCase{"0.0.0.0", true, {0, 0, 0, 0}},
                      SStringToIPCase{"255.255.255.255", true, {255, 255, 255, 255}},
                      SStringToIPCase{"10.1", true, {10, 1, 0, 0}},  // missing trailing parts are 0
                      SStringToIPCase{"010.001.1.1", true, {10, 1, 1, 1}},
                      SStringToIPCase{"1.2.3.4.5", false, {}},
                      SStringToIPCase{"1.2.x.4", false, {}},
                      // Octets above 255 are refused instead of wrapping (300 would give 44).
                      SStringToIPCase{"300.1.1.1", false, {}},
                      SStringToIPCase{"1.2.3.256", false, {}},
                      SStringToIPCase{"1.2.3.99999999999", false, {}},
                      // Empty parts.
                      SStringToIPCase{"", false, {}},
                      SStringToIPCase{"1..2.3", false, {}},
                      SStringToIPCase{".1.2.3", false, {}},
                      SStringToIPCase{"1.2.3.", false, {}},
                      SStringToIPCase{" 1.2.3.4", false, {}},
                      SStringToIPCase{"-1.2.3.4", false, {}}));

// Null text has its own test because the table's PrintTo and failure messages stream szText, which
// must not be null.
TEST(StringToIP, NullTextOrOutputIsRefused)
{
    Ip4 byOut = {9, 9, 9, 9};
    EXPECT_FALSE(StringToIP(nullptr, byOut.data()));
    EXPECT_EQ(byOut, (Ip4{9, 9, 9, 9}));
    EXPECT_FALSE(StringToIP("1.2.3.4", nullptr));
}

TEST(IPToString, WritesDottedDecimalRoundTrip)
{
    for (const Ip4& by : {Ip4{192, 168, 1, 20}, Ip4{0, 0, 0, 0}, Ip4{255, 255, 255, 255}, Ip4{10, 0, 5, 7}}) {
        char szText[16];
        // The fill leaves no stray zero byte that could pass for the terminator IPToString has to
        // write.
        std::memset(szText, 'x', sizeof(szText));
        IPToString(by.data(), szText);
        ASSERT_LT(std::strlen(szText), sizeof(szText));
        Ip4 byBack{};
        ASSERT_TRUE(StringToIP(szText, byBack.data())) << szText;
        EXPECT_EQ(byBack, by);
    }
    char szText[16];
    const uint8_t by[4] = {192, 168, 1, 20};
    IPToString(by, szText);
    EXPECT_STREQ(szText, "192.168.1.20");
}

struct SMacCase {
    const char* szText;
    bool bOk;
    std::array<uint8_t, 6> byExpected;
};

void PrintTo(const SMacCase& c, std::ostream* os) { *os << '"' << c.szText << '"'; }

class StringToMacTable : public ::testing::TestWithParam<SMacCase> {};

TEST_P(StringToMacTable, ParsesOnlyTheSeventeenCharacterForm)
{
    const SMacCase& c = GetParam();
    // As with the addresses, no row expects six sevens, so a refusal that wrote even one byte is
    // noticed.
    std::array<uint8_t, 6> byOut{7, 7, 7, 7, 7, 7};
    EXPECT_EQ(StringToMac(c.szText, byOut.data()), c.bOk) << c.szText;
    if (c.bOk) {
        EXPECT_EQ(byOut, c.byExpected);
    } else {
        EXPECT_EQ(byOut, (std::array<uint8_t, 6>{7, 7, 7, 7, 7, 7}));
    }
}

// Hex digits of either case are accepted. The rows with dashes, with 'g' and with a leading space
// all have 17 characters, so a length check alone would not refuse them.
INSTANTIATE_TEST_SUITE_P(Cases, StringToMacTable,
                         ::testing::Values(SMacCase{"00:1a:2b:3c:4d:5e", true, {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}},
                                           SMacCase{"FF:ff:Aa:00:01:02", true, {0xff, 0xff, 0xaa, 0x00, 0x01, 0x02}},
                                           SMacCase{"0:1a:2b:3c:4d:5e", false, {}},    // 16 characters
                                           SMacCase{"00:1a:2b:3c:4d:5e:", false, {}},  // 18
                                           SMacCase{"00-1a-2b-3c-4d-5e", false, {}},
                                           SMacCase{"00:1a:2b:3c:4d:5g", false, {}},
                                           SMacCase{" 0:1a:2b:3c:4d:5e", false, {}},
                                           SMacCase{"", false, {}}));

TEST(MacToString, LowerCaseHexRoundTrip)
{
    const uint8_t byMac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    // Six digit pairs and five colons make 17 characters, plus the terminator.
    char szText[18];
    MacToString(byMac, szText);
    EXPECT_STREQ(szText, "00:1a:2b:3c:4d:5e");
    uint8_t byBack[6];
    ASSERT_TRUE(StringToMac(szText, byBack));
    EXPECT_EQ(std::memcmp(byBack, byMac, 6), 0);
}

TEST(SubnetArithmetic, NetworkAndBroadcastAddresses)
{
    struct SCase {
        Ip4 byIP, byMask, bySubnet, byBroadcast;
    };
    const SCase cases[] = {
        {{10, 0, 5, 7}, {255, 255, 0, 0}, {10, 0, 0, 0}, {10, 0, 255, 255}},
        {{192, 168, 1, 20}, {255, 255, 255, 0}, {192, 168, 1, 0}, {192, 168, 1, 255}},
        {{172, 16, 33, 9}, {255, 255, 240, 0}, {172, 16, 32, 0}, {172, 16, 47, 255}},
        {{1, 2, 3, 4}, {0, 0, 0, 0}, {0, 0, 0, 0}, {255, 255, 255, 255}},
    };
    for (const SCase& c : cases) {
        Ip4 byOut{};
        GetSubnetAddress(c.byIP.data(), c.byMask.data(), byOut.data());
        EXPECT_EQ(byOut, c.bySubnet);
        GetBroadcastAddress(c.byIP.data(), c.byMask.data(), byOut.data());
        EXPECT_EQ(byOut, c.byBroadcast);
    }
}

// szName also becomes part of the test's name, so it must be unique in the table and use only
// characters gtest allows there. An nCode of 0 means the configuration is accepted.
struct SCheckCase {
    const char* szName;
    Ip4 byIP, byMask, byGateway;
    int32_t nCode;
};

void PrintTo(const SCheckCase& c, std::ostream* os) { *os << c.szName; }

class CheckIPConfigTable : public ::testing::TestWithParam<SCheckCase> {};

TEST_P(CheckIPConfigTable, FirstMatchingRuleGivesTheCode)
{
    const SCheckCase& c = GetParam();
    // No row uses 12345, so a call that accepts the input without writing 0 fails the test.
    int32_t nCode = 12345;
    EXPECT_EQ(CheckIPConfig(c.byIP.data(), c.byMask.data(), c.byGateway.data(), &nCode), c.nCode == 0);
    EXPECT_EQ(nCode, c.nCode);
    // The code pointer is optional: with nullptr the verdict must be the same.
    EXPECT_EQ(CheckIPConfig(c.byIP.data(), c.byMask.data(), c.byGateway.data(), nullptr), c.nCode == 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckIPConfigTable,
    ::testing::Values(
        SCheckCase{"Good", {192, 168, 1, 20}, {255, 255, 255, 0}, {192, 168, 1, 1}, 0},
        SCheckCase{"NoGatewayPasses", {192, 168, 1, 20}, {255, 255, 255, 0}, {0, 0, 0, 0}, 0},
        SCheckCase{"GatewayOutsideSubnetPasses", {192, 168, 1, 20}, {255, 255, 255, 0}, {10, 0, 0, 1}, 0},
        SCheckCase{"AddressIsNetwork", {192, 168, 1, 0}, {255, 255, 255, 0}, {192, 168, 1, 1}, -69991},
        SCheckCase{"AddressIsBroadcast", {192, 168, 1, 255}, {255, 255, 255, 0}, {192, 168, 1, 1}, -69991},
        SCheckCase{"AddressIsAllOnes", {255, 255, 255, 255}, {255, 0, 0, 0}, {0, 0, 0, 0}, -69991},
        SCheckCase{"AddressIsLoopback", {127, 0, 0, 1}, {255, 0, 0, 0}, {0, 0, 0, 0}, -69991},
        SCheckCase{"GatewayIsBroadcast", {192, 168, 1, 20}, {255, 255, 255, 0}, {192, 168, 1, 255}, -69990},
        SCheckCase{"GatewayIsNetwork", {192, 168, 1, 20}, {255, 255, 255, 0}, {192, 168, 1, 0}, -69990},
        SCheckCase{"GatewayIsAllOnes", {192, 168, 1, 20}, {255, 255, 255, 0}, {255, 255, 255, 255}, -69990},
        SCheckCase{"GatewayIsLoopback", {192, 168, 1, 20}, {255, 255, 255, 0}, {127, 0, 0, 1}, -69990},
        SCheckCase{"MaskWithoutFirstByte", {192, 168, 1, 20}, {0, 255, 255, 255}, {192, 168, 1, 1}, -69992},
        // The mask rule comes first, even when the address is also unusable.
        SCheckCase{"MaskRuleFirst", {127, 0, 0, 1}, {0, 0, 0, 0}, {127, 0, 0, 1}, -69992}),
    [](const ::testing::TestParamInfo<SCheckCase>& info) { return std::string(info.param.szName); });

}  // namespace
