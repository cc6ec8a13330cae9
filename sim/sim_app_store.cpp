#include "sim/sim_app_store.h"

#include <cstring>

#include "sim/sim_head.h"

namespace {

uint16_t Crc16Modbus(const uint8_t* p, uint32_t n)
{
    uint16_t nCrc = 0xFFFF;
    for (uint32_t i = 0; i < n; ++i) {
        nCrc ^= p[i];
        for (int b = 0; b < 8; ++b) {
            nCrc = (nCrc & 1) != 0 ? static_cast<uint16_t>((nCrc >> 1) ^ 0xA001) : static_cast<uint16_t>(nCrc >> 1);
        }
    }
    return nCrc;
}

}  // namespace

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
    const uint16_t nCRC = Crc16Modbus(byRecord, nLength + 2);
    byRecord[2 + nLength] = static_cast<uint8_t>(nCRC & 0xFF);
    byRecord[3 + nLength] = static_cast<uint8_t>(nCRC >> 8);
    const uint64_t nOffset = static_cast<uint64_t>(kSimAppStoreRecordSize) * nKey;
    oHead.Flash().Write(kSimAppStorePrimaryArea + nOffset, byRecord, sizeof(byRecord));
    oHead.Flash().Write(kSimAppStoreBackupArea + nOffset, byRecord, sizeof(byRecord));
    return true;
}
