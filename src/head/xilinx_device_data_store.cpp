/*
 * Keeps small keyed records in head memory through one cached window, with two copies of each. A
 * write builds the record in m_byRecord; _WriteData then copies it into the window, marks the
 * changed sectors and flushes them, first for the primary copy and then for the backup. A read
 * takes the primary and turns to the backup when that copy fails. Public methods lock m_oLock and
 * the private ones rely on it, since all calls share m_byRecord and the window. Init must supply a
 * device before records can be read or written.
 */
#include "head/xilinx_device_data_store.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "head/chain/kestrin_device.h"
#include "head/wire_bytes.h"
#include "kernel/log.h"
#include "kernel/verify_utils.h"
#include "qxld/qxld_errors.h"

namespace {

constexpr uint32_t kNoWindow = 0xFFFFFFFF;
constexpr uint16_t kCRCInitial = 0xFFFF;

// 64-bit arithmetic keeps an end near 4 GiB from wrapping to a small address. RoundUp leaves an
// exact multiple alone: 512 stays 512, 513 becomes 1024.
uint64_t RoundDown(uint64_t n) { return n - n % kDataStoreSectorSize; }
uint64_t RoundUp(uint64_t n) { return RoundDown(n + kDataStoreSectorSize - 1); }

}  // namespace

CQxXilinxDeviceDataStore::CQxXilinxDeviceDataStore() : m_pWindow(new uint8_t[kDataStoreWindowSize]()) {}

CQxXilinxDeviceDataStore::~CQxXilinxDeviceDataStore()
{
    delete[] m_pWindow;
}

// A device without the Kestrin interface leaves the pointer null, and reads and writes then return
// QXLD_E_NOT_OPEN.
bool CQxXilinxDeviceDataStore::Init(IQxDevice* pIDevice)
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    m_pIDevice = dynamic_cast<IQxKestrinDevice*>(pIDevice);
    return true;
}

void CQxXilinxDeviceDataStore::Detach()
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    m_pIDevice = nullptr;
    _DropWindow();
}

uint32_t CQxXilinxDeviceDataStore::WindowBase()
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    return m_nWindowBase;
}

int CQxXilinxDeviceDataStore::WriteAppData(uint32_t nKey, const void* pData, uint32_t nLength)
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    if (nLength > kDataStoreMaxData || (nLength != 0 && pData == nullptr)) {
        return QXLD_E_INVALID_ARG;
    }
    if (nKey >= kDataStoreKeyCount) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxXilinxDeviceDataStore::WriteAppData key %u out of range",
                             nKey);
        return QXLD_E_INVALID_ARG;
    }
    if (m_pIDevice == nullptr) {
        return QXLD_E_NOT_OPEN;
    }
    // Clearing first removes what the previous record left in the shared buffer. For 3 data bytes
    // the length takes bytes 0-1, the data 2-4 and the CRC over those five bytes 5-6; 60 data
    // bytes fill all 64.
    std::memset(m_byRecord, 0, sizeof(m_byRecord));
    QxWire::PutU16LE(m_byRecord, static_cast<uint16_t>(nLength));
    if (nLength != 0) {
        std::memcpy(m_byRecord + 2, pData, nLength);
    }
    QxWire::PutU16LE(m_byRecord + 2 + nLength, QxVerifyUtils::CalcCRC16(m_byRecord, nLength + 2, kCRCInitial));
    // The backup is touched only after the primary went through, so a refused first write leaves
    // the old backup readable. An error from the second write is returned although the primary
    // already has the new value.
    const int nResult = _WriteData(_PrimaryAddress(nKey), m_byRecord, kDataStoreRecordSize);
    if (nResult != 0) {
        return nResult;
    }
    return _WriteData(_BackupAddress(nKey), m_byRecord, kDataStoreRecordSize);
}

