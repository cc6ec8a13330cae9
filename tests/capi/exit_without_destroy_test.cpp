// A host that leaves main (or calls exit()) without QxLd_Destroy ends by itself, whatever the SDK
// was doing: idle, with a head open, delivering frames, or running a tool. Each case is a child program on the
// public C interface; the test waits for it with a bound and kills it when that passes.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "sim/sim_frame_builder.h"
#include "sim/sim_head.h"
#include "sim/sim_stream.h"
#include "support/sim_head_start.h"
#include "support/test_env.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct SExitCase {
    const char* szMode;  // how far the probe gets: init, open, capture, tool, destroy
    const char* szWay;   // how it leaves: return, exit, callback (exit() inside a callback)
};

struct SExitSeen {
    std::string strOut;   // what the probe printed
    bool bEnded = false;  // ended by itself within the bound
    int nStatus = 0;      // its wait status, once ended
    double dExitSeconds = 0;
};

// Runs the exit probe in the current directory. The bound counts from its "ready" line, so a
// slow start on a loaded machine is not taken for a slow exit.
SExitSeen RunExitProbe(const SExitCase& c, std::chrono::seconds tBound)
{
    SExitSeen seen;
    int aPipe[2];
    if (pipe(aPipe) != 0) {
        return seen;
    }
    char szPath[] = QXLD_EXIT_PROBE_PATH;
    char* argv[] = {szPath, const_cast<char*>(c.szMode), const_cast<char*>(c.szWay), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, aPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, aPipe[0]);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, szPath, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(aPipe[1]);
    if (rc != 0) {
        close(aPipe[0]);
        return seen;
    }
    // The probe prints one line when it got as far as asked, then leaves; end of file follows
    // at its exit (or earlier, when a step failed).
    char buf[256];
    ssize_t n = 0;
    while (seen.strOut.find('\n') == std::string::npos && (n = read(aPipe[0], buf, sizeof(buf))) > 0) {
        seen.strOut.append(buf, static_cast<size_t>(n));
    }
    close(aPipe[0]);
    const auto tpReady = Clock::now();
    while (Clock::now() - tpReady < tBound) {
        if (waitpid(pid, &seen.nStatus, WNOHANG) == pid) {
            seen.bEnded = true;
            seen.dExitSeconds = std::chrono::duration<double>(Clock::now() - tpReady).count();
            return seen;
        }
        std::this_thread::sleep_for(10ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &seen.nStatus, 0);
    return seen;
}

class ExitWithoutDestroy : public qxtest::WorkDirTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(qxtest::StartSmallSimHead(&m_pHead));
        SQxSimStreamConfig s;
        s.dRate = 100.0;
        s.sFrame.sLeft = {32, 16, 10, 20, false, 1};
        s.sFrame.sRight = {32, 16, 12, 20, false, 60};
        s.sFrame.vetPoints = SQxSimScene{}.LaserLine();  // for the laser-line tool
        m_pStream = std::make_unique<CQxSimStream>(*m_pHead, s);
        m_oDir.WriteFile("DeviceList.ini", "[Global]\nDeviceCount=1\nDevice0=" + m_pHead->Config().strAddress + "\n");
    }
    void TearDown() override
    {
        m_pStream.reset();
        m_pHead->Stop();
    }

    std::unique_ptr<CQxSimHead> m_pHead;
    std::unique_ptr<CQxSimStream> m_pStream;
};

TEST_F(ExitWithoutDestroy, ProcessEndsByItselfWithinBound)
{
    const SExitCase aCases[] = {
        {"init", "return"},    {"init", "exit"},    {"open", "return"},
        {"capture", "return"}, {"capture", "exit"}, {"capture", "callback"},
        {"tool", "return"},    {"tool", "callback"}, {"destroy", "return"},
    };
    for (const SExitCase& c : aCases) {
        SCOPED_TRACE(std::string(c.szMode) + " then " + c.szWay);
        const SExitSeen seen = RunExitProbe(c, 8s);
        EXPECT_EQ(seen.strOut, "ready\n");
        if (!seen.bEnded) {
            ADD_FAILURE() << "still running 8 s after it left main; killed";
            continue;
        }
        EXPECT_TRUE(WIFEXITED(seen.nStatus) && WEXITSTATUS(seen.nStatus) == 0)
            << "ended " << seen.dExitSeconds << " s after it left main, wait status " << seen.nStatus
            << " (signal " << (WIFSIGNALED(seen.nStatus) ? WTERMSIG(seen.nStatus) : 0) << ")";
    }
}

}  // namespace
