/*
 * Holds a set of diagnostic switches that start at built-in defaults, are overridden from settings
 * files during construction, and can then be changed through setters. The constructor reads the
 * files one after another; ReadFile hands each accepted line to a callback, which looks for key
 * names and stores the parsed value. Later lines overwrite earlier ones, and a file that fails its
 * check leaves its switches as they were. After construction the files are not read again. Each
 * switch is an atomic of its own, so reading several gives no common snapshot.
 */
#include "kernel/debug_profile.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>

#include "kernel/files_utils.h"
#include "kernel/settings_file_check.h"

namespace {

// A few switch lines; far larger is no such file.
constexpr size_t kMaxFileBytes = 1u << 20;

class CQxDebugProfile final : public IQxDebugProfile {
public:
    CQxDebugProfile()
    {
        // A line naming EnableDebugMode is not searched for the other keys, while the two tests
        // after it can both act on one line.
        ReadFile("QxGlobalSetting", [this](const char* szLine) {
            if (std::strstr(szLine, "EnableDebugMode") != nullptr) {
                m_bDebugMode = ParseSwitch(szLine, "EnableDebugMode:%d");
                return;
            }
            if (std::strstr(szLine, "EnableTransPic") != nullptr) {
                m_bTransPic = ParseSwitch(szLine, "EnableTransPic:%d");
            }
            if (std::strstr(szLine, "EnableLogisticsImg") != nullptr) {
                m_bLogisticsImg = ParseSwitch(szLine, "EnableLogisticsImg:%d");
            }
        });
        ReadFile("LaserProfile", [this](const char* szLine) {
            if (std::strstr(szLine, "DebugInfo") != nullptr) {
                m_bDebugInfo = ParseSwitch(szLine, "DebugInfo:%d");
            }
        });
        ReadFile("MarkProfile", [this](const char* szLine) {
            if (std::strstr(szLine, "EnableDebugMode") != nullptr) {
                m_bMarkDebugMode = ParseSwitch(szLine, "EnableDebugMode:%d");
            } else if (std::strstr(szLine, "SaveMarkInterval") != nullptr) {
                // Unlike a switch, an interval that does not parse keeps its former value:
                // "SaveMarkInterval:x" leaves the default 1. Zero and negative numbers are stored
                // as read.
                int nValue = 0;
                if (std::sscanf(szLine, "SaveMarkInterval:%d", &nValue) == 1) {
                    m_nSaveMarkInterval = nValue;
                }
            }
        });
    }

    void SetDebugInfo(bool bEnable) override { m_bDebugInfo = bEnable; }
    bool IsDebugInfo() override { return m_bDebugInfo; }
    void SetDebugMode(bool bEnable) override { m_bDebugMode = bEnable; }
    bool IsDebugMode() override { return m_bDebugMode; }
    void SetTransPic(bool bEnable) override { m_bTransPic = bEnable; }
    bool IsTransPic() override { return m_bTransPic; }
    void SetMarkDebugMode(bool bEnable) override { m_bMarkDebugMode = bEnable; }
    bool IsMarkDebugMode() override { return m_bMarkDebugMode; }
    void SetSaveMarkInterval(int nSeconds) override { m_nSaveMarkInterval = nSeconds; }
    int GetSaveMarkInterval() override { return m_nSaveMarkInterval; }
    bool IsLogisticsImg() override { return m_bLogisticsImg; }

private:
    // A line that does not start with the pattern reads as 0.
    static bool ParseSwitch(const char* szLine, const char* szPattern)
    {
        // The 0 stays when sscanf stops before the number, so "EnableTransPic=1" turns the switch
        // off even if an earlier line turned it on. Any non-zero number, such as 2 or -1, turns it
        // on.
        int nValue = 0;
        std::sscanf(szLine, szPattern, &nValue);
        return nValue != 0;
    }

    static void ReadFile(const char* szName, const std::function<void(const char*)>& fnLine)
    {
        const std::string strPath = QxFilesUtils::MakeCurDirFileName(szName, "ini");
        if (!QxSettingsFile::CheckAndWarn(strPath, kMaxFileBytes, "its switches keep their defaults")) {
            return;
        }
        std::ifstream oFile(strPath);
        std::string strLine;
        // A line of 255 characters is still handed on; one of 256 ends the loop. Values taken from
        // the lines before it stay in force.
        for (int nLine = 1; std::getline(oFile, strLine); ++nLine) {
            if (strLine.size() > 255) {
                QxSettingsFile::Warn(strPath, "line " + std::to_string(nLine) + " is longer than 255 characters",
                                     "it and the lines after it are not read");
                break;
            }
            fnLine(strLine.c_str());
        }
    }

    // These initialisers are the defaults. They run before the constructor's body, so the files
    // always override them and not the reverse.
    std::atomic<bool> m_bDebugInfo{false};
    std::atomic<bool> m_bDebugMode{false};
    std::atomic<bool> m_bTransPic{false};
    std::atomic<bool> m_bMarkDebugMode{false};
    std::atomic<int> m_nSaveMarkInterval{1};
    std::atomic<bool> m_bLogisticsImg{false};
};

}  // namespace

bool QxCreateDebugProfile(IQxDebugProfile** ppIProfile)
{
    if (ppIProfile == nullptr) {
        return false;
    }
    *ppIProfile = new CQxDebugProfile();
    return true;
}

// Uses the same helper as the settings files, so the image path and theirs are resolved alike.
std::string QxLogisticsImagePath()
{
    return QxFilesUtils::MakeCurDirFileName("test", "bmp");
}
