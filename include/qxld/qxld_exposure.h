/* Exposure, trigger and range settings of Kestrin heads beside the ordinary exposure and
 * trigger exports: the multi-rate (HDR) scheme, trigger delay, camera trigger and encoder
 * counters, pupil distance, working range, anti-reflection compensation, laser contrast ratio,
 * RS-485 output and Modbus baud rate.
 *
 * Command exports return 0 or an error code: -60000 before QxLd_Init, -79995 for a null handle,
 * then the miss code of the export (-79995, or -89995 where noted) when the handle is no Kestrin
 * head, -59998 for a null required pointer. Query exports return the value and write the code to
 * the optional pStatus (null is allowed). The anti-reflection settings need a head with an
 * enabled swing motor or a strobe laser: -80000 otherwise.
 *
 * Threads: every call may run at the same time as any other from several host threads on one
 * device; a setting read while another thread changes it comes back whole, old or new. */
#ifndef QXLD_EXPOSURE_H
#define QXLD_EXPOSURE_H

#include "qxld_platform.h"

QXLD_BEGIN_DECLS

/* Camera trigger and encoder counters (20 bytes). */
typedef struct SQxLdTriggerEncoderData {
    int32_t nEncoder0;          /* encoder word 0, low 16 bits */
    int32_t nEncoder1;          /* encoder word 1, low 16 bits */
    int32_t nEncoder2;          /* encoder word 2 */
    int32_t nCameraTriggerLow;  /* camera trigger count, low half, times 10 */
    int32_t nCameraTriggerHigh; /* camera trigger count, high half, times 10 */
} SQxLdTriggerEncoderData;
QXLD_STATIC_ASSERT(sizeof(SQxLdTriggerEncoderData) == 20, "SQxLdTriggerEncoderData is 20 bytes");

QXLD_API QxLdBool QxLd_IsSupportMulRate(QxLdDeviceHandle hDevice, int* pStatus);
QXLD_API int QxLd_SetMulInterRate(QxLdDeviceHandle hDevice, int nRate);
QXLD_API int QxLd_SetMulRateCycle(QxLdDeviceHandle hDevice, int nCycle);
QXLD_API int QxLd_SetLowExpNum(QxLdDeviceHandle hDevice, int nCount);
/* These getters give -60000 and -79995 as the value itself and leave pStatus untouched. */
QXLD_API int QxLd_GetMulInterRate(QxLdDeviceHandle hDevice, int* pStatus);
QXLD_API int QxLd_GetMulRateCycle(QxLdDeviceHandle hDevice, int* pStatus);
QXLD_API int QxLd_GetLowExpNum(QxLdDeviceHandle hDevice, int* pStatus);
/* -59998, nothing written, unless nCycle >= nLowExpNum + 2 * nInterRate; then cycle, rate and
 * count are written in that order, the first failure ending it. */
QXLD_API int QxLd_SetHDRConfig(QxLdDeviceHandle hDevice, int nCycle, int nInterRate, int nLowExpNum);
/* Each pointer may be null; those given receive their value (0 for what was not read). */
QXLD_API int QxLd_GetHDRConfig(QxLdDeviceHandle hDevice, int* pnCycle, int* pnInterRate, int* pnLowExpNum);

QXLD_API QxLdBool QxLd_IsSupportTrigDelay(QxLdDeviceHandle hDevice, int* pStatus);
QXLD_API int QxLd_SetTrigDelay(QxLdDeviceHandle hDevice, int nDelay);
/* -60000 and -79995 as the value itself, pStatus untouched. */
QXLD_API int QxLd_GetTrigDelay(QxLdDeviceHandle hDevice, int* pStatus);
/* Any head with a trigger interface; -80000 for one without. */
QXLD_API QxLdBool QxLd_HasTriggerSignalToCamera(QxLdDeviceHandle hDevice, int* pStatus);
/* -1 for a null record. */
QXLD_API int QxLd_GetCameraTriggerEncoderData(QxLdDeviceHandle hDevice, SQxLdTriggerEncoderData* pData);

/* Miss code -89995; the getter gives -60000 and -79995 as the value itself. */
QXLD_API int QxLd_SetPupilDistance(QxLdDeviceHandle hDevice, int nDistance);
QXLD_API int QxLd_GetPupilDistance(QxLdDeviceHandle hDevice, int* pStatus);

/* Near and far limit, kept by the device and in the head's data store; 0 once the handle
 * resolved, whatever the store answered. */
QXLD_API int QxLd_SetMaxWorkRange(QxLdDeviceHandle hDevice, double dNear, double dFar);
QXLD_API int QxLd_GetMaxWorkRange(QxLdDeviceHandle hDevice, double* pdNear, double* pdFar);

QXLD_API int QxLd_SetAntiReflectCmpsDirType(QxLdDeviceHandle hDevice, int nType);
QXLD_API int QxLd_GetAntiReflectCmpsDirType(QxLdDeviceHandle hDevice, int* pStatus);
QXLD_API int QxLd_SetAntiReflectCmpsDot(QxLdDeviceHandle hDevice, int nValue);
QXLD_API int QxLd_GetAntiReflectCmpsDot(QxLdDeviceHandle hDevice, int* pStatus);
QXLD_API int QxLd_EnableAntiReflectDebug(QxLdDeviceHandle hDevice, QxLdBool bEnable);
QXLD_API QxLdBool QxLd_IsEnableAntiReflectDebug(QxLdDeviceHandle hDevice, int* pStatus);

/* 8 bytes. */
QXLD_API int QxLd_GetLaserContrastRatio(QxLdDeviceHandle hDevice, void* pValue);

QXLD_API int QxLd_Enable485Signal(QxLdDeviceHandle hDevice, QxLdBool bEnable);
/* A null handle gives -79995 even before QxLd_Init. */
QXLD_API QxLdBool QxLd_IsEnable485Signal(QxLdDeviceHandle hDevice, int* pStatus);
/* Miss code -89995; the getter gives -60000 and -79995 as the value itself. */
QXLD_API int QxLd_SetModbusBaudRate(QxLdDeviceHandle hDevice, int nBaudRate);
QXLD_API int QxLd_GetModbusBaudRate(QxLdDeviceHandle hDevice, int* pStatus);

QXLD_END_DECLS

#endif
