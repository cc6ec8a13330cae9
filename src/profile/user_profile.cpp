/*
 * Stores and restores a head's settings as records in its memory or in files, and gives raw access
 * to the fixed memory areas beside them. Saves build a record and write it to an area or a file;
 * restores read one back and apply it. The name directory is read from the head at the first call
 * that needs a name, kept in a map, and written back whole after a save under a number. Init must
 * come first, since calls that reach the head refuse without one.
 */
#include "profile/user_profile.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "detect/detect_laser.h"
#include "head/chain/kestrin_device.h"
#include "kernel/files_utils.h"
#include "kernel/log.h"
#include "profile/profile_name_directory.h"
#include "profile/store_refs.h"
#include "profile/stored_file.h"
#include "profile/user_setting_record.h"
#include "qxld/qxld_errors.h"

namespace {

bool IsEmpty(const char* sz) { return sz == nullptr || *sz == '\0'; }

// A refused call's code, with its cause in the log.
int BadNumber(const char* szWho, uint32_t nNumber)
{
    QxLogUtils::PrintLog(QxLogUtils::keLogError, "%s: profile number %u out of range", szWho, nNumber);
    return QXLD_E_BAD_SLOT;
}

int NoPath(const char* szWho)
{
    QxLogUtils::PrintLog(QxLogUtils::keLogError, "%s: no path", szWho);
    return QXLD_E_EMPTY;
}

}  // namespace

CQxUserProfile::~CQxUserProfile()
{
    QxStoreRefs::Release(&m_pIDevice, &m_pIDetectLaser);
    m_mapProfileName.clear();
}

// Forgets the directory of an earlier head, so names read from one head are not used for another.
// The directory itself is not read here but by the first call that needs it.
int CQxUserProfile::Init(IQxDevice* pIDevice, IQxDetectLaser* pIDetectLaser)
{
    m_mapProfileName.clear();
    m_bNameListLoaded = false;
    m_nDirectoryReadError = 0;
    return QxStoreRefs::Hold(pIDevice, pIDetectLaser, &m_pIDevice, &m_pIDetectLaser) ? 0 : QXLD_E_FAILED;
}

// Callers must look at m_nDirectoryReadError afterwards: an unreadable directory and an empty one
// both leave the map empty, and only that code tells them apart.
void CQxUserProfile::_LoadNameDirectory()
{
    if (m_bNameListLoaded || m_pIDevice == nullptr) {
        return;
    }
    std::vector<uint8_t> vetArea(kAreaMaxLength, 0);
    const int nResult = m_pIDevice->ReadDeviceMemory(kNameDirectoryAddress, vetArea.data(),
                                                     static_cast<int32_t>(vetArea.size()));
    if (nResult != 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxUserProfile: name directory not read (%d)", nResult);
        m_nDirectoryReadError = nResult;
        return;
    }
    // The result is not used: a directory that Parse refuses leaves the map empty and counts as
    // loaded, so the next numbered save writes a new one.
    QxProfileNameDirectory::Parse(vetArea.data(), static_cast<uint32_t>(vetArea.size()), m_mapProfileName);
    // The empty name names no profile; an older directory may still list one. Dropped here,
    // it is neither found, listed nor written back.
    m_mapProfileName.erase(std::string());
    m_bNameListLoaded = true;
}

// Tests buffer, then length, then head, so a bad argument is reported even when no head is held.
// The write calls share it and thus answer the same code for null data. A length of 0 passes.
int CQxUserProfile::_CheckArea(const void* pBuffer, uint32_t nLength) const
{
    if (pBuffer == nullptr) {
        return QXLD_E_NULL_OUTPUT;
    }
    if (nLength > kAreaMaxLength) {
        return QXLD_E_BAD_SLOT;
    }
    return m_pIDevice != nullptr ? 0 : QXLD_E_NOT_SUPPORTED;
}

// Differs from _CheckArea in the signed length and in the code for a null buffer. The negative
// test must stand before the cast, which would turn -1 into 4294967295.
int CQxUserProfile::_CheckBlock(const void* pBuffer, int32_t nLength) const
{
    if (pBuffer == nullptr) {
        return QXLD_E_EMPTY;
    }
    if (nLength < 0 || static_cast<uint32_t>(nLength) > kAreaMaxLength) {
        return QXLD_E_BAD_SLOT;
    }
    return m_pIDevice != nullptr ? 0 : QXLD_E_NOT_SUPPORTED;
}

