/* System projects (firmware configurations) of a head and its identity: switch and list the
 * projects, rename the head, set its 16-byte ID, read its project type, running time, chip
 * readings and calibration-tool capability, and the reset entries.
 *
 * Codes: 0 or the head's code; -60000 before QxLd_Init; -79995 for a null handle; -80000 for
 * a device without the operation; -59998 for a null name, ID or chip output (nothing sent).
 *
 * Threads: every call may run at the same time as any other from several host threads on one
 * device; a setting read while another thread changes it comes back whole, old or new. */
#ifndef QXLD_PROJECT_IDENTITY_H
#define QXLD_PROJECT_IDENTITY_H

#include "qxld_platform.h"

QXLD_BEGIN_DECLS

/* Heads with an update interface. These three test neither QxLd_Init nor a null handle: a
 * handle that names no such head answers -80000 (null for the array). */
QXLD_API int QxLd_SwitchSystemPrj(QxLdDeviceHandle hDevice, int nProject);
/* The current project, -1 when the head does not answer. */
QXLD_API int QxLd_GetCurrentSystemPrj(QxLdDeviceHandle hDevice);
/* The head's projects as *pnCount entries of 64 bytes, or null (count 0 after a failed
 * query; a null pnCount asks nothing). The list belongs to the device and stays valid until
 * the next call for the same device or until it is closed. */
QXLD_API const char* QxLd_GetSystemPrjArray(QxLdDeviceHandle hDevice, int* pnCount);

/* Built-in heads and Dalbox boxes (others: -80000). A box takes the name's first 32 bytes
 * (up to its terminator) in a zeroed 64-byte buffer. pID: 16 bytes. */
QXLD_API int QxLd_RenameDeviceName(QxLdDeviceHandle hDevice, const char* szName);
QXLD_API int QxLd_SetDeviceID(QxLdDeviceHandle hDevice, const void* pID);

/* Resetting a head is not offered: -80000 for any handle after the checks. */
QXLD_API int QxLd_ResetDevice(QxLdDeviceHandle hDevice);
/* The Dalbox library's reset entry with pArgument; -80000 without that library. */
QXLD_API int QxLd_ResetDalboxDevice(void* pArgument);

/* The project type of a built-in head (2 logistics, 3 infrared mark, ...); -60000 and -79995
 * come back as the value, and any other device gives 0. */
QXLD_API int QxLd_GetProjectType(QxLdDeviceHandle hDevice);
/* Running time of a built-in head (0.0 when the read fails); pStatus (optional) gets -60000,
 * -79995 or 0. */
QXLD_API double QxLd_GetSystemRuntime(QxLdDeviceHandle hDevice, int* pStatus);
/* Chip readings 1 to 4 of a built-in head: three floats; other indexes -80000. */
QXLD_API int QxLd_QueryChipInfo(QxLdDeviceHandle hDevice, int nIndex, float* pfA, float* pfB, float* pfC);
/* True when the head reports the calibration-tool capability. */
QXLD_API QxLdBool QxLd_HasCalibToolCap(QxLdDeviceHandle hDevice);

QXLD_END_DECLS

#endif
