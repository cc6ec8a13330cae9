/*
 * Fills in the default framing record, checks records against the limits, and reads or writes the
 * length field at the place and in the byte order a record gives. The two field functions check
 * nothing themselves: they rely on a record that passed IsValid and on a buffer holding the full
 * header.
 */
#include "net/protocol_info.h"

#include <cstring>

namespace QxProtocol {

void InitDefault(SQxProtocolInfo* pInfo)
{
    if (pInfo == nullptr) {
        return;
    }
    std::memset(pInfo, 0, sizeof(*pInfo));
    std::memcpy(pInfo->byProtocolHead, "cmds", 4);
    std::memcpy(pInfo->byProtocolTail, "cmde", 4);
    pInfo->nProtocolHeadSize = 4;
    pInfo->nProtocolTailSize = 4;
    // Offset 16 plus width 4 makes a 20-byte header; with the 4-byte tail that gives the 24 bytes
    // around the payload.
    pInfo->nProtocolSizeOffset = 16;
    pInfo->nProtocolSizeLength = 4;
    pInfo->bProtocolSizeIsTotal = 0;
    pInfo->bProtocolNetOrder = 0;
}

bool IsValid(const SQxProtocolInfo& sInfo, const char** pszWhy)
{
    const char* szWhy = nullptr;
    const int32_t nWidth = sInfo.nProtocolSizeLength;
    if (nWidth < 1 || nWidth > 4) {
        szWhy = "length field must be 1 to 4 bytes wide";
    } else if (sInfo.bProtocolNetOrder != 0 && nWidth == 3) {
        // The width is subtracted from the limit, not added to the offset, so a huge offset cannot
        // overflow. The HeaderLength sum in the next test is then at most 100.
        szWhy = "a network-order length field must be 1, 2 or 4 bytes wide";
    } else if (sInfo.nProtocolSizeOffset < 0 || sInfo.nProtocolSizeOffset > kMaxHeaderBytes - nWidth) {
        szWhy = "header (length field offset + width) must fit in 100 bytes";
    } else if (sInfo.nProtocolHeadSize < 0 || sInfo.nProtocolHeadSize > HeaderLength(sInfo)) {
        szWhy = "head marker must lie inside the header";
    } else if (sInfo.nProtocolTailSize < 0 ||
               sInfo.nProtocolTailSize > static_cast<int32_t>(sizeof(sInfo.byProtocolTail))) {
        szWhy = "tail marker must be 0 to 128 bytes";
    }
    if (pszWhy != nullptr) {
        *pszWhy = szWhy;
    }
    return szWhy == nullptr;
}

uint32_t ReadLengthField(const SQxProtocolInfo& sInfo, const uint8_t* pbyHeader)
{
    const uint8_t* p = pbyHeader + sInfo.nProtocolSizeOffset;
    const int32_t nWidth = sInfo.nProtocolSizeLength;
    uint32_t v = 0;
    // Both loops start at the most significant byte. Bytes 12 34 (hex) give 0x1234 in network
    // order and 0x3412 otherwise.
    if (sInfo.bProtocolNetOrder != 0) {
        for (int32_t i = 0; i < nWidth; ++i) {
            v = (v << 8) | p[i];
        }
    } else {
        for (int32_t i = nWidth - 1; i >= 0; --i) {
            v = (v << 8) | p[i];
        }
    }
    return v;
}

void WriteLengthField(const SQxProtocolInfo& sInfo, uint8_t* pbyHeader, uint32_t nValue)
{
    uint8_t* p = pbyHeader + sInfo.nProtocolSizeOffset;
    const int32_t nWidth = sInfo.nProtocolSizeLength;
    for (int32_t i = 0; i < nWidth; ++i) {
        // Takes bytes from the least significant up. Bits beyond the field width are dropped:
        // 0x12345 in a two-byte field is stored as 0x2345.
        const uint8_t by = static_cast<uint8_t>(nValue >> (8 * i));
        if (sInfo.bProtocolNetOrder != 0) {
            p[nWidth - 1 - i] = by;
        } else {
            p[i] = by;
        }
    }
}

}  // namespace QxProtocol
