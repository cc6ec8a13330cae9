#include "profile/user_profile.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "detect/detect_laser.h"
#include "head/chain/kestrin_device.h"
#include "kernel/files_utils.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "profile/profile_name_directory.h"
#include "qxld/qxld_errors.h"

namespace {

constexpr uint32_t kPathSize = 256;

bool IsEmpty(const char* sz) { return sz == nullptr || *sz == '\0'; }

}  // namespace

CQxUserProfile::~CQxUserProfile()
{
    SafeRelease(&m_pIDetectLaser);
    SafeRelease(&m_pIDevice);
    m_mapProfileName.clear();
}

int CQxUserProfile::Init(IQxDevice* pIDevice, IQxDetectLaser* pIDetectLaser)
{
    SafeRelease(&m_pIDetectLaser);
    SafeRelease(&m_pIDevice);
    m_mapProfileName.clear();
    m_bNameListLoaded = false;
    m_pIDevice = dynamic_cast<IQxKestrinDevice*>(pIDevice);
    if (m_pIDevice != nullptr) {
        m_pIDevice->AddRef();
    }
    m_pIDetectLaser = pIDetectLaser;
    if (m_pIDetectLaser != nullptr) {
        m_pIDetectLaser->AddRef();
    }
    return m_pIDevice != nullptr ? 0 : QXLD_E_FAILED;
}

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
        return;
    }
    QxProfileNameDirectory::Parse(vetArea.data(), static_cast<uint32_t>(vetArea.size()), m_mapProfileName);
    m_bNameListLoaded = true;
}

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

int CQxUserProfile::_NoRecordStore(const char* szOperation) const
{
    QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "CQxUserProfile::%s: settings records are not supported yet",
                         szOperation);
    return QXLD_E_NOT_SUPPORTED;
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

int CQxUserProfile::SaveDefaultSetting() { return _NoRecordStore("SaveDefaultSetting"); }

int CQxUserProfile::RestoreDefaultSetting() { return _NoRecordStore("RestoreDefaultSetting"); }

int CQxUserProfile::SaveUserSetting(uint32_t nNumber, const char* szName)
{
    if (nNumber >= kProfileCount) {
        return QXLD_E_BAD_SLOT;
    }
    // A longer name would not survive the directory's 64-byte field whole.
    if (szName == nullptr || std::strlen(szName) >= kNameSize) {
        return QXLD_E_INVALID_ARG;
    }
    return _NoRecordStore("SaveUserSetting");
}

int CQxUserProfile::SaveUserSettingToFile(const char* szPath)
{
    if (IsEmpty(szPath)) {
        return QXLD_E_EMPTY;
    }
    char szFolder[kPathSize] = {};
    if (!QxFilesUtils::GetPurePath(szPath, szFolder, kPathSize)) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxUserProfile::SaveUserSettingToFile: folder name too long");
        return QXLD_E_INVALID_ARG;
    }
    const int nFolder = QxFilesUtils::DoesDirExist(szFolder[0] != '\0' ? szFolder : ".", 0);
    if (nFolder != 0) {
        return nFolder;
    }
    return _NoRecordStore("SaveUserSettingToFile");
}

int CQxUserProfile::RestoreUserSettingFromIndex(uint32_t nNumber)
{
    if (nNumber >= kProfileCount) {
        return QXLD_E_BAD_SLOT;
    }
    return _NoRecordStore("RestoreUserSettingFromIndex");
}

int CQxUserProfile::RestoreUserSettingFromName(const char* szName)
{
    if (szName == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    _LoadNameDirectory();
    const auto it = m_mapProfileName.find(szName);
    if (it == m_mapProfileName.end()) {
        return QXLD_E_NAME_NOT_FOUND;
    }
    return RestoreUserSettingFromIndex(it->second);
}

int CQxUserProfile::RestoreUserSettingFromFile(const char* szPath)
{
    if (IsEmpty(szPath)) {
        return QXLD_E_EMPTY;
    }
    const int nExists = QxFilesUtils::IsFileExist(szPath, 0);
    if (nExists != 0) {
        return nExists;
    }
    return _NoRecordStore("RestoreUserSettingFromFile");
}

int CQxUserProfile::ReadProfileNameList(char* szNames, int32_t* pnCount)
{
    _LoadNameDirectory();
    for (const auto& [strName, nNumber] : m_mapProfileName) {
        if (nNumber < kProfileCount && szNames != nullptr) {
            char* szCell = szNames + static_cast<size_t>(kNameSize) * nNumber;
            std::memset(szCell, 0, kNameSize);
            std::memcpy(szCell, strName.c_str(), std::min<size_t>(strName.size(), kNameSize - 1));
        }
    }
    if (pnCount != nullptr) {
        *pnCount = static_cast<int32_t>(m_mapProfileName.size());
    }
    return 0;
}