int CQxXilinxDeviceDataStore::ReadAppData(uint32_t nKey, void* pBuffer, uint32_t nLength)
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    if (nLength > kDataStoreMaxData || (nLength != 0 && pBuffer == nullptr)) {
        return QXLD_E_INVALID_ARG;
    }
    if (nKey >= kDataStoreKeyCount) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxXilinxDeviceDataStore::ReadAppData key %u out of range", nKey);
        return QXLD_E_INVALID_ARG;
    }
    if (m_pIDevice == nullptr) {
        return QXLD_E_NOT_OPEN;
    }
    // A device error, another stored length and a bad CRC all lead to the backup.
    if (_ReadRecord(_PrimaryAddress(nKey), nLength) != 0) {
        const int nResult = _ReadRecord(_BackupAddress(nKey), nLength);
        if (nResult != 0) {
            return nResult;
        }
        _WriteData(_PrimaryAddress(nKey), m_byRecord, kDataStoreRecordSize);  // repair; its result is not ours
    }
    if (nLength != 0) {
        std::memcpy(pBuffer, m_byRecord + 2, nLength);
    }
    return 0;
}

void CQxXilinxDeviceDataStore::InvalidateRange(uint32_t nAddress, uint32_t nLength)
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    // A flush can come back here on the same thread through the device's write path; dropping the
    // window then would reset the base and dirty range _FlushCache is still using.
    if (m_bFlushing || m_nWindowBase == kNoWindow || nLength == 0) {
        return;
    }
    const uint64_t nBegin = nAddress;
    const uint64_t nEnd = nBegin + nLength;
    const uint64_t nBase = m_nWindowBase;
    if (nBegin < nBase + m_nWindowSize && nEnd > nBase) {
        _DropWindow();
    }
}

int CQxXilinxDeviceDataStore::ExternalWrite(uint32_t nAddress, uint32_t nLength, const std::function<int()>& fnWrite)
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    // The lock stays held while fnWrite runs. It is recursive, so fnWrite may use the store on
    // this thread, but it must not wait for another thread that does.
    const int nResult = fnWrite();
    // Also after a failure: part of the range may have been written.
    InvalidateRange(nAddress, nLength);
    return nResult;
}

int CQxXilinxDeviceDataStore::_ReadRecord(uint32_t nAddress, uint32_t nLength)
{
    const int nResult = _ReadData(nAddress, m_byRecord, kDataStoreRecordSize);
    if (nResult != 0) {
        return nResult;
    }
    // Going by the caller's length, at most 60, keeps the CRC position below inside the buffer
    // whatever the stored length says.
    if (QxWire::GetU16LE(m_byRecord) != nLength) {
        return kDataStoreErrLength;
    }
    if (QxVerifyUtils::CalcCRC16(m_byRecord, nLength + 2, kCRCInitial) != QxWire::GetU16LE(m_byRecord + 2 + nLength)) {
        return kDataStoreErrCRC;
    }
    return 0;
}

bool CQxXilinxDeviceDataStore::_IsInCache(uint32_t nAddress, uint32_t nLength) const
{
    if (m_nWindowBase == kNoWindow) {
        return false;
    }
    // Whole sectors must fit because a flush writes whole sectors. With the window at 0x1000200, a
    // record at 0x10011C0 ends exactly at the limit 0x1001200 and fits; the next one rounds up to
    // 0x1001400 and does not.
    const uint64_t nStart = RoundDown(nAddress);
    const uint64_t nEnd = RoundUp(static_cast<uint64_t>(nAddress) + nLength);
    const uint64_t nBase = m_nWindowBase;
    const uint64_t nLimit = nBase + m_nWindowSize;
    return nBase <= nStart && nStart <= nLimit && nBase <= nEnd && nEnd <= nLimit;
}

// Success does not prove that the range is loaded: kNoWindow as address returns 0 without a read,
// and a long unaligned range can outgrow the window. Callers therefore test _IsInCache afterwards.
int CQxXilinxDeviceDataStore::_LoadCache(uint32_t nAddress, uint32_t nLength)
{
    if (nAddress == kNoWindow || _IsInCache(nAddress, nLength)) {
        return 0;
    }
    if (m_bDirty) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning,
                             "CQxXilinxDeviceDataStore: sectors %d-%d at 0x%x never reached the head, dropped",
                             m_nLowestDirty, m_nHighestDirty, m_nWindowBase);
    }
    // Dropped before the read, because a failed read may leave the buffer partly overwritten; the
    // base is set again only on success.
    _DropWindow();
    if (m_pIDevice == nullptr) {
        return QXLD_E_NOT_OPEN;
    }
    const uint32_t nBase = static_cast<uint32_t>(RoundDown(nAddress));
    const int nResult = m_pIDevice->ReadDeviceMemory(nBase, m_pWindow, static_cast<int32_t>(m_nWindowSize));
    if (nResult == 0) {
        m_nWindowBase = nBase;
    }
    return nResult;
}

