/*
 * Saves and restores a head's configurations: named ones in numbered slots of its memory, one
 * default at a fixed address, and single records in files. An index in the head ties each name to
 * a slot. Init reads it once, and the name-based methods then work from that parsed copy, with the
 * raw bytes kept beside it to notice changes by another host. A save by name therefore runs in a
 * strict order: build the record, compare the index, write the slot, compare again, write the
 * index, read both back. Default, by-slot and file access do without the index.
 */
#include "profile/parameter_config.h"

#include <algorithm>
#include <cstring>

#include "detect/detect_laser.h"
#include "head/chain/kestrin_device.h"
#include "head/xilinx_device_data_store.h"
#include "kernel/files_utils.h"
#include "kernel/log.h"
#include "kernel/verify_utils.h"
#include "profile/config_record.h"
#include "profile/framed_record.h"
#include "profile/store_refs.h"
#include "profile/stored_file.h"
#include "qxld/qxld_errors.h"

namespace {

// The terminating zero must lie within these bytes, so a name has at most 63 characters.
constexpr uint32_t kNameSize = 64;
constexpr uint16_t kDataStoreCRCInitial = 0xFFFF;

bool IsEmpty(const char* sz) { return sz == nullptr || *sz == '\0'; }

// Slots lie back to back, one area each. The number is not checked here, so callers compare it
// with kSlotCount first.
uint32_t SlotAddress(uint32_t nSlot) { return CQxParameterConfig::kSlotBase + nSlot * CQxParameterConfig::kAreaSize; }

// A data-store backup record (length up to 60, CRC matching) at one of its places inside
// the first nLength bytes of the old default area.
bool HoldsDataStoreRecord(const uint8_t* pArea, uint32_t nLength)
{
    // The data-store records lie inside the old default area, so their device address is turned
    // into an offset from the start of that area.
    const uint32_t nFirst = kDataStoreBackupBase - CQxParameterConfig::kOldDefaultConfigAddress;
    for (uint32_t k = 0; k < kDataStoreKeyCount; ++k) {
        const uint32_t nOffset = nFirst + k * kDataStoreRecordSize;
        // Offsets only grow with k, so the first one past the configuration record ends the
        // search: later places cannot overlap it.
        if (nOffset >= nLength) {
            break;
        }
        const uint8_t* p = pArea + nOffset;
        // The length is tested before the CRC is fetched, as it decides where the CRC lies. The
        // CRC also covers the two length bytes: with n = 10 it is taken over 12 bytes and compared
        // with the value at offset 12.
        const uint32_t n = QxFramedRecord::GetU16(p);
        if (n <= kDataStoreMaxData &&
            QxVerifyUtils::CalcCRC16(p, n + 2, kDataStoreCRCInitial) == QxFramedRecord::GetU16(p + 2 + n)) {
            return true;
        }
    }
    return false;
}

}  // namespace

CQxParameterConfig::~CQxParameterConfig() { QxStoreRefs::Release(&m_pIDevice, &m_pIDetectLaser); }

// Answers 0 even when the index could not be read. That error is kept and given back later by the
// methods that need the index, while the default configuration and restoring by slot still work.
int CQxParameterConfig::Init(IQxDevice* pIDevice, IQxDetectLaser* pIDetectLaser)
{
    if (!QxStoreRefs::Hold(pIDevice, pIDetectLaser, &m_pIDevice, &m_pIDetectLaser)) {
        return QXLD_E_FAILED;
    }
    _LoadConfigIndex();
    return 0;
}

void CQxParameterConfig::_LoadConfigIndex()
{
    if (m_bIndexLoaded) {
        return;
    }
    std::vector<uint8_t> vetArea(kAreaSize, 0);
    const int nResult = m_pIDevice->ReadDeviceMemory(kIndexAddress, vetArea.data(), static_cast<int32_t>(kAreaSize));
    if (nResult != 0) {
        // Kept apart from invalid content: a save must not replace an index it never saw.
        m_nIndexReadError = nResult;
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxParameterConfig: configuration index not read (%d)", nResult);
        return;
    }
    QxConfigIndex::Parse(vetArea.data(), kAreaSize, m_oIndex);
    // The whole area is kept as read, bytes behind the index record included, because
    // _CheckIndexUnchanged compares all of it.
    m_vetIndexArea = std::move(vetArea);
    m_bIndexLoaded = true;
}

