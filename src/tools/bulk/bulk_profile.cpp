/*
 * Reads integer settings from a text file into the caller's variables and builds paths under the
 * current directory. Settings the file doesn't supply keep the values the caller gave them.
 */
#include "tools/bulk/bulk_profile.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "kernel/files_utils.h"

void QxReadKeyProfile(const char* szPath, std::initializer_list<SQxProfileKey> keys)
{
    // IsFileExist answers 0 for a file that is there.
    if (szPath == nullptr || QxFilesUtils::IsFileExist(szPath) != 0) {
        return;
    }
    FILE* pFile = std::fopen(szPath, "r");
    if (pFile == nullptr) {
        return;
    }
    char szLine[256];
    while (std::fgets(szLine, sizeof(szLine), pFile) != nullptr) {
        const size_t nLength = std::strlen(szLine);
        if (nLength == sizeof(szLine) - 1 && szLine[nLength - 1] != '\n') {
            break;  // a line longer than the buffer ends the reading
        }
        for (const SQxProfileKey& sKey : keys) {
            if (std::strstr(szLine, sKey.szKey) == nullptr) {
                continue;
            }
            const std::string strFormat = std::string(sKey.szKey) + ":%d";
            int nValue = 0;
            // The match starts at the line's beginning: for key "Count", "Count:12" stores 12,
            // while "XCount:12" passes the search above but converts nothing.
            if (std::sscanf(szLine, strFormat.c_str(), &nValue) == 1) {
                *sKey.pnValue = nValue;
            }
        }
    }
    std::fclose(pFile);
}

bool QxCurDirPath(const char* szName, char* szOut, uint32_t nCapacity)
{
    char szDir[256] = {};
    if (!QxFilesUtils::GetCurrentPath(szDir, sizeof(szDir))) {
        return false;
    }
    const int n = std::snprintf(szOut, nCapacity, "%s/%s", szDir, szName);
    // snprintf returns the full length wanted, so a length equal to the capacity already means a
    // cut path.
    return n > 0 && static_cast<uint32_t>(n) < nCapacity;
}
