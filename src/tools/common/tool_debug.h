// Pieces the laser-line tools share: the debug profile's switches, the test-data folder and
// the laser standard record of custom data area 1.
#pragma once

#include <cstddef>
#include <cstdint>

#include "capture/test_factory.h"  // QxIsDebugSwitchOn

class IQxDevice;
struct SQxLaserResultAfterProcParam;

// "<current directory>/Result", made when missing; false without a current directory.
bool QxMakeResultFolder(char* szFolder, size_t nCapacity);

// The standard record: rotation (9 doubles), centre x, base height, z scale and line deviation
// (104 bytes), then their XOR byte. Reads it from custom data area 1; a head that reports no
// stored size (Kestrin) has the fixed 108-byte record when bFixedWhenUnreported. False when
// there is none, it cannot be read or its check byte is wrong.
constexpr uint32_t kLaserStandardBytes = 104;
bool QxReadStandardRecord(IQxDevice* pIDevice, bool bFixedWhenUnreported, uint8_t* pRecord);
// Puts a read record into the after-processing parameter and switches its transform on.
void QxApplyStandardRecord(const uint8_t* pRecord, SQxLaserResultAfterProcParam* pParam);
