// Reading ini files (section, key) as the SDK's configuration files are written.
#pragma once

#include <string>

namespace QxIniUtils {

// The integer value of [szSection] szKey in the file: its leading decimal digits, as the
// platform's profile reader takes them ("010" is 10, "5 heads" is 5). nDefault when the file,
// the section or the key is missing or the value starts with no digit.
int GetProfileInt(const char* szSection, const char* szKey, int nDefault, const char* szPath);
// The text value, or strDefault.
std::string GetProfileString(const char* szSection, const char* szKey, const std::string& strDefault,
                             const char* szPath);

}  // namespace QxIniUtils
