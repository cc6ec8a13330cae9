/* The colour-mark tool of a Corvane head: begin and end it, choose the colour and the search
 * areas, detect once or run with a callback, read the marks and the two images of its current
 * result; and the two conversions between 3D points and pixel pairs through a head's Q matrix.
 *
 * Codes: 0 success; -60000 QxLd_Init missing; -79995 null handle (the conversions: no device,
 * or a null array); -1 no colour-mark tool begun (configuration and detection); -89995 no
 * tool (start and stop); -79978 null callback; -79989 no current result; -80000 a device kind
 * the conversions do not know; other codes come from the tool or the head.
 *
 * Threads: every call may run at the same time from several host threads; an end or stop waits for
 * the tool's callback in progress (inside it an end is refused, a stop is not waited for), so the
 * host holds no lock its callback takes while it ends or stops the tool. */
#ifndef QXLD_COLOR_MARK_H
#define QXLD_COLOR_MARK_H

#include "qxld_platform.h"
#include "qxld_results.h"
#include "qxld_types.h"

QXLD_BEGIN_DECLS

QXLD_API int QxLd_BeginDetectColorMark(QxLdDeviceHandle hDevice);
QXLD_API void QxLd_EndDetectColorMark(QxLdDeviceHandle hDevice);
/* 1 red, 2 green, 3 blue; other values change nothing. */
QXLD_API int QxLd_ConfigColorMarkDetectColor(QxLdDeviceHandle hDevice, uint32_t nColor);
QXLD_API int QxLd_ConfigColorMarkROI(QxLdDeviceHandle hDevice, const SQxLdROIRect* pLeft, const SQxLdROIRect* pRight);
QXLD_API int QxLd_ConfigColorMarkAutoROIExternLength(QxLdDeviceHandle hDevice, uint32_t nLength);
QXLD_API int QxLd_SetColorMarkTrackPointCount(QxLdDeviceHandle hDevice, uint32_t nCount);
QXLD_API int QxLd_DetectColorMark(QxLdDeviceHandle hDevice);
/* Every call reaches the tool, also while it runs. */
QXLD_API int QxLd_StartColorMarkAutoDetect(QxLdDeviceHandle hDevice, QxLdColorMarkCallBack fnCallBack,
                                           void* pUserData);
QXLD_API int QxLd_StopColorMarkAutoDetect(QxLdDeviceHandle hDevice);
/* *pnCount holds the room of pMarks in records; min(count, room) are copied and the full
 * count written back. A null pnCount copies nothing and answers 0. */
QXLD_API int QxLd_GetColorMarkResult(QxLdDeviceHandle hDevice, SQxLdColorMarkResult* pMarks, int32_t* pnCount);
QXLD_API int QxLd_GetResultColorMarkCount(QxLdDeviceHandle hDevice);
/* Images the host frees with QxLd_ReleaseImage; a null out-pointer is skipped. */
QXLD_API int QxLd_GetColorMarkImageResult(QxLdDeviceHandle hDevice, SQxLdImageData** ppLeft,
                                          SQxLdImageData** ppRight);
/* Each point into its left and right pixel; a pixel that cannot be computed (a point at
 * Z = 0, a value outside the int32 range) is (-1, -1). */
QXLD_API int QxLd_Calc2DPointFrom3DPoint(QxLdDeviceHandle hDevice, const SQxLd3DPoint* pPoints,
                                         SQxLd2DPoint* pLeft, SQxLd2DPoint* pRight, int32_t nCount);
/* Each pixel pair (only the right pixel's column is read) into its point; a pair whose
 * disparity gives w = 0 yields the floating-point infinities or NaN. */
QXLD_API int QxLd_Calc3DPointFrom2DPoint(QxLdDeviceHandle hDevice, const SQxLd2DPoint* pLeft,
                                         const SQxLd2DPoint* pRight, SQxLd3DPoint* pPoints, int32_t nCount);

QXLD_END_DECLS

#endif
