// The height compensation table a head keeps in its 4096-byte data area 0x68000000, and the
// entries frame assembly applies from it.
//
// Layout, little-endian: u32 count n, then n float32 heights P (ascending), then n float32
// corrections Q. The count must leave both arrays inside the area. Erased flash (count
// 0xFFFFFFFF) is no table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "head/frames/point_conversion.h"

constexpr uint32_t kCompensateDataArea = 0x68000000;
constexpr uint32_t kCompensateDataBytes = 4096;

// 0 with P and Q filled; -1 (and a log line) when the count does not fit the bytes, -59998
// for null arguments.
int QxParseCompensateData(const uint8_t* pData, size_t nLength, std::vector<float>* pvetP, std::vector<float>* pvetQ);
// The area's bytes for P and Q (the shorter length counts), zero-filled to 4096 bytes; for
// tests and tools. Empty when the arrays do not fit.
std::vector<uint8_t> QxBuildCompensateData(const std::vector<float>& vetP, const std::vector<float>& vetQ);
// n + 1 entries {low, high, correction}: entry j covers [P[j-1], P[j]) (0 below P[0]) with
// the mean of Q[j-1] and Q[j] (Q[0] alone for j = 0); the last covers [P[n-1], 1e8) with
// Q[n-1]. Empty for n = 0.
std::vector<SQxHeightCompensation> QxBuildHeightCompensation(const std::vector<float>& vetP,
                                                             const std::vector<float>& vetQ);
