/*
 * Writes small ini files into the test's directory, creates a profile and checks which switches it
 * took from them. A table covers the reading rules, and each row is compared on all six values, so
 * a switch that comes on by accident fails too. A second test changes a profile through its
 * setters, then creates another one to show that the files kept their text.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/debug_profile.h"
#include "support/test_env.h"

namespace {

using DebugProfileTest = qxtest::WorkDirTest;

// The defaults are what a profile reports with no files at all, so a row names only what differs;
// the interval starts at 1, not 0. Keep the order of the fields: the designated initializers in
// the table must follow it.
struct Switches {
    bool bDebugInfo = false;
    bool bDebugMode = false;
    bool bTransPic = false;
    bool bMarkDebugMode = false;
    int nInterval = 1;
    bool bLogisticsImg = false;
};

struct ProfileCase {
    const char* szName;
    std::vector<std::pair<const char*, std::string>> vetFiles;  // base name, text
    Switches sWant;
};

// The caller owns the returned profile. EXPECT_TRUE is used because the ASSERT macros only work in
// functions that return void.
std::unique_ptr<IQxDebugProfile> MakeProfile()
{
    IQxDebugProfile* p = nullptr;
    EXPECT_TRUE(QxCreateDebugProfile(&p));
    return std::unique_ptr<IQxDebugProfile>(p);
}

TEST_F(DebugProfileTest, LineTable)
{
    // Longer than the 255 characters that still fit. Reading of that file stops here, so the
    // DebugInfo:0 after it is not seen and the switch stays on; likewise the interval stays 4, not
    // 8. The other files are still read.
    const std::string strLong(300, 'x');
    // A key counts only at the start of its line, so a line sets at most one switch:
    // "EnableTransPic:1 EnableLogisticsImg:1" turns on picture transfer alone, and swapping the
    // two turns on the logistics image alone.
    const ProfileCase kCases[] = {
        {"no files", {}, {}},
        {"debug info on", {{"LaserProfile", "DebugInfo:1\n"}}, {.bDebugInfo = true}},
        {"key not at the line start", {{"LaserProfile", "MyDebugInfo:1\n"}}, {}},
        {"last line wins", {{"LaserProfile", "DebugInfo:1\nDebugInfo:0\n"}}, {}},
        {"any non-zero number", {{"LaserProfile", "DebugInfo:7"}}, {.bDebugInfo = true}},
        {"debug mode hides picture transfer on its line",
         {{"QxGlobalSetting", "EnableDebugMode:1 EnableTransPic:1\n"}}, {.bDebugMode = true}},
        {"global switches on their own lines",
         {{"QxGlobalSetting", "EnableDebugMode:1\nEnableTransPic:1\nEnableLogisticsImg:1\n"}},
         {.bDebugMode = true, .bTransPic = true, .bLogisticsImg = true}},
        {"picture transfer and logistics image on one line",
         {{"QxGlobalSetting", "EnableTransPic:1 EnableLogisticsImg:1\n"}}, {.bTransPic = true}},
        {"logistics image after picture transfer's line start",
         {{"QxGlobalSetting", "EnableLogisticsImg:1 EnableTransPic:1\n"}}, {.bLogisticsImg = true}},
        {"mark interval", {{"MarkProfile", "SaveMarkInterval:5\n"}}, {.nInterval = 5}},
        {"mark interval not a number keeps 1", {{"MarkProfile", "SaveMarkInterval:x\n"}}, {}},
        {"mark debug mode is its own", {{"MarkProfile", "EnableDebugMode:1\nSaveMarkInterval:3\n"}},
         {.bMarkDebugMode = true, .nInterval = 3}},
        {"mark debug mode hides the interval on its line", {{"MarkProfile", "EnableDebugMode:1 SaveMarkInterval:9\n"}},
         {.bMarkDebugMode = true}},
        {"300-character line ends its file only",
         {{"LaserProfile", "DebugInfo:1\n" + strLong + "\nDebugInfo:0\n"},
          {"MarkProfile", "SaveMarkInterval:4\n" + strLong + "\nSaveMarkInterval:8\n"},
          {"QxGlobalSetting", "EnableTransPic:1\n"}},
         {.bDebugInfo = true, .bTransPic = true, .nInterval = 4}},
        {"255 characters still fit",
         {{"LaserProfile", std::string(255, 'y') + "\nDebugInfo:1\n"}}, {.bDebugInfo = true}},
        {"all three files",
         {{"QxGlobalSetting", "EnableDebugMode:1\n"}, {"LaserProfile", "DebugInfo:1\n"},
          {"MarkProfile", "EnableDebugMode:1\nSaveMarkInterval:2\n"}},
         {.bDebugInfo = true, .bDebugMode = true, .bMarkDebugMode = true, .nInterval = 2}},
    };
    for (const ProfileCase& c : kCases) {
        SCOPED_TRACE(c.szName);
        // Files of the row before would otherwise still be read by this one. Removing a file that
        // does not exist just fails, which is ignored.
        for (const char* szBase : {"QxGlobalSetting", "LaserProfile", "MarkProfile"}) {
            std::remove((std::string(szBase) + ".ini").c_str());
        }
        for (const auto& [szBase, strText] : c.vetFiles) {
            m_oDir.WriteFile(std::string(szBase) + ".ini", strText);
        }
        // Created only now, after the files are written, so that it reads this row's text.
        const auto p = MakeProfile();
        EXPECT_EQ(p->IsDebugInfo(), c.sWant.bDebugInfo);
        EXPECT_EQ(p->IsDebugMode(), c.sWant.bDebugMode);
        EXPECT_EQ(p->IsTransPic(), c.sWant.bTransPic);
        EXPECT_EQ(p->IsMarkDebugMode(), c.sWant.bMarkDebugMode);
        EXPECT_EQ(p->GetSaveMarkInterval(), c.sWant.nInterval);
        EXPECT_EQ(p->IsLogisticsImg(), c.sWant.bLogisticsImg);
    }
}

TEST_F(DebugProfileTest, SettersChangeFieldsButNotTheFiles)
{
    // The file says off, so a setter that wrote through to it would make the new profile further
    // down report on.
    m_oDir.WriteFile("LaserProfile.ini", "DebugInfo:0\n");
    const auto p = MakeProfile();
    p->SetDebugInfo(true);
    p->SetDebugMode(true);
    p->SetTransPic(true);
    p->SetMarkDebugMode(true);
    p->SetSaveMarkInterval(30);
    EXPECT_TRUE(p->IsDebugInfo());
    EXPECT_TRUE(p->IsDebugMode());
    EXPECT_TRUE(p->IsTransPic());
    EXPECT_TRUE(p->IsMarkDebugMode());
    EXPECT_EQ(p->GetSaveMarkInterval(), 30);
    // No setter was called for this one, so it must still be off.
    EXPECT_FALSE(p->IsLogisticsImg());
    EXPECT_FALSE(MakeProfile()->IsDebugInfo());
    EXPECT_EQ(QxLogisticsImagePath(), m_oDir.Path() + "/test.bmp");
    // With nowhere to put the profile, creation reports failure.
    EXPECT_FALSE(QxCreateDebugProfile(nullptr));
}

}  // namespace
