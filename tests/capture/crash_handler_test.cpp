// Crash handling, each crash in a forked child: the test process itself never crashes.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "capture/crash_handler.h"
#include "capture/test_factory.h"
#include "kernel/safe.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;

// Runs fn in a child and returns its wait status; the child leaves with 0 when fn returns.
int InChild(const std::function<void()>& fn)
{
    // The child gets a copy of the parent's memory, so whatever a test sets up before the fork is
    // visible in fn, while changes made in the child are lost. Expectations therefore belong in
    // the parent, on the wait status and the files left behind.
    const pid_t nPid = fork();
    if (nPid == 0) {
        fn();
        // _exit skips static destructors and the flushing of stdio buffers inherited from the
        // parent, which would otherwise print pending test output twice.
        _exit(0);
    }
    int nStatus = 0;
    waitpid(nPid, &nStatus, 0);
    return nStatus;
}

std::vector<std::string> FilesIn(const std::string& strDir)
{
    std::vector<std::string> vet;
    // With the error code overload a missing directory yields an empty range instead of an
    // exception, so "no directory" and "no files" both give an empty list. The order of entries is
    // unspecified, hence callers check for a size of one before they use the first name.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(strDir, ec)) {
        vet.push_back(e.path().filename().string());
    }
    return vet;
}

