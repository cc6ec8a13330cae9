/* The divided-rebar tool of a Kestrin head that divides a stream of bars into blocks itself:
 * begin and end it, set the division parameters (each setter sends its value to the head; each
 * getter answers the tool's copy, which holds what the head last accepted), and run automatic
 * detection with a callback that receives the lines of each finished block.
 *
 * Codes: 0 success; -60000 QxLd_Init missing; -79995 null handle; -89995 no divided-rebar tool
 * begun; -89996 the tool cannot be made (no Kestrin head with the division); -79993 a null
 * out-pointer of a range getter; -79931 a null out-pointer of the other getters; -79978 null
 * callback; -79971 the tool runs already; other codes come from the head.
 *
 * Threads: every call may run at the same time from several host threads; an end or stop waits for
 * the tool's callback in progress (inside it an end is refused, a stop is not waited for), so the
 * host holds no lock its callback takes while it ends or stops the tool. */
#ifndef QXLD_DIV_REBAR_H
#define QXLD_DIV_REBAR_H

#include "qxld_platform.h"
#include "qxld_results.h"
#include "qxld_types.h"

QXLD_BEGIN_DECLS

QXLD_API int QxLd_BeginDetectDivRebar(QxLdDeviceHandle hDevice);
QXLD_API void QxLd_EndDetectDivRebar(QxLdDeviceHandle hDevice);
QXLD_API int QxLd_SetDivRebarScanDelay(QxLdDeviceHandle hDevice, int nDelay);
QXLD_API int QxLd_GetDivRebarScanDelay(QxLdDeviceHandle hDevice, int* pnDelay);
QXLD_API int QxLd_SetDivRebarScanMaxLine(QxLdDeviceHandle hDevice, int nLines);
QXLD_API int QxLd_GetDivRebarScanMaxLine(QxLdDeviceHandle hDevice, int* pnLines);
/* Both bounds are sent; each is kept when the head accepted it, and the first refusal is
 * answered. */
QXLD_API int QxLd_SetDivRebarFilterZRange(QxLdDeviceHandle hDevice, float fLow, float fHigh);
QXLD_API int QxLd_GetDivRebarFilterZRange(QxLdDeviceHandle hDevice, float* pfLow, float* pfHigh);
QXLD_API int QxLd_SetDivRebarFilterYRange(QxLdDeviceHandle hDevice, float fLow, float fHigh);
QXLD_API int QxLd_GetDivRebarFilterYRange(QxLdDeviceHandle hDevice, float* pfLow, float* pfHigh);
QXLD_API int QxLd_SetDivRebarValidLines(QxLdDeviceHandle hDevice, int nLines);
QXLD_API int QxLd_GetDivRebarValidLines(QxLdDeviceHandle hDevice, int* pnLines);
QXLD_API int QxLd_SetDivRebarBlockMinLines(QxLdDeviceHandle hDevice, int nLines);
QXLD_API int QxLd_GetDivRebarBlockMinLines(QxLdDeviceHandle hDevice, int* pnLines);
/* Answers 0 also when the head refuses the speed; the getter then keeps the old one. */
QXLD_API int QxLd_SetDivRebarSpeed(QxLdDeviceHandle hDevice, double dSpeed);
QXLD_API int QxLd_GetDivRebarSpeed(QxLdDeviceHandle hDevice, double* pdSpeed);
QXLD_API int QxLd_SetDivRebarEncodeDistance(QxLdDeviceHandle hDevice, float fDistance);
QXLD_API int QxLd_GetDivRebarEncodeDistance(QxLdDeviceHandle hDevice, float* pfDistance);
/* 1 travel from time stamps and the speed, 2 from encoder counts, 3 the encode distance per
 * line. Kept by the tool even when the head refuses it. */
QXLD_API int QxLd_SetDivRebarRunMode(QxLdDeviceHandle hDevice, int nMode);
QXLD_API int QxLd_GetDivRebarRunMode(QxLdDeviceHandle hDevice, int* pnMode);
/* The callback runs on the tool's thread once per finished block. A start that fails takes the
 * callback off the tool again. */
QXLD_API int QxLd_StartDivRebarAutoDetect(QxLdDeviceHandle hDevice, QxLdDivRebarCallBack fnCallBack,
                                          void* pUserData);
QXLD_API int QxLd_StopDivRebarAutoDetect(QxLdDeviceHandle hDevice);

QXLD_END_DECLS

#endif
