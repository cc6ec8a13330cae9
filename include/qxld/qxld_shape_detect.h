/* Shape detection in Dalbox heads: line, rectangle and triangle detectors. The head detects;
 * the host begins a detector on a device handle, sets its distance window, triggers a
 * detection (rectangles and triangles with a list of search points the head reads) and copies
 * the last result out as 2D and 3D records (qxld_shapes.h).
 *
 * Codes: 0 success; -60000 QxLd_Init missing; -79995 null handle; -89996 the detector cannot
 * be made (the head is no Dalbox head); -1 no detector begun, or the detector refused (a
 * distance window whose minimum is not below its maximum); -79989 no result; -59998 a negative
 * point count, or a null point array with a positive count (nothing is sent); other codes come
 * from the head.
 *
 * Threads: every call may run at the same time from several host threads; an end or stop waits for
 * the tool's callback in progress (inside it an end is refused, a stop is not waited for), so the
 * host holds no lock its callback takes while it ends or stops the tool. */
#ifndef QXLD_SHAPE_DETECT_H
#define QXLD_SHAPE_DETECT_H

#include "qxld_laser_tool.h"
#include "qxld_platform.h"
#include "qxld_shapes.h"
#include "qxld_types.h"

QXLD_BEGIN_DECLS

/* Record copy-outs: *pnCount holds the room of the buffer in records; min(count, room) records
 * are copied and the full count written back. A null pnCount copies nothing and answers -1.
 * The counts answer 0 without a result. */

/* ---- lines ---- */
QXLD_API int QxLd_BeginDetectLine(QxLdDeviceHandle hDevice);
QXLD_API int QxLd_ConfigDetectLineDistance(QxLdDeviceHandle hDevice, int32_t nMin, int32_t nMax);
QXLD_API int QxLd_DetectLine(QxLdDeviceHandle hDevice);
QXLD_API void QxLd_EndDetectLine(QxLdDeviceHandle hDevice);
QXLD_API int QxLd_GetLine2DResult(QxLdDeviceHandle hDevice, SQxLd2DLineResult* pLines, int32_t* pnCount);
QXLD_API int QxLd_GetLine3DResult(QxLdDeviceHandle hDevice, SQxLd3DLineResult* pLines, int32_t* pnCount);
QXLD_API int QxLd_GetLineResultCount(QxLdDeviceHandle hDevice);

/* ---- rectangles: search points of two doubles each ---- */
QXLD_API int QxLd_BeginDetectRect(QxLdDeviceHandle hDevice);
QXLD_API int QxLd_ConfigDetectRectDistance(QxLdDeviceHandle hDevice, int32_t nMin, int32_t nMax);
QXLD_API int QxLd_DetectRect(QxLdDeviceHandle hDevice, const SQxLd2DPointD* pPoints, int32_t nCount);
QXLD_API void QxLd_EndDetectRect(QxLdDeviceHandle hDevice);
QXLD_API int QxLd_GetRect2DResult(QxLdDeviceHandle hDevice, SQxLd2DRectResult* pRects, int32_t* pnCount);
QXLD_API int QxLd_GetRect3DResult(QxLdDeviceHandle hDevice, SQxLd3DRectResult* pRects, int32_t* pnCount);
QXLD_API int QxLd_GetRectResultCount(QxLdDeviceHandle hDevice);

/* ---- triangles: search points of three doubles each ---- */
QXLD_API int QxLd_BeginDetectTriangle(QxLdDeviceHandle hDevice);
QXLD_API int QxLd_ConfigDetectTriangleDistance(QxLdDeviceHandle hDevice, int32_t nMin, int32_t nMax);
QXLD_API int QxLd_DetectTriangle(QxLdDeviceHandle hDevice, const SQxLd3DPoint* pPoints, int32_t nCount);
QXLD_API void QxLd_EndDetectTriangle(QxLdDeviceHandle hDevice);
QXLD_API int QxLd_GetTriangle2DResult(QxLdDeviceHandle hDevice, SQxLd2DTriangleResult* pTriangles,
                                      int32_t* pnCount);
QXLD_API int QxLd_GetTriangle3DResult(QxLdDeviceHandle hDevice, SQxLd3DTriangleResult* pTriangles,
                                      int32_t* pnCount);
QXLD_API int QxLd_GetTriangleResultCount(QxLdDeviceHandle hDevice);

QXLD_END_DECLS

#endif
