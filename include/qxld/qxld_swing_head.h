/* Swing settings kept by the head device beside its swing motor: the automatic rotation to the
 * stop angle, the swing debug mode, the swing encoder, the automatic swing ROI, the head-side
 * swing log and the swing-dependent ROI offsets and trace table.
 *
 * Codes: -60000 before QxLd_Init, -79995 for a null handle, then the miss code (-80000 for the
 * rotation switch and the swing log, -89995 for the ROI rows, -79995 otherwise) when the handle
 * is not a head of that kind; -59998 for a null out-pointer.
 *
 * Threads: every call may run at the same time as any other from several host threads on one
 * device; a setting read while another thread changes it comes back whole, old or new. */
#ifndef QXLD_SWING_HEAD_H
#define QXLD_SWING_HEAD_H

#include "qxld_platform.h"

QXLD_BEGIN_DECLS

/* 0 once the handle resolved. */
QXLD_API int QxLd_EnableAutoRotateSwingToStopAngle(QxLdDeviceHandle hDevice, QxLdBool bEnable);
QXLD_API QxLdBool QxLd_IsEnableAutoRotateSwingToStopAngle(QxLdDeviceHandle hDevice, int* pStatus);
/* No SDK or handle tests: -80000 unless the handle is a Kestrin head, then 0. */
QXLD_API int QxLd_EnableSwingDebugMode(QxLdDeviceHandle hDevice, QxLdBool bEnable);
/* A null handle gives -79995 in pStatus even before QxLd_Init; 0 on failure. */
QXLD_API int QxLd_GetSwingEncode(QxLdDeviceHandle hDevice, int* pStatus);
/* Process-wide; works without QxLd_Init and does not use the handle. */
QXLD_API void QxLd_EnableAutoChangeSwingROI(QxLdDeviceHandle hDevice, QxLdBool bEnable);

/* The head's own swing log; -80000 (0 for the count) when the handle is no Kestrin head. */
QXLD_API int QxLd_EnableSwingLog(QxLdDeviceHandle hDevice, QxLdBool bEnable);
QXLD_API int QxLd_GetSwingLogCount(QxLdDeviceHandle hDevice);
/* szText holds at least 255 bytes. */
QXLD_API int QxLd_GetPSSwingLog(QxLdDeviceHandle hDevice, uint32_t nIndex, char* szText);
QXLD_API void QxLd_PrintSwingLog(QxLdDeviceHandle hDevice);
/* 12 bytes. */
QXLD_API int QxLd_GetSwingInterruptInfo(QxLdDeviceHandle hDevice, void* pInfo);

/* ROI offsets by swing angle; miss code -89995. The trace table holds one left and one right
 * offset per 0.1 degree from 0 (QxLd_GetROITraceTableSize entries): -1 when nCount is smaller
 * or the head has no swing motor. */
QXLD_API int QxLd_SetROIOffsetAngle(QxLdDeviceHandle hDevice, float fLeft, float fRight);
QXLD_API int QxLd_GetROIOffsetAngle(QxLdDeviceHandle hDevice, float* pfLeft, float* pfRight);
QXLD_API int QxLd_GetROITraceTableSize(QxLdDeviceHandle hDevice, int* pnSize);
QXLD_API int QxLd_GetROITraceTable(QxLdDeviceHandle hDevice, int* pnLeft, int* pnRight, uint32_t nCount);

QXLD_END_DECLS

#endif
