// The index of the named parameter configurations as a head keeps it: a framed record
// (framed_record.h) whose body is the entry count and the entries in ascending byte-wise name
// order, 328 bytes each.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct SQxUserConfigData {
    uint32_t nID;          // row in the name list, 0 to count-1 in order of first saving
    uint32_t nProfileIdx;  // slot
    char szName[64];       // NUL-terminated; the text before the NUL is the key
    char szRemark[256];
};
static_assert(sizeof(SQxUserConfigData) == 328, "an index entry is 328 bytes");

namespace QxConfigIndex {

constexpr char kMarker[] = "{E89282F3-07B8-48D1-B638-0E998BDC97DB}";
constexpr uint32_t kVersion = 1;
constexpr uint32_t kEntrySize = 328;
constexpr uint32_t kMaxEntries = 200;  // also the number of slots

struct SQxIndex {
    std::map<std::string, SQxUserConfigData> mapConfigData;
    std::map<uint32_t, std::string> mapProfileIdx;
    int32_t nLastID = -1;
};

// Fills oIndex from the nLength bytes at pData (an area read from the head). An area never
// written (all erased, 0xFF, or all zero) is an empty index: 0 and no log line. -89997 and a log
// line for an index that is not framed or whose count does not fit its body: oIndex is then
// empty. Names and remarks are cut at their field. Entries with an id or a slot of 200 or more,
// and those whose name or slot is held already, are skipped, so at most 200 are kept; the ids
// of those kept become 0 to count-1 in the order of their stored ids. Both are logged.
int Parse(const uint8_t* pData, uint32_t nLength, SQxIndex& oIndex);

// The index as stored, padded.
std::vector<uint8_t> Build(const std::map<std::string, SQxUserConfigData>& mapConfigData);

}  // namespace QxConfigIndex
