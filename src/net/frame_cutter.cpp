/*
 * Cuts a byte stream into frames without an extra copy of the body. The caller asks NextRead where
 * to put bytes, reads them there and reports the count to Consume. Bytes first collect in a header
 * cache; once the head marker and length are accepted, a block from the source receives the header
 * and the rest is read straight into it. A finished block goes to the caller and collecting starts
 * again.
 */
#include "net/frame_cutter.h"

#include <algorithm>
#include <cstring>

#include "kernel/log.h"
#include "kernel/safe.h"

CQxFrameCutter::CQxFrameCutter(const char* szOwner, BlockSource fnSource)
    : m_szOwner(szOwner != nullptr ? szOwner : "CQxFrameCutter"), m_fnSource(std::move(fnSource))
{
    QxProtocol::InitDefault(&m_sInfo);
    m_nHeaderLength = static_cast<uint32_t>(QxProtocol::HeaderLength(m_sInfo));
}

CQxFrameCutter::~CQxFrameCutter() { Reset(); }

void CQxFrameCutter::SetProtocolInfo(const SQxProtocolInfo& sInfo)
{
    // Reset comes first because bytes collected so far were measured with the old header length.
    Reset();
    m_sInfo = sInfo;
    m_nHeaderLength = static_cast<uint32_t>(QxProtocol::HeaderLength(m_sInfo));
}

void CQxFrameCutter::Reset()
{
    // A partly filled block is still locked and owned here, so it is unlocked and released before
    // the state is cleared.
    if (m_pIBlock != nullptr) {
        m_pIBlock->Unlock();
        SafeRelease(&m_pIBlock);
    }
    m_pRecvBuffer = nullptr;
    m_nAllBufferLength = 0;
    m_nFill = 0;
    m_bCollectingHeader = true;
    std::memset(m_byHeader, 0, sizeof(m_byHeader));
}

// Offers only what the current header or frame still lacks, so a read cannot run into the next
// frame.
void CQxFrameCutter::NextRead(uint8_t** ppDst, uint32_t* pnMax)
{
    if (m_bCollectingHeader) {
        *ppDst = m_byHeader + m_nFill;
        *pnMax = m_nHeaderLength - m_nFill;
    } else {
        *ppDst = m_pRecvBuffer + m_nFill;
        *pnMax = m_nAllBufferLength - m_nFill;
    }
}

CQxFrameCutter::EResult CQxFrameCutter::Consume(uint32_t nRead, IQxMemBlock** ppIFrame)
{
    // nRead must not exceed the maximum NextRead gave. ppIFrame is written only when keFrame is
    // returned.
    m_nFill += nRead;
    if (m_bCollectingHeader) {
        if (m_nFill < m_nHeaderLength) {
            return keNeedMore;
        }
        return _OnHeaderFull(ppIFrame);
    }
    if (m_nFill < m_nAllBufferLength) {
        return keNeedMore;
    }
    _FinishFrame(ppIFrame);
    return keFrame;
}

// Always drops at least the first byte, so the next read has room. With an 8-byte header and a
// 4-byte marker, a marker starting at position 6 is compared over 2 bytes, and those 2 move to the
// front. If nothing matches, p reaches 8 and the cache is emptied.
void CQxFrameCutter::_Resynchronise()
{
    // Skip to the first later position where the head marker starts; a marker cut off by
    // the end of the cache counts too, so a frame behind any amount of junk is found.
    const uint32_t nHead = static_cast<uint32_t>(m_sInfo.nProtocolHeadSize);
    uint32_t p = 1;
    for (; p < m_nHeaderLength; ++p) {
        const uint32_t nCompare = std::min(nHead, m_nHeaderLength - p);
        if (std::memcmp(m_byHeader + p, m_sInfo.byProtocolHead, nCompare) == 0) {
            break;
        }
    }
    m_nFill = m_nHeaderLength - p;
    std::memmove(m_byHeader, m_byHeader + p, m_nFill);
    std::memset(m_byHeader + m_nFill, 0, sizeof(m_byHeader) - m_nFill);
}

