// The device records the fake finders list. Addresses are texts only: nothing is contacted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "qxld/qxld_device.h"

// What tells one listed device from another.
struct SQxFakeDevice {
    int32_t nKind;
    uint32_t nModelCode;  // byte 492 of a full description; 0 for Dalbox records
    const char* szName;
    const char* szIP;
    const char* szMAC;
    const char* szGUID;
    const char* szSN;
};

// A 736-byte Dalbox record: the common 492 bytes, the rest zero.
void QxFakeMakeDalboxRecord(const SQxFakeDevice& sDevice, uint8_t* pRecord736);
// A full 1084-byte description of a network head.
SQxLdEyeDeviceInfoEx QxFakeMakeEyeRecord(const SQxFakeDevice& sDevice);
// The GUID text of a record's 64-byte field, which may lack its NUL.
std::string_view QxFakeGUIDOf(const SQxLdDalboxInfo& sInfo);
