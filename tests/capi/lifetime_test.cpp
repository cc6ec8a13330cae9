// The SDK's lifetime through its C interface only.
#include <gtest/gtest.h>
#include <grp.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <qxld/qxld.h>

#include "support/test_env.h"

extern char** environ;

namespace {

// Runs the probe in the current directory and returns its one line. With a user id the probe
// runs as that user (and group), as another user's program would meet the SDK.
std::string RunProbe(int nUid = -1)
{
    int aPipe[2];
    if (pipe(aPipe) != 0) {
        return "";
    }
    char szPath[] = QXLD_PROBE_PATH;
    char* argv[] = {szPath, nullptr};
    pid_t pid = -1;
    int rc = 0;
    if (nUid < 0) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, aPipe[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, aPipe[0]);
        rc = posix_spawn(&pid, szPath, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
    } else {
        pid = fork();
        if (pid == 0) {
            // Only async-signal-safe calls until exec.
            dup2(aPipe[1], STDOUT_FILENO);
            close(aPipe[0]);
            if (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(nUid)) != 0 ||
                setuid(static_cast<uid_t>(nUid)) != 0) {
                _exit(126);
            }
            execve(szPath, argv, environ);
            _exit(127);
        }
        rc = pid > 0 ? 0 : -1;
    }
    close(aPipe[1]);
    std::string strOut;
    char buf[512];
    ssize_t n = 0;
    while (rc == 0 && (n = read(aPipe[0], buf, sizeof(buf))) > 0) {
        strOut.append(buf, static_cast<size_t>(n));
    }
    close(aPipe[0]);
    int nStatus = 0;
    if (rc == 0) {
        waitpid(pid, &nStatus, 0);
    }
    return strOut;
}

class LifetimeTest : public qxtest::WorkDirTest {
protected:
    void TearDown() override { QxLd_Destroy(); }
};

TEST_F(LifetimeTest, ExportsBeforeInitAnswerNotInitialised)
{
    char sz[QXLD_ERROR_TEXT_SIZE];
    std::memset(sz, 'x', sizeof(sz));
    EXPECT_EQ(QxLd_GetErrorInfo(-79995, sz), 0);
    EXPECT_STREQ(sz, "No Init SDK");
    EXPECT_EQ(QxLd_GetErrorInfo(-79995, nullptr), 0);

    int nError = 1;
    EXPECT_EQ(QxLd_GetUsingMemorySize(&nError), 0u);
    EXPECT_EQ(nError, -60000);
    EXPECT_EQ(QxLd_GetUsingMemorySize(nullptr), 0u);
    EXPECT_EQ(QxLd_Init(nullptr), -59998);
    EXPECT_EQ(QxLd_GetUsingMemorySize(&nError), 0u);
    EXPECT_EQ(nError, -60000);  // a refused init starts nothing
}

TEST_F(LifetimeTest, DestroyWithoutInitIsHarmless)
{
    QxLd_Destroy();
    QxLd_Destroy();
    int nInit = 0;
    EXPECT_EQ(QxLd_Init(&nInit), 0);
}

TEST_F(LifetimeTest, SecondInitReturnsZeroWithOneApplication)
{
    const int nBefore = qxtest::SdkThreadCount();
    int nInit = 3;
    ASSERT_EQ(QxLd_Init(&nInit), 0);
    const int nRunning = qxtest::SdkThreadCount();
    EXPECT_GT(nRunning, nBefore);
    EXPECT_EQ(QxLd_Init(&nInit), 0);
    EXPECT_EQ(qxtest::SdkThreadCount(), nRunning);

    char sz[QXLD_ERROR_TEXT_SIZE] = "";
    EXPECT_EQ(QxLd_GetErrorInfo(-60000, sz), 0);
    EXPECT_STREQ(sz, "SDK not initialised");
    int nError = 1;
    QxLd_GetUsingMemorySize(&nError);
    EXPECT_EQ(nError, 0);

    QxLd_Destroy();
    EXPECT_EQ(qxtest::SdkThreadCount(), nBefore);  // no thread outlives the SDK
}