// Reads the index area again and compares it with the bytes this object last read or wrote. It
// changes neither the parsed index nor the kept bytes, so iterators into the map stay valid across
// the call. szName is used for the log line only.
int CQxParameterConfig::_CheckIndexUnchanged(const char* szName)
{
    std::vector<uint8_t> vetArea(kAreaSize, 0);
    const int nResult = m_pIDevice->ReadDeviceMemory(kIndexAddress, vetArea.data(), static_cast<int32_t>(kAreaSize));
    if (nResult != 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxParameterConfig: configuration index not read again (%d)",
                             nResult);
        return nResult;
    }
    if (vetArea != m_vetIndexArea) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError,
                             "CQxParameterConfig: configuration index changed by another writer; \"%s\" not stored",
                             szName);
        return QXLD_E_STORE_CHANGED;
    }
    return 0;
}

// Confirms a save from what the head now holds, index first and then slot, since another host may
// have written either one in the meantime.
int CQxParameterConfig::_CheckSaved(const std::string& strName, uint32_t nSlot, const std::vector<uint8_t>& vetRecord)
{
    std::vector<uint8_t> vetArea(kAreaSize, 0);
    int nResult = m_pIDevice->ReadDeviceMemory(kIndexAddress, vetArea.data(), static_cast<int32_t>(kAreaSize));
    if (nResult != 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxParameterConfig: configuration index not read back (%d)",
                             nResult);
        return nResult;
    }
    QxConfigIndex::SQxIndex oStored;
    QxConfigIndex::Parse(vetArea.data(), kAreaSize, oStored);
    const auto it = oStored.mapConfigData.find(strName);
    // The name alone is not enough: another host may have saved the same name in a different slot,
    // and then this record is not the one the index leads to.
    if (it == oStored.mapConfigData.end() || it->second.nProfileIdx != nSlot) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError,
                             "CQxParameterConfig: \"%s\" not at slot %u in the index read back; another writer "
                             "replaced it",
                             strName.c_str(), nSlot);
        return QXLD_E_STORE_CHANGED;
    }
    // Only as many bytes as were written are compared, padding included. What lies behind them in
    // the slot may be left from an earlier, longer record.
    std::vector<uint8_t> vetSlot(vetRecord.size(), 0);
    nResult = m_pIDevice->ReadDeviceMemory(SlotAddress(nSlot), vetSlot.data(), static_cast<int32_t>(vetSlot.size()));
    if (nResult != 0) {
        return nResult;
    }
    if (vetSlot != vetRecord) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError,
                             "CQxParameterConfig: slot %u of \"%s\" read back holds another record; another writer "
                             "replaced it",
                             nSlot, strName.c_str());
        return QXLD_E_STORE_CHANGED;
    }
    // Both copies are replaced only after index and slot have passed, so the next save compares
    // against an index known to hold this entry. A failed check leaves them as they were.
    m_vetIndexArea = std::move(vetArea);
    m_oIndex = std::move(oStored);
    return 0;
}

// Builds the stored index from mapConfigData alone, so that map must be up to date before the
// call. mapProfileIdx serves only the search for a free slot in memory.
int CQxParameterConfig::_WriteConfigIndex()
{
    const std::vector<uint8_t> vetIndex = QxConfigIndex::Build(m_oIndex.mapConfigData);
    if (vetIndex.empty()) {
        return QXLD_E_STORED_DATA;
    }
    const int nResult =
        m_pIDevice->WriteDeviceMemory(kIndexAddress, vetIndex.data(), static_cast<int32_t>(vetIndex.size()));
    // What this object wrote is no other writer's change.
    if (nResult == 0 && vetIndex.size() <= m_vetIndexArea.size()) {
        // Only the front is replaced, as in the head. If the index shrinks from 1024 to 512 bytes,
        // bytes 512 to 1023 keep their old content in both places and the next comparison still
        // matches.
        std::copy(vetIndex.begin(), vetIndex.end(), m_vetIndexArea.begin());
    }
    return nResult;
}

