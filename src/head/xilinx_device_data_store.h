// Host settings kept in a Kestrin head's flash as numbered records of at most 60 bytes.
// Each record has a primary and a backup copy, 16 MiB apart, each 64 bytes:
//   u16 length n (0..60), n data bytes, u16 CRC-16 of the length field and the data
//   (CalcCRC16 from 0xFFFF), then zeros.
// The store keeps a 4096-byte window of head memory around the last record it touched and
// writes back only the 512-byte sectors it changed, at once. A write the head refused or lost
// drops the window, so the next access reads the head again.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

#include "head/device_app_data_store.h"

class IQxDevice;
class IQxKestrinDevice;

constexpr int32_t kDataStoreErrLength = -59986;  // stored length differs from the one asked
constexpr int32_t kDataStoreErrCRC = -59987;     // the record's CRC does not match
constexpr uint32_t kDataStoreMaxData = 60;
constexpr uint32_t kDataStoreRecordSize = 64;
constexpr uint32_t kDataStorePrimaryBase = 0x1000200;
constexpr uint32_t kDataStoreBackupBase = 0x2000200;
// Backup records lie in the first 0x20000 bytes from 0x2000000 (the default parameter
// configuration moved behind them, to 0x2020000); keys whose records would run past that
// area are refused.
constexpr uint32_t kDataStoreKeyCount = 2040;
constexpr uint32_t kDataStoreWindowSize = 4096;
constexpr uint32_t kDataStoreSectorSize = 512;

class CQxXilinxDeviceDataStore : public IQxDeviceAppDataStore {
public:
    CQxXilinxDeviceDataStore();
    ~CQxXilinxDeviceDataStore() override;

    // Keeps a back-pointer (no reference) to the head whose memory it uses; always succeeds.
    bool Init(IQxDevice* pIDevice);
    // The device is going away: later calls answer -79988.
    void Detach();

    int WriteAppData(uint32_t nKey, const void* pData, uint32_t nLength) override;
    int ReadAppData(uint32_t nKey, void* pBuffer, uint32_t nLength) override;
    void InvalidateRange(uint32_t nAddress, uint32_t nLength) override;

    // Runs a write of head memory by another path under the store's lock and then drops the
    // window where it overlaps, so neither side can interleave with the other. The store's
    // own flushes come back through here and keep the window.
    int ExternalWrite(uint32_t nAddress, uint32_t nLength, const std::function<int()>& fnWrite);

    // Head address of the first window byte; 0xFFFFFFFF when no window is loaded (tests).
    uint32_t WindowBase();

private:
    static uint32_t _PrimaryAddress(uint32_t nKey) { return kDataStorePrimaryBase + kDataStoreRecordSize * nKey; }
    static uint32_t _BackupAddress(uint32_t nKey) { return kDataStoreBackupBase + kDataStoreRecordSize * nKey; }

    int _ReadRecord(uint32_t nAddress, uint32_t nLength);
    bool _IsInCache(uint32_t nAddress, uint32_t nLength) const;
    int _LoadCache(uint32_t nAddress, uint32_t nLength);
    int _ReadData(uint32_t nAddress, void* pDest, uint32_t nLength);
    int _WriteData(uint32_t nAddress, const void* pSource, uint32_t nLength);
    int _FlushCache();
    void _DropWindow();

    std::recursive_mutex m_oLock;
    uint8_t* m_pWindow = nullptr;
    uint32_t m_nWindowSize = kDataStoreWindowSize;
    uint32_t m_nWindowBase = 0xFFFFFFFF;
    bool m_bDirty = false;
    int32_t m_nLowestDirty = 99999;
    int32_t m_nHighestDirty = -99999;
    bool m_bFlushing = false;  // our own write is on its way through the device
    uint8_t m_byRecord[kDataStoreRecordSize] = {};
    IQxKestrinDevice* m_pIDevice = nullptr;
};

// A new store over the device's memory, one reference; false for a null out-pointer.
bool QxCreateXilinxDeviceDataStore(IQxDevice* pIDevice, IQxDeviceAppDataStore** ppIStore);
