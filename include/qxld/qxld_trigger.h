/* Trigger and encoder inputs of a device: trigger mode, software trigger pulses, trigger delay,
 * polarity, division and debounce, the external-signal and external-enable switches, the swap
 * of the two trigger signals, the encoder in-point signal, the strobe trigger-out mode and the
 * trigger-out signal, and the encoder status of a Kestrin head. Values pass unconverted.
 *
 * Command exports return 0 or an error code: -60000 before QxLd_Init, -79995 for a null handle
 * or one that names no device, -80000 when the device has no trigger interface or the export
 * needs a Kestrin head (or, for the trigger mode, a device of kind 2 or 4). Query exports
 * return the value and write the code to the optional pError; on failure the value is the
 * default named beside each.
 *
 * Threads: every call may run at the same time as any other from several host threads on one
 * device; a setting read while another thread changes it comes back whole, old or new. */
#ifndef QXLD_TRIGGER_H
#define QXLD_TRIGGER_H

#include "qxld_platform.h"

QXLD_BEGIN_DECLS

/* Any device with a trigger interface. */
QXLD_API int QxLd_GenerateTriggerSignal(QxLdDeviceHandle hDevice);
QXLD_API int QxLd_SetTriggerPolar(QxLdDeviceHandle hDevice, QxLdBool bPolar);
QXLD_API int QxLd_SetTriggerDivCoe(QxLdDeviceHandle hDevice, int nCoe);
QXLD_API int QxLd_IgnoreTriggerExtSignal(QxLdDeviceHandle hDevice, QxLdBool bIgnore);
QXLD_API int QxLd_EnableTriggerHwExtEn(QxLdDeviceHandle hDevice, QxLdBool bEnable);
QXLD_API int QxLd_GenerateTriggerSoftExtEn(QxLdDeviceHandle hDevice, QxLdBool bEnable);
QXLD_API int QxLd_SetStrobeTriggerOutMode(QxLdDeviceHandle hDevice, int nMode);
QXLD_API int QxLd_GenerateTriggerOutSignal(QxLdDeviceHandle hDevice, QxLdBool bOn);

/* Kestrin heads only. Delays exist for trigger types 2, 3 and 9 (others: -80000). */
QXLD_API int QxLd_SetTriggerDelay(QxLdDeviceHandle hDevice, int nTriggerType, int nDelay);
/* *pnDelay is written only on success. */
QXLD_API int QxLd_GetTriggerDelay(QxLdDeviceHandle hDevice, int nTriggerType, int* pnDelay);
QXLD_API int QxLd_SwapTriggerSignal(QxLdDeviceHandle hDevice, QxLdBool bSwap);
QXLD_API int QxLd_SetEnInPointSignal(QxLdDeviceHandle hDevice, int nSignal);
QXLD_API int QxLd_SetTriggerDebounce(QxLdDeviceHandle hDevice, int nDebounce);
/* Three 32-bit encoder status words into pnStatus (room for 3). */
QXLD_API int QxLd_GetEncoderStatus(QxLdDeviceHandle hDevice, uint32_t* pnStatus);
QXLD_API int QxLd_ResetEncoder(QxLdDeviceHandle hDevice);

/* Devices of kinds 2 and 4. */
QXLD_API int QxLd_SetTriggerMode(QxLdDeviceHandle hDevice, int nMode);
/* Kinds 2 and 4, and Dalbox boxes by their own query; -1 on failure. */
QXLD_API int QxLd_GetTriggerMode(QxLdDeviceHandle hDevice, int* pError);

/* Queries of the trigger interface; defaults false or 0 unless said. */
QXLD_API QxLdBool QxLd_GetTriggerPolar(QxLdDeviceHandle hDevice, int* pError);
QXLD_API int QxLd_GetTriggerDivCoe(QxLdDeviceHandle hDevice, int* pError);
QXLD_API QxLdBool QxLd_IsIgnoreTriggerExtSignal(QxLdDeviceHandle hDevice, int* pError);
QXLD_API QxLdBool QxLd_IsEnableTriggerHwExtEn(QxLdDeviceHandle hDevice, int* pError);
/* 1 on failure; a handle that names no device gives -80000. */
QXLD_API int QxLd_GetEnInPointSignal(QxLdDeviceHandle hDevice, int* pError);
QXLD_API int QxLd_GetStrobeTriggerOutMode(QxLdDeviceHandle hDevice, int* pError);
/* Before QxLd_Init it returns -60000, for a null handle -79995, and leaves *pError as it was. */
QXLD_API int QxLd_GetTriggerDebounce(QxLdDeviceHandle hDevice, int* pError);
/* Kestrin heads are asked as well. */
QXLD_API QxLdBool QxLd_IsTriggerOutOnSignal(QxLdDeviceHandle hDevice, int* pError);
/* Kestrin heads only; -79995 for any other device. */
QXLD_API QxLdBool QxLd_IsSwapTriggerSignal(QxLdDeviceHandle hDevice, int* pError);
QXLD_API QxLdBool QxLd_IsSupportBiPhaseEncoder(QxLdDeviceHandle hDevice, int* pError);

QXLD_END_DECLS

#endif
