// The user-setting record: the current settings of a Kestrin head, of its swing motor, colour
// camera, laser algorithm and strobe laser, and of the laser tool begun on it, as a tagged
// list of items (id, length, value) in a framed record:
//
//   marker, version 1, body length, item count, items, marker; stored padded to the next
//   512-byte step (see framed_record.h).
//
// Items are written in a fixed order and applied in the order they are stored; a reader skips
// ids it does not know, and the items of a sub-device the head lacks.
#pragma once

#include <cstdint>
#include <vector>

class IQxDetectLaser;
class IQxKestrinDevice;

namespace QxUserSettingRecord {

constexpr char kMarker[] = "{C2DC2A2B-4D41-43B8-9F47-3C1E09B3C423}";
constexpr uint32_t kVersion = 1;
// Room of one record in head memory, padding included.
constexpr uint32_t kMaxStoredLength = 0x80000;

// Builds the record of the head's current settings into vetOut (resized to kMaxStoredLength
// zero bytes, the record at its start) and gives its padded length. pTool may be null.
void Build(IQxKestrinDevice* pDevice, IQxDetectLaser* pTool, std::vector<uint8_t>& vetOut, uint32_t* pnLength);

// Checks the framing (-89997 and a log line, nothing applied), then applies every item in
// stored order whatever the single setters answer: 0. pDevice and pTool may be null (their
// items are then read and skipped).
int Apply(IQxKestrinDevice* pDevice, IQxDetectLaser* pTool, const uint8_t* pData, uint32_t nLength);

}  // namespace QxUserSettingRecord