CQxFrameCutter::EResult CQxFrameCutter::_OnHeaderFull(IQxMemBlock** ppIFrame)
{
    const uint32_t nHead = static_cast<uint32_t>(m_sInfo.nProtocolHeadSize);
    if (std::memcmp(m_byHeader, m_sInfo.byProtocolHead, nHead) != 0) {
        _Resynchronise();
        return keNeedMore;
    }
    const uint64_t v = QxProtocol::ReadLengthField(m_sInfo, m_byHeader);
    const uint64_t nTail = static_cast<uint64_t>(m_sInfo.nProtocolTailSize);
    // The length field counts either the whole frame or the body alone. With a 12-byte header, a
    // 4-byte tail and a field of 100, the frame is 100 bytes in the first case and 116 in the
    // second.
    const uint64_t nFrame = m_sInfo.bProtocolSizeIsTotal != 0 ? v : m_nHeaderLength + v + nTail;
    // The lower bound keeps the header copy and the tail comparison inside the frame; the upper
    // one limits what a corrupt length can request and makes the cast to 32 bits lossless.
    if (nFrame < m_nHeaderLength + nTail || nFrame > QxProtocol::kMaxFrameBytes) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError,
                             "%s frame length %llu (field %llu) outside %u..%u bytes, dropping the connection",
                             m_szOwner, static_cast<unsigned long long>(nFrame), static_cast<unsigned long long>(v),
                             static_cast<unsigned>(m_nHeaderLength + nTail), QxProtocol::kMaxFrameBytes);
        Reset();
        return keBadLength;
    }
    const uint32_t nLength = static_cast<uint32_t>(nFrame);
    IQxMemBlock* pIBlock = nullptr;
    SQxMemBlockInfo sBlock{};
    if (!m_fnSource || !m_fnSource(nLength, &pIBlock) || pIBlock == nullptr) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "%s no block for a %u-byte frame, dropping the connection",
                             m_szOwner, nLength);
        Reset();
        return keNoBlock;
    }
    if (!pIBlock->Lock(&sBlock) || sBlock.pData == nullptr || sBlock.nLength < nLength) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "%s block for a %u-byte frame cannot be used, dropping the connection",
                             m_szOwner, nLength);
        SafeRelease(&pIBlock);
        Reset();
        return keNoBlock;
    }
    // From here the cutter holds the source's reference and the lock until _FinishFrame or Reset.
    m_pIBlock = pIBlock;
    m_pRecvBuffer = sBlock.pData;
    m_nAllBufferLength = nLength;
    // The delivered block holds the complete frame, so the cached header is copied in and filling
    // continues behind it.
    std::memcpy(m_pRecvBuffer, m_byHeader, m_nHeaderLength);
    m_nFill = m_nHeaderLength;
    m_bCollectingHeader = false;
    if (m_nFill == m_nAllBufferLength) {
        // All header, no body and no tail: complete without waiting for more bytes.
        _FinishFrame(ppIFrame);
        return keFrame;
    }
    return keNeedMore;
}

void CQxFrameCutter::_FinishFrame(IQxMemBlock** ppIFrame)
{
    const uint32_t nTail = static_cast<uint32_t>(m_sInfo.nProtocolTailSize);
    // A wrong tail is only logged, because the length has already fixed where the frame ends.
    if (nTail > 0 &&
        std::memcmp(m_pRecvBuffer + m_nAllBufferLength - nTail, m_sInfo.byProtocolTail, nTail) != 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "%s tail marker mismatch in a %u-byte frame, delivered as it is",
                             m_szOwner, m_nAllBufferLength);
    }
    // Unlocked before delivery, so the receiver takes its own lock. The reference passes to the
    // caller without AddRef, and clearing m_pIBlock keeps a later Reset from releasing it.
    m_pIBlock->Unlock();
    *ppIFrame = m_pIBlock;
    m_pIBlock = nullptr;
    m_pRecvBuffer = nullptr;
    m_nAllBufferLength = 0;
    m_nFill = 0;
    m_bCollectingHeader = true;
    std::memset(m_byHeader, 0, sizeof(m_byHeader));
}
