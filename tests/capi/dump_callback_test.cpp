// The crash-dump name a host gives through the C interface, in a forked child that crashes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <qxld/qxld.h>

#include "support/test_env.h"

namespace {

// Filled before fork(), so the child's copy of memory already holds the path when the callback
// reads it.
char g_szDumpPath[512];

void HostDumpName(char* szPath) { std::memcpy(szPath, g_szDumpPath, std::strlen(g_szDumpPath) + 1); }

std::string ReadText(const std::string& strPath)
{
    std::ifstream in(strPath);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(DumpCallback, ARunningSDKWritesItsDumpWhereTheHostSays)
{
    qxtest::ScopedWorkDir oDir;
    const std::string strPath = oDir.Path() + "/host.dmp";
    std::snprintf(g_szDumpPath, sizeof(g_szDumpPath), "%s", strPath.c_str());
    const pid_t nPid = fork();
    if (nPid == 0) {
        QxLd_RegisterDumpCB(HostDumpName);
        int nInit = 0;
        if (QxLd_Init(&nInit) != 0) {
            // _exit skips the exit handlers and stream flushes the child inherited from the test
            // process.
            _exit(3);
        }
        raise(SIGFPE);
        _exit(0);
    }
    int nStatus = 0;
    waitpid(nPid, &nStatus, 0);
    // If the child exits instead of dying by signal, the message shows its code: 3 for a failed
    // QxLd_Init, 0 when raise() returned.
    ASSERT_TRUE(WIFSIGNALED(nStatus)) << (WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1);
    EXPECT_EQ(WTERMSIG(nStatus), SIGFPE);
    // A missing dump reads as empty text and fails here too.
    EXPECT_NE(ReadText(strPath).find("Signal: 8 (SIGFPE)"), std::string::npos);
    QxLd_RegisterDumpCB(nullptr);
}

}  // namespace