int CQxParameterConfig::SerializeConfig(std::vector<uint8_t>& vetOut, const char* pExtData, int32_t nExtLength)
{
    return QxConfigRecord::Serialize(m_pIDevice, m_pIDetectLaser, pExtData, nExtLength, vetOut);
}

// Each restore ends here, whether its bytes came from a slot, one of the default places or a file.
int CQxParameterConfig::ParseConfig(const uint8_t* pData, uint32_t nLength, char** ppExtData, int32_t* pnExtLength)
{
    return QxConfigRecord::Parse(m_pIDevice, m_pIDetectLaser, pData, nLength, ppExtData, pnExtLength);
}

int CQxParameterConfig::_ReadConfigSlot(uint32_t nAddress, char** ppExtData, int32_t* pnExtLength)
{
    // The record's length is known only from its own frame, so the whole area is read. Callers
    // have checked m_pIDevice.
    std::vector<uint8_t> vetArea(kAreaSize, 0);
    const int nResult = m_pIDevice->ReadDeviceMemory(nAddress, vetArea.data(), static_cast<int32_t>(kAreaSize));
    if (nResult != 0) {
        return nResult;
    }
    return ParseConfig(vetArea.data(), kAreaSize, ppExtData, pnExtLength);
}

// The record is complete before anything is written, so a failure to build it leaves the stored
// one as it was. SaveConfigByName does the two steps itself because it must compare the index
// between them.
int CQxParameterConfig::_WriteConfigSlot(uint32_t nAddress, const char* pExtData, int32_t nExtLength)
{
    std::vector<uint8_t> vetRecord;
    const int nResult = SerializeConfig(vetRecord, pExtData, nExtLength);
    if (nResult != 0) {
        return nResult;
    }
    return QxStoreRefs::WriteRecord(m_pIDevice, nAddress, vetRecord.data(), static_cast<uint32_t>(vetRecord.size()));
}

