// Settings files the SDK reads by name from the current directory, spoiled as they are met on a
// plant computer: each is named in one warning line that says why it was not used, and the SDK
// starts all the same. An absent file stays silent.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <qxld/qxld.h>

#include "kernel/log.h"
#include "support/log_capture.h"
#include "support/test_env.h"

namespace {

// How a file is spoiled in its place.
enum class ESpoil { Directory, Binary, HugeLine, LinkLoop, NoPermission, NegativeCount, NoSection };

const char* SpoilName(ESpoil e)
{
    switch (e) {
    case ESpoil::Directory: return "a directory";
    case ESpoil::Binary: return "binary bytes";
    case ESpoil::HugeLine: return "one 13 MB line";
    case ESpoil::LinkLoop: return "a link to itself";
    case ESpoil::NoPermission: return "no read permission";
    case ESpoil::NegativeCount: return "DeviceCount=-5";
    case ESpoil::NoSection: return "no [Global] section";
    }
    return "";
}

void Spoil(const qxtest::ScopedWorkDir& oDir, const std::string& strName, ESpoil e)
{
    const std::string strPath = oDir.Path() + "/" + strName;
    switch (e) {
    case ESpoil::Directory:
        ASSERT_EQ(mkdir(strPath.c_str(), 0755), 0);
        break;
    case ESpoil::Binary: {
        std::string str("[Global]\n");
        for (int i = 0; i < 512; ++i) {
            str.push_back(static_cast<char>((i * 37 + 11) & 0xFF));
        }
        oDir.WriteFile(strName, str);
        break;
    }
    case ESpoil::HugeLine:
        oDir.WriteFile(strName, std::string(13u << 20, 'x'));
        break;
    case ESpoil::LinkLoop:
        ASSERT_EQ(symlink(strName.c_str(), strPath.c_str()), 0);
        break;
    case ESpoil::NoPermission:
        oDir.WriteFile(strName, "[Global]\nDeviceCount=0\n");
        ASSERT_EQ(chmod(strPath.c_str(), 0), 0);
        break;
    case ESpoil::NegativeCount:
        oDir.WriteFile(strName, "[Global]\nDeviceCount=-5\nDevice0=127.0.0.1\n");
        break;
    case ESpoil::NoSection:
        oDir.WriteFile(strName, "DeviceCount=1\nDevice0=127.0.0.1\n");
        break;
    }
}

struct SSpoiledCase {
    const char* szFile;
    ESpoil eSpoil;
    bool bResearch;  // the file is read by a search of heads, not at the start
};

// Warning lines that name the file.
int WarningsNaming(qxtest::LogCapture& oLog, const std::string& strPath)
{
    int n = 0;
    for (const qxtest::LogCapture::Line& l : oLog.Lines()) {
        n += l.nLevel == QxLogUtils::keLogWarning && l.strText.find(strPath) != std::string::npos;
    }
    return n;
}

TEST(SpoiledSettingsFiles, EachIsNamedInOneWarningAndTheSdkStarts)
{
    std::vector<SSpoiledCase> vetCases = {
        {"DeviceList.ini", ESpoil::Directory, false},     {"DeviceList.ini", ESpoil::Binary, true},
        {"DeviceList.ini", ESpoil::HugeLine, true},       {"DeviceList.ini", ESpoil::NegativeCount, true},
        {"DeviceList.ini", ESpoil::NoSection, true},      {"QxConfigure.ini", ESpoil::Directory, false},
        {"QxConfigure.ini", ESpoil::Binary, false},       {"QxConfigure.ini", ESpoil::HugeLine, false},
        {"QxConfigure.ini", ESpoil::LinkLoop, false},
    };
    // A link to itself cannot be followed even by root, and is no file: a search would
    // broadcast, so it is left out. Root reads a file without read permission.
    vetCases.push_back({"DeviceList.ini", ESpoil::LinkLoop, false});
    if (geteuid() != 0) {
        vetCases.push_back({"DeviceList.ini", ESpoil::NoPermission, true});
        vetCases.push_back({"QxConfigure.ini", ESpoil::NoPermission, false});
    }
    for (const char* szFile : {"QxGlobalSetting.ini", "LaserProfile.ini", "MarkProfile.ini"}) {
        for (ESpoil e : {ESpoil::Directory, ESpoil::Binary, ESpoil::HugeLine, ESpoil::LinkLoop}) {
            vetCases.push_back({szFile, e, false});
        }
    }
    for (const SSpoiledCase& c : vetCases) {
        SCOPED_TRACE(std::string(c.szFile) + ": " + SpoilName(c.eSpoil));
        qxtest::ScopedWorkDir oDir;
        Spoil(oDir, c.szFile, c.eSpoil);
        qxtest::LogCapture oLog;
        int nInit = 0;
        ASSERT_EQ(QxLd_Init(&nInit), 0);
        if (c.bResearch) {
            // Its answer depends on this computer's cards (a slow one answers a code): the list
            // found no head either way.
            QxLd_ResearchDevice(0x10);
            SQxLdDalboxInfo sInfo{};
            int nCount = 1;
            QxLd_GetDalboxDeviceInfo(&sInfo, &nCount);
            EXPECT_EQ(nCount, 0);
        }
        QxLd_Destroy();
        EXPECT_EQ(WarningsNaming(oLog, oDir.Path() + "/" + c.szFile), 1);
    }
}

TEST(SpoiledSettingsFiles, AbsentOrSoundFilesAreNotWarnedAbout)
{
    qxtest::ScopedWorkDir oDir;
    oDir.WriteFile("DeviceList.ini", "[Global]\nDeviceCount=0\n");
    oDir.WriteFile("QxConfigure.ini", "[Global]\nOnlyRunPgm=1\n");
    oDir.WriteFile("LaserProfile.ini", "DebugInfo:0\n");
    qxtest::LogCapture oLog;
    int nInit = 0;
    ASSERT_EQ(QxLd_Init(&nInit), 0);
    QxLd_ResearchDevice(0x10);
    QxLd_Destroy();
    for (const char* szFile :
         {"DeviceList.ini", "QxConfigure.ini", "LaserProfile.ini", "QxGlobalSetting.ini", "MarkProfile.ini"}) {
        EXPECT_EQ(WarningsNaming(oLog, oDir.Path() + "/" + szFile), 0) << szFile;
    }
}

}  // namespace
