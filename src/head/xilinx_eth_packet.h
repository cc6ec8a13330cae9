// UDP frames of head discovery and network configuration (port 6789). Requests carry the
// preamble 0xE4E3E2E1; answers use network byte order after the preamble.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint16_t kXilinxUdpPort = 6789;
constexpr uint32_t kXilinxEthPreamble = 0xE4E3E2E1;
constexpr uint32_t kXilinxEthRequestOverhead = 34;  // request frame without its payload
constexpr uint32_t kXilinxEthMaxRequestPayload = 0xFFFF - 22;  // the u16 length from "SB" on holds it
constexpr uint32_t kXilinxEthAnswerHeaderSize = 36; // answer bytes before the payload
constexpr uint16_t kXilinxAnswerFrameType = 64;     // a head's answer
constexpr uint16_t kXilinxEthRequestConfig = 1;
constexpr uint16_t kXilinxEthRequestSearch = 2;
constexpr uint16_t kXilinxEthCommandNetwork = 12;

// The fixed search datagram every head answers with its device description.
constexpr size_t kXilinxSearchDatagramSize = 35;
extern const uint8_t kXilinxSearchDatagram[kXilinxSearchDatagramSize];

// Request (the packer reads) and answer (the parser writes) in one record.
struct SQxXilinxUDPCommand {
    uint8_t bySerial[8];       // target of a request / sender of an answer
    uint16_t nAckType;         // answer: acknowledgement type
    uint16_t nRequestKind;     // request: 1 configuration, 2 search
    uint16_t nFrameType;       // answer: 64 for a head's answer
    uint16_t nCommand;         // request: 12 network configuration
    uint16_t nSequence;
    const uint8_t* pPayload;   // not owned
    uint16_t nPayloadLength;
};
static_assert(sizeof(SQxXilinxUDPCommand) == 40, "SQxXilinxUDPCommand is 40 bytes");

// Null buffer: reports payload length + 34. Otherwise *pnLength must be exactly that size.
// A payload above kXilinxEthMaxRequestPayload is refused (logged).
bool PackEthConfigPacket(const SQxXilinxUDPCommand& sCommand, uint8_t* pBuffer, uint32_t* pnLength);

// False without the preamble or the serial. For frame type 64 also fills acknowledgement type,
// sequence and the payload; an answer whose claimed payload does not fit the datagram is refused.
bool ParseEthConfigAnswer(const uint8_t* pData, uint32_t nLength, SQxXilinxUDPCommand* pCommand);