// Each entry goes to the row given by its nID, not by its order in the map, so pNameList needs
// room for kSlotCount rows of kInfoSize bytes. Rows without an entry are left untouched.
int CQxParameterConfig::ReadConfigNameList(char* pNameList, int32_t* pnCount)
{
    if (pNameList == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    // An index the head would not give is no empty list.
    if (m_nIndexReadError != 0) {
        return m_nIndexReadError;
    }
    for (const auto& [strName, s] : m_oIndex.mapConfigData) {
        // Both numbers come from the head's memory. Without the bound on nID a bad one would write
        // outside the caller's rows.
        if (s.nProfileIdx < kSlotCount && s.nID < kSlotCount) {
            char* pRow = pNameList + static_cast<size_t>(s.nID) * kInfoSize;
            // The remark follows right behind the name, the same layout that SaveConfigByName
            // takes in pNameInfo.
            std::memcpy(pRow, s.szName, sizeof(s.szName));
            std::memcpy(pRow + sizeof(s.szName), s.szRemark, sizeof(s.szRemark));
        }
    }
    if (pnCount != nullptr) {
        *pnCount = static_cast<int32_t>(m_oIndex.mapConfigData.size());
    }
    return 0;
}

// Only the index is rewritten. The records stay in their slots and can still be read with
// RestoreConfigBySlot until a later save takes the slot.
int CQxParameterConfig::RemoveAllConfig()
{
    if (m_pIDevice == nullptr) {
        return QXLD_E_NOT_SUPPORTED;
    }
    if (m_nIndexReadError != 0) {
        return m_nIndexReadError;
    }
    // A fresh index also resets nLastID, so the ids of later saves start over together with the
    // empty maps.
    m_oIndex = QxConfigIndex::SQxIndex{};
    return _WriteConfigIndex();
}

// Takes the name out of the index and leaves the slot's record in place. The ids above it move
// down, so they stay without gaps for ReadConfigNameList.
int CQxParameterConfig::RemoveConfigByName(const char* szName)
{
    if (szName == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    if (m_pIDevice == nullptr) {
        return QXLD_E_NOT_SUPPORTED;
    }
    if (m_nIndexReadError != 0) {
        return m_nIndexReadError;
    }
    const auto it = m_oIndex.mapConfigData.find(szName);
    if (it == m_oIndex.mapConfigData.end()) {
        return QXLD_E_NAME_NOT_FOUND;
    }
    // An index another writer changed since it was read would lose that writer's entries.
    const int nCheck = _CheckIndexUnchanged(szName);
    if (nCheck != 0) {
        return nCheck;
    }
    // Id and slot are copied out because erasing the entry makes the iterator invalid.
    const uint32_t nID = it->second.nID;
    const uint32_t nSlot = it->second.nProfileIdx;
    m_oIndex.mapConfigData.erase(it);
    // This is what frees the slot: SaveConfigByName looks for a free one in mapProfileIdx.
    m_oIndex.mapProfileIdx.erase(nSlot);
    --m_oIndex.nLastID;
    if (nSlot >= kSlotCount) {
        return QXLD_E_NAME_NOT_FOUND;
    }
    // Removing id 1 from 0, 1, 2, 3 turns 2 into 1 and 3 into 2. nLastID has gone from 3 to 2, so
    // the next new entry gets 3 again.
    for (auto& [strName, s] : m_oIndex.mapConfigData) {
        if (s.nID > nID) {
            --s.nID;
        }
    }
    return _WriteConfigIndex();
}

// Does not look at the index, so it works when the index could not be read and also reaches slots
// that no name points to.
int CQxParameterConfig::RestoreConfigBySlot(uint32_t nSlot, char** ppExtData, int32_t* pnExtLength)
{
    if (nSlot >= kSlotCount) {
        return QXLD_E_BAD_SLOT;
    }
    if (m_pIDevice == nullptr) {
        return QXLD_E_NOT_SUPPORTED;
    }
    return _ReadConfigSlot(SlotAddress(nSlot), ppExtData, pnExtLength);
}

int CQxParameterConfig::RestoreConfigByName(const char* szName, char** ppExtData, int32_t* pnExtLength)
{
    if (szName == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    if (m_nIndexReadError != 0) {
        return m_nIndexReadError;
    }
    const auto it = m_oIndex.mapConfigData.find(szName);
    if (it == m_oIndex.mapConfigData.end()) {
        return QXLD_E_NAME_NOT_FOUND;
    }
    // The slot number comes from the stored index, and RestoreConfigBySlot checks its range before
    // an address is made from it.
    const int nResult = RestoreConfigBySlot(it->second.nProfileIdx, ppExtData, pnExtLength);
    if (nResult == QXLD_E_STORED_DATA) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxParameterConfig: configuration \"%s\" (slot %u) not restored",
                             szName, it->second.nProfileIdx);
    }
    return nResult;
}

// Tells three cases apart: a whole record here is applied, the remains of one here are an error,
// and only a place without this marker leads on to the old address.
int CQxParameterConfig::RestoreDefaultConfig(char** ppExtData, int32_t* pnExtLength)
{
    if (m_pIDevice == nullptr) {
        return QXLD_E_NOT_SUPPORTED;
    }
    std::vector<uint8_t> vetArea(kAreaSize, 0);
    const int nResult = m_pIDevice->ReadDeviceMemory(kDefaultConfigAddress, vetArea.data(), static_cast<int32_t>(kAreaSize));
    if (nResult != 0) {
        return nResult;
    }
    // The frame is checked on its own first, so that a bad frame can be told from an error while a
    // whole record is being applied. Only the former may lead to the old place.
    if (QxConfigRecord::CheckFrame(vetArea.data(), kAreaSize, nullptr) == 0) {
        return ParseConfig(vetArea.data(), kAreaSize, ppExtData, pnExtLength);
    }
    // A record begun here and found bad was torn or damaged (a cut write leaves its first byte
    // cleared): the old place is no fallback.
    if (std::memcmp(vetArea.data() + 1, QxConfigRecord::kMarker + 1, QxFramedRecord::kMarkerSize - 1) == 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxParameterConfig: default configuration not restored");
        return QXLD_E_STORED_DATA;
    }
    // Reached when bytes 1 to 37 do not match the marker either, as in an area where no default
    // was ever written.
    return _RestoreOldDefault(ppExtData, pnExtLength);
}

int CQxParameterConfig::_RestoreOldDefault(char** ppExtData, int32_t* pnExtLength)
{
    std::vector<uint8_t> vetArea(kAreaSize, 0);
    const int nResult =
        m_pIDevice->ReadDeviceMemory(kOldDefaultConfigAddress, vetArea.data(), static_cast<int32_t>(kAreaSize));
    if (nResult != 0) {
        return nResult;
    }
    // The length limits the overlap search to the bytes the record really takes up; data-store
    // records behind its end do no harm to it.
    uint32_t nRecordLength = 0;
    const int nCheck = QxConfigRecord::CheckFrame(vetArea.data(), kAreaSize, &nRecordLength);
    if (nCheck != 0) {
        return nCheck;
    }
    // A record without a check block is accepted on its frame alone, so data-store bytes written
    // into the middle of its body would not show in CheckFrame. This test must come before
    // ParseConfig, which would apply them as settings.
    if (HoldsDataStoreRecord(vetArea.data(), nRecordLength)) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError,
                             "CQxParameterConfig: old default configuration overlaps data-store records; not applied");
        return QXLD_E_STORED_DATA;
    }
    return ParseConfig(vetArea.data(), kAreaSize, ppExtData, pnExtLength);
}

