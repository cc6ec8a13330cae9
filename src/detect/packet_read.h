// Reading Dalbox result packets: little-endian fields at byte offsets, and pixel reals cut to
// integers (QxPixelFromReal of packet_reader.h).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "detect/packet_reader.h"
#include "qxld/qxld_types.h"

// The value of type T at nOffset (the host is little-endian like the heads); the caller has
// checked that the bytes lie inside the packet.
template <typename T>
inline T QxReadPacket(const uint8_t* pData, uint64_t nOffset)
{
    T v{};
    std::memcpy(&v, pData + nOffset, sizeof(T));
    return v;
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

// A point record of the Dalbox packets (peaks and valleys, cow nipples): int32 index at 0;
// doubles left pixel x, y at 8, 16, right pixel x, y at 32, 40 and x, y, z at 56, 64, 72.
inline void QxReadPointRecord(const uint8_t* pRecord, SQxLd3DPosition* p3D, SQxLd2DPosition* p2D)
{
    const auto nIndex = QxReadPacket<int32_t>(pRecord, 0);
    *p3D = {nIndex, 0, QxReadPacket<double>(pRecord, 56), QxReadPacket<double>(pRecord, 64),
            QxReadPacket<double>(pRecord, 72)};
    *p2D = {nIndex, QxPixelFromReal(QxReadPacket<double>(pRecord, 8)), QxPixelFromReal(QxReadPacket<double>(pRecord, 16)),
            QxPixelFromReal(QxReadPacket<double>(pRecord, 32)), QxPixelFromReal(QxReadPacket<double>(pRecord, 40))};
}
