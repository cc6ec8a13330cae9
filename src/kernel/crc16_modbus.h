#pragma once

#include <cstddef>
#include <cstdint>

// CRC-16/MODBUS: polynomial 0x8005 bit-reversed (0xA001), reflected, no final XOR. Header-only
// so the simulated head and the wire records compute it exactly as the SDK does.
inline uint16_t QxCrc16Modbus(const uint8_t* pData, size_t nLength, uint16_t nInitial = 0xFFFF)
{
    uint16_t nCrc = nInitial;
    for (size_t i = 0; i < nLength; ++i) {
        nCrc ^= pData[i];
        for (int nBit = 0; nBit < 8; ++nBit) {
            nCrc = (nCrc & 1u) != 0 ? static_cast<uint16_t>((nCrc >> 1) ^ 0xA001u) : static_cast<uint16_t>(nCrc >> 1);
        }
    }
    return nCrc;
}
