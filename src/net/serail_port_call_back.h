// Collects one reply of a relay board from a serial port's receive thread, for the thread
// that sent the command frame and waits for the answer.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "net/serial_port_comm.h"

class CQxSerailPortCallBack : public IQxSerailPortCallBack {
public:
    static constexpr int kReplySize = 4;

    // Receive thread. Holds the first complete reply (4 bytes) and drops whatever follows
    // until the next Reset. Fewer than 4 bytes are left with the port, which offers them
    // again together with the next bytes, so a reply that arrives in pieces is assembled.
    int OnRecvData(const uint8_t* pData, int nLength) override;
    // Watch thread: nothing to do, the exchange finds a closed port by itself.
    void OnPortStatus(int) override {}

    // Forgets any held reply.
    void Reset();
    // True when a reply is held, or arrives within nTimeoutMs.
    bool WaitReply(int nTimeoutMs);
    // Copies min(nMax, held) bytes and writes the count: 0. Without a held reply the count is
    // 0 and the result 6. The reply stays held until the next Reset.
    int TakeReply(uint8_t* pBuffer, int nMax, int* pnCount);

private:
    std::mutex m_oLock;
    std::condition_variable m_cvReply;
    bool m_bReplyHeld = false;
    int m_nCount = 0;
    uint8_t m_abyReply[kReplySize] = {};
};
