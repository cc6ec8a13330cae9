/* Data areas and user-setting profiles kept in a Kestrin head's flash: the default-data and
 * runtime-data areas for the host, the default settings record, ten numbered profiles (0 to 9)
 * with a name each or none, and the default parameter configuration.
 *
 * Each call reads what it needs from the head again; calls on one head run one at a time.
 * Codes: 0 success; -60000 QxLd_Init missing; -79995 null handle; -80000 the handle is not a
 * Kestrin head (nothing is read or written); -59998 a null name, a null path to save to, a
 * null name list, a name of 64 characters or more; -59985 a null data-area buffer; -79945 a
 * data-area length above 0x80000 or a profile number outside 0 to 9; -79931 an empty path or
 * a null path to restore from; -1 a missing folder or file; -89981 a profile name not in the
 * head's directory, and the empty name always; -89982 a save under a name another profile
 * holds (nothing written); -89997 a stored record whose framing is invalid; other codes come
 * from the head. Saving and restoring settings records answer -80000 in this version.
 *
 * Threads: every call may run at the same time as any other from several host threads on one
 * device; a setting read while another thread changes it comes back whole, old or new. */
#ifndef QXLD_PROFILE_H
#define QXLD_PROFILE_H

#include "qxld_platform.h"

QXLD_BEGIN_DECLS

/* Largest data area, in bytes. */
#define QXLD_DATA_AREA_MAX_LENGTH 0x80000
/* Profiles and the room of one name in the name list (63 characters and the NUL). */
#define QXLD_PROFILE_COUNT 10
#define QXLD_PROFILE_NAME_SIZE 64

/* ---- the two data areas: nLength bytes of the caller's buffer ---- */
QXLD_API int QxLd_ReadDefaultData(QxLdDeviceHandle hDevice, void* pBuffer, unsigned int nLength);
QXLD_API int QxLd_ReadRuntimeData(QxLdDeviceHandle hDevice, void* pBuffer, unsigned int nLength);
QXLD_API int QxLd_WriteDefaultData(QxLdDeviceHandle hDevice, const void* pData, unsigned int nLength);
QXLD_API int QxLd_WriteRuntimeData(QxLdDeviceHandle hDevice, const void* pData, unsigned int nLength);

/* ---- settings records ---- */
QXLD_API int QxLd_SaveDefaultSetting(QxLdDeviceHandle hDevice);
QXLD_API int QxLd_RestoreDefaultSetting(QxLdDeviceHandle hDevice);
/* szName: at most 63 characters. The empty name is no name: the profile is saved without one
 * (its old name is dropped) and is reached by number only; other profiles' names stay. */
QXLD_API int QxLd_SaveUserSetting(QxLdDeviceHandle hDevice, int nNumber, const char* szName);
/* The folder of szPath must exist. */
QXLD_API int QxLd_SaveUserSettingToFile(QxLdDeviceHandle hDevice, const char* szPath);
QXLD_API int QxLd_RestoreUserSettingFromIndex(QxLdDeviceHandle hDevice, int nNumber);
QXLD_API int QxLd_RestoreUserSettingFromName(QxLdDeviceHandle hDevice, const char* szName);
QXLD_API int QxLd_RestoreUserSettingFromFile(QxLdDeviceHandle hDevice, const char* szPath);
/* Entry n receives the name of profile n, or an empty text. All 640 bytes are cleared first,
 * also when the call then fails. */
QXLD_API int QxLd_ReadProfileNameList(QxLdDeviceHandle hDevice, char szNames[QXLD_PROFILE_COUNT][QXLD_PROFILE_NAME_SIZE]);

/* ---- named parameter configurations: every setting of the head, its accessories and the
 * laser tool begun on the handle, with the caller's own data, in 200 named slots of the
 * head's memory, a default one, or files. Codes besides those above: -59998 an empty or null
 * name, a name without NUL in its 64 bytes, a null file name, a null name list, a negative
 * length, a null block with a length, or custom data too long for the record (about
 * 128 KiB less the settings); -79897 no free slot for a new name; -79945 a slot of 200 or
 * more; -79931 an empty file name; -89981 a name not saved; -89983 another writer (another
 * host) changed the index while a save or removal ran, or replaced the entry or slot just
 * saved; -89997 a stored record or index whose framing is invalid (nothing applied). ---- */
#define QXLD_USER_CONFIG_COUNT 200

typedef struct SQxLdUserConfigInfo {
    char szName[64];    /* NUL-terminated, at most 63 characters */
    char szRemark[256]; /* NUL-terminated */
} SQxLdUserConfigInfo;
QXLD_STATIC_ASSERT(sizeof(SQxLdUserConfigInfo) == 320, "SQxLdUserConfigInfo is 320 bytes");

/* nLength bytes of the caller's own data are stored with the default configuration. */
QXLD_API int QxLd_SaveDefaultConfig(QxLdDeviceHandle hDevice, const char* pCustomData, int nLength);
/* pNameList: 200 records, all zeroed first (also when the call then fails); row r gets the
 * configuration saved r-th among those kept. *pnCount (may be null): the number saved. */
QXLD_API int QxLd_ReadConfigNameList(QxLdDeviceHandle hDevice, SQxLdUserConfigInfo* pNameList, int* pnCount);
QXLD_API int QxLd_RemoveAllUserConfig(QxLdDeviceHandle hDevice);
QXLD_API int QxLd_RemoveUserConfigFromName(QxLdDeviceHandle hDevice, const char* szName);
/* Saving under a name already saved replaces its settings and remark. */
QXLD_API int QxLd_SaveUserConfig(QxLdDeviceHandle hDevice, const SQxLdUserConfigInfo* pInfo, const char* pExtData,
                                 int nExtLength);
/* The folder must exist; a bare file name is in the working directory. */
QXLD_API int QxLd_SaveUserConfigToFile(QxLdDeviceHandle hDevice, const char* szFile, const char* pExtData,
                                       int nExtLength);
/* The restores apply the stored settings and hand the stored custom data out in a block the
 * caller frees with QxLd_ReleaseUserConfigExtData (null and 0 for none); with either output
 * null nothing is handed out. */
QXLD_API int QxLd_RestoreDefaultConfig(QxLdDeviceHandle hDevice, char** ppExtData, int* pnExtLength);
QXLD_API int QxLd_RestoreUserConfigFromName(QxLdDeviceHandle hDevice, const char* szName, char** ppExtData,
                                            int* pnExtLength);
QXLD_API int QxLd_RestoreUserConfigFromFile(QxLdDeviceHandle hDevice, const char* szFile, char** ppExtData,
                                            int* pnExtLength);
/* Frees *ppExtData and sets it to null; harmless on a null pointer or block. -60000 without
 * QxLd_Init, else 0. */
QXLD_API int QxLd_ReleaseUserConfigExtData(char** ppExtData);

QXLD_END_DECLS

#endif
