// The frame of the head command channel (TCP 6679): "QXEB", total length, type, command,
// sequence, payload, "QXEE"; integers u32 little-endian.
#pragma once

#include <cstdint>

struct SQxProtocolInfo;

enum EQxXilinxPacketType : uint32_t {
    keXilinxPacket_Request = 1,
    keXilinxPacket_Reply = 2,
    keXilinxPacket_Push = 3,  // pushed by the head, or a one-way packet of the SDK
};

constexpr uint32_t kXilinxPacketHeaderSize = 20;  // magic, length, type, command, sequence
constexpr uint32_t kXilinxPacketOverhead = 24;    // header and end magic
constexpr uint32_t kXilinxReplyCodeSize = 4;      // i32 result code that starts every reply payload

// One packet in memory. The payload is not owned: it points into the caller's request data
// or into the received frame, which must outlive the record.
struct SQxXilinxCmdPacket {
    uint32_t nType;
    uint32_t nCommand;
    uint32_t nSequence;
    const uint8_t* pPayload;
    uint32_t nPayloadLength;
};

// Stores payload length + 24 through pnPackageDataLength. A null buffer only reports the size.
// With a buffer, *pnPackageDataLength must already be exactly that size (false otherwise).
bool PackCommandPacket(const SQxXilinxCmdPacket& sPacket, uint8_t* pBuffer, uint32_t* pnPackageDataLength);

// Checks both magics and the length field against nOriDataLength and fills the record with a
// payload pointer into pOriData. Input shorter than a frame without payload is refused.
// Every refusal is logged at level 1.
bool ParseCommandPacket(const uint8_t* pOriData, uint32_t nOriDataLength, SQxXilinxCmdPacket* pPacket);

// The channel's framing for the frame cutter: "QXEB", total length at 4 (u32 LE), "QXEE".
void QxXilinxCmdFraming(SQxProtocolInfo* pInfo);

// Sequence numbers for requests and one-way packets: strictly increasing per process (the head
// only echoes them), so a late reply can never match a newer request. Never 0.
uint32_t QxNextCommandSequence();
