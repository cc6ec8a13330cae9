/* What a Kestrin head and the laser-line tool put out, and the mark tracing of the infrared
 * circle-mark tool begun on a handle.
 *
 * Codes: 0 success; -60000 QxLd_Init missing; -79995 null or unknown handle; -80000 the head is
 * not a Kestrin head (head switches) or the tool's head cannot trace marks; -89995 no laser tool
 * begun; -1 no circle-mark tool of kind 18 begun; -59998 null output of
 * QxLd_GetOutputLaserInterval; other codes come from the head.
 *
 * Threads: every call may run at the same time as any other from several host threads on one
 * device; a setting read while another thread changes it comes back whole, old or new. */
#ifndef QXLD_LASER_OUTPUT_H
#define QXLD_LASER_OUTPUT_H

#include "qxld_platform.h"

QXLD_BEGIN_DECLS

/* ---- Kestrin head switches ---- */
QXLD_API int QxLd_EnableOnlyOutputTearResult(QxLdDeviceHandle hDevice, QxLdBool bEnable);
/* False on any failure. pError (may be null) receives the head's read code only: without SDK,
 * for a null or unknown handle or another kind of head it is left untouched. */
QXLD_API QxLdBool QxLd_IsEnableOnlyOutputTearResult(QxLdDeviceHandle hDevice, int* pError);
QXLD_API int QxLd_SetOutputLaserInterval(QxLdDeviceHandle hDevice, int nInterval);
QXLD_API int QxLd_GetOutputLaserInterval(QxLdDeviceHandle hDevice, int* pnInterval);

/* ---- laser-line tool: tear data passed on with its results; 0 once the tool was found ---- */
QXLD_API int QxLd_EnableOutputTearData(QxLdDeviceHandle hDevice, QxLdBool bEnable);

/* ---- mark tracing of the circle-mark tool (kind 18) ----
 * Argument checks come before the tool lookup: a null output gives -79995, a null count or id
 * array or a count of 0 gives -79993. */
QXLD_API int QxLd_EnableTraceMark(QxLdDeviceHandle hDevice, QxLdBool bEnable);
QXLD_API int QxLd_IsEnableTraceMark(QxLdDeviceHandle hDevice, QxLdBool* pbEnable);
QXLD_API int QxLd_SetMarkTraceDistance(QxLdDeviceHandle hDevice, float fDistance);
QXLD_API int QxLd_GetMarkTraceDistance(QxLdDeviceHandle hDevice, float* pfDistance);
/* With pIDs null, *pnCount receives the number of ids the head holds. With pIDs given,
 * *pnCount holds the array's capacity on entry: at most that many ids are copied, and the
 * number the head holds is written back (it may exceed the capacity). */
QXLD_API int QxLd_GetMarkSequenceID(QxLdDeviceHandle hDevice, unsigned int* pIDs, unsigned int* pnCount);
QXLD_API int QxLd_ResetMarkSequenceID(QxLdDeviceHandle hDevice, const unsigned int* pIDs, unsigned int nCount);

QXLD_END_DECLS

#endif
