/*
 * Looks up one value per call by parsing the whole ini file afresh with inih, so nothing is cached
 * between calls. Both getters go through Find, which passes a Lookup to OnEntry and turns any
 * failure into the caller's default.
 */
#include "kernel/ini_file.h"

#include <ini.h>

#include <strings.h>

#include <cstring>

#include "kernel/string_utils.h"

namespace QxIniUtils {
namespace {

struct Lookup {
    const char* szSection;
    const char* szKey;
    std::string strValue;
    bool bFound = false;
};

int OnEntry(void* pUser, const char* szSection, const char* szName, const char* szValue)
{
    auto* p = static_cast<Lookup*>(pUser);
    // Section and key names compare without case, as the files were written on Windows.
    if (!p->bFound && strcasecmp(szSection, p->szSection) == 0 && strcasecmp(szName, p->szKey) == 0) {
        // With duplicate keys the first match wins, since bFound blocks later ones.
        p->strValue = szValue != nullptr ? szValue : "";
        p->bFound = true;
    }
    // Nonzero tells inih to go on; zero would mark the line as an error.
    return 1;
}

bool Find(const char* szSection, const char* szKey, const char* szPath, std::string& strOut)
{
    if (szSection == nullptr || szKey == nullptr || szPath == nullptr) {
        return false;
    }
    Lookup look{szSection, szKey, {}, false};
    // Only negative results (file not opened, no memory) fail; a positive one is the number of a
    // malformed line, and a value found is still used.
    if (ini_parse(szPath, &OnEntry, &look) < 0 || !look.bFound) {
        return false;
    }
    strOut = look.strValue;
    return true;
}

}  // namespace

int GetProfileInt(const char* szSection, const char* szKey, int nDefault, const char* szPath)
{
    std::string strValue;
    if (!Find(szSection, szKey, szPath, strValue)) {
        return nDefault;
    }
    int nValue = 0;
    return QxStringUtils::LeadingDecimal(strValue, &nValue) ? nValue : nDefault;
}

std::string GetProfileString(const char* szSection, const char* szKey, const std::string& strDefault,
                             const char* szPath)
{
    std::string strValue;
    return Find(szSection, szKey, szPath, strValue) ? strValue : strDefault;
}

}  // namespace QxIniUtils