// Answers from a constant without touching the head, so it works before Init too.
int CQxUserProfile::QueryUserProfileCount(int32_t* pnCount)
{
    if (pnCount == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    *pnCount = static_cast<int32_t>(kProfileCount);
    return 0;
}

int CQxUserProfile::QueryUserProfileMaxLength(int32_t* pnLength)
{
    if (pnLength == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    *pnLength = static_cast<int32_t>(kAreaMaxLength);
    return 0;
}

// Slot n starts n steps of kUserSettingStep after kProfileBlockBase, so slot 0 is the base itself.
// The slot is tested before the cast and the multiplication, and *pnAddress stays untouched for a
// bad one. The caller may use the address only when the answer is 0.
int CQxUserProfile::_CheckSlotBlock(int32_t nSlot, const void* pBuffer, int32_t nLength, uint32_t* pnAddress) const
{
    if (nSlot < 0 || static_cast<uint32_t>(nSlot) >= kProfileCount) {
        return QXLD_E_BAD_SLOT;
    }
    *pnAddress = kProfileBlockBase + static_cast<uint32_t>(nSlot) * kUserSettingStep;
    return _CheckBlock(pBuffer, nLength);
}

int CQxUserProfile::ReadUserProfile(int32_t nSlot, void* pBuffer, int32_t nLength)
{
    uint32_t nAddress = 0;
    const int nCheck = _CheckSlotBlock(nSlot, pBuffer, nLength, &nAddress);
    // The head pointer is used only after a check of 0, which includes the test that a head is
    // held.
    return nCheck != 0 ? nCheck : m_pIDevice->ReadDeviceMemory(nAddress, pBuffer, nLength);
}

int CQxUserProfile::WriteUserProfile(int32_t nSlot, const void* pData, int32_t nLength)
{
    uint32_t nAddress = 0;
    const int nCheck = _CheckSlotBlock(nSlot, pData, nLength, &nAddress);
    return nCheck != 0 ? nCheck : m_pIDevice->WriteDeviceMemory(nAddress, pData, nLength);
}

int CQxUserProfile::ReadUseProfileHeadBlock(void* pBuffer, int32_t nLength)
{
    const int nCheck = _CheckBlock(pBuffer, nLength);
    return nCheck != 0 ? nCheck : m_pIDevice->ReadDeviceMemory(kProfileHeadBlockAddress, pBuffer, nLength);
}

int CQxUserProfile::WriteUseProfileHeadBlock(const void* pData, int32_t nLength)
{
    const int nCheck = _CheckBlock(pData, nLength);
    return nCheck != 0 ? nCheck : m_pIDevice->WriteDeviceMemory(kProfileHeadBlockAddress, pData, nLength);
}

// Answers 0 in every case; the outcome is in vetBuffer and *pnLength. The save methods test that a
// head is held before they get here.
int CQxUserProfile::BuildSettingRecord(std::vector<uint8_t>& vetBuffer, uint32_t* pnLength)
{
    QxUserSettingRecord::Build(m_pIDevice, m_pIDetectLaser, vetBuffer, pnLength);
    return 0;
}

int CQxUserProfile::ApplySettingRecord(const uint8_t* pData, uint32_t nLength)
{
    return QxUserSettingRecord::Apply(m_pIDevice, m_pIDetectLaser, pData, nLength);
}

// Expects a held head and a valid area address; both are the callers' to check. The length written
// is the one the builder reports, not the size of the vector.
int CQxUserProfile::_SaveSettingArea(uint32_t nAddress)
{
    std::vector<uint8_t> vetRecord;
    uint32_t nLength = 0;
    BuildSettingRecord(vetRecord, &nLength);
    return QxStoreRefs::WriteRecord(m_pIDevice, nAddress, vetRecord.data(), nLength);
}

// Reads the full area because the record's length is not known before it is parsed. Expects a held
// head. strWhat only names the area in the log, and only for a record refused as stored data;
// other codes are returned without a line here.
int CQxUserProfile::_RestoreSettingArea(uint32_t nAddress, const std::string& strWhat)
{
    std::vector<uint8_t> vetArea(kAreaMaxLength, 0);
    const int nResult = m_pIDevice->ReadDeviceMemory(nAddress, vetArea.data(), static_cast<int32_t>(vetArea.size()));
    if (nResult != 0) {
        return nResult;
    }
    const int nApply = ApplySettingRecord(vetArea.data(), static_cast<uint32_t>(vetArea.size()));
    if (nApply == QXLD_E_STORED_DATA) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxUserProfile: %s not restored", strWhat.c_str());
    }
    return nApply;
}

int CQxUserProfile::_WriteNameDirectory()
{
    const std::vector<uint8_t> vetDirectory = QxProfileNameDirectory::Build(m_mapProfileName);
    // Nothing is written when the build failed, so the directory on the head stays as it was.
    if (vetDirectory.empty()) {
        return QXLD_E_STORED_DATA;
    }
    return m_pIDevice->WriteDeviceMemory(kNameDirectoryAddress, vetDirectory.data(),
                                         static_cast<int32_t>(vetDirectory.size()));
}

int CQxUserProfile::ReadDefaultData(void* pBuffer, uint32_t nLength)
{
    const int nCheck = _CheckArea(pBuffer, nLength);
    return nCheck != 0 ? nCheck
                       : m_pIDevice->ReadDeviceMemory(kDefaultDataAddress, pBuffer, static_cast<int32_t>(nLength));
}

int CQxUserProfile::ReadRuntimeData(void* pBuffer, uint32_t nLength)
{
    const int nCheck = _CheckArea(pBuffer, nLength);
    return nCheck != 0 ? nCheck
                       : m_pIDevice->ReadDeviceMemory(kRuntimeDataAddress, pBuffer, static_cast<int32_t>(nLength));
}

int CQxUserProfile::WriteDefaultData(const void* pData, uint32_t nLength)
{
    const int nCheck = _CheckArea(pData, nLength);
    return nCheck != 0 ? nCheck
                       : m_pIDevice->WriteDeviceMemory(kDefaultDataAddress, pData, static_cast<int32_t>(nLength));
}

int CQxUserProfile::WriteRuntimeData(const void* pData, uint32_t nLength)
{
    const int nCheck = _CheckArea(pData, nLength);
    return nCheck != 0 ? nCheck
                       : m_pIDevice->WriteDeviceMemory(kRuntimeDataAddress, pData, static_cast<int32_t>(nLength));
}

int CQxUserProfile::SaveDefaultSetting()
{
    return m_pIDevice != nullptr ? _SaveSettingArea(kDefaultSettingAddress) : QXLD_E_NOT_SUPPORTED;
}

int CQxUserProfile::RestoreDefaultSetting()
{
    return m_pIDevice != nullptr ? _RestoreSettingArea(kDefaultSettingAddress, "default settings") : QXLD_E_NOT_SUPPORTED;
}

// Runs in a fixed order: arguments, head, directory, name conflict, then the settings and last the
// directory. Each refusal before the settings are written leaves the head's memory unchanged. With
// "A" held by profile 2, saving profile 3 as "A" is refused, while saving profile 2 as "B"
// replaces its settings, drops "A" and lists "B" for 2.
int CQxUserProfile::SaveUserSetting(uint32_t nNumber, const char* szName)
{
    if (nNumber >= kProfileCount) {
        return BadNumber("CQxUserProfile::SaveUserSetting", nNumber);
    }
    // A longer name would not survive the directory's 64-byte field whole.
    if (szName == nullptr || std::strlen(szName) >= kNameSize) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxUserProfile::SaveUserSetting: name missing or too long");
        return QXLD_E_INVALID_ARG;
    }
    if (m_pIDevice == nullptr) {
        return QXLD_E_NOT_SUPPORTED;
    }
    // A directory the head would not give would be replaced by one of this name alone.
    _LoadNameDirectory();
    if (m_nDirectoryReadError != 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxUserProfile::SaveUserSetting: name directory unknown (%d)",
                             m_nDirectoryReadError);
        return m_nDirectoryReadError;
    }
    // The directory keeps one number per name: a save under another number's name would
    // store settings the name never reaches. The empty name is no name and held by none.
    const bool bNamed = *szName != '\0';
    const auto itHeld = bNamed ? m_mapProfileName.find(szName) : m_mapProfileName.end();
    // A name held by this same number passes, so a profile can be saved again under its own name.
    if (itHeld != m_mapProfileName.end() && itHeld->second != nNumber) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError,
                             "CQxUserProfile::SaveUserSetting: name \"%s\" is held by profile %u; profile %u not saved",
                             szName, itHeld->second, nNumber);
        return QXLD_E_NAME_TAKEN;
    }
    const int nSave = _SaveSettingArea(kUserSettingBase + nNumber * kUserSettingStep);
    // Returning before the map is changed keeps the old name with its number when the settings
    // could not be written.
    if (nSave != 0) {
        return nSave;
    }
    // Every old name of the number goes (an older directory may list several), so none of
    // them reaches the new settings; a save without a name leaves the number without one.
    std::erase_if(m_mapProfileName, [nNumber](const auto& e) { return e.second == nNumber; });
    if (bNamed) {
        // This emplace cannot meet an existing entry: the name was either free or held by nNumber,
        // whose entries have just been erased.
        m_mapProfileName.emplace(szName, nNumber);
    }
    // The settings are stored either way; a lost name is still the caller's to know.
    const int nDirectory = _WriteNameDirectory();
    if (nDirectory != 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxUserProfile::SaveUserSetting: name directory not written (%d)",
                             nDirectory);
    }
    return nDirectory;
}

