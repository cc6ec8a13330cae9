// Data areas and user-setting profiles of a Kestrin head, on the store frame of
// profile_frame.h.
#include <cstring>

#include "profile/parameter_config.h"
#include "profile/user_profile.h"
#include "qxld/qxld_profile.h"
#include "sdk/exports/profile_frame.h"

using namespace qxexp;

namespace {

// Runs one settings operation on a head per exported call. Each export but the last wraps its
// operation in a lambda and passes it to StoreCall, directly or through ProfileCall or ConfigCall,
// so the lambda runs only once the checks have passed and a fresh store is Inited under the head's
// lock. NullCheck and NameCheck run before the frame starts, but the frame returns their result
// only after the SDK and handle checks, so a bad handle outranks a bad argument. Nothing is kept
// between calls. The last export needs no head or lock: it frees extension data.
int NullCheck(const void* p) { return p == nullptr ? QXLD_E_INVALID_ARG : 0; }

// A configuration name must be given and not be empty.
int NameCheck(const char* sz) { return sz == nullptr || *sz == '\0' ? QXLD_E_INVALID_ARG : 0; }

}  // namespace

extern "C" {

// The 0 means there is no argument check at this level: pBuffer and nLength reach the store as
// given, and the store's result is returned. The three data calls below do the same.
QXLD_API int QxLd_ReadDefaultData(QxLdDeviceHandle hDevice, void* pBuffer, unsigned int nLength)
{
    return ProfileCall("QxLd_ReadDefaultData", hDevice, 0,
                       [&](CQxUserProfile& o) { return o.ReadDefaultData(pBuffer, nLength); });
}

QXLD_API int QxLd_ReadRuntimeData(QxLdDeviceHandle hDevice, void* pBuffer, unsigned int nLength)
{
    return ProfileCall("QxLd_ReadRuntimeData", hDevice, 0,
                       [&](CQxUserProfile& o) { return o.ReadRuntimeData(pBuffer, nLength); });
}

QXLD_API int QxLd_WriteDefaultData(QxLdDeviceHandle hDevice, const void* pData, unsigned int nLength)
{
    return ProfileCall("QxLd_WriteDefaultData", hDevice, 0,
                       [&](CQxUserProfile& o) { return o.WriteDefaultData(pData, nLength); });
}

QXLD_API int QxLd_WriteRuntimeData(QxLdDeviceHandle hDevice, const void* pData, unsigned int nLength)
{
    return ProfileCall("QxLd_WriteRuntimeData", hDevice, 0,
                       [&](CQxUserProfile& o) { return o.WriteRuntimeData(pData, nLength); });
}

QXLD_API int QxLd_SaveDefaultSetting(QxLdDeviceHandle hDevice)
{
    return ProfileCall("QxLd_SaveDefaultSetting", hDevice, 0,
                       [](CQxUserProfile& o) { return o.SaveDefaultSetting(); });
}

QXLD_API int QxLd_RestoreDefaultSetting(QxLdDeviceHandle hDevice)
{
    return ProfileCall("QxLd_RestoreDefaultSetting", hDevice, 0,
                       [](CQxUserProfile& o) { return o.RestoreDefaultSetting(); });
}

QXLD_API int QxLd_SaveUserSetting(QxLdDeviceHandle hDevice, int nNumber, const char* szName)
{
    // A negative number counts as a huge one. Unlike a configuration's, an empty profile name
    // is taken: it saves the profile without a name.
    return ProfileCall("QxLd_SaveUserSetting", hDevice, NullCheck(szName), [&](CQxUserProfile& o) {
        // The cast wraps, so -1 arrives as 4294967295. No range check is made here; the store's
        // result is returned as it is.
        return o.SaveUserSetting(static_cast<uint32_t>(nNumber), szName);
    });
}

QXLD_API int QxLd_SaveUserSettingToFile(QxLdDeviceHandle hDevice, const char* szPath)
{
    return ProfileCall("QxLd_SaveUserSettingToFile", hDevice, NullCheck(szPath),
                       [&](CQxUserProfile& o) { return o.SaveUserSettingToFile(szPath); });
}

QXLD_API int QxLd_RestoreUserSettingFromIndex(QxLdDeviceHandle hDevice, int nNumber)
{
    return ProfileCall("QxLd_RestoreUserSettingFromIndex", hDevice, 0, [&](CQxUserProfile& o) {
        // Same wrap as in saving: -1 becomes index 4294967295, passed on without a range check
        // here.
        return o.RestoreUserSettingFromIndex(static_cast<uint32_t>(nNumber));
    });
}

QXLD_API int QxLd_RestoreUserSettingFromName(QxLdDeviceHandle hDevice, const char* szName)
{
    return ProfileCall("QxLd_RestoreUserSettingFromName", hDevice, NullCheck(szName),
                       [&](CQxUserProfile& o) { return o.RestoreUserSettingFromName(szName); });
}

QXLD_API int QxLd_RestoreUserSettingFromFile(QxLdDeviceHandle hDevice, const char* szPath)
{
    return ProfileCall("QxLd_RestoreUserSettingFromFile", hDevice, 0,
                       [&](CQxUserProfile& o) { return o.RestoreUserSettingFromFile(szPath); });
}

// The null check comes before the clearing step, so the memset never sees a null list. A call
// refused by the SDK, handle or null check returns before the clearing and leaves the caller's
// memory as it was. The size is spelled out as a product because an array parameter is really a
// pointer to its first row, and sizeof would give the size of a pointer.
QXLD_API int QxLd_ReadProfileNameList(QxLdDeviceHandle hDevice, char szNames[QXLD_PROFILE_COUNT][QXLD_PROFILE_NAME_SIZE])
{
    // The list is cleared before the head is examined, so a failed call leaves it empty.
    return StoreCall<CQxUserProfile>(
        "QxLd_ReadProfileNameList", hDevice, NullCheck(szNames),
        [&] { std::memset(szNames, 0, static_cast<size_t>(QXLD_PROFILE_COUNT) * QXLD_PROFILE_NAME_SIZE); },
        [&](CQxUserProfile& o) {
            // The store also reports a count, but this export has no parameter for it, so it stays
            // local. The names go out as one flat block: row i starts at i *
            // QXLD_PROFILE_NAME_SIZE.
            int32_t nCount = 0;
            return o.ReadProfileNameList(&szNames[0][0], &nCount);
        });
}

QXLD_API int QxLd_SaveDefaultConfig(QxLdDeviceHandle hDevice, const char* pCustomData, int nLength)
{
    return ConfigCall("QxLd_SaveDefaultConfig", hDevice, 0,
                      [&](CQxParameterConfig& o) { return o.SaveDefaultConfig(pCustomData, nLength); });
}

// The caller's array must hold QXLD_USER_CONFIG_COUNT records however few are stored, because the
// clearing step writes them all. pnCount is optional, while a null pNameList is refused.
QXLD_API int QxLd_ReadConfigNameList(QxLdDeviceHandle hDevice, SQxLdUserConfigInfo* pNameList, int* pnCount)
{
    // The list is cleared before the head is examined, so a failed call leaves it empty.
    return StoreCall<CQxParameterConfig>(
        "QxLd_ReadConfigNameList", hDevice, NullCheck(pNameList),
        [&] { std::memset(pNameList, 0, sizeof(SQxLdUserConfigInfo) * QXLD_USER_CONFIG_COUNT); },
        [&](CQxParameterConfig& o) {
            int32_t nCount = 0;
            // The store takes a plain char pointer, so the record array is handed over as raw
            // bytes. A change to the layout of SQxLdUserConfigInfo therefore has to match what the
            // store writes.
            const int nResult = o.ReadConfigNameList(reinterpret_cast<char*>(pNameList), &nCount);
            // The count goes out only on success. After a failure *pnCount keeps its old value, so
            // callers must look at the result first.
            if (nResult == 0 && pnCount != nullptr) {
                *pnCount = nCount;
            }
            return nResult;
        });
}

QXLD_API int QxLd_RemoveAllUserConfig(QxLdDeviceHandle hDevice)
{
    return ConfigCall("QxLd_RemoveAllUserConfig", hDevice, 0, [](CQxParameterConfig& o) { return o.RemoveAllConfig(); });
}

// Both null and "" are refused with QXLD_E_INVALID_ARG before the head is examined or its lock
// taken.
QXLD_API int QxLd_RemoveUserConfigFromName(QxLdDeviceHandle hDevice, const char* szName)
{
    return ConfigCall("QxLd_RemoveUserConfigFromName", hDevice, NameCheck(szName),
                      [&](CQxParameterConfig& o) { return o.RemoveConfigByName(szName); });
}

// ppExtData and pnExtLength go to the store unchecked. A block received through ppExtData is
// handed back with QxLd_ReleaseUserConfigExtData, not with the host's own free or delete, which
// may belong to another runtime.
QXLD_API int QxLd_RestoreDefaultConfig(QxLdDeviceHandle hDevice, char** ppExtData, int* pnExtLength)
{
    return ConfigCall("QxLd_RestoreDefaultConfig", hDevice, 0,
                      [&](CQxParameterConfig& o) { return o.RestoreDefaultConfig(ppExtData, pnExtLength); });
}

QXLD_API int QxLd_RestoreUserConfigFromFile(QxLdDeviceHandle hDevice, const char* szFile, char** ppExtData,
                                            int* pnExtLength)
{
    return ConfigCall("QxLd_RestoreUserConfigFromFile", hDevice, NullCheck(szFile), [&](CQxParameterConfig& o) {
        return o.RestoreConfigFromFile(szFile, ppExtData, pnExtLength);
    });
}

QXLD_API int QxLd_RestoreUserConfigFromName(QxLdDeviceHandle hDevice, const char* szName, char** ppExtData,
                                            int* pnExtLength)
{
    return ConfigCall("QxLd_RestoreUserConfigFromName", hDevice, NameCheck(szName), [&](CQxParameterConfig& o) {
        return o.RestoreConfigByName(szName, ppExtData, pnExtLength);
    });
}

QXLD_API int QxLd_SaveUserConfig(QxLdDeviceHandle hDevice, const SQxLdUserConfigInfo* pInfo, const char* pExtData,
                                 int nExtLength)
{
    // pInfo is tested first so that szName is not read through a null pointer. This expression is
    // evaluated before ConfigCall is entered, so the name is read even when the handle turns out
    // to be bad.
    return ConfigCall("QxLd_SaveUserConfig", hDevice, pInfo != nullptr ? NameCheck(pInfo->szName) : QXLD_E_INVALID_ARG,
                      [&](CQxParameterConfig& o) {
                          SQxLdUserConfigInfo sCopy;
                          // The whole record is copied, so pInfo must point to a full
                          // SQxLdUserConfigInfo and not just to a name.
                          std::memcpy(&sCopy, pInfo, sizeof(sCopy));
                          // Of the record only szName is passed on; changing its other fields has
                          // no effect on what is saved.
                          return o.SaveConfigByName(sCopy.szName, pExtData, nExtLength);
                      });
}

QXLD_API int QxLd_SaveUserConfigToFile(QxLdDeviceHandle hDevice, const char* szFile, const char* pExtData,
                                       int nExtLength)
{
    return ConfigCall("QxLd_SaveUserConfigToFile", hDevice, NullCheck(szFile),
                      [&](CQxParameterConfig& o) { return o.SaveConfigToFile(szFile, pExtData, nExtLength); });
}

QXLD_API int QxLd_ReleaseUserConfigExtData(char** ppExtData)
{
    return Guarded("QxLd_ReleaseUserConfigExtData", QXLD_E_FAILED, [&]() -> int {
        // Without an application object nothing is freed and the pointer stays set, so blocks have
        // to be released while the SDK is still up.
        if (GetApplication() == nullptr) {
            return QXLD_E_NOT_INIT;
        }
        if (ppExtData != nullptr) {
            // The block must come from new char[] to match this delete[]. A null block is fine,
            // since deleting null does nothing, and clearing the pointer afterwards lets a
            // repeated call on the same variable answer 0 without freeing twice.
            delete[] *ppExtData;
            *ppExtData = nullptr;
        }
        return 0;
    });
}
}
