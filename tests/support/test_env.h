// Shared test fixtures: a private working directory per test, and loopback addresses.
#pragma once

#include <gtest/gtest.h>

#include <string>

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

// A loopback address of this test alone: 127.x.y.z derived from the running test's name.
std::string UniqueLoopback();

}  // namespace qxtest
