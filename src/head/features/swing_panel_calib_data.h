// The swing-panel calibration table of a scanning head and its packed form in register
// 0x300400. One record per swing-mirror position: the angle and the laser plane
// a x + b y + c z + d = 0 fitted there.
//
// Packed form, little-endian: u32 record count, f32 angle step, then per record the angle
// and the four plane coefficients as f32 (20 bytes). Nothing follows the last record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct SQxPanelCalibData {
    float fAngle;
    float fPlane[4];
};
static_assert(sizeof(SQxPanelCalibData) == 20, "SQxPanelCalibData is 20 bytes");

constexpr uint32_t kSwingPanelHeaderBytes = 8;
constexpr uint32_t kSwingPanelRecordBytes = 20;
// The register holds at most this many records.
constexpr uint32_t kSwingPanelMaxRecords = 4096;

// Packs nCount records. With a null pBuffer only *pnLength is set (the bytes needed). -59998
// for a null length pointer, a null table with records, or more than kSwingPanelMaxRecords;
// -79944 when *pnLength is smaller than the packed form (it then receives the bytes needed).
int QxPackageSwingPanelCalibData(const SQxPanelCalibData* pTable, uint32_t nCount, float fAngleStep, uint8_t* pBuffer,
                                 uint32_t* pnLength);
// Unpacks a table; the count must match the bytes exactly. -59998 for null arguments, -1 for
// a short header, a count beyond kSwingPanelMaxRecords or a length that does not match it.
int QxParseSwingPanelCalibData(const uint8_t* pData, size_t nLength, float* pfAngleStep,
                               std::vector<SQxPanelCalibData>* pvetTable);
