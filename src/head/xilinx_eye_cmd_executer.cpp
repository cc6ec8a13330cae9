/*
 * Turns register accesses and data-area transfers into commands on one shared transport, which
 * does the locking, sending and waiting for replies. Register calls put the little-endian address
 * in front of their data and send one command. Data-area transfers send a sequence of step
 * records, each acknowledged before the next goes out, and hold the executer's transfer lock
 * throughout. The factory connects first, then wraps the transport in an executer that releases it
 * when destroyed.
 */
#include "head/xilinx_eye_cmd_executer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "head/head_timing.h"
#include "head/wire_bytes.h"
#include "head/xilinx_commands.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "qxld/qxld_errors.h"

// Gives up the reference taken over from the factory; the transport itself lives on if others
// still hold it.
CQxXilinxEyeCmdExecuter::~CQxXilinxEyeCmdExecuter() { SafeRelease(&m_pITransfer); }

int32_t CQxXilinxEyeCmdExecuter::SendCommand(uint32_t nCommand, const void* pPayload, uint32_t nLength,
                                             IQxMemBlock** ppIReply)
{
    // The null signal makes the transport wait for the reply, up to the configured command
    // time-out, on the calling thread.
    return m_pITransfer->SendCommand(nCommand, pPayload, nLength, ppIReply, QxHeadTiming::Get().nCommandTimeoutMs,
                                     nullptr);
}

int32_t CQxXilinxEyeCmdExecuter::SendCommandNoReply(uint32_t nCommand, const void* pPayload, uint32_t nLength,
                                                    IQxSignal** ppISignal)
{
    // Asks for no reply data, so a caller without a signal gets just the code of the
    // acknowledgement.
    return m_pITransfer->SendCommand(nCommand, pPayload, nLength, nullptr, QxHeadTiming::Get().nCommandTimeoutMs,
                                     ppISignal);
}

int32_t CQxXilinxEyeCmdExecuter::SendOneWay(uint32_t nCommand, const void* pPayload, uint32_t nLength)
{
    return m_pITransfer->SendOneWay(nCommand, pPayload, nLength);
}

int32_t CQxXilinxEyeCmdExecuter::TrySendHeartBeat() { return m_pITransfer->TrySendAcked(keXilinxCmd_HeartBeat); }

bool CQxXilinxEyeCmdExecuter::IsOnline() { return m_pITransfer->IsOnline(); }

int32_t CQxXilinxEyeCmdExecuter::ReConnect(const uint8_t* pbyIP) { return m_pITransfer->ReConnect(pbyIP); }

bool CQxXilinxEyeCmdExecuter::GetLocalAddress(char* szOut) { return m_pITransfer->GetLocalAddress(szOut); }

int32_t CQxXilinxEyeCmdExecuter::_ReadReg(uint32_t nCommand, uint32_t nAddress, void* pBuffer, uint32_t nLength)
{
    uint8_t byAddress[4];
    QxWire::PutU32LE(byAddress, nAddress);
    IQxMemBlock* pIReply = nullptr;
    const int32_t nResult = SendCommand(nCommand, byAddress, 4, &pIReply);
    // A reply of 0 without data also ends here, so a result of 0 alone does not prove that pBuffer
    // was filled.
    if (nResult != 0 || pIReply == nullptr) {
        SafeRelease(&pIReply);
        return nResult;
    }
    int32_t nCode = 0;
    SQxMemBlockInfo sInfo{};
    if (!pIReply->Lock(&sInfo)) {
        nCode = QXLD_E_REG_LENGTH;
    } else {
        // The length is compared before anything is copied, so a mismatch leaves the caller's
        // buffer as it was. With length 0 and no buffer, an empty reply passes.
        if (sInfo.nLength != nLength || (nLength != 0 && pBuffer == nullptr)) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "Read Reg 0x%x: %u bytes asked, %u answered", nAddress,
                                 nLength, sInfo.nLength);
            nCode = QXLD_E_REG_LENGTH;
        } else if (nLength != 0) {
            std::memcpy(pBuffer, sInfo.pData, nLength);
        }
        pIReply->Unlock();
    }
    pIReply->Release();
    return nCode;
}

