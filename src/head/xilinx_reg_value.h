// How setting values travel in head registers: a bool as a 32-bit 0 or 1, 32-bit integers
// and floats as four little-endian bytes (floats by bit pattern), a double as eight, a 16-bit
// value in a 32-bit word. Whatever the host's byte order is.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "head/wire_bytes.h"

namespace QxRegValue {

// Bytes one element of T takes in a register.
template <typename T>
constexpr uint32_t Size()
{
    return sizeof(T) == 8 ? 8u : 4u;
}

template <typename T>
void Put(uint8_t* p, T value)
{
    if constexpr (std::is_same_v<T, bool>) {
        QxWire::PutU32LE(p, value ? 1u : 0u);
    } else if constexpr (std::is_same_v<T, float>) {
        uint32_t nBits = 0;
        std::memcpy(&nBits, &value, sizeof(nBits));
        QxWire::PutU32LE(p, nBits);
    } else if constexpr (std::is_same_v<T, double>) {
        uint64_t nBits = 0;
        std::memcpy(&nBits, &value, sizeof(nBits));
        QxWire::PutU64LE(p, nBits);
    } else {
        static_assert(std::is_integral_v<T> && sizeof(T) <= 4, "register values are at most 32-bit integers");
        QxWire::PutU32LE(p, static_cast<uint32_t>(value));
    }
}

template <typename T>
T Get(const uint8_t* p)
{
    if constexpr (std::is_same_v<T, bool>) {
        return p[0] != 0;  // the lowest byte
    } else if constexpr (std::is_same_v<T, float>) {
        const uint32_t nBits = QxWire::GetU32LE(p);
        float f = 0;
        std::memcpy(&f, &nBits, sizeof(f));
        return f;
    } else if constexpr (std::is_same_v<T, double>) {
        const uint64_t nBits = QxWire::GetU64LE(p);
        double d = 0;
        std::memcpy(&d, &nBits, sizeof(d));
        return d;
    } else {
        static_assert(std::is_integral_v<T> && sizeof(T) <= 4, "register values are at most 32-bit integers");
        return static_cast<T>(QxWire::GetU32LE(p));
    }
}

}  // namespace QxRegValue
