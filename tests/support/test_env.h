// Shared test fixtures: a private working directory per test, and loopback addresses.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace qxtest {

// Makes a fresh directory under the build's temp area, enters it, and points the runtime
// directory (single-instance lock) and the log there, so tests never meet each other.
class ScopedWorkDir {
public:
    ScopedWorkDir();
    ~ScopedWorkDir();
    const std::string& Path() const { return m_strPath; }
    // Writes a text file inside the directory.
    void WriteFile(const std::string& strName, const std::string& strText) const;

private:
    std::string m_strPath;
    std::string m_strOldCwd;
};

class WorkDirTest : public ::testing::Test {
protected:
    ScopedWorkDir m_oDir;
};

// Polls pred every few milliseconds; false when it is still false after the time-out.
template <typename Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds timeout)
{
    const auto tpEnd = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > tpEnd) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Threads the SDK runs in this process, counted by name: the SDK names every thread it starts
// (tasks started from those inherit the name), while threads of the test, of a simulated head
// and of a sanitizer's runtime carry the program's name. A bare count of /proc/self/task would
// also see the latter.
int SdkThreadCount();
// Polls until SdkThreadCount() is nExpected; false after the time-out.
bool WaitSdkThreadCount(int nExpected, std::chrono::milliseconds timeout);

// A loopback address of this test alone: 127.x.y.z derived from the running test's name.
std::string UniqueLoopback();

}  // namespace qxtest