int32_t CQxXilinxEyeCmdExecuter::_WriteReg(uint32_t nCommand, uint32_t nAddress, const void* pData, uint32_t nLength)
{
    if (nLength != 0 && pData == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    // The address adds 4 bytes: a length of 0xFFFFFFFC would wrap the total to 0, and the copy
    // below would then overrun the buffer.
    if (nLength > UINT32_MAX - 4) {
        return QXLD_E_NO_MEMORY;
    }
    const uint32_t nTotal = nLength + 4;
    uint8_t byStack[kXilinxRegWriteStackBuffer] = {};
    std::vector<uint8_t> vetHeap;
    uint8_t* pPayload = byStack;
    // The stack buffer serves totals that are a multiple of 4 and below its size; others go to the
    // heap. Both paths send exactly nTotal bytes, with no padding.
    if (nTotal % 4 != 0 || nTotal >= kXilinxRegWriteStackBuffer) {
        vetHeap.resize(nTotal);
        pPayload = vetHeap.data();
    }
    QxWire::PutU32LE(pPayload, nAddress);
    if (nLength != 0) {
        std::memcpy(pPayload + 4, pData, nLength);
    }
    // Without a signal this waits for the acknowledgement, so the result is the head's own code
    // for the write or a transport error.
    return SendCommandNoReply(nCommand, pPayload, nTotal, nullptr);
}

bool QxCreateXilinxEyeCmdExecuter(void*, IQxRandomMemBlockPool* pIMemPool, const char* szIP,
                                  IQxXilinxDeviceTCPTransferCallBack* pICallBack,
                                  CQxXilinxEyeCmdExecuter** ppIExecuter, int32_t* pnError, IQxEvent* pIAbort)
{
    if (ppIExecuter == nullptr) {
        return false;
    }
    *ppIExecuter = nullptr;
    CQxXilinxDeviceTCPTransfer* pITransfer = nullptr;
    // When this fails no executer exists, and *ppIExecuter stays null from the line above.
    if (!QxCreateXilinxDeviceTCPTransfer(pIMemPool, szIP, kXilinxCommandPort, &pITransfer, pnError, pIAbort)) {
        return false;
    }
    CQxXilinxEyeCmdExecuter* p = new (std::nothrow) CQxXilinxEyeCmdExecuter(pITransfer);
    if (p == nullptr) {
        // No executer took over the reference, so it must be released here or the connection would
        // leak.
        pITransfer->Release();
        return false;
    }
    // Set only once the executer exists, because p is passed as the log tag; until then the
    // transport has no callback to hand packets to.
    pITransfer->SetCallBack(pICallBack, p);
    *ppIExecuter = p;
    return true;
}

namespace {

// Prefix followed by the step record.
class CQxStepBuffer {
public:
    // nRoom must cover the longest record plus any data placed behind it, since neither Words nor
    // At checks bounds.
    CQxStepBuffer(const void* pPrefix, uint32_t nPrefixLength, uint32_t nRoom)
        : m_vet(nPrefixLength + nRoom, 0), m_nPrefix(nPrefixLength)
    {
        if (nPrefixLength != 0) {
            std::memcpy(m_vet.data(), pPrefix, nPrefixLength);
        }
    }
    // Writes the words after the prefix and returns the payload length.
    uint32_t Words(std::initializer_list<uint32_t> lstWords)
    {
        // Each call starts again right after the prefix and overwrites the previous step. With an
        // 8-byte prefix, four words end at 24, which is the length to send; older bytes beyond
        // that are not sent.
        uint32_t nPos = m_nPrefix;
        for (uint32_t n : lstWords) {
            QxWire::PutU32LE(m_vet.data() + nPos, n);
            nPos += 4;
        }
        return nPos;
    }
    uint8_t* At(uint32_t nOffset) { return m_vet.data() + nOffset; }
    const uint8_t* Data() const { return m_vet.data(); }

private:
    std::vector<uint8_t> m_vet;
    uint32_t m_nPrefix;
};

}  // namespace

int32_t ReadDataArea(CQxXilinxEyeCmdExecuter* pIExecuter, uint32_t nArea, void* pBuffer, uint32_t nLength,
                     const void* pPrefix, uint32_t nPrefixLength, uint32_t nCommand)
{
    if (pIExecuter == nullptr || (nLength != 0 && pBuffer == nullptr) || (nPrefixLength != 0 && pPrefix == nullptr)) {
        return QXLD_E_NULL_INPUT;
    }
    // Keeps another transfer's steps from mixing with these. The lock is recursive, so a caller
    // already holding it on this thread can call in.
    std::lock_guard<std::recursive_mutex> guard(pIExecuter->TransferLock());
    CQxStepBuffer oBuf(pPrefix, nPrefixLength, 16);
    uint32_t n = oBuf.Words({nArea, keDataArea_End});
    // The result is deliberately not checked: only the begin step decides whether the transfer can
    // go on.
    pIExecuter->SendCommandNoReply(nCommand, oBuf.Data(), n);  // resets a transfer left open
    n = oBuf.Words({nArea, keDataArea_Begin, nLength});
    int32_t nResult = pIExecuter->SendCommandNoReply(nCommand, oBuf.Data(), n);
    if (nResult != 0) {
        return nResult;
    }
    uint8_t* pOut = static_cast<uint8_t*>(pBuffer);
    for (uint32_t nOffset = 0; nOffset < nLength;) {
        // A length of 0x12000 is read as 0x8000 at 0, 0x8000 at 0x8000 and 0x2000 at 0x10000.
        // Length 0 skips the loop and sends just the begin and end steps.
        const uint32_t nPiece = std::min(kXilinxDataAreaPiece, nLength - nOffset);
        n = oBuf.Words({nArea, keDataArea_Piece, nOffset, nPiece});
        IQxMemBlock* pIReply = nullptr;
        nResult = pIExecuter->SendCommand(nCommand, oBuf.Data(), n, &pIReply);
        if (nResult != 0) {
            SafeRelease(&pIReply);
            // Returns without an end step; the end that opens the next transfer of this area
            // resets it. Pieces already copied stay in the caller's buffer.
            return nResult;
        }
        SQxMemBlockInfo sInfo{};
        // A missing reply and a failed lock are handled alike and logged as 0 bytes; bLocked also
        // records whether Unlock is due.
        const bool bLocked = pIReply != nullptr && pIReply->Lock(&sInfo);
        if (!bLocked || sInfo.nLength != nPiece) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "Read Data Area 0x%x: piece at %u of %u bytes answered with %u",
                                 nArea, nOffset, nPiece, bLocked ? sInfo.nLength : 0);
            if (bLocked) {
                pIReply->Unlock();
            }
            SafeRelease(&pIReply);
            return QXLD_E_REG_LENGTH;
        }
        std::memcpy(pOut + nOffset, sInfo.pData, nPiece);
        pIReply->Unlock();
        pIReply->Release();
        nOffset += nPiece;
    }
    n = oBuf.Words({nArea, keDataArea_End});
    // The closing step's code becomes the result, so a failure can be returned even though the
    // whole buffer has been filled.
    return pIExecuter->SendCommandNoReply(nCommand, oBuf.Data(), n);
}

