// Records and tables a head keeps in its flash: the height compensation table, the swing
// panel table, and the application data store's records read back through the store from
// head memory. The first input byte picks the reader; the rest is the stored bytes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "head/chain/device_defaults.h"
#include "head/compensate_data.h"
#include "head/features/swing_panel_calib_data.h"
#include "head/wire_bytes.h"
#include "head/xilinx_device_data_store.h"
#include "kernel/log.h"

namespace {

volatile uint32_t g_nFlashSink = 0;

// Head memory that holds a key's primary and backup record (the input's bytes) and erased
// flash everywhere else; writes (the store's repair) are taken and dropped.
class CRecordMemory final : public CQxDeviceChainDefaults {
public:
    CRecordMemory(uint32_t nKey, const uint8_t* pPrimary, const uint8_t* pBackup) : m_nKey(nKey)
    {
        std::memcpy(m_byPrimary, pPrimary, sizeof(m_byPrimary));
        std::memcpy(m_byBackup, pBackup, sizeof(m_byBackup));
    }
    int ReadDeviceMemory(uint32_t nAddress, void* pBuffer, int32_t nLength) override
    {
        auto* p = static_cast<uint8_t*>(pBuffer);
        for (int32_t i = 0; i < nLength; ++i) {
            p[i] = _Byte(nAddress + static_cast<uint32_t>(i));
        }
        return 0;
    }
    int WriteDeviceMemory(uint32_t, const void*, int32_t) override { return 0; }

private:
    uint8_t _Byte(uint32_t nAddress) const
    {
        const uint32_t nPrimary = kDataStorePrimaryBase + kDataStoreRecordSize * m_nKey;
        const uint32_t nBackup = kDataStoreBackupBase + kDataStoreRecordSize * m_nKey;
        if (nAddress - nPrimary < kDataStoreRecordSize) {
            return m_byPrimary[nAddress - nPrimary];
        }
        if (nAddress - nBackup < kDataStoreRecordSize) {
            return m_byBackup[nAddress - nBackup];
        }
        return 0xFF;
    }
    uint32_t m_nKey;
    uint8_t m_byPrimary[kDataStoreRecordSize] = {};
    uint8_t m_byBackup[kDataStoreRecordSize] = {};
};

// u16 key, u8 length asked, then the primary and the backup record (64 bytes each).
void ReadStoreRecord(const std::vector<uint8_t>& vet)
{
    constexpr size_t kHead = 3;
    if (vet.size() < kHead + 2 * kDataStoreRecordSize) {
        return;
    }
    const uint32_t nKey = QxWire::GetU16LE(vet.data()) % (kDataStoreKeyCount + 8);
    const uint32_t nLength = vet[2] % 72;
    auto* pDevice = new CRecordMemory(nKey, vet.data() + kHead, vet.data() + kHead + kDataStoreRecordSize);
    IQxDeviceAppDataStore* pIStore = nullptr;
    if (QxCreateXilinxDeviceDataStore(pDevice, &pIStore)) {
        std::vector<uint8_t> vetOut(nLength + 1);
        if (pIStore->ReadAppData(nKey, vetOut.data(), nLength) == 0) {
            g_nFlashSink = g_nFlashSink + vetOut[nLength == 0 ? 0 : nLength - 1];
        }
        pIStore->Release();
    }
    static_cast<IQxDevice*>(pDevice)->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    QxLogUtils::SetLogParam(1, 0);
    if (nSize == 0 || nSize > 0x10000) {
        return 0;
    }
    // A copy of exactly the bytes, so a read past them is seen.
    const std::vector<uint8_t> vet(pData + 1, pData + nSize);
    switch (pData[0] % 3) {
    case 0: {
        std::vector<float> vetP;
        std::vector<float> vetQ;
        if (QxParseCompensateData(vet.data(), vet.size(), &vetP, &vetQ) == 0) {
            const std::vector<SQxHeightCompensation> vetEntries = QxBuildHeightCompensation(vetP, vetQ);
            g_nFlashSink = g_nFlashSink + static_cast<uint32_t>(vetEntries.size());
        }
        break;
    }
    case 1: {
        float fStep = 0.0f;
        std::vector<SQxPanelCalibData> vetTable;
        if (QxParseSwingPanelCalibData(vet.data(), vet.size(), &fStep, &vetTable) == 0 && !vetTable.empty()) {
            g_nFlashSink = g_nFlashSink + static_cast<uint32_t>(vetTable.back().fPlane[3] == 0.0f);
        }
        break;
    }
    default:
        ReadStoreRecord(vet);
        break;
    }
    return 0;
}
