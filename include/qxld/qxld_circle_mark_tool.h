/* The infrared circle-mark tool: the 3D positions of round infrared marks a head finds. Begin
 * it as a mark tool (true) or a face-mark tool (false); the other exports reach the mark tool
 * of the handle, or its face-mark tool when it has none. Set the mark diameter and saturation,
 * detect once or run with a callback, read the marks of the last result and save its debug
 * files. Mark tracing (qxld_laser_output.h) needs the head at exactly 120 frames per second.
 *
 * Codes: 0 success; -60000 QxLd_Init missing; -79995 null handle (the start: also a device that
 * is no camera head); -1 no circle-mark tool begun (settings and detection); -89995 no tool
 * (start and stop); -89996 the tool cannot be made; -79978 null callback; -59984 tracing is on
 * and the head does not run at 120 frames per second; -79989 no current result; -59998 a null
 * path; other codes come from the tool or the head.
 *
 * Threads: every call may run at the same time from several host threads; an end or stop waits for
 * the tool's callback in progress (inside it an end is refused, a stop is not waited for), so the
 * host holds no lock its callback takes while it ends or stops the tool. */
#ifndef QXLD_CIRCLE_MARK_TOOL_H
#define QXLD_CIRCLE_MARK_TOOL_H

#include "qxld_circle_mark.h"
#include "qxld_platform.h"
#include "qxld_results.h"
#include "qxld_types.h"

QXLD_BEGIN_DECLS

QXLD_API int QxLd_BeginDetectCircleMark(QxLdDeviceHandle hDevice, QxLdBool bMark);
/* Ends the mark tool of the handle, or its face-mark tool when it has none; nothing happens
 * before QxLd_Init. */
QXLD_API void QxLd_EndDetectCircleMark(QxLdDeviceHandle hDevice);
QXLD_API int QxLd_DetectCircleMark(QxLdDeviceHandle hDevice);
QXLD_API int QxLd_SetCircleMarkDiameter(QxLdDeviceHandle hDevice, uint32_t nDiameter);
QXLD_API int QxLd_SetCircleMarkSatureate(QxLdDeviceHandle hDevice, uint32_t nSaturation);
/* The tool's code; the saturation goes to pnValue when it is not null. */
QXLD_API int QxLd_GetCircleMarkSatureate(QxLdDeviceHandle hDevice, int32_t* pnValue);
/* Every call reaches the tool, also while it runs; a start that fails leaves the callback on
 * the tool. */
QXLD_API int QxLd_StartAutoDetectCircleMark(QxLdDeviceHandle hDevice, QxLdCircleMarkCallBack fnCallBack,
                                            void* pUserData);
QXLD_API int QxLd_StopAutoDetectCircleMark(QxLdDeviceHandle hDevice);
/* *pnCount holds the room of pMarks in records; min(count, room) are copied and the full
 * count written back. A null pnCount copies nothing and answers 0. */
QXLD_API int QxLd_GetCircleMark3DResult(QxLdDeviceHandle hDevice, SQxCircleMarkPosInfo* pMarks, int32_t* pnCount);
/* The number of marks of the current result; 0 without one. */
QXLD_API int QxLd_GetCircleMarkResultPointCount(QxLdDeviceHandle hDevice);
/* Writes the current result's images and a text file of its marks beside szPath (its
 * directory and base name). */
QXLD_API int QxLd_SaveCircleMarkFile(QxLdDeviceHandle hDevice, const char* szPath);

QXLD_END_DECLS

#endif
