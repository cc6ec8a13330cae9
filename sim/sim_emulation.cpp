/*
 * Accepts image blocks through a register write callback that checks the whole block before
 * keeping it. The accessors return copies under the same lock, but each locks separately, so a new
 * block may arrive between two calls.
 */
#include "sim/sim_emulation.h"

#include "head/wire_bytes.h"
#include "sim/sim_head.h"

CQxSimEmulation::CQxSimEmulation(CQxSimHead& oHead, uint32_t nMaxBytes)
{
    // The callback holds this, so the object must outlive the register's use of it.
    oHead.Registers().Add(0x100238, nMaxBytes, {}, nullptr, [this](const uint8_t* p, uint32_t n) {
        if (n < 64 || QxWire::GetU32LE(p) != 64) {
            return kSimErrEmulationLength;
        }
        std::vector<uint32_t> vetHeader(16);
        for (uint32_t i = 0; i < 16; ++i) {
            vetHeader[i] = QxWire::GetU32LE(p + 4 * i);
        }
        // Widened to 64 bits because 65536 x 65536 would wrap to 0 in 32.
        const uint64_t nLeft = uint64_t{vetHeader[12]} * vetHeader[13];
        const uint64_t nRight = uint64_t{vetHeader[14]} * vetHeader[15];
        if (64 + nLeft + nRight != n) {
            return kSimErrEmulationLength;
        }
        // Reached only by a valid block; a refused one leaves the last block and the count
        // untouched.
        std::lock_guard<std::mutex> guard(m_oLock);
        m_vetHeader = vetHeader;
        m_vetLeft.assign(p + 64, p + 64 + nLeft);
        m_vetRight.assign(p + 64 + nLeft, p + n);
        ++m_nBlocks;
        return 0;
    });
}

std::vector<uint32_t> CQxSimEmulation::LastHeader()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return m_vetHeader;
}

std::vector<uint8_t> CQxSimEmulation::LastLeft()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return m_vetLeft;
}

std::vector<uint8_t> CQxSimEmulation::LastRight()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return m_vetRight;
}

uint32_t CQxSimEmulation::Blocks()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return m_nBlocks;
}
