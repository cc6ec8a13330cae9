/*
 * Builds the request frames and decodes the answers of head discovery and network configuration,
 * working on the caller's buffers without sending anything itself. The packer can be asked for the
 * frame size first and then fills a buffer of exactly that size. The parser goes past the frame
 * type only for a head's answer. The payload it reports points into the received datagram, so that
 * buffer must outlive the record.
 */
#include "head/xilinx_eth_packet.h"

#include <cstring>

#include "head/wire_bytes.h"
#include "kernel/log.h"

// The length 0x17 follows the packer's rule, 35 bytes less the first 12, but bytes 26 to 31 stay
// zero here, where the packer would write payload length plus 6 at byte 28.
const uint8_t kXilinxSearchDatagram[kXilinxSearchDatagramSize] = {
    0xE1, 0xE2, 0xE3, 0xE4,                          // preamble
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // every head
    0x53, 0x42,                                      // "SB"
    0x00, 0x02,                                      // search
    0x00, 0x00, 0x00, 0x00,                          //
    0x00, 0x17,                                      // 23 bytes from "SB" on
    0x00, 0x00, 0x00, 0x00,                          //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00,              // command, command length, sequence
    0x01,                                            // payload
    0x45, 0x42,                                      // "EB"
};

bool PackEthConfigPacket(const SQxXilinxUDPCommand& sCommand, uint8_t* pBuffer, uint32_t* pnLength)
{
    if (pnLength == nullptr) {
        return false;
    }
    if (sCommand.nPayloadLength != 0 && sCommand.pPayload == nullptr) {
        return false;
    }
    // The frame's own 16-bit length fields (from "SB" on: payload + 22) must hold it.
    if (sCommand.nPayloadLength > kXilinxEthMaxRequestPayload) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "PackEthConfigPacket: payload of %u bytes does not fit the frame",
                             static_cast<unsigned>(sCommand.nPayloadLength));
        return false;
    }
    const uint32_t nTotal = sCommand.nPayloadLength + kXilinxEthRequestOverhead;
    if (pBuffer == nullptr) {
        *pnLength = nTotal;
        return true;
    }
    // An exact match, not a capacity: a larger buffer is refused too.
    if (*pnLength != nTotal) {
        return false;
    }
    // Bytes 16 to 19 and 22 to 25 are written nowhere below, so this keeps the buffer's old
    // content out of the frame.
    std::memset(pBuffer, 0, nTotal);
    QxWire::PutU32LE(pBuffer, kXilinxEthPreamble);
    std::memcpy(pBuffer + 4, sCommand.bySerial, 8);
    QxWire::PutU16LE(pBuffer + 12, 0x4253);
    QxWire::PutU16BE(pBuffer + 14, sCommand.nRequestKind);
    // A 20-byte payload makes a 54-byte frame, with 42 here and 26 in the command length at byte
    // 28.
    QxWire::PutU16BE(pBuffer + 20, static_cast<uint16_t>(nTotal - 12));
    QxWire::PutU16LE(pBuffer + 26, sCommand.nCommand);
    QxWire::PutU16LE(pBuffer + 28, static_cast<uint16_t>(sCommand.nPayloadLength + 6));
    QxWire::PutU16LE(pBuffer + 30, sCommand.nSequence);
    if (sCommand.nPayloadLength != 0) {
        std::memcpy(pBuffer + 32, sCommand.pPayload, sCommand.nPayloadLength);
    }
    QxWire::PutU16LE(pBuffer + 32 + sCommand.nPayloadLength, 0x4245);
    return true;
}

bool ParseEthConfigAnswer(const uint8_t* pData, uint32_t nLength, SQxXilinxUDPCommand* pCommand)
{
    if (pData == nullptr || pCommand == nullptr || nLength < 4 || QxWire::GetU32LE(pData) != kXilinxEthPreamble) {
        return false;
    }
    if (nLength < 14) {  // serial and frame type
        return false;
    }
    std::memcpy(pCommand->bySerial, pData + 4, 8);
    pCommand->nFrameType = QxWire::GetU16BE(pData + 12);
    // Other frame types succeed with just the serial and frame type written, so the caller must
    // check nFrameType before using the payload fields.
    if (pCommand->nFrameType != kXilinxAnswerFrameType) {
        return true;
    }
    if (nLength < kXilinxEthAnswerHeaderSize) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "ParseEthConfigAnswer: answer of %u bytes", nLength);
        return false;
    }
    const uint16_t nCommandLen = QxWire::GetU16BE(pData + 28);
    // The command length counts 14 bytes besides the payload; testing that first keeps the
    // subtraction from going negative. In a 56-byte datagram 20 bytes follow the header, so 34 is
    // accepted and 35 refused. Surplus bytes are tolerated.
    if (nCommandLen < 14 || static_cast<uint32_t>(nCommandLen - 14) > nLength - kXilinxEthAnswerHeaderSize) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "ParseEthConfigAnswer: command length %u in %u bytes",
                             nCommandLen, nLength);
        return false;
    }
    pCommand->nAckType = QxWire::GetU16BE(pData + 26);
    pCommand->nSequence = QxWire::GetU16BE(pData + 34);
    pCommand->pPayload = pData + kXilinxEthAnswerHeaderSize;
    pCommand->nPayloadLength = static_cast<uint16_t>(nCommandLen - 14);
    return true;
}