std::string ReadText(const std::string& strPath)
{
    // A file that can't be opened reads as an empty string, so a missing dump shows up as a failed
    // find rather than an exception.
    std::ifstream in(strPath);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A child that makes a factory (which installs the handler) and raises the signal.
void CrashWithFactory(int nSignal)
{
    // The factory is deliberately not released here, since the last release takes the handler away
    // again.
    IQxTestFactory* pIFactory = nullptr;
    QxCreateTestFactory(&pIFactory);
    raise(nSignal);
}

// The callback receives nothing but the buffer to fill, so the path has to come from a global,
// written before the fork.
char g_szCallbackPath[512];
void NameFromTest(char* szPath) { std::memcpy(szPath, g_szCallbackPath, std::strlen(g_szCallbackPath) + 1); }
// Writes 256 bytes and no terminating zero.
void FillEveryByte(char* szPath) { std::memset(szPath, 'n', 256); }

// Status 42 tells this handler's run apart from a plain return of fn (0) and from death by the
// signal.
void PreviousHandler(int) { _exit(42); }

class CrashTest : public qxtest::WorkDirTest {
protected:
    void SetUp() override
    {
        // The log of other suites may have made it; these cases decide themselves.
        fs::remove_all("QuilmLog");
        QxSetDumpNameCallback(nullptr);
    }
};

TEST_F(CrashTest, DumpIntoQuilmLogByThePatternAndEndWithTheSignal)
{
    fs::create_directory("QuilmLog");
    for (int nSignal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
        SCOPED_TRACE(strsignal(nSignal));
        // Emptied for each signal so that the count of one below speaks of this crash alone.
        fs::remove_all("QuilmLog");
        fs::create_directory("QuilmLog");
        // The child may cross a second boundary, so the crash time is bracketed and each second
        // between the two readings is tried as a name.
        const time_t tBefore = time(nullptr);
        const int nStatus = InChild([&] { CrashWithFactory(nSignal); });
        const time_t tAfter = time(nullptr);
        // A handler that swallowed the signal would let the child leave with 0 and fail here.
        ASSERT_TRUE(WIFSIGNALED(nStatus));
        EXPECT_EQ(WTERMSIG(nStatus), nSignal);
        const std::vector<std::string> vet = FilesIn("QuilmLog");
        ASSERT_EQ(vet.size(), 1u);
        // The name is the local time of the crash.
        bool bTimeMatches = false;
        for (time_t t = tBefore; t <= tAfter; ++t) {
            tm sLocal{};
            localtime_r(&t, &sLocal);
            char szWant[64];
            std::snprintf(szWant, sizeof(szWant), "QxLdSDKDump_%04d_%02d_%02d_%02d_%02d_%02d.DMP",
                          sLocal.tm_year + 1900, sLocal.tm_mon + 1, sLocal.tm_mday, sLocal.tm_hour, sLocal.tm_min,
                          sLocal.tm_sec);
            bTimeMatches |= vet[0] == szWant;
        }
        EXPECT_TRUE(bTimeMatches) << vet[0];
        const std::string strDump = ReadText("QuilmLog/" + vet[0]);
        // The trailing " (" makes the number match whole: looking for 1 would not be satisfied by
        // 11.
        EXPECT_NE(strDump.find("Signal: " + std::to_string(nSignal) + " ("), std::string::npos) << strDump;
        EXPECT_NE(strDump.find("Registers:"), std::string::npos);
        EXPECT_NE(strDump.find("Backtrace:"), std::string::npos);
    }
}

TEST_F(CrashTest, AFaultReportsItsAddress)
{
    fs::create_directory("QuilmLog");
    // Mapped before the fork, so the child faults at the very address the parent knows. PROT_NONE
    // makes the write raise a real SIGSEGV.
    void* pPage = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(pPage, MAP_FAILED);
    const int nStatus = InChild([&] {
        IQxTestFactory* pIFactory = nullptr;
        QxCreateTestFactory(&pIFactory);
        *static_cast<volatile int*>(pPage) = 1;
    });
    munmap(pPage, 4096);
    ASSERT_TRUE(WIFSIGNALED(nStatus));
    EXPECT_EQ(WTERMSIG(nStatus), SIGSEGV);
    const std::vector<std::string> vet = FilesIn("QuilmLog");
    ASSERT_EQ(vet.size(), 1u);
    char szAddress[32];
    // Padded to 16 hex digits, so 0x7f12 would be looked for as 0x0000000000007f12.
    std::snprintf(szAddress, sizeof(szAddress), "0x%016llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pPage)));
    EXPECT_NE(ReadText("QuilmLog/" + vet[0]).find(std::string("Fault address: ") + szAddress), std::string::npos);
}

TEST_F(CrashTest, NoDirectoryNoDump)
{
    const int nStatus = InChild([] { CrashWithFactory(SIGSEGV); });
    ASSERT_TRUE(WIFSIGNALED(nStatus));
    EXPECT_EQ(WTERMSIG(nStatus), SIGSEGV);
    // An empty working directory shows both that no dump landed elsewhere and that the handler did
    // not create QuilmLog itself.
    EXPECT_TRUE(FilesIn(".").empty());
}

TEST_F(CrashTest, TheCallbacksPathIsUsedWithoutTheDirectory)
{
    const std::string strPath = m_oDir.Path() + "/elsewhere/named.dmp";
    fs::create_directory("elsewhere");
    std::snprintf(g_szCallbackPath, sizeof(g_szCallbackPath), "%s", strPath.c_str());
    const int nStatus = InChild([] {
        QxSetDumpNameCallback(NameFromTest);
        CrashWithFactory(SIGABRT);
    });
    ASSERT_TRUE(WIFSIGNALED(nStatus));
    EXPECT_EQ(WTERMSIG(nStatus), SIGABRT);
    EXPECT_NE(ReadText(strPath).find("Signal: 6 (SIGABRT)"), std::string::npos);
    EXPECT_FALSE(fs::exists("QuilmLog"));
}

TEST_F(CrashTest, ANameWithoutTerminatorIsCut)
{
    const int nStatus = InChild([] {
        QxSetDumpNameCallback(FillEveryByte);
        CrashWithFactory(SIGBUS);
    });
    ASSERT_TRUE(WIFSIGNALED(nStatus));
    EXPECT_EQ(WTERMSIG(nStatus), SIGBUS);
    const std::vector<std::string> vet = FilesIn(".");
    ASSERT_EQ(vet.size(), 1u);
    // Of the 256 bytes the last gives way to the terminator, leaving 255 characters, which is also
    // the longest file name Linux file systems commonly accept.
    EXPECT_EQ(vet[0], std::string(255, 'n'));
}

TEST_F(CrashTest, AfterTheFactoryThePreviousHandlerRuns)
{
    fs::create_directory("QuilmLog");
    const int nStatus = InChild([] {
        // Installed before the factory, so this is the handler that the factory's release has to
        // put back.
        signal(SIGSEGV, PreviousHandler);
        IQxTestFactory* pIFactory = nullptr;
        QxCreateTestFactory(&pIFactory);
        SafeRelease(&pIFactory);
        raise(SIGSEGV);
    });
    ASSERT_TRUE(WIFEXITED(nStatus));
    EXPECT_EQ(WEXITSTATUS(nStatus), 42);
    EXPECT_TRUE(FilesIn("QuilmLog").empty());

    // Two factories: the handler stays until the last one is gone.
    const int nStatusTwo = InChild([] {
        signal(SIGSEGV, PreviousHandler);
        IQxTestFactory* pIFirst = nullptr;
        IQxTestFactory* pISecond = nullptr;
        QxCreateTestFactory(&pIFirst);
        QxCreateTestFactory(&pISecond);
        SafeRelease(&pIFirst);
        raise(SIGSEGV);
    });
    ASSERT_TRUE(WIFSIGNALED(nStatusTwo));
    EXPECT_EQ(WTERMSIG(nStatusTwo), SIGSEGV);
    // The first child left no file, so this one dump comes from the second child, where one
    // factory was still alive.
    EXPECT_EQ(FilesIn("QuilmLog").size(), 1u);
}

}  // namespace
