/* The gangue tool of a Dalbox control box: the box sorts waste rock from ore on a belt by
 * itself; the host sets its detection parameters, thresholds, belt speed, point interval, the
 * sorting PLC's address, the base-height filter and the target count, receives the laser
 * frames of each detection and polls the box's object list.
 *
 * Codes: 0 success; -60000 QxLd_Init missing; -79995 null handle (QxLd_SetGangueTargetCount:
 * any handle that is no Dalbox box); -80000 the thresholds on a device that is no Dalbox box;
 * -89995 no gangue tool begun; -89996 the tool cannot be made (no Dalbox box, or the box
 * refused the mode); -59985 a required pointer is null; -79989 no current result; -79978 null
 * callback; -79971 the tool runs already; other codes come from the box.
 *
 * Threads: every call may run at the same time from several host threads; an end or stop waits for
 * the tool's callback in progress (inside it an end is refused, a stop is not waited for), so the
 * host holds no lock its callback takes while it ends or stops the tool. */
#ifndef QXLD_GANGUE_H
#define QXLD_GANGUE_H

#include "qxld_laser.h"
#include "qxld_platform.h"
#include "qxld_types.h"

QXLD_BEGIN_DECLS

/* The box's detection parameters, passed to and from it unchanged. */
typedef struct SQxLdGangueDetectParam {
    uint8_t byData[24];
} SQxLdGangueDetectParam;
QXLD_STATIC_ASSERT(sizeof(SQxLdGangueDetectParam) == 24, "SQxLdGangueDetectParam is 24 bytes");

/* One object of the box's list, as the box reports it. */
typedef struct SQxLdGangueObjResult {
    uint8_t byData[200];
} SQxLdGangueObjResult;
QXLD_STATIC_ASSERT(sizeof(SQxLdGangueObjResult) == 200, "SQxLdGangueObjResult is 200 bytes");
QXLD_STATIC_ASSERT(offsetof(SQxLdGangueObjResult, byData) == 0, "SQxLdGangueObjResult.byData");

QXLD_API int QxLd_BeginDetectGangue(QxLdDeviceHandle hDevice);
QXLD_API void QxLd_EndDetectGangue(QxLdDeviceHandle hDevice);
QXLD_API int QxLd_CalibrationGangue(QxLdDeviceHandle hDevice);
QXLD_API int QxLd_DetectGangue(QxLdDeviceHandle hDevice, int nReserved);
QXLD_API int QxLd_SetGangueDetectParam(QxLdDeviceHandle hDevice, const SQxLdGangueDetectParam* pParam);
QXLD_API int QxLd_GetGangueDetectParam(QxLdDeviceHandle hDevice, SQxLdGangueDetectParam* pParam);
/* A dotted address text; at most 16 bytes of it are sent, up to its terminator. */
QXLD_API int QxLd_SetGanguePLCNetwork(QxLdDeviceHandle hDevice, const char* szAddress);
/* Into a buffer of 16 characters, as "a.b.c.d". */
QXLD_API int QxLd_GetGanguePLCNetwork(QxLdDeviceHandle hDevice, char* szAddress);
QXLD_API int QxLd_SetGanguePointInterval(QxLdDeviceHandle hDevice, int nInterval);
QXLD_API int QxLd_GetGanguePointInterval(QxLdDeviceHandle hDevice, int* pnInterval);
QXLD_API int QxLd_SetGangueConveyorBeltSpeed(QxLdDeviceHandle hDevice, double dSpeed);
QXLD_API int QxLd_GetGangueConveyorBeltSpeed(QxLdDeviceHandle hDevice, double* pdSpeed);
/* Only 1 switches the filter on. */
QXLD_API int QxLd_EnableGangueFilterBaseHeight(QxLdDeviceHandle hDevice, unsigned char byEnable);
/* The filter's state; the code goes to pnCode when it is not null (false on any failure). */
QXLD_API QxLdBool QxLd_IsEnableGangueFilterBaseHeight(QxLdDeviceHandle hDevice, int* pnCode);
QXLD_API int QxLd_SetGangueThres(QxLdDeviceHandle hDevice, int nThres);
QXLD_API int QxLd_GetGangueThres(QxLdDeviceHandle hDevice, int* pnThres);
QXLD_API int QxLd_SetGangueTargetCount(QxLdDeviceHandle hDevice, int nCount);
/* *pnCount holds the room of pObjects in records; min(count, room) are copied and the full
 * count written back. A null pnCount copies nothing and answers 0. */
QXLD_API int QxLd_GetGangueObjResult(QxLdDeviceHandle hDevice, SQxLdGangueObjResult* pObjects, int* pnCount);
QXLD_API int QxLd_GetGangue2DResult(QxLdDeviceHandle hDevice, SQxLd2DPosition* pPoints, int* pnCapacity);
QXLD_API int QxLd_GetGangue3DResult(QxLdDeviceHandle hDevice, SQxLd3DPosition* pPoints, int* pnCapacity);
QXLD_API int QxLd_GetGangueResultPointCount(QxLdDeviceHandle hDevice);
QXLD_API int QxLd_GetGangueImageResult(QxLdDeviceHandle hDevice, SQxLdImageData** ppLeft, SQxLdImageData** ppRight);
QXLD_API int QxLd_StartAutoDetectGangue(QxLdDeviceHandle hDevice, int nReserved, QxLdLaserCallBack fnCallBack,
                                        void* pUserData);
QXLD_API int QxLd_StopAutoDetectGangue(QxLdDeviceHandle hDevice);

QXLD_END_DECLS

#endif