int CQxXilinxDeviceDataStore::_ReadData(uint32_t nAddress, void* pDest, uint32_t nLength)
{
    if (nLength > m_nWindowSize) {
        return QXLD_E_INVALID_ARG;
    }
    const int nResult = _LoadCache(nAddress, nLength);
    if (nResult != 0) {
        return nResult;
    }
    if (!_IsInCache(nAddress, nLength)) {
        return QXLD_E_INVALID_ARG;
    }
    std::memcpy(pDest, m_pWindow + (nAddress - m_nWindowBase), nLength);
    return 0;
}

int CQxXilinxDeviceDataStore::_WriteData(uint32_t nAddress, const void* pSource, uint32_t nLength)
{
    if (nLength > m_nWindowSize) {
        return QXLD_E_INVALID_ARG;
    }
    // The sectors are loaded before they are changed: a 512-byte sector holds eight records, and
    // the flush sends the seven neighbours back too.
    if (!_IsInCache(nAddress, nLength)) {
        const int nResult = _LoadCache(nAddress, nLength);
        if (nResult != 0) {
            return nResult;
        }
        if (!_IsInCache(nAddress, nLength)) {
            return QXLD_E_INVALID_ARG;
        }
    }
    // With offset 0 and length 0 the last-byte position below would wrap to 0xFFFFFFFF.
    if (nLength == 0) {
        return 0;
    }
    const uint32_t nOffset = nAddress - m_nWindowBase;
    std::memcpy(m_pWindow + nOffset, pSource, nLength);
    const int32_t nFirst = static_cast<int32_t>(nOffset / kDataStoreSectorSize);
    const int32_t nLast = static_cast<int32_t>((nOffset + nLength - 1) / kDataStoreSectorSize);
    m_nLowestDirty = std::min(m_nLowestDirty, nFirst);
    m_nHighestDirty = std::max(m_nHighestDirty, nLast);
    m_bDirty = true;
    return _FlushCache();
}

int CQxXilinxDeviceDataStore::_FlushCache()
{
    if (m_nWindowBase == kNoWindow || !m_bDirty) {
        return 0;
    }
    if (m_pIDevice == nullptr) {
        return QXLD_E_NOT_OPEN;
    }
    const uint32_t nOffset = kDataStoreSectorSize * static_cast<uint32_t>(m_nLowestDirty);
    const uint32_t nLength = kDataStoreSectorSize * static_cast<uint32_t>(m_nHighestDirty - m_nLowestDirty + 1);
    m_bFlushing = true;
    const int nResult = m_pIDevice->WriteDeviceMemory(m_nWindowBase + nOffset, m_pWindow + nOffset,
                                                      static_cast<int32_t>(nLength));
    m_bFlushing = false;
    if (nResult == 0) {
        m_bDirty = false;
        m_nLowestDirty = 99999;
        m_nHighestDirty = -99999;
    } else {
        // The caller hears of the failure: the change must not ride along with a later write
        // of the window, and what reached the head of it is known only to the head.
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning,
                             "CQxXilinxDeviceDataStore: write at 0x%x failed (%d); window dropped",
                             m_nWindowBase + nOffset, nResult);
        _DropWindow();
    }
    return nResult;
}

void CQxXilinxDeviceDataStore::_DropWindow()
{
    // The bytes stay in the buffer, but without a base nothing reads them.
    m_nWindowBase = kNoWindow;
    m_bDirty = false;
    m_nLowestDirty = 99999;
    m_nHighestDirty = -99999;
}

bool QxCreateXilinxDeviceDataStore(IQxDevice* pIDevice, IQxDeviceAppDataStore** ppIStore)
{
    if (ppIStore == nullptr) {
        return false;
    }
    *ppIStore = nullptr;
    CQxXilinxDeviceDataStore* p = new (std::nothrow) CQxXilinxDeviceDataStore();
    if (p == nullptr) {
        return false;
    }
    if (!p->Init(pIDevice)) {
        p->Release();
        return false;
    }
    *ppIStore = p;
    return true;
}