int CQxParameterConfig::RestoreConfigFromFile(const char* szFile, char** ppExtData, int32_t* pnExtLength)
{
    if (IsEmpty(szFile)) {
        return QXLD_E_EMPTY;
    }
    // A configuration file holds one stored record: never more than a slot.
    std::vector<uint8_t> vetFileData;
    const int nRead = QxStoredFile::ReadAll(szFile, kAreaSize, vetFileData, "CQxParameterConfig");
    if (nRead != 0) {
        return nRead;
    }
    // The file's own length is passed on, not the area size, so the record is checked against the
    // bytes that were really read.
    return ParseConfig(vetFileData.data(), static_cast<uint32_t>(vetFileData.size()), ppExtData, pnExtLength);
}

// Needs no index, so it works even when the index could not be read. It writes to the new address
// only; the old place is read but not written, and RestoreDefaultConfig finds the new record
// first.
int CQxParameterConfig::SaveDefaultConfig(const char* pExtData, int32_t nExtLength)
{
    if (m_pIDevice == nullptr) {
        return QXLD_E_NOT_SUPPORTED;
    }
    return _WriteConfigSlot(kDefaultConfigAddress, pExtData, nExtLength);
}

// pNameInfo holds the name in its first 64 bytes and the remark behind it, and both parts must be
// readable. A name already in the index keeps its slot and id, and its record is overwritten.
int CQxParameterConfig::SaveConfigByName(const char* pNameInfo, const char* pExtData, int32_t nExtLength)
{
    if (pNameInfo == nullptr || pNameInfo[0] == '\0' || ::memchr(pNameInfo, '\0', kNameSize) == nullptr) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxParameterConfig::SaveConfigByName: name missing or too long");
        return QXLD_E_INVALID_ARG;
    }
    if (m_pIDevice == nullptr) {
        return QXLD_E_NOT_SUPPORTED;
    }
    if (m_nIndexReadError != 0) {
        return m_nIndexReadError;
    }
    const std::string strName(pNameInfo);
    auto it = m_oIndex.mapConfigData.find(strName);
    // kSlotCount stands for no slot found. It stays when all are taken, and the test below also
    // catches an existing entry whose stored slot is out of range.
    uint32_t nSlot = kSlotCount;
    if (it != m_oIndex.mapConfigData.end()) {
        nSlot = it->second.nProfileIdx;
    } else {
        // Takes the lowest free number: with 0, 1 and 3 in use the new entry gets 2.
        for (uint32_t n = 0; n < kSlotCount; ++n) {
            if (m_oIndex.mapProfileIdx.count(n) == 0) {
                nSlot = n;
                break;
            }
        }
    }
    if (nSlot >= kSlotCount) {
        return QXLD_E_NO_FREE_SLOT;
    }
    // The record is made first (it reads the head's settings), so that no more than one
    // check of the index comes between it and the slot's write.
    std::vector<uint8_t> vetRecord;
    const int nRecord = SerializeConfig(vetRecord, pExtData, nExtLength);
    if (nRecord != 0) {
        return nRecord;
    }
    // Another host may have saved since the index was read: its slot would look free here,
    // and the index written from the old copy would drop its entry.
    int nCheck = _CheckIndexUnchanged(pNameInfo);
    if (nCheck != 0) {
        return nCheck;
    }
    // The slot is written before the index, so a new name is not listed before its record is
    // there. If this write fails, the index has not been touched.
    const int nWrite = QxStoreRefs::WriteRecord(m_pIDevice, SlotAddress(nSlot), vetRecord.data(),
                                                static_cast<uint32_t>(vetRecord.size()));
    if (nWrite != 0) {
        return nWrite;
    }
    // Writing the slot takes time in which another host may save, so the index is compared once
    // more right before it is replaced. On a difference the slot is already written, but the other
    // host's index stays.
    nCheck = _CheckIndexUnchanged(pNameInfo);
    if (nCheck != 0) {
        return nCheck;
    }
    auto fnTakeInfo = [pNameInfo](SQxUserConfigData& s) {
        std::memcpy(s.szName, pNameInfo, sizeof(s.szName));
        std::memcpy(s.szRemark, pNameInfo + sizeof(s.szName), sizeof(s.szRemark));
        // Only the name was checked for a terminating zero. A remark that fills its field loses
        // its last character here, so that it can be read as a string.
        s.szRemark[sizeof(s.szRemark) - 1] = '\0';
    };
    if (it != m_oIndex.mapConfigData.end()) {
        fnTakeInfo(it->second);
    } else {
        SQxUserConfigData s{};
        // nLastID is the id given last, not the next free one, so it is raised before use.
        s.nID = static_cast<uint32_t>(++m_oIndex.nLastID);
        s.nProfileIdx = nSlot;
        fnTakeInfo(s);
        // The two maps must change together: the first is what gets stored, the second marks the
        // slot as taken for the next save.
        m_oIndex.mapConfigData.emplace(strName, s);
        m_oIndex.mapProfileIdx.emplace(nSlot, strName);
    }
    // The slot is written either way; a lost index write is still the caller's to know.
    const int nIndex = _WriteConfigIndex();
    if (nIndex != 0) {
        return nIndex;
    }
    // No lock on the head: a save answers 0 only for what it finds stored after writing.
    return _CheckSaved(strName, nSlot, vetRecord);
}

int CQxParameterConfig::SaveConfigToFile(const char* szFile, const char* pExtData, int32_t nExtLength)
{
    if (IsEmpty(szFile)) {
        return QXLD_E_EMPTY;
    }
    if (m_pIDevice == nullptr) {
        return QXLD_E_NOT_SUPPORTED;
    }
    // The folder is checked before the record is built, so a bad path fails without reading the
    // head's settings.
    const int nFolder = QxStoredFile::CheckFolder(szFile, "CQxParameterConfig::SaveConfigToFile");
    if (nFolder != 0) {
        return nFolder;
    }
    std::vector<uint8_t> vetRecord;
    const int nResult = SerializeConfig(vetRecord, pExtData, nExtLength);
    if (nResult != 0) {
        return nResult;
    }
    // The file gets the same padded record a slot would hold, which is why RestoreConfigFromFile
    // can limit its read to one area.
    return QxFilesUtils::WriteFile(szFile, vetRecord.data(), static_cast<uint32_t>(vetRecord.size()), false);
}
