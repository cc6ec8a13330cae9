/*
 * Holds one reply between the thread that delivers bytes and the thread that waits for it.
 * OnRecvData fills the buffer and wakes WaitReply, then TakeReply copies the bytes out. m_oLock
 * guards the shared state, and Reset must run before each new exchange, or the previous reply
 * answers it.
 */
#include "net/serail_port_call_back.h"

#include <algorithm>
#include <chrono>
#include <cstring>

int CQxSerailPortCallBack::OnRecvData(const uint8_t* pData, int nLength)
{
    if (pData == nullptr || nLength <= 0) {
        return 0;
    }
    std::lock_guard<std::mutex> guard(m_oLock);
    // Claiming all bytes empties the port's buffer; returning 0 would offer them again after
    // Reset, as a new reply.
    if (m_bReplyHeld) {
        return nLength;
    }
    if (nLength < kReplySize) {
        return 0;
    }
    std::memcpy(m_abyReply, pData, kReplySize);
    m_nCount = kReplySize;
    m_bReplyHeld = true;
    m_cvReply.notify_all();
    return kReplySize;
}

void CQxSerailPortCallBack::Reset()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    m_bReplyHeld = false;
    m_nCount = 0;
    std::memset(m_abyReply, 0, sizeof(m_abyReply));
}

bool CQxSerailPortCallBack::WaitReply(int nTimeoutMs)
{
    std::unique_lock<std::mutex> lock(m_oLock);
    return m_cvReply.wait_for(lock, std::chrono::milliseconds(std::max(nTimeoutMs, 0)), [this] { return m_bReplyHeld; });
}

int CQxSerailPortCallBack::TakeReply(uint8_t* pBuffer, int nMax, int* pnCount)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    int nCopy = 0;
    if (m_bReplyHeld && pBuffer != nullptr) {
        nCopy = std::clamp(nMax, 0, m_nCount);
        std::memcpy(pBuffer, m_abyReply, static_cast<size_t>(nCopy));
    }
    if (pnCount != nullptr) {
        *pnCount = nCopy;
    }
    return m_bReplyHeld ? 0 : 6;
}
