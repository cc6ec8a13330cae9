/*
 * Keeps flash content as a map from page number to page bytes, so a wide address range costs only
 * the pages written. Read and Write cut a transfer at page borders and handle one page per round.
 * They do not look at the failure rules: the caller asks Fault first and skips the transfer on a
 * non-zero code.
 */
#include "sim/sim_flash.h"

#include <algorithm>
#include <cstring>

void CQxSimFlash::Read(uint64_t nAddress, uint8_t* pOut, uint32_t nLength)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    while (nLength > 0) {
        const uint64_t nPage = nAddress / kPageSize;
        const uint32_t nOffset = static_cast<uint32_t>(nAddress % kPageSize);
        // At most up to the page's end: 100 bytes at address 4090 go as 6 in page 0 and 94 in page
        // 1.
        const uint32_t n = std::min(nLength, kPageSize - nOffset);
        auto it = m_mapPages.find(nPage);
        if (it == m_mapPages.end()) {
            std::memset(pOut, 0xFF, n);
        } else {
            std::memcpy(pOut, it->second.data() + nOffset, n);
        }
        pOut += n;
        nAddress += n;
        nLength -= n;
    }
}

void CQxSimFlash::Write(uint64_t nAddress, const uint8_t* pData, uint32_t nLength)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    while (nLength > 0) {
        const uint64_t nPage = nAddress / kPageSize;
        const uint32_t nOffset = static_cast<uint32_t>(nAddress % kPageSize);
        const uint32_t n = std::min(nLength, kPageSize - nOffset);
        auto it = m_mapPages.find(nPage);
        if (it == m_mapPages.end()) {
            it = m_mapPages.emplace(nPage, std::array<uint8_t, kPageSize>{}).first;
            // Without this fill the bytes around a partial write would read as the array's zeros.
            it->second.fill(0xFF);
        }
        std::memcpy(it->second.data() + nOffset, pData, n);
        pData += n;
        nAddress += n;
        nLength -= n;
    }
}

size_t CQxSimFlash::PageCount()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return m_mapPages.size();
}

void CQxSimFlash::FailRange(bool bWrites, uint64_t nAddress, uint64_t nLength, int32_t nCode)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    m_sFail[bWrites ? 1 : 0] = SFailRange{nAddress, nLength, nCode};
}

int32_t CQxSimFlash::Fault(bool bWrite, uint64_t nAddress, uint32_t nLength)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    const SFailRange& s = m_sFail[bWrite ? 1 : 0];
    // Both ranges exclude their end: a rule on [100, 200) is hit by one byte at 199, not by one at
    // 200.
    const bool bTouches = nAddress < s.nAddress + s.nLength && s.nAddress < nAddress + nLength;
    return s.nCode != 0 && bTouches ? s.nCode : 0;
}
