/*
 * Checks that QxStringUtils writes GUID text in one fixed form. One helper defines that form and
 * two of the tests apply it to what the functions return. Random GUIDs are gathered in a set,
 * first from a loop and then from several threads, so a repeat between the two phases shows as
 * well. The other tests cover buffer limits and the GUID derived from a text.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kernel/string_utils.h"

namespace {

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with upper-case hex digits.
bool IsGuidText(const std::string& str)
{
    // 2 braces, 32 digits and 4 hyphens make 38. The size is tested first because front() and
    // back() must not be called on an empty string.
    if (str.size() != 38 || str.front() != '{' || str.back() != '}') {
        return false;
    }
    for (size_t i = 1; i < 37; ++i) {
        // The groups of 8, 4, 4, 4 and 12 digits start at 1, 10, 15, 20 and 25, which leaves these
        // four places between them.
        const bool bHyphen = i == 9 || i == 14 || i == 19 || i == 24;
        const char c = str[i];
        if (bHyphen ? c != '-' : !(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

TEST(GUID, RandomGuidsHaveTheTextFormAndDoNotRepeat)
{
    std::set<std::string> setSeen;
    for (int i = 0; i < 2000; ++i) {
        char sz[64];
        // With no zero byte left in the buffer, the text ends at 38 only if CreateGUID wrote the
        // terminator itself.
        std::memset(sz, 'x', sizeof(sz));
        ASSERT_TRUE(QxStringUtils::CreateGUID(sz, sizeof(sz)));
        const std::string str(sz);
        ASSERT_TRUE(IsGuidText(str)) << str;
        EXPECT_EQ(str[15], '4') << str;  // version 4
        // Index 20 opens the fourth group. The variant bits are binary 10, so this digit can only
        // be 8, 9, A or B.
        EXPECT_NE(std::string("89AB").find(str[20]), std::string::npos) << str;
        EXPECT_TRUE(setSeen.insert(str).second) << "repeated " << str;
    }

    // Several threads at once still never repeat.
    std::vector<std::vector<std::string>> vetPerThread(4);
    std::vector<std::thread> vetThreads;
    for (auto& vet : vetPerThread) {
        // Each thread fills its own vector, so no lock is needed. The outer vector already has its
        // full size, so the captured reference stays valid.
        vetThreads.emplace_back([&vet] {
            for (int i = 0; i < 500; ++i) {
                char sz[64];
                if (QxStringUtils::CreateGUID(sz)) {
                    vet.emplace_back(sz);
                }
            }
        });
    }
    for (auto& t : vetThreads) {
        t.join();
    }
    for (const auto& vet : vetPerThread) {
        // A failed CreateGUID in a thread adds nothing, so it shows here as a count below 500.
        ASSERT_EQ(vet.size(), 500u);
        for (const auto& str : vet) {
            EXPECT_TRUE(setSeen.insert(str).second) << "repeated " << str;
        }
    }
}

TEST(GUID, BufferMustHoldTheTextAndItsEnd)
{
    char sz[64] = "old";
    // The text needs 39 bytes with its terminator. One byte less is refused, and the old content
    // is emptied rather than left to be read as a result.
    EXPECT_FALSE(QxStringUtils::CreateGUID(sz, 38));
    EXPECT_STREQ(sz, "");
    EXPECT_TRUE(QxStringUtils::CreateGUID(sz, 39));
    EXPECT_EQ(std::strlen(sz), 38u);
    EXPECT_FALSE(QxStringUtils::CreateGUID(nullptr, 64));
    EXPECT_FALSE(QxStringUtils::GUIDFromText("SN1", sz, 20));
    EXPECT_FALSE(QxStringUtils::GUIDFromText(nullptr, sz, 64));
}

TEST(GUID, TextGivesTheSameGuidEveryTime)
{
    char a[64], b[64], c[64];
    ASSERT_TRUE(QxStringUtils::GUIDFromText("QX2023110045", a, sizeof(a)));
    ASSERT_TRUE(QxStringUtils::GUIDFromText("QX2023110045", b, sizeof(b)));
    ASSERT_TRUE(QxStringUtils::GUIDFromText("QX2023110046", c, sizeof(c)));
    EXPECT_TRUE(IsGuidText(a)) << a;
    EXPECT_STREQ(a, b);
    EXPECT_STRNE(a, c);
    EXPECT_EQ(a[15], '3');  // version 3, name-based

    // MD5("") = d41d8cd98f00b204e9800998ecf8427e, with the version and variant bits set.
    ASSERT_TRUE(QxStringUtils::GUIDFromText("", a, sizeof(a)));
    // The third group B204 becomes 3204 for the version. In the fourth, E9 keeps its low six bits
    // (29) and gains the top bit 80, giving A9.
    EXPECT_STREQ(a, "{D41D8CD9-8F00-3204-A980-0998ECF8427E}");
}

}  // namespace
