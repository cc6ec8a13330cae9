// Settings the SDK keeps in a head's flash (its application data store), seen from the head:
// numbered 64-byte records, each in a primary and a backup area, as a head set up earlier
// holds them. Record: u16 length n (0..60), n data bytes, u16 CRC-16/MODBUS of the length
// field and the data, zeros.
#pragma once

#include <cstdint>

class CQxSimHead;

constexpr uint64_t kSimAppStorePrimaryArea = 0xC1000200;
constexpr uint64_t kSimAppStoreBackupArea = 0xC2000200;
constexpr uint32_t kSimAppStoreRecordSize = 64;
constexpr uint32_t kSimAppStoreMaxData = 60;

// Writes both copies of record nKey; false (nothing written) for more than 60 bytes.
bool QxSimStoreAppRecord(CQxSimHead& oHead, uint32_t nKey, const void* pData, uint32_t nLength);
