/* The logistics tool of a Kestrin head: parcels measured on a conveyor. Begin and end it, set
 * the head's logistics parameters, run it with the logistics callback, calibrate it against
 * the belt, and turn a parcel's points into its rectangle in the colour image.
 *
 * Codes: 0 success; -60000 QxLd_Init missing; -79995 null handle (or a head that is no Kestrin
 * head where one is needed); -89995 no logistics tool begun; -89996 the tool cannot be made;
 * -79993 a null out-pointer, or a null callback of the live calibration; -79978 null callback;
 * -79971 the tool runs already; -80000 the run signal outside run mode 1, or the clip-image
 * mode on a head without colour camera; -79920 a live calibration aborted; -1 a live
 * calibration without success; other codes come from the head.
 *
 * Threads: every call may run at the same time from several host threads; an end or stop waits for
 * the tool's callback in progress (inside it an end is refused, a stop is not waited for), so the
 * host holds no lock its callback takes while it ends or stops the tool. */
#ifndef QXLD_LOGISTICS_TOOL_H
#define QXLD_LOGISTICS_TOOL_H

#include "qxld_platform.h"
#include "qxld_results.h"
#include "qxld_types.h"

QXLD_BEGIN_DECLS

/* A parcel's rectangle in the colour image: x0 and y0 the first corner, x1 = x0 + the kernel's
 * second value, y1 = y0 + its fourth. */
typedef struct SQxLdRect {
    int32_t nX0;
    int32_t nX1;
    int32_t nY0;
    int32_t nY1;
} SQxLdRect;
QXLD_STATIC_ASSERT(sizeof(SQxLdRect) == 16, "SQxLdRect is 16 bytes");
QXLD_STATIC_ASSERT(offsetof(SQxLdRect, nX1) == 4, "SQxLdRect.nX1");
QXLD_STATIC_ASSERT(offsetof(SQxLdRect, nY0) == 8, "SQxLdRect.nY0");
QXLD_STATIC_ASSERT(offsetof(SQxLdRect, nY1) == 12, "SQxLdRect.nY1");

/* ---- measurement ---- */
QXLD_API int QxLd_BeginDetectLogistics(QxLdDeviceHandle hDevice);
QXLD_API void QxLd_EndDetectLogistics(QxLdDeviceHandle hDevice);
/* Setters answer the head's code and keep the value only when the head took it; getters
 * answer the kept copy. */
