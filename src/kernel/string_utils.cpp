/*
 * Makes GUID texts and reads leading decimal numbers. Both GUID functions take the same path:
 * CheckOut tests the output buffer and empties it, 16 bytes are obtained from getrandom or an MD5
 * digest, and Format stamps the version and writes the text. A failure after CheckOut therefore
 * leaves an empty string. LeadingDecimal stands apart and shares no state with them.
 */
#include "kernel/string_utils.h"

#include <openssl/evp.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "kernel/log.h"

namespace QxStringUtils {
namespace {

// Changes arrBytes in place and writes 39 bytes without a bound check, so CheckOut must have
// accepted the buffer first.
void Format(uint8_t arrBytes[16], uint8_t nVersion, char* szOut)
{
    // The version replaces the high half of byte 6: 0x9C with version 4 becomes 0x4C. In byte 8
    // the top two bits become binary 10, so 0xFF becomes 0xBF.
    arrBytes[6] = static_cast<uint8_t>((arrBytes[6] & 0x0F) | (nVersion << 4));
    arrBytes[8] = static_cast<uint8_t>((arrBytes[8] & 0x3F) | 0x80);
    static const char kHex[] = "0123456789ABCDEF";
    char* p = szOut;
    *p++ = '{';
    for (int i = 0; i < 16; ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            *p++ = '-';
        }
        *p++ = kHex[arrBytes[i] >> 4];
        *p++ = kHex[arrBytes[i] & 0x0F];
    }
    *p++ = '}';
    *p = '\0';
}

bool CheckOut(char* szOut, uint32_t nCapacity)
{
    if (szOut == nullptr) {
        return false;
    }
    if (nCapacity > 0) {
        szOut[0] = '\0';
    }
    // Strictly greater, because the NUL needs a byte too: 38 is refused, 39 is enough.
    return nCapacity > kGUIDTextLength;
}

}  // namespace

bool CreateGUID(char* szOut, uint32_t nCapacity)
{
    if (!CheckOut(szOut, nCapacity)) {
        return false;
    }
    uint8_t arrBytes[16];
    size_t nGot = 0;
    // getrandom may deliver fewer bytes than asked for or be interrupted by a signal, so the loop
    // continues behind what has already arrived.
    while (nGot < sizeof(arrBytes)) {
        const ssize_t n = ::getrandom(arrBytes + nGot, sizeof(arrBytes) - nGot, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "CreateGUID: no random bytes (%s)", std::strerror(errno));
            return false;
        }
        nGot += static_cast<size_t>(n);
    }
    Format(arrBytes, 4, szOut);
    return true;
}

bool GUIDFromText(const char* szText, char* szOut, uint32_t nCapacity)
{
    if (!CheckOut(szOut, nCapacity) || szText == nullptr) {
        return false;
    }
    uint8_t arrDigest[EVP_MAX_MD_SIZE];
    unsigned int nDigest = 0;
    if (EVP_Digest(szText, std::strlen(szText), arrDigest, &nDigest, EVP_md5(), nullptr) != 1 || nDigest != 16) {
        return false;
    }
    Format(arrDigest, 3, szOut);
    return true;
}

bool LeadingDecimal(std::string_view strText, int* pnValue)
{
    size_t i = 0;
    while (i < strText.size() && (strText[i] == ' ' || strText[i] == '\t')) {
        ++i;
    }
    bool bNegative = false;
    if (i < strText.size() && (strText[i] == '-' || strText[i] == '+')) {
        bNegative = strText[i] == '-';
        ++i;
    }
    const size_t nFirstDigit = i;
    int64_t nValue = 0;
    // The limit is one above INT32_MAX, the magnitude of INT32_MIN, so "-2147483648" is read
    // exactly. Capping after each digit keeps the next multiplication by ten far inside int64,
    // however long the digit run is.
    constexpr int64_t kLimit = int64_t{INT32_MAX} + 1;
    for (; i < strText.size() && strText[i] >= '0' && strText[i] <= '9'; ++i) {
        nValue = std::min(kLimit, nValue * 10 + (strText[i] - '0'));
    }
    // A lone sign, or a sign followed by a space, ends here with *pnValue untouched.
    if (i == nFirstDigit) {
        return false;
    }
    if (bNegative) {
        nValue = -nValue;
    }
    // For "2147483648" nValue is one too large for int and is held at 2147483647 here; the
    // negative side already fits.
    if (pnValue != nullptr) {
        *pnValue = static_cast<int>(std::clamp<int64_t>(nValue, INT32_MIN, INT32_MAX));
    }
    return true;
}

}  // namespace QxStringUtils
