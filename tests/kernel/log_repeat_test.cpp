// A line logged again and again (a host loop calling a dead head) is written once with a count,
// to the file and to stderr; the hook still sees every line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/log.h"
#include "support/log_capture.h"
#include "support/test_env.h"

namespace {

// Lines of a text, each cut at the level letter the log puts before the text ("E ", "W ").
std::vector<std::string> TextsOf(const std::string& strAll)
{
    std::vector<std::string> vet;
    std::istringstream in(strAll);
    for (std::string strLine; std::getline(in, strLine);) {
        for (const char* szMark : {" E ", " W "}) {
            const size_t n = strLine.find(szMark);
            if (n != std::string::npos) {
                vet.push_back(strLine.substr(n + 1));
                break;
            }
        }
    }
    return vet;
}

// What the process writes to stderr while it lives.
class CStderrCapture {
public:
    CStderrCapture()
    {
        std::fflush(stderr);
        m_nSaved = dup(2);
        const int n = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(n, 2);
        close(n);
    }
    ~CStderrCapture() { Restore(); }
    void Restore()
    {
        if (m_nSaved >= 0) {
            std::fflush(stderr);
            dup2(m_nSaved, 2);
            close(m_nSaved);
            m_nSaved = -1;
        }
    }

private:
    int m_nSaved = -1;
};

std::string ReadAll(const char* szPath)
{
    std::ifstream in(szPath);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(LogRepeats, ALineInARowIsWrittenOnceWithItsCount)
{
    qxtest::ScopedWorkDir oDir;
    qxtest::LogCapture oHook;
    CStderrCapture oStderr;
    ASSERT_TRUE(QxLogUtils::Init());
    for (int i = 0; i < 5; ++i) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "head %s answers nothing (%d)", "10.0.0.9", -79996);
    }
    QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "once");
    for (int i = 0; i < 3; ++i) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "twice more");
    }
    QxLogUtils::PrintLog(QxLogUtils::keLogError, "twice more");  // another level: another line
    QxLogUtils::PrintLog(QxLogUtils::keLogDebug, "unwritten");   // no sink takes it: the run goes on
    QxLogUtils::PrintLog(QxLogUtils::keLogError, "twice more");
    QxLogUtils::Destroy();  // the last run's count goes out here
    oStderr.Restore();

    const std::vector<std::string> vetExpected = {
        "E head 10.0.0.9 answers nothing (-79996)",
        "E head 10.0.0.9 answers nothing (-79996) repeated 4 times",
        "W once",
        "W twice more",
        "W twice more repeated 2 times",
        "E twice more",
        "E twice more repeated 1 times",
    };
    EXPECT_EQ(TextsOf(ReadAll("QuilmLog/QxLdSDK.log")), vetExpected) << "the file";
    EXPECT_EQ(TextsOf(ReadAll("stderr.txt")), vetExpected) << "stderr";
    EXPECT_EQ(oHook.Count("answers nothing"), 5) << "the hook sees every line";
}

}  // namespace
