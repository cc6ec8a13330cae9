// The device description a head gives of itself (search answer payload and the reply of
// command 12 sub-kind 4), built from the head's side.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct SQxSimDescription {
    uint32_t nHardwareVersion = 4;
    std::string strFirmware = "sim-1.0.0";
    uint16_t nWidth = 1280;
    uint16_t nHeight = 1024;
    uint8_t byIP[4] = {127, 0, 0, 2};
    uint8_t byMAC[6] = {0x02, 0x51, 0, 0, 0, 2};
    uint8_t bySerial[8] = {};
    bool bEndOnly = false;         // a 2-byte end instead of the extension
    uint32_t nExtVersion = 1;      // 1 or more: the 32-byte name follows
    std::string strName;           // at most 32 bytes go out
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> vetItems;
    int64_t nExtLenOverride = -1;  // claim another extension length
    int64_t nCountOverride = -1;   // claim another item count
};

std::vector<uint8_t> QxSimItemU32(uint32_t nValue);
std::vector<uint8_t> QxSimItemText(const std::string& strText, size_t nSize);

std::vector<uint8_t> QxSimBuildDescription(const SQxSimDescription& sDesc);

// The UDP answer frame: preamble, serial, type 64 and the description from byte 36.
std::vector<uint8_t> QxSimBuildSearchAnswer(const uint8_t bySerial[8], uint16_t nSequence,
                                            const std::vector<uint8_t>& vetDescription);
