// The configuration record: every setting of a Kestrin head, of its sub-devices and of the
// laser tool begun on it, as tagged items in nine sections, with the caller's custom data.
//
//   marker, version 1, body length, sections 1..9, section count 9 with the nine section
//   offsets, marker; stored padded to the next 512-byte step (see framed_record.h).
//
// A section holds the items the head offered when the record was built; applying a record
// calls the setter of every item the restored head can take and goes on past refusals.
#pragma once

#include <cstdint>
#include <vector>

class IQxDetectLaser;
class IQxKestrinDevice;

namespace QxConfigRecord {

constexpr char kMarker[] = "{8864A0D8-E6ED-4110-9BCF-CD3E6EC0C074}";
constexpr uint32_t kVersion = 1;
constexpr uint32_t kSectionCount = 9;
// Room of one record in head memory, padding included.
constexpr uint32_t kMaxStoredLength = 0x20000;

// The record of the head's current settings, padded, into vetOut. -59998 for a negative
// length, a null block with a length, or custom data the record could not hold in
// kMaxStoredLength bytes; vetOut is then empty. pTool may be null.
int Serialize(IQxKestrinDevice* pDevice, IQxDetectLaser* pTool, const char* pExtData, int32_t nExtLength,
              std::vector<uint8_t>& vetOut);

// Checks the frame (-89997 and a log line, nothing applied) and applies the sections.
// ppExtData/pnExtLength (either may be null: nothing handed out) receive the custom data in
// a new[] block, or null and 0 for an empty block. pDevice and pTool may be null (their
// items are then not applied).
int Parse(IQxKestrinDevice* pDevice, IQxDetectLaser* pTool, const uint8_t* pData, uint32_t nLength, char** ppExtData,
          int32_t* pnExtLength);

// The frame check of Parse alone: 0, or -89997 with a log line. *pnRecordLength (may be
// null) gets the record's length up to the end of its second marker.
int CheckFrame(const uint8_t* pData, uint32_t nLength, uint32_t* pnRecordLength);

// The registers of the auto-register section: a name's position j is stored as tag 6003 + j.
constexpr uint32_t kAutoRegCount = 70;
extern const char* const kAutoRegNames[kAutoRegCount];

}  // namespace QxConfigRecord
