// The camera data file: one or two payloads between a start and an end marker, the cache
// format of the calibration maps ("<id>_SMap.dat") and of the colour remap table
// ("<id>_RMap.dat") under "./MapData/".
//
// Layout (little-endian, written and read whole):
//   0        16  "CameraDataStart" and a NUL
//   16        4  uint32 L = file size - 32
//   20        A  first payload
//   20 + A    B  second payload (B = 0: none)
//   ...     0-3  zero bytes, so the size is A + B + 36 rounded up to a multiple of 4
//   size-16  16  "CameraDataEnd" and three NULs
//
// Thread safety: no state; concurrent calls on the same path race as file writes do.
#pragma once

#include <cstdint>
#include <string>

#include "qxld/qxld_device.h"

constexpr const char* kQxMapDataDir = "./MapData";

// Reads the file into the two buffers. False, with nothing copied, when the file is missing,
// not larger than A + B, does not start with "CameraDataStart", its length word does not
// match the bytes read (L + 32), "CameraDataEnd" does not stand at 16 + L, or L < A + B + 4.
bool QxReadCameraDataFile(const char* szPath, void* pLeft, uint32_t nLeft, void* pRight, uint32_t nRight);

// Writes the whole file; false when it cannot be written (or the sizes overflow).
bool QxWriteCameraDataFile(const char* szPath, const void* pLeft, uint32_t nLeft, const void* pRight, uint32_t nRight);

// The device identifier text of a description (the serial text at byte 170, up to its NUL)
// made safe as a file name: letters, digits, '_' and '-' stay, every other byte becomes two
// upper-case hex digits; an empty identifier gives "NoId". The name therefore never holds a
// path separator or "..", and the cache file stays inside "./MapData".
std::string QxMapCacheFileId(const SQxLdEyeDeviceInfoEx& sInfo);

// "./MapData/<safe id><szSuffix>" into szOut (nCapacity bytes, 256 at the callers); false
// when it does not fit (szOut then holds an empty string).
bool QxMakeMapCacheFileName(const SQxLdEyeDeviceInfoEx& sInfo, const char* szSuffix, char* szOut, uint32_t nCapacity);

// Creates "./MapData" when it is missing; 0, or the directory code (logged at level 1 with
// szWho as "<szWho>: CreateDir Failed: %d").
int QxEnsureMapDataDir(const char* szWho);
