/* Dust cover and IO control of Kestrin heads: cover and uncover the cameras, the automatic
 * cover control, the stored cover configuration type and the IO control input.
 *
 * Command exports return 0 or an error code. Query exports return the value and write the
 * code to the optional pError (null is allowed). Handles of other device kinds give -79995.
 *
 * Threads: every call may run at the same time as any other from several host threads on one
 * device; a setting read while another thread changes it comes back whole, old or new. */
#ifndef QXLD_COVER_H
#define QXLD_COVER_H

#include "qxld_platform.h"

QXLD_BEGIN_DECLS

QXLD_API int QxLd_CoverCamera(QxLdDeviceHandle hDevice, QxLdBool bCover);
QXLD_API int QxLd_EnableAutoCoverControl(QxLdDeviceHandle hDevice, QxLdBool bEnable);
QXLD_API int QxLd_EnableIOControl(QxLdDeviceHandle hDevice, QxLdBool bEnable);
QXLD_API int QxLd_SetIOControlDbcTh(QxLdDeviceHandle hDevice, int nDbcTh);
QXLD_API int QxLd_SaveDustCoverConfigType(QxLdDeviceHandle hDevice, int eConfigType);
QXLD_API int QxLd_ApplyDustCoverConfigType(QxLdDeviceHandle hDevice, int eConfigType);

/* Null handle: -79995 even before QxLd_Init (QxLd_IsSupportCoverCamera: -60000 first). */
QXLD_API QxLdBool QxLd_IsCoverCamera(QxLdDeviceHandle hDevice, int* pError);
QXLD_API QxLdBool QxLd_IsEnableAutoCoverControl(QxLdDeviceHandle hDevice, int* pError);
QXLD_API QxLdBool QxLd_IsEnableIOControl(QxLdDeviceHandle hDevice, int* pError);
QXLD_API QxLdBool QxLd_IsSupportIOControl(QxLdDeviceHandle hDevice, int* pError);
/* 1000 on failure. */
QXLD_API int QxLd_GetIOControlDbcTh(QxLdDeviceHandle hDevice, int* pError);
QXLD_API int QxLd_QueryDustCoverConfigType(QxLdDeviceHandle hDevice, int* pError);
/* True when the head's stored cover configuration type can be read. */
QXLD_API QxLdBool QxLd_IsSupportApplyDustCoverConfig(QxLdDeviceHandle hDevice, int* pError);
QXLD_API QxLdBool QxLd_IsSupportCoverCamera(QxLdDeviceHandle hDevice, int* pError);

QXLD_END_DECLS

#endif
