/*
 * Packs and parses command-channel frames, numbers outgoing packets and describes the same layout
 * to the frame cutter. Packing, parsing and the framing record must agree on the magics and on a
 * length that counts the whole frame, so a layout change has to reach all three.
 */
#include "head/xilinx_cmd_packet.h"

#include <atomic>
#include <cstring>

#include "head/wire_bytes.h"
#include "kernel/log.h"
#include "net/protocol_info.h"

namespace {
constexpr uint8_t kBeginMagic[4] = {'Q', 'X', 'E', 'B'};
constexpr uint8_t kEndMagic[4] = {'Q', 'X', 'E', 'E'};
}  // namespace

// Meant to be called twice: first with a null buffer to learn the size, then with a buffer and
// that size still in *pnPackageDataLength.
bool PackCommandPacket(const SQxXilinxCmdPacket& sPacket, uint8_t* pBuffer, uint32_t* pnPackageDataLength)
{
    if (pnPackageDataLength == nullptr) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "PackCommandPacket: nullptr == pnPackageDataLength");
        return false;
    }
    // The subtraction keeps the total below from wrapping past 32 bits. A null payload is accepted
    // only with length 0.
    if (sPacket.nPayloadLength > UINT32_MAX - kXilinxPacketOverhead ||
        (sPacket.nPayloadLength != 0 && sPacket.pPayload == nullptr)) {
        return false;
    }
    const uint32_t nTotal = sPacket.nPayloadLength + kXilinxPacketOverhead;
    if (pBuffer == nullptr) {
        *pnPackageDataLength = nTotal;
        return true;
    }
    // A 4-byte payload needs exactly 28; passing a larger capacity such as 64 is refused before
    // anything is written.
    if (*pnPackageDataLength != nTotal) {
        return false;
    }
    std::memcpy(pBuffer, kBeginMagic, 4);
    QxWire::PutU32LE(pBuffer + 4, nTotal);
    QxWire::PutU32LE(pBuffer + 8, sPacket.nType);
    QxWire::PutU32LE(pBuffer + 12, sPacket.nCommand);
    QxWire::PutU32LE(pBuffer + 16, sPacket.nSequence);
    if (sPacket.nPayloadLength != 0) {
        std::memcpy(pBuffer + kXilinxPacketHeaderSize, sPacket.pPayload, sPacket.nPayloadLength);
    }
    std::memcpy(pBuffer + kXilinxPacketHeaderSize + sPacket.nPayloadLength, kEndMagic, 4);
    return true;
}

bool ParseCommandPacket(const uint8_t* pOriData, uint32_t nOriDataLength, SQxXilinxCmdPacket* pPacket)
{
    if (pOriData == nullptr || pPacket == nullptr) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "Package Data Error: No Data");
        return false;
    }
    // Shorter input has no room for both magics and the header: reading it would overrun.
    if (nOriDataLength < kXilinxPacketOverhead) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "Package Data Error: Too Short %u", nOriDataLength);
        return false;
    }
    // The end magic is located from the input length, so the caller must pass exactly one frame;
    // trailing bytes make this fail.
    if (std::memcmp(pOriData, kBeginMagic, 4) != 0 ||
        std::memcmp(pOriData + nOriDataLength - 4, kEndMagic, 4) != 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "Package Data Error: Head Tail No Match");
        return false;
    }
    if (QxWire::GetU32LE(pOriData + 4) != nOriDataLength) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "Package Data Error: Data Length No Match");
        return false;
    }
    pPacket->nType = QxWire::GetU32LE(pOriData + 8);
    pPacket->nCommand = QxWire::GetU32LE(pOriData + 12);
    pPacket->nSequence = QxWire::GetU32LE(pOriData + 16);
    // Without a payload this points at the end magic and is not null, so readers must go by
    // nPayloadLength.
    pPacket->pPayload = pOriData + kXilinxPacketHeaderSize;
    pPacket->nPayloadLength = nOriDataLength - kXilinxPacketOverhead;
    return true;
}

uint32_t QxNextCommandSequence()
{
    static std::atomic<uint32_t> s_nSequence{0};
    // fetch_add returns the old value, hence the + 1. Relaxed order is enough because only the
    // number itself must be unique, no other data is published with it.
    uint32_t n = s_nSequence.fetch_add(1, std::memory_order_relaxed) + 1;
    // When the old value was 0xFFFFFFFF the sum is 0; the next turn takes 1.
    while (n == 0) {  // after a wrap
        n = s_nSequence.fetch_add(1, std::memory_order_relaxed) + 1;
    }
    return n;
}

void QxXilinxCmdFraming(SQxProtocolInfo* pInfo)
{
    std::memset(pInfo, 0, sizeof(*pInfo));
    std::memcpy(pInfo->byProtocolHead, "QXEB", 4);
    std::memcpy(pInfo->byProtocolTail, "QXEE", 4);
    pInfo->nProtocolHeadSize = 4;
    pInfo->nProtocolTailSize = 4;
    pInfo->nProtocolSizeOffset = 4;
    pInfo->nProtocolSizeLength = 4;
    // The length field includes magics and header: 28 for a 4-byte payload, not 4.
    pInfo->bProtocolSizeIsTotal = 1;
    pInfo->bProtocolNetOrder = 0;
}
