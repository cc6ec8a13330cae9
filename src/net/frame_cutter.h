// Cuts a TCP byte stream into frames described by an SQxProtocolInfo record. The owner reads
// from its socket straight into the buffer NextRead names (the header cache, then the frame
// block itself, so a body is never copied) and reports each read with Consume.
#pragma once

#include <cstdint>
#include <functional>

#include "kernel/mem_block.h"
#include "net/protocol_info.h"

class CQxFrameCutter {
public:
    // Supplies a block of exactly nSize bytes with one reference for the cutter.
    using BlockSource = std::function<bool(uint32_t nSize, IQxMemBlock** ppIBlock)>;

    enum EResult {
        keNeedMore = 0,   // read on
        keFrame = 1,      // a complete frame was handed out
        keBadLength = -1, // the peer announced a length outside the limits: drop the connection
        keNoBlock = -2,   // no block (or a short one) for the announced length: drop the connection
    };

    // szOwner prefixes the log lines ("CQxTCPClient::_OnRecvProcLoop").
    CQxFrameCutter(const char* szOwner, BlockSource fnSource);
    ~CQxFrameCutter();
    CQxFrameCutter(const CQxFrameCutter&) = delete;
    CQxFrameCutter& operator=(const CQxFrameCutter&) = delete;

    // Takes a record that passed QxProtocol::IsValid. Drops any partial frame, so owners
    // switch only at a frame boundary.
    void SetProtocolInfo(const SQxProtocolInfo& sInfo);
    // True when no byte of a next frame has been taken yet.
    bool IsAtBoundary() const { return m_bCollectingHeader && m_nFill == 0; }
    // True while the body of an accepted header is being received.
    bool IsInBody() const { return !m_bCollectingHeader; }

    // Where the next read goes and how many bytes it may take (at least 1).
    void NextRead(uint8_t** ppDst, uint32_t* pnMax);
    // nRead bytes (1..max) were written where NextRead said. On keFrame *ppIFrame receives the
    // frame with one reference for the caller.
    EResult Consume(uint32_t nRead, IQxMemBlock** ppIFrame);
    // Drops a partial frame.
    void Reset();

private:
    EResult _OnHeaderFull(IQxMemBlock** ppIFrame);
    void _Resynchronise();
    void _FinishFrame(IQxMemBlock** ppIFrame);

    const char* m_szOwner;
    BlockSource m_fnSource;
    SQxProtocolInfo m_sInfo{};
    uint32_t m_nHeaderLength = 0;
    uint8_t m_byHeader[QxProtocol::kMaxHeaderBytes] = {};
    bool m_bCollectingHeader = true;
    uint32_t m_nFill = 0;              // bytes of the header (or of the whole frame) held
    IQxMemBlock* m_pIBlock = nullptr;  // frame being filled, locked
    uint8_t* m_pRecvBuffer = nullptr;
    uint32_t m_nAllBufferLength = 0;
};
