// Collects the log lines written while it lives.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "kernel/log.h"

namespace qxtest {

// A hook set in QxLogUtils appends each line's level and text under m_oLock; the query methods
// take the same lock, so they can run while other threads log. The hook holds this object's
// address, so the destructor clears it before the members go.
class LogCapture {
public:
    LogCapture()
    {
        QxLogUtils::SetHook([this](int nLevel, const char* szText) {
            std::lock_guard<std::mutex> guard(m_oLock);
            m_vetLines.push_back({nLevel, szText});
        });
    }
    ~LogCapture() { QxLogUtils::SetHook(nullptr); }

    struct Line {
        int nLevel;
        std::string strText;
    };

    std::vector<Line> Lines()
    {
        // The copy is made under the lock, so the caller can walk it while new lines arrive.
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_vetLines;
    }
    // Lines that contain the text.
    int Count(const std::string& strPart)
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        int n = 0;
        for (const Line& l : m_vetLines) {
            // Adds 1 or 0 per line: a line holding the text twice counts once, and an empty text
            // matches every line.
            n += l.strText.find(strPart) != std::string::npos;
        }
        return n;
    }
    // The levels of the lines that contain the text, in order.
    std::vector<int> Levels(const std::string& strPart)
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        std::vector<int> vet;
        for (const Line& l : m_vetLines) {
            if (l.strText.find(strPart) != std::string::npos) {
                vet.push_back(l.nLevel);
            }
        }
        return vet;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        m_vetLines.clear();
    }

private:
    std::mutex m_oLock;
    std::vector<Line> m_vetLines;
};

}  // namespace qxtest
