/*
 * Builds one settings record in a zeroed buffer and writes the same 64 bytes to both flash areas
 * at 64 x nKey, after refusing unusable arguments.
 */
#include "sim/sim_app_store.h"

#include <cstring>

#include "kernel/crc16_modbus.h"
#include "sim/sim_head.h"

bool QxSimStoreAppRecord(CQxSimHead& oHead, uint32_t nKey, const void* pData, uint32_t nLength)
{
    if (nLength > kSimAppStoreMaxData || (nLength != 0 && pData == nullptr)) {
        return false;
    }
    uint8_t byRecord[kSimAppStoreRecordSize] = {};
    byRecord[0] = static_cast<uint8_t>(nLength);
    byRecord[1] = 0;
    if (nLength != 0) {
        std::memcpy(byRecord + 2, pData, nLength);
    }
    // With three data bytes the CRC covers bytes 0 to 4 and lands in 5 and 6; with 60 it fills the
    // last two.
    const uint16_t nCRC = QxCrc16Modbus(byRecord, nLength + 2);
    byRecord[2 + nLength] = static_cast<uint8_t>(nCRC & 0xFF);
    byRecord[3 + nLength] = static_cast<uint8_t>(nCRC >> 8);
    const uint64_t nOffset = static_cast<uint64_t>(kSimAppStoreRecordSize) * nKey;
    oHead.Flash().Write(kSimAppStorePrimaryArea + nOffset, byRecord, sizeof(byRecord));
    oHead.Flash().Write(kSimAppStoreBackupArea + nOffset, byRecord, sizeof(byRecord));
    return true;
}
