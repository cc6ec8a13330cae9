/* Data areas and user-setting profiles kept in a Kestrin head's flash: the default-data and
 * runtime-data areas for the host, the default settings record, ten numbered profiles (0 to 9)
 * with a name each, and the default parameter configuration.
 *
 * Each call reads what it needs from the head again; calls on one head run one at a time.
 * Codes: 0 success; -60000 QxLd_Init missing; -79995 null handle; -80000 the handle is not a
 * Kestrin head (nothing is read or written); -59998 a null name, a null path to save to, a
 * null name list, a name of 64 characters or more; -59985 a null data-area buffer; -79945 a
 * data-area length above 0x80000 or a profile number outside 0 to 9; -79931 an empty path or
 * a null path to restore from; -1 a missing folder or file; -89981 a profile name not in the
 * head's directory; -89997 a stored record whose framing is invalid; other codes come from the
 * head. Saving and restoring settings records answer -80000 in this version. */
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
/* szName: at most 63 characters. */
QXLD_API int QxLd_SaveUserSetting(QxLdDeviceHandle hDevice, int nNumber, const char* szName);
/* The folder of szPath must exist. */
QXLD_API int QxLd_SaveUserSettingToFile(QxLdDeviceHandle hDevice, const char* szPath);
QXLD_API int QxLd_RestoreUserSettingFromIndex(QxLdDeviceHandle hDevice, int nNumber);
QXLD_API int QxLd_RestoreUserSettingFromName(QxLdDeviceHandle hDevice, const char* szName);
QXLD_API int QxLd_RestoreUserSettingFromFile(QxLdDeviceHandle hDevice, const char* szPath);
/* Entry n receives the name of profile n, or an empty text. All 640 bytes are cleared first,
 * also when the call then fails. */
QXLD_API int QxLd_ReadProfileNameList(QxLdDeviceHandle hDevice, char szNames[QXLD_PROFILE_COUNT][QXLD_PROFILE_NAME_SIZE]);

/* ---- default parameter configuration, with nLength bytes of the caller's own data ---- */
QXLD_API int QxLd_SaveDefaultConfig(QxLdDeviceHandle hDevice, const char* pCustomData, int nLength);

QXLD_END_DECLS

#endif
