// The single door through which the SDK talks to one head: register reads and writes,
// commands with and without reply, acknowledged commands and data-area transfers.
// Thread safety: every operation may be called from any thread; the transport's command
// lock puts them on the wire one at a time. A multi-command transfer (data areas, debug
// memory, log data) holds the transfer lock for its whole sequence, so two transfers of
// one head never interleave; single commands of other threads may still come between.
#pragma once

#include <cstdint>
#include <mutex>

#include "head/xilinx_device_tcp_transfer.h"
#include "kernel/event.h"
#include "kernel/mem_block.h"

class CQxXilinxEyeCmdExecuter : public IQxUnknown {
public:
    explicit CQxXilinxEyeCmdExecuter(CQxXilinxDeviceTCPTransfer* pITransfer) : m_pITransfer(pITransfer) {}
    ~CQxXilinxEyeCmdExecuter() override;

    // With 0 and ppIReply the caller owns a view of the reply data (null when there was none).
    int32_t SendCommand(uint32_t nCommand, const void* pPayload, uint32_t nLength, IQxMemBlock** ppIReply);
    // Without ppISignal: waits for the acknowledgement and returns its code. With it: returns
    // once sent; the signal is raised by the acknowledgement, cancelled when sending failed or
    // the connection dropped, and the next command waits for it (at most the command time-out).
    int32_t SendCommandNoReply(uint32_t nCommand, const void* pPayload, uint32_t nLength,
                               IQxSignal** ppISignal = nullptr);
    // The reply must hold exactly nLength bytes (else -79929, buffer untouched); a reply of 0
    // without data leaves the buffer untouched. Length 0 with no buffer probes the register.
    int32_t ReadReg(uint32_t nAddress, void* pBuffer, uint32_t nLength) { return _ReadReg(1, nAddress, pBuffer, nLength); }
    int32_t ReadRegEx(uint32_t nAddress, void* pBuffer, uint32_t nLength) { return _ReadReg(11, nAddress, pBuffer, nLength); }
    int32_t WriteReg(uint32_t nAddress, const void* pData, uint32_t nLength) { return _WriteReg(2, nAddress, pData, nLength); }
    int32_t WriteRegEx(uint32_t nAddress, const void* pData, uint32_t nLength) { return _WriteReg(10, nAddress, pData, nLength); }
    int32_t SendOneWay(uint32_t nCommand, const void* pPayload, uint32_t nLength);
    bool IsOnline();
    // False from a command's time-out until the head answers again.
    bool IsAnswering() { return m_pITransfer->IsAnswering(); }
    // What the head's liveness is judged by; never waits.
    CQxXilinxDeviceTCPTransfer::SQxLiveness Liveness() const { return m_pITransfer->Liveness(); }
    // The heartbeat: sent only when no command holds the line or awaits its answer, else
    // QXLD_E_BUSY; it never waits.
    int32_t TrySendHeartBeat();
    int32_t ReConnect(const uint8_t* pbyIP);
    // The device goes: no call of it runs once this returns (the channel may live on elsewhere).
    void DetachCallBack() { m_pITransfer->DetachCallBack(); }
    // Local IPv4 address of the connection (16-byte buffer); false when there is none.
    bool GetLocalAddress(char* szOut);
    // Held for each whole multi-command transfer of this head (recursive: a transfer may
    // run inside a caller's longer sequence).
    std::recursive_mutex& TransferLock() { return m_oTransferLock; }

private:
    int32_t _ReadReg(uint32_t nCommand, uint32_t nAddress, void* pBuffer, uint32_t nLength);
    int32_t _WriteReg(uint32_t nCommand, uint32_t nAddress, const void* pData, uint32_t nLength);

    CQxXilinxDeviceTCPTransfer* m_pITransfer;
    std::recursive_mutex m_oTransferLock;
};

// pIUnused is kept for the callers' shape and ignored. Connects to port 6679 (with retries);
// false and null when no try connected. pnError (optional) receives 0, -69998 or -69999.
// pIAbort (optional): when it is set, no further try is made and the pause between tries ends.
bool QxCreateXilinxEyeCmdExecuter(void* pIUnused, IQxRandomMemBlockPool* pIMemPool, const char* szIP,
                                  IQxXilinxDeviceTCPTransferCallBack* pICallBack,
                                  CQxXilinxEyeCmdExecuter** ppIExecuter, int32_t* pnError = nullptr,
                                  IQxEvent* pIAbort = nullptr);

// Data areas move in pieces of at most 0x8000 bytes: end, begin (total), pieces, end, under
// the executor's transfer lock. Every
// request is the optional prefix followed by the step record. The first failing step ends the
// transfer with its code; a piece answered with another length than asked fails with -79929.
int32_t ReadDataArea(CQxXilinxEyeCmdExecuter* pIExecuter, uint32_t nArea, void* pBuffer, uint32_t nLength,
                     const void* pPrefix, uint32_t nPrefixLength, uint32_t nCommand);
// nExtra, when not 0, follows the begin record as 8 bytes.
int32_t WriteDataArea(CQxXilinxEyeCmdExecuter* pIExecuter, uint32_t nArea, const void* pData, uint32_t nLength,
                      const void* pPrefix, uint32_t nPrefixLength, uint32_t nCommand, uint64_t nExtra);