QXLD_API int QxLd_SetLogisticsFilterHeight(QxLdDeviceHandle hDevice, double dHeight);
QXLD_API int QxLd_GetLogisticsFilterHeight(QxLdDeviceHandle hDevice, double* pdHeight);
/* Answers 0 whatever the head said. */
QXLD_API int QxLd_SetLogisticsSpeed(QxLdDeviceHandle hDevice, double dSpeed);
QXLD_API int QxLd_GetLogisticsSpeed(QxLdDeviceHandle hDevice, double* pdSpeed);
QXLD_API int QxLd_SetLogisticsRunMode(QxLdDeviceHandle hDevice, int nMode);
QXLD_API int QxLd_GetLogisticsRunMode(QxLdDeviceHandle hDevice, int* pnMode);
/* Only in run mode 1. */
QXLD_API int QxLd_LogisticsGenRunSignal(QxLdDeviceHandle hDevice, unsigned char bySignal);
QXLD_API int QxLd_ResetLogisticsBeginOffsetValue(QxLdDeviceHandle hDevice, double dOffset);
QXLD_API int QxLd_AutoStopForMaxScanBlockLen(QxLdDeviceHandle hDevice, double dLength);
QXLD_API int QxLd_GetAutoStopForMaxScanBlockLen(QxLdDeviceHandle hDevice, double* pdLength);
QXLD_API int QxLd_AutoResetForXTotleLength(QxLdDeviceHandle hDevice, double dLength);
QXLD_API int QxLd_GetAutoResetForXTotleLength(QxLdDeviceHandle hDevice, double* pdLength);
QXLD_API int QxLd_AutoResetForObjectInterval(QxLdDeviceHandle hDevice, double dInterval);
QXLD_API int QxLd_GetAutoResetForObjectInterval(QxLdDeviceHandle hDevice, double* pdInterval);
QXLD_API int QxLd_AutoResetForObjectTimeOut(QxLdDeviceHandle hDevice, double dTimeOut);
QXLD_API int QxLd_GetAutoResetForObjectTimeOut(QxLdDeviceHandle hDevice, double* pdTimeOut);
QXLD_API int QxLd_SetLogisticsYDelta(QxLdDeviceHandle hDevice, double dDelta);
QXLD_API int QxLd_GetLogisticsYDelta(QxLdDeviceHandle hDevice, double* pdDelta);
QXLD_API int QxLd_SetLogisticsObjMinPoint(QxLdDeviceHandle hDevice, int nPoints);
QXLD_API int QxLd_GetLogisticsObjMinPoint(QxLdDeviceHandle hDevice, int* pnPoints);
QXLD_API int QxLd_SetLogisticsSplitObjDeltaHeight(QxLdDeviceHandle hDevice, int nHeight);
QXLD_API int QxLd_GetLogisticsSplitObjDeltaHeight(QxLdDeviceHandle hDevice, int* pnHeight);
QXLD_API int QxLd_SetLogisticsScanDelay(QxLdDeviceHandle hDevice, int nDelay);
QXLD_API int QxLd_GetLogisticsScanDelay(QxLdDeviceHandle hDevice, int* pnDelay);
QXLD_API int QxLd_SetLogisticsScanMaxLine(QxLdDeviceHandle hDevice, int nLines);
QXLD_API int QxLd_GetLogisticsScanMaxLine(QxLdDeviceHandle hDevice, int* pnLines);
QXLD_API int QxLd_SetLogisticsEncodeDistance(QxLdDeviceHandle hDevice, float fDistance);
QXLD_API int QxLd_GetLogisticsEncodeDistance(QxLdDeviceHandle hDevice, float* pfDistance);
QXLD_API int QxLd_SetLogisticsPackageSyncType(QxLdDeviceHandle hDevice, int nType);
/* Read from the head. */
QXLD_API int QxLd_GetLogisticsPackageSyncType(QxLdDeviceHandle hDevice, int* pnType);
QXLD_API int QxLd_EnableLogisticsOutputClipImageMode(QxLdDeviceHandle hDevice, int nMode);
QXLD_API int QxLd_SetLogisticsDetectDataType(QxLdDeviceHandle hDevice, int nType);
QXLD_API int QxLd_StartLogisticsAutoDetect(QxLdDeviceHandle hDevice, QxLdLogisticsCallBack fnCallBack,
                                           void* pUserData);
QXLD_API int QxLd_StopLogisticsAutoDetect(QxLdDeviceHandle hDevice);

/* ---- calibration and rectangle ---- */
QXLD_API int QxLd_LogisticsCalibration(QxLdDeviceHandle hDevice);
/* Blocks until the calibration completes or QxLd_LogisticsAbortCalibrationEx is called from
 * another thread; the frames meanwhile reach the callback. */
QXLD_API int QxLd_LogisticsCalibrationEx(QxLdDeviceHandle hDevice, QxLdLogisticsCallBack fnCallBack,
                                         void* pUserData);
QXLD_API int QxLd_LogisticsAbortCalibrationEx(QxLdDeviceHandle hDevice);
QXLD_API int QxLd_ClearLogisticsCalibration(QxLdDeviceHandle hDevice);
QXLD_API int QxLd_LogisticsIsCalibration(QxLdDeviceHandle hDevice, QxLdBool* pbCalibrated);
QXLD_API int QxLd_SetLogisticsCalibAngleRange(QxLdDeviceHandle hDevice, double dFirst, double dSecond);
QXLD_API int QxLd_SetLogisticsCalibAngleStep(QxLdDeviceHandle hDevice, double dStep);
QXLD_API int QxLd_GetLogisticsBasePlaneHeight(QxLdDeviceHandle hDevice, double* pdHeight);
/* 16 doubles: the inverse of the calibrated transform. */
QXLD_API int QxLd_QueryLogisticsInverseRT(QxLdDeviceHandle hDevice, double* pdMatrix);
/* The rectangle of the points in the colour image; all zero whenever the code (written to
 * pnCode when it is not null) is not 0: -79995 no Kestrin head, -79980 no logistics tool,
 * -59998 null points with a positive count or a negative count. */
QXLD_API SQxLdRect QxLd_GetLogisticsRectFromPoints(QxLdDeviceHandle hDevice, const SQxLd3DPoint* pPoints, int nCount,
                                                   double dValue, int* pnCode);

QXLD_END_DECLS

#endif