int CQxUserProfile::SaveUserSettingToFile(const char* szPath)
{
    if (IsEmpty(szPath)) {
        return NoPath("CQxUserProfile::SaveUserSettingToFile");
    }
    // The folder is tested before the record is built, so a wrong path costs no work on the head.
    const int nFolder = QxStoredFile::CheckFolder(szPath, "CQxUserProfile::SaveUserSettingToFile");
    if (nFolder != 0) {
        return nFolder;
    }
    if (m_pIDevice == nullptr) {
        return QXLD_E_NOT_SUPPORTED;
    }
    std::vector<uint8_t> vetRecord;
    uint32_t nLength = 0;
    BuildSettingRecord(vetRecord, &nLength);
    return QxFilesUtils::WriteFile(szPath, vetRecord.data(), nLength, false);
}

int CQxUserProfile::RestoreUserSettingFromIndex(uint32_t nNumber)
{
    if (nNumber >= kProfileCount) {
        return BadNumber("CQxUserProfile::RestoreUserSettingFromIndex", nNumber);
    }
    if (m_pIDevice == nullptr) {
        return QXLD_E_NOT_SUPPORTED;
    }
    return _RestoreSettingArea(kUserSettingBase + nNumber * kUserSettingStep, "user setting " + std::to_string(nNumber));
}