int32_t WriteDataArea(CQxXilinxEyeCmdExecuter* pIExecuter, uint32_t nArea, const void* pData, uint32_t nLength,
                      const void* pPrefix, uint32_t nPrefixLength, uint32_t nCommand, uint64_t nExtra)
{
    if (pIExecuter == nullptr || (nLength != 0 && pData == nullptr) || (nPrefixLength != 0 && pPrefix == nullptr)) {
        return QXLD_E_NULL_INPUT;
    }
    std::lock_guard<std::recursive_mutex> guard(pIExecuter->TransferLock());
    // Room for the 16-byte piece record with a full piece behind it, the longest request sent
    // here.
    CQxStepBuffer oBuf(pPrefix, nPrefixLength, 16 + kXilinxDataAreaPiece + 4);
    uint32_t n = oBuf.Words({nArea, keDataArea_End});
    pIExecuter->SendCommandNoReply(nCommand, oBuf.Data(), n);
    n = oBuf.Words({nArea, keDataArea_Begin, nLength});
    // Zero means no extra field at all, so a caller cannot send an explicit 0 this way.
    if (nExtra != 0) {
        QxWire::PutU64LE(oBuf.At(n), nExtra);
        n += 8;
    }
    int32_t nResult = pIExecuter->SendCommandNoReply(nCommand, oBuf.Data(), n);
    if (nResult != 0) {
        return nResult;
    }
    const uint8_t* pIn = static_cast<const uint8_t*>(pData);
    for (uint32_t nOffset = 0; nOffset < nLength;) {
        const uint32_t nPiece = std::min(kXilinxDataAreaPiece, nLength - nOffset);
        n = oBuf.Words({nArea, keDataArea_Piece, nOffset, nPiece});
        // The data goes straight behind its record, so Words must run first to give the position.
        // Without a prefix, a full piece is sent as 16 + 0x8000 = 0x8010 bytes.
        std::memcpy(oBuf.At(n), pIn + nOffset, nPiece);
        // Waits for the acknowledgement, so the same buffer can be refilled for the next piece. A
        // failure ends the transfer with the earlier pieces already acknowledged by the head.
        nResult = pIExecuter->SendCommandNoReply(nCommand, oBuf.Data(), n + nPiece);
        if (nResult != 0) {
            return nResult;
        }
        nOffset += nPiece;
    }
    n = oBuf.Words({nArea, keDataArea_End});
    return pIExecuter->SendCommandNoReply(nCommand, oBuf.Data(), n);
}
