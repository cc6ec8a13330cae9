// Whether a settings text file the SDK reads by name (a list of heads, a configuration, a debug
// switch file) can be used. A file that is there but cannot be used is named in one warning
// line with the reason, so a host does not look for a silent fault; an absent file is no fault.
#pragma once

#include <cstddef>
#include <string>

namespace QxSettingsFile {

enum class EState { Absent, Usable, Unusable };

// Looks at the path (at most nMaxBytes are read): absent, a usable text file, or unusable, and
// then *pWhy says why (a directory, unreadable, too large, binary bytes).
EState Check(const std::string& strPath, size_t nMaxBytes, std::string* pWhy);

// Check() with the warning line for an unusable file, which says what the SDK does instead
// (szInstead). True when the file is there and usable.
bool CheckAndWarn(const std::string& strPath, size_t nMaxBytes, const char* szInstead);

// The warning line for a file found unusable by its reader (szWhy), in the same words.
void Warn(const std::string& strPath, const std::string& strWhy, const char* szInstead);

}  // namespace QxSettingsFile
