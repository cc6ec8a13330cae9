/*
 * Converts IPv4 and hardware addresses between bytes and text, and checks an address triple with
 * the same mask arithmetic the subnet and broadcast helpers offer. The parsers build their result
 * in a local array and copy it out after the last check, so failed input leaves the caller's
 * buffer as it was. The two mask helpers take their pointers unchecked; CheckIPConfig tests for
 * null before it calls them.
 */
#include "net/net_utils.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void IPToString(const uint8_t* pbyIP, char* szIP)
{
    if (pbyIP == nullptr || szIP == nullptr) {
        return;
    }
    std::snprintf(szIP, 16, "%d.%d.%d.%d", pbyIP[0], pbyIP[1], pbyIP[2], pbyIP[3]);
}

bool StringToIP(const char* szIP, uint8_t* pbyIP)
{
    if (szIP == nullptr || pbyIP == nullptr) {
        return false;
    }
    uint8_t byOut[4] = {0, 0, 0, 0};
    int nPart = 0;
    int nValue = 0;
    int nDigits = 0;
    for (const char* p = szIP;; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9') {
            nValue = nValue * 10 + (c - '0');
            ++nDigits;
            // Testing after every digit keeps nValue at 2559 or less (255 * 10 + 9), so a long run
            // of digits cannot overflow it.
            if (nValue > 255) {
                return false;
            }
        } else if (c == '.' || c == '\0') {
            if (nDigits == 0) {
                return false;  // empty part: "", "1..2", ".1", "1."
            }
            byOut[nPart] = static_cast<uint8_t>(nValue);
            if (c == '\0') {
                break;
            }
            // The third dot moves nPart to 3, the last slot; a fourth makes it 4 and is refused
            // before byOut[4] could be written.
            if (++nPart > 3) {
                return false;
            }
            nValue = 0;
            nDigits = 0;
        } else {
            return false;
        }
    }
    std::memcpy(pbyIP, byOut, 4);
    return true;
}

void MacToString(const uint8_t* pbyMac, char* szMac)
{
    if (pbyMac == nullptr || szMac == nullptr) {
        return;
    }
    std::snprintf(szMac, 18, "%02x:%02x:%02x:%02x:%02x:%02x", pbyMac[0], pbyMac[1], pbyMac[2], pbyMac[3], pbyMac[4],
                  pbyMac[5]);
}

bool StringToMac(const char* szMac, uint8_t* pbyMac)
{
    // The exact length makes every index below valid: the last pair reads szMac[15] and szMac[16].
    if (szMac == nullptr || pbyMac == nullptr || std::strlen(szMac) != 17) {
        return false;
    }
    uint8_t byOut[6];
    for (int i = 0; i < 6; ++i) {
        const char* p = szMac + 3 * i;
        // The casts matter because isxdigit is undefined for negative char values. The last pair
        // has no separator after it, hence i < 5.
        if (!std::isxdigit(static_cast<unsigned char>(p[0])) || !std::isxdigit(static_cast<unsigned char>(p[1])) ||
            (i < 5 && p[2] != ':')) {
            return false;
        }
        char szPair[3] = {p[0], p[1], '\0'};
        byOut[i] = static_cast<uint8_t>(std::strtoul(szPair, nullptr, 16));
    }
    std::memcpy(pbyMac, byOut, 6);
    return true;
}

void GetSubnetAddress(const uint8_t* pbyIP, const uint8_t* pbyMask, uint8_t* pbyOut)
{
    for (int i = 0; i < 4; ++i) {
        pbyOut[i] = static_cast<uint8_t>(pbyIP[i] & pbyMask[i]);
    }
}

void GetBroadcastAddress(const uint8_t* pbyIP, const uint8_t* pbyMask, uint8_t* pbyOut)
{
    for (int i = 0; i < 4; ++i) {
        // ~ works on a promoted int, so the cast cuts it back to one byte: mask 0 gives 255, and
        // 20 | 255 is 255.
        pbyOut[i] = static_cast<uint8_t>(pbyIP[i] | static_cast<uint8_t>(~pbyMask[i]));
    }
}

bool CheckIPConfig(const uint8_t* pbyIP, const uint8_t* pbyMask, const uint8_t* pbyGateway, int32_t* pnCode)
{
    static const uint8_t byAllOnes[4] = {255, 255, 255, 255};
    static const uint8_t byLoopback[4] = {127, 0, 0, 1};
    int32_t nCode = 0;
    if (pbyIP == nullptr || pbyMask == nullptr || pbyGateway == nullptr || pbyMask[0] == 0) {
        nCode = -69992;
    } else {
        uint8_t bySubnet[4];
        uint8_t byBroadcast[4];
        GetSubnetAddress(pbyIP, pbyMask, bySubnet);
        GetBroadcastAddress(pbyIP, pbyMask, byBroadcast);
        auto same = [](const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, 4) == 0; };
        if (same(pbyIP, bySubnet) || same(pbyIP, byBroadcast) || same(pbyIP, byAllOnes) || same(pbyIP, byLoopback)) {
            nCode = -69991;
        } else if (same(pbyGateway, byAllOnes) || same(pbyGateway, bySubnet) || same(pbyGateway, byBroadcast) ||
                   same(pbyGateway, byLoopback)) {
            nCode = -69990;
        }
    }
    if (pnCode != nullptr) {
        *pnCode = nCode;
    }
    return nCode == 0;
}
