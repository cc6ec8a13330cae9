// Reading Dalbox result packets: little-endian fields at byte offsets, and pixel reals cut to
// integers.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

// The value of type T at nOffset (the host is little-endian like the heads); the caller has
// checked that the bytes lie inside the packet.
template <typename T>
inline T QxReadPacket(const uint8_t* pData, uint64_t nOffset)
{
    T v{};
    std::memcpy(&v, pData + nOffset, sizeof(T));
    return v;
}

// Toward zero. Not-a-number gives 0 and values beyond int32 are held at its ends, since a
// plain cast of them is undefined.
inline int32_t QxTruncPixel(double d)
{
    if (std::isnan(d)) {
        return 0;
    }
    if (d >= 2147483647.0) {
        return INT32_MAX;
    }
    if (d <= -2147483648.0) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(d);
}

// A result array handed out: its count into *pnCount (when not null), its first record or null.
template <class T>
inline const T* QxArrayOut(const std::vector<T>& vec, int32_t* pnCount)
{
    if (pnCount != nullptr) {
        *pnCount = static_cast<int32_t>(vec.size());
    }
    return vec.empty() ? nullptr : vec.data();
}
