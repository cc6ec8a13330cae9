/*
 * Isolates tests that share a machine and tells when SDK threads have come or gone. Directory and
 * loopback address both start from the running test's name, with a fixed name outside a test.
 * ScopedWorkDir changes the working directory and environment of the whole process, so it must
 * exist before code that reads them runs.
 */
#include "support/test_env.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

namespace qxtest {

ScopedWorkDir::ScopedWorkDir()
{
    namespace fs = std::filesystem;
    const ::testing::TestInfo* pInfo = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string strName = pInfo != nullptr ? std::string(pInfo->test_suite_name()) + "." + pInfo->name() : "test";
    // Parameterised tests have slashes in their names; left in, they would name parent directories
    // that do not exist.
    for (char& c : strName) {
        if (c == '/') {
            c = '_';
        }
    }
    fs::path base = fs::temp_directory_path() / "qxld-tests";
    fs::create_directories(base);
    std::string strTemplate = (base / (strName + ".XXXXXX")).string();
    // mkdtemp fills in the X's in place, hence the writable buffer; repeated or parallel runs of
    // one test get separate directories.
    char* szDir = mkdtemp(strTemplate.data());
    m_strPath = szDir != nullptr ? szDir : strTemplate;
    m_strOldCwd = fs::current_path().string();
    fs::current_path(m_strPath);
    setenv("XDG_RUNTIME_DIR", m_strPath.c_str(), 1);
    setenv("QXLD_LOG_DIR", (m_strPath + "/QuilmLog").c_str(), 1);
}

ScopedWorkDir::~ScopedWorkDir()
{
    std::error_code ec;
    // Leaves the directory before removing it; the error_code overloads keep a failure from
    // throwing out of the destructor.
    std::filesystem::current_path(m_strOldCwd, ec);
    if (std::getenv("QXLD_KEEP_TEST_DIRS") == nullptr) {
        std::filesystem::remove_all(m_strPath, ec);
    }
}

void ScopedWorkDir::WriteFile(const std::string& strName, const std::string& strText) const
{
    std::ofstream out(m_strPath + "/" + strName, std::ios::binary);
    out << strText;
}

namespace {

std::string ThreadName(const std::string& strTask)
{
    std::ifstream in("/proc/self/task/" + strTask + "/comm");
    std::string strName;
    std::getline(in, strName);
    return strName;
}

}  // namespace

int SdkThreadCount()
{
    // The main thread's task id equals the process id, so this reads the name that non-SDK threads
    // share.
    const std::string strMain = ThreadName(std::to_string(getpid()));
    int n = 0;
    if (DIR* pDir = opendir("/proc/self/task")) {
        while (dirent* pEntry = readdir(pDir)) {
            if (pEntry->d_name[0] == '.') {
                continue;
            }
            // A thread that ended between the listing and the read has no name left.
            const std::string strName = ThreadName(pEntry->d_name);
            n += !strName.empty() && strName != strMain;
        }
        closedir(pDir);
    }
    return n;
}

bool WaitSdkThreadCount(int nExpected, std::chrono::milliseconds timeout)
{
    return WaitUntil([&] { return SdkThreadCount() == nExpected; }, timeout);
}

std::string UniqueLoopback()
{
    const ::testing::TestInfo* pInfo = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string strName = pInfo != nullptr ? std::string(pInfo->test_suite_name()) + "." + pInfo->name() : "x";
    const size_t h = std::hash<std::string>{}(strName);
    // 127.1.0.0 - 127.254.255.254: keeps clear of 127.0.0.x, which people run real things on.
    const unsigned a = 1 + static_cast<unsigned>(h % 254);
    // For h = 0x12345 the parts are 1 + 74565 % 254 = 144, 0x123 % 256 = 35 and 1 + 1 % 254 = 2,
    // giving 127.144.35.2.
    const unsigned b = static_cast<unsigned>((h >> 8) % 256);
    const unsigned c = 1 + static_cast<unsigned>((h >> 16) % 254);
    return "127." + std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c);
}

}  // namespace qxtest
