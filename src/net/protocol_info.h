// Framing record shared by the TCP client and server.
#pragma once

#include <cstddef>
#include <cstdint>

// A frame on the wire: head marker, header bytes up to and including the length field,
// body, tail marker. H = nProtocolSizeOffset + nProtocolSizeLength is the header length.
// Total frame length L: the length value v itself when bProtocolSizeIsTotal is set,
// else H + v + nProtocolTailSize.
struct SQxProtocolInfo {
    uint8_t byProtocolHead[128];   // first nProtocolHeadSize bytes are the head marker
    uint8_t byProtocolTail[128];   // first nProtocolTailSize bytes are the tail marker
    int32_t nProtocolHeadSize;
    int32_t nProtocolTailSize;
    int32_t nProtocolSizeOffset;   // offset of the length field from the first head byte
    int32_t nProtocolSizeLength;   // width of the length field in bytes
    uint8_t bProtocolSizeIsTotal;  // 1: length of the whole frame; 0: bytes between field and tail
    uint8_t bProtocolNetOrder;     // 1: big-endian length field; 0: little-endian
};
static_assert(sizeof(SQxProtocolInfo) == 276, "SQxProtocolInfo is 276 bytes");
static_assert(offsetof(SQxProtocolInfo, nProtocolHeadSize) == 256, "SQxProtocolInfo.nProtocolHeadSize");
static_assert(offsetof(SQxProtocolInfo, bProtocolSizeIsTotal) == 272, "SQxProtocolInfo.bProtocolSizeIsTotal");
static_assert(offsetof(SQxProtocolInfo, bProtocolNetOrder) == 273, "SQxProtocolInfo.bProtocolNetOrder");

namespace QxProtocol {

// The header is collected in a cache of this many bytes.
constexpr int32_t kMaxHeaderBytes = 100;
// Largest frame a peer may announce. Head frames stay far below it; anything larger is a
// broken or hostile stream and ends the connection.
constexpr uint32_t kMaxFrameBytes = 64u * 1024u * 1024u;

// "cmds", 12 uninterpreted bytes, a little-endian 32-bit payload length N, N payload
// bytes and "cmde": 24 + N bytes.
void InitDefault(SQxProtocolInfo* pInfo);

// True when the record lies inside the limits: header 1..100 bytes, head marker inside the
// header, tail 0..128 bytes, length field 1..4 bytes wide (1, 2 or 4 in network order),
// offset not negative. szWhy (may be null) gets a short reason when it does not.
bool IsValid(const SQxProtocolInfo& sInfo, const char** pszWhy);

inline int32_t HeaderLength(const SQxProtocolInfo& sInfo)
{
    return sInfo.nProtocolSizeOffset + sInfo.nProtocolSizeLength;
}

// Reads the length value from a full header (valid record only).
uint32_t ReadLengthField(const SQxProtocolInfo& sInfo, const uint8_t* pbyHeader);

// Writes nValue into the length field of pbyHeader in the record's byte order (tests,
// benchmarks and peers building frames).
void WriteLengthField(const SQxProtocolInfo& sInfo, uint8_t* pbyHeader, uint32_t nValue);

}  // namespace QxProtocol
