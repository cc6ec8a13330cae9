/* The circle tool of a Dalbox head: the head searches its image pair for circles and
 * concentric circle groups matching the tool's list of templates. Begin and end the tool, edit
 * the template list (single circles, concentric groups, the steel-tube preset) and send it,
 * set the output, third and deviation parameters, detect once or run with a callback, and read
 * the last result as copied object arrays or as its two images.
 *
 * Template kinds: 3 single circle, 4 concentric circles, 5 steel tube. Every circle of every
 * template gets the tool's maximum radius deviation (5 until QxLd_SetCircleMaxRDeviation).
 *
 * Codes: 0 success; -60000 QxLd_Init missing; -79995 null handle; -79980 no circle tool begun;
 * -89995 no tool (start and stop); -89996 the tool cannot be made (no Dalbox head); -79978 null
 * callback; -79971 the tool runs already; -79989 no current result; -79944 the caller's room
 * is smaller than the template's circle count (what fits was copied); -79945 template index out
 * of range; -59998 a null array with a positive count, a negative count or room, or a required
 * pointer that is null; other codes come from the head.
 *
 * Threads: every call may run at the same time from several host threads; an end or stop waits for
 * the tool's callback in progress (inside it an end is refused, a stop is not waited for), so the
 * host holds no lock its callback takes while it ends or stops the tool. */
#ifndef QXLD_CIRCLE_H
#define QXLD_CIRCLE_H

#include "qxld_platform.h"
#include "qxld_results.h"
#include "qxld_types.h"

QXLD_BEGIN_DECLS

/* The circle items of the object records under their item names. */
typedef SQxLd3DCircleResult SQxLd3DCircleItem;
typedef SQxLd2DCircleResult SQxLd2DCircleItem;

QXLD_API int QxLd_BeginDetectCircle(QxLdDeviceHandle hDevice);
QXLD_API int QxLd_EndDetectCircle(QxLdDeviceHandle hDevice);
QXLD_API int QxLd_AddCircleDetectParam(QxLdDeviceHandle hDevice, int32_t nRadius);
/* nCount radii from pRadius (none for a count of 0). */
QXLD_API int QxLd_AddConcentricCircleDetectParam(QxLdDeviceHandle hDevice, const int32_t* pRadius, int32_t nCount);
/* Replaces the list by one steel tube of that radius and sends it to the head. */
QXLD_API int QxLd_SetSteelTubeDetectParam(QxLdDeviceHandle hDevice, int32_t nRadius);
QXLD_API int QxLd_ClearCircleDetectParam(QxLdDeviceHandle hDevice);
QXLD_API int QxLd_RemoveCircleDetectParam(QxLdDeviceHandle hDevice, uint32_t nIndex);
/* Sends the list when it changed since the head last took it; 0 without a send otherwise. */
QXLD_API int QxLd_UpdateCircleDetectParam(QxLdDeviceHandle hDevice);
/* The number of templates (0 without tool); the code goes to pnError when it is not null
 * (-60000 and -79995 are returned instead, pnError untouched). */
QXLD_API int QxLd_GetCircleDetectParamCount(QxLdDeviceHandle hDevice, int32_t* pnError);
/* Template nIndex: its kind, and min(nCapacity, circle count) radii and deviations into the
 * non-null arrays; -79944 when nCapacity is below the circle count. */
QXLD_API int QxLd_GetCircleDetectParam(QxLdDeviceHandle hDevice, uint32_t nIndex, int32_t* pnKind, int32_t* pRadius,
                                       int32_t* pDeviation, int32_t nCapacity);
/* The circle count of template nIndex (0 on failure); the code goes to pnError when not null. */
QXLD_API int QxLd_GetCircleDetectParamCircleCount(QxLdDeviceHandle hDevice, uint32_t nIndex, int32_t* pnError);
QXLD_API int QxLd_SetCircleMaxRDeviation(QxLdDeviceHandle hDevice, int32_t nDeviation);
QXLD_API int QxLd_SetCircleDetectOutputParam(QxLdDeviceHandle hDevice, double dValue, QxLdBool bFlag);
QXLD_API int QxLd_GetCircleDetectOutputParam(QxLdDeviceHandle hDevice, double* pdValue, QxLdBool* pbFlag);
QXLD_API int QxLd_SetCircleThirdDetectParam(QxLdDeviceHandle hDevice, const float* pfValues /* [3] */);
QXLD_API int QxLd_GetCircleThirdDetectParam(QxLdDeviceHandle hDevice, float* pfValues /* [3] */);
QXLD_API int QxLd_DetectCircle(QxLdDeviceHandle hDevice);
/* A start that fails leaves the callback on the tool. */
QXLD_API int QxLd_StartAutoDetectCircle(QxLdDeviceHandle hDevice, QxLdCircleCallBack fnCallBack, void* pUserData);
QXLD_API int QxLd_StopAutoDetectCircle(QxLdDeviceHandle hDevice);
/* The number of objects of the current result; 0 without one. */
QXLD_API int QxLd_GetCircleResultCount(QxLdDeviceHandle hDevice);
/* Copies of the current result's objects with their circles and points into *ppResult (left
 * as it was when there are no objects; nothing is copied for a null ppResult), and their
 * number into *pnCount when it is not null. Free the copy with the matching release. */
QXLD_API int QxLd_GetCircle2DResult(QxLdDeviceHandle hDevice, SQxLd2DCircleObjectResult** ppResult, int32_t* pnCount);
QXLD_API int QxLd_GetCircle3DResult(QxLdDeviceHandle hDevice, SQxLd3DCircleObjectResult** ppResult, int32_t* pnCount);
/* Frees exactly what the getter allocated for that array, whatever nCount says; an array the
 * getter did not hand out, or one released already, is left alone. */
QXLD_API void QxLd_ReleaseCircle2DResult(SQxLd2DCircleObjectResult* pResult, int32_t nCount);
QXLD_API void QxLd_ReleaseCircle3DResult(SQxLd3DCircleObjectResult* pResult, int32_t nCount);
/* Images the host frees with QxLd_ReleaseImage; a null out-pointer is skipped. -79989 without
 * a result or its left image. */
QXLD_API int QxLd_GetCircleImageResult(QxLdDeviceHandle hDevice, SQxLdImageData** ppLeft, SQxLdImageData** ppRight);

QXLD_END_DECLS

#endif
