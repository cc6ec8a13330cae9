// Where a head keeps its stored left and right calibration maps, and the read of them.
// The calibration-data object's ReadMapData and the device's map fetch share it.
#pragma once

#include <cstdint>

class CQxXilinxEyeCmdExecuter;

constexpr uint32_t kXilinxLeftMapArea = 0x1000000;
constexpr uint32_t kXilinxRightMapArea = 0x3000000;
constexpr uint32_t kXilinxLeftMapAreaSubKind3 = 0x6000000;   // heads of project sub-kind 3
constexpr uint32_t kXilinxRightMapAreaSubKind3 = 0x8000000;
constexpr uint32_t kXilinxLeftMapNumber = 1;                 // area numbers of command 208
constexpr uint32_t kXilinxRightMapNumber = 2;
constexpr uint32_t kXilinxLeftMapNumberSubKind3 = 8;
constexpr uint32_t kXilinxRightMapNumberSubKind3 = 9;
constexpr uint32_t kXilinxCapAreaByNumber = 0x8000000;       // capability bit 27

// Reads nSize bytes of the stored map into pBuffer: by flash address with command 14, or
// by area number with command 208 (prefix 2) when the capability word has bit 27.
// The caller sizes the buffer; no size check against the resolution.
int32_t QxXilinxReadMapData(CQxXilinxEyeCmdExecuter* pIExecuter, int32_t nSubKind, uint32_t nCapability, bool bLeft,
                            void* pBuffer, uint32_t nSize);
