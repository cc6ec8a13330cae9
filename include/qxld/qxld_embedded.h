/* The embedded side of a head and what its stream carries: the head's embedded Linux and its
 * processing-system channel, data blocks and custom data sent to them, the special commands
 * of the coal application, the stream, laser-line and coal-data outputs, and the custom,
 * heartbeat, stream-listener, trigger-status, gap and trigger-N settings that only the heads
 * of the sibling libraries implement (the built-in head answers those with -80000).
 *
 * Codes: 0 or the head's code; -60000 before QxLd_Init; -79995 for a null handle, and for a
 * handle that is no built-in head (the first group) or no Trellon-family device (the
 * exports marked Trellon-direct, which answer -79995 also before QxLd_Init); -80000 where a
 * device lacks the interface; -59998 for a negative length or capacity, a length beyond
 * 2^31 - 5, or a null buffer with a positive size (nothing is sent).
 *
 * Threads: every call may run at the same time as any other from several host threads on one
 * device; a setting read while another thread changes it comes back whole, old or new. */
#ifndef QXLD_EMBEDDED_H
#define QXLD_EMBEDDED_H

#include "qxld_platform.h"

QXLD_BEGIN_DECLS

/* Built-in heads (other handles: -79995). */
QXLD_API int QxLd_ActivePetaLinux(QxLdDeviceHandle hDevice, QxLdBool bEnable);
/* The same as QxLd_ActivePetaLinux. */
QXLD_API int QxLd_EnablePetaLinux(QxLdDeviceHandle hDevice, QxLdBool bEnable);
QXLD_API int QxLd_ActivePSChannel(QxLdDeviceHandle hDevice, QxLdBool bValue);
QXLD_API int QxLd_SendDataToPeta(QxLdDeviceHandle hDevice, const void* pData, unsigned int nLength);
/* Sent as a begin item, pieces of at most 2 MiB in order, and an end item; the first piece
 * the head refuses ends the transfer with its code. */
QXLD_API int QxLd_SendCustomDataToPS(QxLdDeviceHandle hDevice, const void* pData, unsigned int nLength);
/* The code followed by nLength bytes of pData, without reply data. */
QXLD_API int QxLd_SendCoalSpecialCommand(QxLdDeviceHandle hDevice, int nCode, const void* pData, int nLength);
/* The code alone; the reply is copied into pReply only when nCapacity holds all of it (the
 * command's code is returned either way). */
QXLD_API int QxLd_GetCoalSpecialCommand(QxLdDeviceHandle hDevice, int nCode, void* pReply, int nCapacity);
QXLD_API int QxLd_DisableStreamData(QxLdDeviceHandle hDevice, QxLdBool bDisable);
QXLD_API int QxLd_EnableOutputLaserLine(QxLdDeviceHandle hDevice, QxLdBool bEnable);
QXLD_API int QxLd_EnableOutputCoalData(QxLdDeviceHandle hDevice, QxLdBool bEnable);
/* False before QxLd_Init, for a null or other handle (pStatus untouched then); otherwise the
 * switch, with the read's code in the optional pStatus. */
QXLD_API QxLdBool QxLd_IsDisableStreamData(QxLdDeviceHandle hDevice, int* pStatus);
QXLD_API QxLdBool QxLd_IsEnableOutputLaserLine(QxLdDeviceHandle hDevice, int* pStatus);
QXLD_API QxLdBool QxLd_IsEnableOutputCoalData(QxLdDeviceHandle hDevice, int* pStatus);
/* True while the head streams; false on any failure. */
QXLD_API QxLdBool QxLd_QueryStreamStatus(QxLdDeviceHandle hDevice);
/* True when the head sends results only. pStatus (optional) gets -60000 or -79995 from the
 * checks, else 0 (a failed read answers false with status 0). */
QXLD_API QxLdBool QxLd_IsOnlyResult(QxLdDeviceHandle hDevice, int* pStatus);

/* Trellon-family devices (others: -80000); the words and values are the device's. */
QXLD_API int QxLd_SetCustomCommand(QxLdDeviceHandle hDevice, uint16_t nGroup, uint16_t nCommand,
                                   unsigned int nValue);
QXLD_API int QxLd_GetCustomCommand(QxLdDeviceHandle hDevice, uint16_t nGroup, uint16_t nCommand, void* pResult);
QXLD_API int QxLd_SetDeviceTriggerN(QxLdDeviceHandle hDevice, unsigned int nFirst, unsigned int nSecond);
/* Trellon-family devices, else Dalbox boxes; -80000 for others. */
QXLD_API int QxLd_SetDeviceGap(QxLdDeviceHandle hDevice, uint16_t nGap);

/* Trellon-direct. */
QXLD_API int QxLd_SetSPICustomData(QxLdDeviceHandle hDevice, const void* pData, unsigned int nLength);
QXLD_API int QxLd_EnableHeartBeat(QxLdDeviceHandle hDevice, QxLdBool bEnable, QxLdBool bAutoReconnect,
                                  unsigned int nValue, int nInterval);
QXLD_API int QxLd_EnableStreamListener(QxLdDeviceHandle hDevice, QxLdBool bEnable, unsigned int nValue);
QXLD_API int QxLd_EnableCheckTriggerStatus(QxLdDeviceHandle hDevice, QxLdBool bEnable);

/* Dalbox boxes (others: -80000); the values are the box's. */
QXLD_API int QxLd_SetDalboxDebugCode(QxLdDeviceHandle hDevice, double dCode);
QXLD_API int QxLd_SetDalboxLogType(QxLdDeviceHandle hDevice, unsigned int nType);

QXLD_END_DECLS

#endif
