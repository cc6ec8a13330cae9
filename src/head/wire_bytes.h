// Byte-order helpers for wire and flash fields, and a bounded reader over received bytes.
// Header only: the simulated head uses the same helpers on its side of the wire.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace QxWire {

// [nPos, nPos + nBytes) inside a block of nLength bytes.
inline bool Inside(uint64_t nPos, uint64_t nBytes, uint64_t nLength)
{
    return nPos <= nLength && nBytes <= nLength - nPos;
}

inline uint16_t GetU16LE(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint16_t GetU16BE(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t GetU32LE(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline uint32_t GetU32BE(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}
inline uint64_t GetU64LE(const uint8_t* p)
{
    return static_cast<uint64_t>(GetU32LE(p)) | (static_cast<uint64_t>(GetU32LE(p + 4)) << 32);
}

inline void PutU16LE(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutU16BE(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline void PutU32LE(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
inline void PutU32BE(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}
inline void PutU64LE(uint8_t* p, uint64_t v)
{
    PutU32LE(p, static_cast<uint32_t>(v));
    PutU32LE(p + 4, static_cast<uint32_t>(v >> 32));
}

// IEEE floats by their bits, little-endian.
inline void PutF32LE(uint8_t* p, float f)
{
    uint32_t n = 0;
    std::memcpy(&n, &f, 4);
    PutU32LE(p, n);
}
inline float GetF32LE(const uint8_t* p)
{
    const uint32_t n = GetU32LE(p);
    float f = 0;
    std::memcpy(&f, &n, 4);
    return f;
}
inline void PutF64LE(uint8_t* p, double d)
{
    uint64_t n = 0;
    std::memcpy(&n, &d, 8);
    PutU64LE(p, n);
}
inline double GetF64LE(const uint8_t* p)
{
    const uint64_t n = GetU64LE(p);
    double d = 0;
    std::memcpy(&d, &n, 8);
    return d;
}

// Signed words in little-endian order, as a register or command payload carries them.
inline std::vector<uint8_t> WordsLE(std::initializer_list<int32_t> lst)
{
    std::vector<uint8_t> vet(lst.size() * 4);
    uint8_t* p = vet.data();
    for (int32_t n : lst) {
        PutU32LE(p, static_cast<uint32_t>(n));
        p += 4;
    }
    return vet;
}

// Reads fields in order from a byte range; every read checks the bytes left first, and a
// failed read leaves the output untouched and the reader where it was.
class CQxWireReader {
public:
    CQxWireReader(const uint8_t* pData, size_t nLength) : m_pData(pData), m_nLength(pData ? nLength : 0) {}

    size_t Left() const { return m_nLength - m_nPos; }
    size_t Pos() const { return m_nPos; }
    const uint8_t* Cur() const { return m_pData + m_nPos; }

    bool Skip(size_t n)
    {
        if (n > Left()) {
            return false;
        }
        m_nPos += n;
        return true;
    }
    bool Bytes(void* pOut, size_t n)
    {
        if (n > Left()) {
            return false;
        }
        if (n != 0) {
            std::memcpy(pOut, m_pData + m_nPos, n);
        }
        m_nPos += n;
        return true;
    }
    bool U16LE(uint16_t* pOut) { return _Get(pOut, 2, GetU16LE); }
    bool U16BE(uint16_t* pOut) { return _Get(pOut, 2, GetU16BE); }
    bool U32LE(uint32_t* pOut) { return _Get(pOut, 4, GetU32LE); }
    bool U32BE(uint32_t* pOut) { return _Get(pOut, 4, GetU32BE); }

private:
    template <typename T, typename F>
    bool _Get(T* pOut, size_t n, F fn)
    {
        if (n > Left()) {
            return false;
        }
        *pOut = fn(m_pData + m_nPos);
        m_nPos += n;
        return true;
    }

    const uint8_t* m_pData;
    size_t m_nLength;
    size_t m_nPos = 0;
};

// Copies a text field of a fixed-size record: at most nCapacity - 1 characters, stopping at
// the first NUL of the source, always terminated.
inline void CopyText(char* szOut, size_t nCapacity, const char* pSource, size_t nSourceMax)
{
    if (nCapacity == 0) {
        return;
    }
    size_t n = 0;
    while (n < nSourceMax && n + 1 < nCapacity && pSource[n] != '\0') {
        szOut[n] = pSource[n];
        ++n;
    }
    szOut[n] = '\0';
}

}  // namespace QxWire
