// The name directory of the user-setting profiles as a head keeps it in flash: a marker text,
// version 1, the byte count of the list, the entry count, entries of a profile number and a
// 64-byte name, and the marker again (all integers 32-bit little-endian).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace QxProfileNameDirectory {

constexpr char kMarker[] = "{A4D2B962-C048-4DB8-A609-C958FEECB4DE}";
constexpr uint32_t kMarkerSize = sizeof(kMarker) - 1;  // 38, without terminator
constexpr uint32_t kVersion = 1;
constexpr uint32_t kNameSize = 64;
constexpr uint32_t kEntrySize = 4 + kNameSize;

// Fills mapNames (name -> profile number) from the nLength bytes at pData. Every count and
// length is checked against the bytes there are; a directory that is not framed, has another
// version, or whose entries do not fit its list leaves the map untouched and answers -89997.
// A name is taken up to its first zero byte, at most 63 characters; an entry whose name the
// map holds already changes nothing.
int Parse(const uint8_t* pData, uint32_t nLength, std::map<std::string, uint32_t>& mapNames);

// The directory of mapNames in name order, padded to the next 512-byte step. Names are cut
// to 63 bytes (callers refuse longer ones before they reach the map).
std::vector<uint8_t> Build(const std::map<std::string, uint32_t>& mapNames);

}  // namespace QxProfileNameDirectory
