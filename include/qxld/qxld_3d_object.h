/* The 3D-object tool of a Dalbox head: the head matches a model object it was given and
 * reports every object it finds, in space and in the left and right images, with the frame's
 * lines. The host begins the tool on a device handle, hands over the model and the detection
 * limits, detects once or continuously with a callback, and reads the current result per
 * object as heap records (qxld_results.h) that it gives back with the release exports.
 *
 * Codes: 0 success; -60000 QxLd_Init missing; -79995 null handle, or a null out pointer of a
 * record or grab-point getter; -59998 null model data; -79980 no tool begun (configuration,
 * detection); -89995 no tool begun (continuous start and stop); -89996 the tool cannot be made
 * (the head is no Dalbox head); -79978 null callback; -79971 the tool runs already; -79989 no
 * current result, or an object index outside 0 .. count - 1; -79950 a record cannot be
 * allocated (nothing is handed out); -1 a null count pointer of the line getters; other codes
 * come from the head.
 *
 * Threads: every call may run at the same time from several host threads; an end or stop waits for
 * the tool's callback in progress (inside it an end is refused, a stop is not waited for), so the
 * host holds no lock its callback takes while it ends or stops the tool. */
#ifndef QXLD_3D_OBJECT_H
#define QXLD_3D_OBJECT_H

#include "qxld_platform.h"
#include "qxld_results.h"
#include "qxld_shapes.h"
#include "qxld_types.h"

QXLD_BEGIN_DECLS

QXLD_API int QxLd_BeginDetect3DObject(QxLdDeviceHandle hDevice);
QXLD_API int QxLd_EndDetect3DObject(QxLdDeviceHandle hDevice);
/* The model: an opaque block of nLength bytes the head reads. */
QXLD_API int QXLD_SetDetectObject(QxLdDeviceHandle hDevice, const void* pData, uint32_t nLength);
QXLD_API int QxLd_ConfigDetect3DObjectDistance(QxLdDeviceHandle hDevice, int32_t nMin, int32_t nMax);
QXLD_API int QxLd_ConfigDetect3DObjectMinEdges(QxLdDeviceHandle hDevice, uint32_t nEdges);
QXLD_API int QxLd_ConfigDetect3DObjectThres(QxLdDeviceHandle hDevice, double dThres1, double dThres2, double dThres3);
QXLD_API int QxLd_Detect3DObject(QxLdDeviceHandle hDevice);
/* The callback runs on the tool's thread; its records are valid only during the call. */
QXLD_API int QxLd_StartAutoDetect3DObject(QxLdDeviceHandle hDevice, QxLd3DObjectCallBack fnCallBack, void* pUserData);
QXLD_API int QxLd_StopAutoDetect3DObject(QxLdDeviceHandle hDevice);
/* The number of objects of the current result (-79989 without one). */
QXLD_API int QxLd_Get3DObjectResultCount(QxLdDeviceHandle hDevice);
/* A new record of object nIndex in *ppOut, to be given back with the matching release; *ppOut
 * is unchanged on failure. */
QXLD_API int QxLd_Get3DObject2DResult(QxLdDeviceHandle hDevice, int32_t nIndex, SQxLd2DObjectResult** ppOut);
QXLD_API int QxLd_Get3DObject3DResult(QxLdDeviceHandle hDevice, int32_t nIndex, SQxLd3DObjectResult** ppOut);
/* Frees the record and everything it points to and nulls *ppRecord; 0, also for null. */
QXLD_API int QxLd_Release3DObject2DResult(SQxLd2DObjectResult** ppRecord);
QXLD_API int QxLd_Release3DObject3DResult(SQxLd3DObjectResult** ppRecord);
QXLD_API int QxLd_Get3DObjectResultGrabPoint(QxLdDeviceHandle hDevice, int32_t nIndex, SQxLd3DPoint* pOut);
/* *pnCount holds the room of the buffer in records; min(count, room) records are copied and
 * the full count written back. */
QXLD_API int QxLd_Get3DObjectLine2DResult(QxLdDeviceHandle hDevice, SQxLd2DLineResult* pLines, int32_t* pnCount);
QXLD_API int QxLd_Get3DObjectLine3DResult(QxLdDeviceHandle hDevice, SQxLd3DLineResult* pLines, int32_t* pnCount);

QXLD_END_DECLS

#endif
