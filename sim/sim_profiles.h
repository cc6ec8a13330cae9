// What a head keeps for the host's user-setting profiles: the name directory in flash, as the
// head holds it between power cycles (marker text, version 1, list byte count, entry count,
// entries of a u32 profile number and a 64-byte name, the marker again; all little-endian).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sim/sim_flash.h"

// Head memory as the host addresses it (0x40000000 up) lies in the data areas at
// address - 0x40000000, taken modulo 2^32.
constexpr uint64_t QxSimHeadMemory(uint32_t nAddress) { return static_cast<uint32_t>(nAddress - 0x40000000u); }

constexpr uint32_t kSimNameDirectory = 0xE80200;
constexpr uint32_t kSimDefaultData = 0xF80200;
constexpr uint32_t kSimRuntimeData = 0x1080200;

struct SQxSimProfileName {
    uint32_t nNumber = 0;
    std::string strName;  // the first 64 bytes are stored, zero-padded
};

struct SQxSimDirectoryOptions {
    uint32_t nVersion = 1;
    int64_t nCountOverride = -1;     // claim another entry count
    int64_t nDataSizeOverride = -1;  // claim another list byte count
    bool bTrailingMarker = true;
};

// The directory's bytes.
std::vector<uint8_t> QxSimNameDirectory(const std::vector<SQxSimProfileName>& vetNames,
                                        const SQxSimDirectoryOptions& sOptions = {});
// Writes the directory where the head keeps it.
void QxSimSeedNameDirectory(CQxSimFlash& oFlash, const std::vector<SQxSimProfileName>& vetNames,
                            const SQxSimDirectoryOptions& sOptions = {});
