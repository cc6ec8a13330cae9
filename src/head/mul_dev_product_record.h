// A head's multi-device product data: which group place it takes (0 master, above 0 slave),
// its convert matrix into the group's frame, its Y range and its order value. Our own framed
// record in head memory; the product-data reader and the head-periphery store read and write
// it, and the simulated head keeps it in its flash. Header only for that reason.
//
// Layout (136 bytes, little-endian):
//   0   4  marker "QXMD"
//   4   4  version (1)
//   8   4  group index (int32)
//   12  4  flags: bit 0 the Y range is set, bit 1 the order value is set
//   16  96 twelve doubles, the 3x4 convert matrix row by row
//   112 16 two doubles, lower and upper Y bound
//   128 4  order value (int32)
//   132 2  CRC-16/MODBUS over bytes 0..131
//   134 2  zero
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "head/wire_bytes.h"
#include "kernel/crc16_modbus.h"

// Head memory address of the record (for IQxKestrinDevice::ReadDeviceMemory); clear of the
// data store, its backups, the configurations and the profiles.
constexpr uint32_t kQxMulDevProductAddress = 0x45F00000;
constexpr uint32_t kQxMulDevProductSize = 136;

struct SQxMulDevProductData {
    int32_t nGroupIndex = -1;
    double dConvertMatrix[12] = {};
    bool bHasYRange = false;
    double dYRange[2] = {0.0, 0.0};
    bool bHasOrder = false;
    int32_t nOrder = -1;
};

namespace QxMulDevProduct {

inline uint16_t Crc16(const uint8_t* p, uint32_t n) { return QxCrc16Modbus(p, n); }

inline void PutDouble(uint8_t* p, double d)
{
    uint64_t v = 0;
    std::memcpy(&v, &d, 8);
    QxWire::PutU64LE(p, v);
}

inline double GetDouble(const uint8_t* p)
{
    const uint64_t v = QxWire::GetU64LE(p);
    double d = 0.0;
    std::memcpy(&d, &v, 8);
    return d;
}

inline std::vector<uint8_t> Encode(const SQxMulDevProductData& s)
{
    std::vector<uint8_t> v(kQxMulDevProductSize, 0);
    std::memcpy(v.data(), "QXMD", 4);
    QxWire::PutU32LE(&v[4], 1);
    QxWire::PutU32LE(&v[8], static_cast<uint32_t>(s.nGroupIndex));
    QxWire::PutU32LE(&v[12], (s.bHasYRange ? 1u : 0u) | (s.bHasOrder ? 2u : 0u));
    for (int i = 0; i < 12; ++i) {
        PutDouble(&v[16 + 8 * i], s.dConvertMatrix[i]);
    }
    PutDouble(&v[112], s.dYRange[0]);
    PutDouble(&v[120], s.dYRange[1]);
    QxWire::PutU32LE(&v[128], static_cast<uint32_t>(s.nOrder));
    QxWire::PutU16LE(&v[132], Crc16(v.data(), 132));
    return v;
}

// False for a short buffer, a wrong marker or version, or a CRC that does not match.
inline bool Decode(const uint8_t* p, uint32_t n, SQxMulDevProductData* pOut)
{
    if (p == nullptr || pOut == nullptr || n < kQxMulDevProductSize || std::memcmp(p, "QXMD", 4) != 0 ||
        QxWire::GetU32LE(p + 4) != 1 || QxWire::GetU16LE(p + 132) != Crc16(p, 132)) {
        return false;
    }
    SQxMulDevProductData s;
    s.nGroupIndex = static_cast<int32_t>(QxWire::GetU32LE(p + 8));
    const uint32_t nFlags = QxWire::GetU32LE(p + 12);
    for (int i = 0; i < 12; ++i) {
        s.dConvertMatrix[i] = GetDouble(p + 16 + 8 * i);
    }
    s.bHasYRange = (nFlags & 1) != 0;
    s.dYRange[0] = GetDouble(p + 112);
    s.dYRange[1] = GetDouble(p + 120);
    s.bHasOrder = (nFlags & 2) != 0;
    s.nOrder = static_cast<int32_t>(QxWire::GetU32LE(p + 128));
    *pOut = s;
    return true;
}

}  // namespace QxMulDevProduct