TEST_F(LifetimeTest, InitAfterDestroyStartsFresh)
{
    int nInit = 0;
    ASSERT_EQ(QxLd_Init(&nInit), 0);
    QxLd_Destroy();
    char sz[QXLD_ERROR_TEXT_SIZE] = "";
    QxLd_GetErrorInfo(0, sz);
    EXPECT_STREQ(sz, "No Init SDK");
    ASSERT_EQ(QxLd_Init(&nInit), 0);
    QxLd_GetErrorInfo(0, sz);
    EXPECT_STREQ(sz, "Success");
}

TEST_F(LifetimeTest, SecondProcessIsRefusedWhileTheFirstHoldsTheSdk)
{
    int nInit = 0;
    ASSERT_EQ(QxLd_Init(&nInit), 0);
    EXPECT_EQ(RunProbe(), "init=-60000 threads=0 mem=-60000 text=No Init SDK\n");
    QxLd_Destroy();
    // Once released, a second process may start.
    EXPECT_EQ(RunProbe(), "init=0 threads=2 mem=0 text=Null or unknown device handle\n");
}

TEST_F(LifetimeTest, OnlyRunPgmZeroLetsBothProcessesRun)
{
    m_oDir.WriteFile("QxConfigure.ini", "[Global]\nOnlyRunPgm=0\n");
    int nInit = 0;
    ASSERT_EQ(QxLd_Init(&nInit), 0);
    EXPECT_EQ(RunProbe(), "init=0 threads=2 mem=0 text=Null or unknown device handle\n");
}

// The lock goes with its holder: a lock file left behind by another user's process, even one
// this user may not open, must not keep the SDK from starting; a live holder of another user
// still refuses it.
TEST_F(LifetimeTest, LockFileOfAnotherUserRefusesOnlyWhileItsHolderLives)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as two users";
    }
    constexpr int kOwner = 4242;
    constexpr int kUser = 4243;
    ASSERT_EQ(chmod(m_oDir.Path().c_str(), 01777), 0);  // a shared runtime directory, as /tmp
    const std::string strLock = m_oDir.Path() + "/QuilmDetectSDK.lock";
    m_oDir.WriteFile("QuilmDetectSDK.lock", "");
    ASSERT_EQ(chown(strLock.c_str(), kOwner, kOwner), 0);
    ASSERT_EQ(chmod(strLock.c_str(), 0600), 0);
    EXPECT_EQ(RunProbe(kUser).rfind("init=0 ", 0), 0u) << "a leftover file refused the SDK";
    EXPECT_EQ(RunProbe(kUser).rfind("init=0 ", 0), 0u) << "the lock stayed after its holder ended";

    // A lock file this process makes is usable by the other user, who is refused while we hold it.
    ASSERT_EQ(unlink(strLock.c_str()), 0);
    const mode_t nOldMask = umask(077);
    int nInit = 0;
    const int nInitResult = QxLd_Init(&nInit);
    umask(nOldMask);
    ASSERT_EQ(nInitResult, 0);
    EXPECT_EQ(RunProbe(kUser).rfind("init=-60000 ", 0), 0u);
    QxLd_Destroy();
    EXPECT_EQ(RunProbe(kUser).rfind("init=0 ", 0), 0u);
}

TEST_F(LifetimeTest, UnknownCodeTextNamesTheCode)
{
    int nInit = 0;
    ASSERT_EQ(QxLd_Init(&nInit), 0);
    char sz[QXLD_ERROR_TEXT_SIZE + 16];
    std::memset(sz, 'x', sizeof(sz));
    QxLd_GetErrorInfo(-123456, sz);
    EXPECT_STREQ(sz, "Unknown error -123456");
    EXPECT_EQ(sz[QXLD_ERROR_TEXT_SIZE], 'x');
}

}  // namespace
