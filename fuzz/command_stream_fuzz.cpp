// A TCP byte stream cut into frames by the frame cutter, read the way the receive thread
// reads it (into the buffer the cutter names, in pieces), and each frame parsed as a command
// packet. Byte 0 picks the framing (0 the head's command channel, 1 the default record,
// 2 a record from the next 8 bytes plus markers), byte 1 the piece sizes; the rest is the stream.
#include <cstring>
#include <memory>

#include "fuzz_blocks.h"
#include "head/xilinx_cmd_packet.h"
#include "kernel/log.h"
#include "net/frame_cutter.h"
#include "net/protocol_info.h"

namespace {


// Largest frame block handed to the cutter: larger announced lengths are refused as the pool
// would refuse them, without taking the memory.
constexpr uint32_t kMaxBlock = 1u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    QxLogUtils::SetLogParam(1, 0);
    if (nSize < 2) {
        return 0;
    }
    SQxProtocolInfo sInfo{};
    size_t nPos = 2;
    switch (pData[0] % 3) {
    case 0: QxXilinxCmdFraming(&sInfo); break;
    case 1: QxProtocol::InitDefault(&sInfo); break;
    default: {
        if (nSize < nPos + 8) {
            return 0;
        }
        const uint8_t* c = pData + nPos;
        std::memset(&sInfo, 0, sizeof(sInfo));
        sInfo.nProtocolHeadSize = c[0] % 9;
        sInfo.nProtocolTailSize = c[1] % 9;
        sInfo.nProtocolSizeOffset = c[2] % 24;
        sInfo.nProtocolSizeLength = 1 + c[3] % 4;
        sInfo.bProtocolSizeIsTotal = c[4] & 1u;
        sInfo.bProtocolNetOrder = c[4] & 2u ? 1 : 0;
        std::memcpy(sInfo.byProtocolHead, c + 5, 3);
        std::memcpy(sInfo.byProtocolHead + 3, "HEAD", 4);
        std::memcpy(sInfo.byProtocolTail, "TAIL", 4);
        std::memcpy(sInfo.byProtocolTail + 4, c + 5, 3);
        nPos += 8;
        if (!QxProtocol::IsValid(sInfo, nullptr)) {
            return 0;
        }
        break;
    }
    }
    const uint32_t nPieceBase = 1u + pData[1];
    CQxFrameCutter oCutter("fuzz", [](uint32_t nLength, IQxMemBlock** ppIBlock) {
        if (nLength > kMaxBlock) {
            return false;
        }
        return QxFuzzMemPool()->RequestBlock(nLength, ppIBlock);
    });
    oCutter.SetProtocolInfo(sInfo);
    double dSum = 0;
    uint32_t nTurn = 0;
    while (nPos < nSize) {
        uint8_t* pDst = nullptr;
        uint32_t nMax = 0;
        oCutter.NextRead(&pDst, &nMax);
        // Pieces of varying size, as a socket hands them over.
        const uint32_t nPiece = 1u + (nPieceBase * (++nTurn)) % 97u;
        const uint32_t nTake = static_cast<uint32_t>(std::min<size_t>({nMax, nPiece, nSize - nPos}));
        std::memcpy(pDst, pData + nPos, nTake);
        nPos += nTake;
        IQxMemBlock* pIFrame = nullptr;
        const CQxFrameCutter::EResult e = oCutter.Consume(nTake, &pIFrame);
        if (e == CQxFrameCutter::keBadLength || e == CQxFrameCutter::keNoBlock) {
            oCutter.Reset();
            continue;
        }
        if (e != CQxFrameCutter::keFrame || pIFrame == nullptr) {
            continue;
        }
        SQxMemBlockInfo sBlock{};
        if (pIFrame->Lock(&sBlock)) {
            SQxXilinxCmdPacket sPacket{};
            if (ParseCommandPacket(sBlock.pData, sBlock.nLength, &sPacket) && sPacket.nPayloadLength != 0) {
                dSum += sPacket.pPayload[0] + sPacket.pPayload[sPacket.nPayloadLength - 1] + sPacket.nCommand;
            }
            pIFrame->Unlock();
        }
        pIFrame->Release();
    }
    g_dFuzzSink = dSum;
    return 0;
}
