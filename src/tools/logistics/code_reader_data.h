// The code reader's data block in head memory: a 512-byte header area ("QXDB", header length
// 8, version 1, payload length L, "QXDE", zeros) at address 0, the payload at address 512.
// Payload: uint32 part count, then per part uint32 length n and n bytes. Integers are
// little-endian.
#pragma once

#include <cstdint>
#include <vector>

class IQxKestrinDevice;

constexpr uint32_t kCodeReaderHeaderAddress = 0;
constexpr uint32_t kCodeReaderPayloadAddress = 512;
constexpr uint32_t kCodeReaderMemorySize = 0x100000;
// The largest payload that fits the memory behind the header area.
constexpr uint32_t kCodeReaderMaxPayload = kCodeReaderMemorySize - kCodeReaderPayloadAddress;
constexpr int kCodeReaderPartCount = 4;

// Reads the block into *pvetData and points each of the four outputs into it (null and 0 for
// a part the payload lacks; parts after the fourth are left out; a part running past the
// payload ends the split). 0 when read; the memory read's code when that fails; -1 for a
// missing "QXDB", a short header, a version other than 1 or a payload above
// kCodeReaderMaxPayload (logged).
int ReadCodeReaderData(IQxKestrinDevice* pIDevice, std::vector<uint8_t>* pvetData, const uint8_t** ppParts,
                       int32_t* pnLengths);
// Stores four files as the block (the header area first, then the payload; *pvetData keeps
// the payload). The payload write's code; -1 when a file cannot be read or the files do not
// fit.
int WriteCodeReaderData(IQxKestrinDevice* pIDevice, std::vector<uint8_t>* pvetData, const char* const* pszPaths);
