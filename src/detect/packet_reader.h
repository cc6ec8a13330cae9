// Sequential little-endian reads of a head's result packet, each checked against what is left,
// and the rules the decoders share for the values they take from it.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "kernel/mem_file.h"

class CQxPacketReader {
public:
    CQxPacketReader(const void* pData, uint32_t nLength) : m_oFile(pData, nLength), m_pBase(static_cast<const uint8_t*>(pData)), m_nLength(nLength)
    {
        m_oFile.Open(CQxMemFile::keModeRead);
    }

    // False, position kept, when the packet has fewer bytes left.
    template <typename T>
    bool Read(T* pValue)
    {
        return MemFileRead(&m_oFile, pValue);
    }
    bool ReadBytes(void* pOut, uint64_t nCount)
    {
        if (nCount > Remaining()) {
            return false;
        }
        uint32_t n = static_cast<uint32_t>(nCount);
        return n == 0 || m_oFile.Read(pOut, n);
    }
    // The next nCount bytes in place (valid as long as the packet), moving past them; null when
    // fewer are left.
    const uint8_t* Take(uint64_t nCount)
    {
        if (nCount > Remaining()) {
            return nullptr;
        }
        const uint8_t* p = m_pBase + m_oFile.GetPos();
        m_oFile.Seek(m_oFile.GetPos() + static_cast<uint32_t>(nCount));
        return p;
    }
    bool Skip(uint64_t nCount) { return Take(nCount) != nullptr; }
    uint32_t Remaining() const { return m_nLength - m_oFile.GetPos(); }
    uint32_t Pos() const { return m_oFile.GetPos(); }

private:
    CQxMemFile m_oFile;
    const uint8_t* m_pBase;
    uint32_t m_nLength;
};

// Little-endian values at p.
inline uint64_t QxPacketU64(const uint8_t* p)
{
    uint64_t u = 0;
    for (unsigned i = 0; i < 8; ++i) {
        u |= static_cast<uint64_t>(p[i]) << (8 * i);
    }
    return u;
}
inline int32_t QxPacketI32(const uint8_t* p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}
inline double QxPacketDouble(const uint8_t* p) { return std::bit_cast<double>(QxPacketU64(p)); }

// An image position as a whole pixel: cut toward zero; NaN gives 0 and values beyond the
// int32 range its nearest end (a plain cast is undefined there).
inline int32_t QxPixelFromReal(double d)
{
    if (std::isnan(d)) {
        return 0;
    }
    if (d >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
        return std::numeric_limits<int32_t>::max();
    }
    if (d <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(d);
}