int CQxUserProfile::RestoreUserSettingFromName(const char* szName)
{
    if (szName == nullptr) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxUserProfile::RestoreUserSettingFromName: no name");
        return QXLD_E_INVALID_ARG;
    }
    // Profiles saved without a name are reached by number only.
    if (*szName == '\0') {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning,
                             "CQxUserProfile::RestoreUserSettingFromName: the empty name names no profile");
        return QXLD_E_NAME_NOT_FOUND;
    }
    // Without a head this loads nothing and sets no error, so the lookup below ends in the
    // not-found code.
    _LoadNameDirectory();
    if (m_nDirectoryReadError != 0) {
        return m_nDirectoryReadError;
    }
    const auto it = m_mapProfileName.find(szName);
    if (it == m_mapProfileName.end()) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "CQxUserProfile::RestoreUserSettingFromName: no profile named %s",
                             szName);
        return QXLD_E_NAME_NOT_FOUND;
    }
    // Parse does not limit the numbers it reads; the range check in the called method catches a
    // directory entry of kProfileCount or more.
    return RestoreUserSettingFromIndex(it->second);
}

int CQxUserProfile::RestoreUserSettingFromFile(const char* szPath)
{
    if (IsEmpty(szPath)) {
        return NoPath("CQxUserProfile::RestoreUserSettingFromFile");
    }
    if (m_pIDevice == nullptr) {
        return QXLD_E_NOT_SUPPORTED;
    }
    // A settings file holds one record as the builder pads it: longer files are refused before
    // anything is allocated for them.
    std::vector<uint8_t> vetFile;
    const int nRead = QxStoredFile::ReadAll(szPath, QxUserSettingRecord::kMaxStoredLength, vetFile,
                                            "CQxUserProfile::RestoreUserSettingFromFile");
    if (nRead != 0) {
        return nRead;
    }
    return ApplySettingRecord(vetFile.data(), static_cast<uint32_t>(vetFile.size()));
}

// Puts each name into the 64-byte cell of its profile number, so szNames needs room for
// kProfileCount cells. Cells of numbers without a name keep their bytes. The list may be null when
// only the count is wanted.
int CQxUserProfile::ReadProfileNameList(char* szNames, int32_t* pnCount)
{
    _LoadNameDirectory();
    // A directory the head would not give is no empty list.
    if (m_nDirectoryReadError != 0) {
        return m_nDirectoryReadError;
    }
    for (const auto& [strName, nNumber] : m_mapProfileName) {
        // A number out of range would address a cell behind the caller's buffer, so its name is
        // left out of the list, though it still counts in *pnCount.
        if (nNumber < kProfileCount && szNames != nullptr) {
            char* szCell = szNames + static_cast<size_t>(kNameSize) * nNumber;
            // Clearing the cell first removes the tail of a longer text and leaves a terminator
            // after at most 63 copied bytes. If "A" and "B" both list number 5, the map's name
            // order makes "B" the text that stays, and the count is 2.
            std::memset(szCell, 0, kNameSize);
            std::memcpy(szCell, strName.c_str(), std::min<size_t>(strName.size(), kNameSize - 1));
        }
    }
    if (pnCount != nullptr) {
        *pnCount = static_cast<int32_t>(m_mapProfileName.size());
    }
    return 0;
}
