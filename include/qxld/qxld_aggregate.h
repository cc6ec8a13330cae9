/* The aggregate tool (loose stones and gravel on a belt) of a Trellon or Kestrin head: begin
 * and end it, configure it, detect one profile, read its points and images, run it with a
 * callback, and ask the aggregate module about the particles of the last load.
 *
 * Codes: 0 success; -60000 QxLd_Init missing; -79995 null handle; -89995 no tool begun;
 * -89996 the tool cannot be made for the device; -79989 no current result (or no images);
 * -79993 null capacity pointer of a 3D point getter; -79978 null callback; -79971 a setting
 * refused while the tool runs; -59994 the tool has no algorithm; -89980 no finished
 * calculation yet (or one is running); -79974 the last calculation found nothing.
 *
 * Threads: every call may run at the same time from several host threads; an end or stop waits for
 * the tool's callback in progress (inside it an end is refused, a stop is not waited for), so the
 * host holds no lock its callback takes while it ends or stops the tool. */
#ifndef QXLD_AGGREGATE_H
#define QXLD_AGGREGATE_H

#include "qxld_bulk.h"
#include "qxld_laser.h"
#include "qxld_platform.h"
#include "qxld_results.h"
#include "qxld_types.h"

QXLD_BEGIN_DECLS

QXLD_API int QxLd_BeginDetectAggregate(QxLdDeviceHandle hDevice);
QXLD_API void QxLd_EndDetectAggregates(QxLdDeviceHandle hDevice);
QXLD_API int QxLd_DetectAggregateLaser(QxLdDeviceHandle hDevice);
QXLD_API int QxLd_ConfigAggregatesFilterHeight(QxLdDeviceHandle hDevice, double dHeight);
/* Direction 0 runs with +|speed|, 1 with -|speed|; other directions keep the speed. */
QXLD_API int QxLd_ConfigAggregateRunSpeed(QxLdDeviceHandle hDevice, int nDirection, double dSpeed);
/* Only 1 switches continuous detection on. */
QXLD_API int QxLd_SwitchAggragateDetect(QxLdDeviceHandle hDevice, unsigned char bySwitch);
QXLD_API int QxLd_ConfigAggregateValidCount(QxLdDeviceHandle hDevice, int nCount);
QXLD_API int QxLd_ConfigExcludeLineCount(QxLdDeviceHandle hDevice, int nCount);
/* A null text is handed on as an empty one. */
QXLD_API int QxLd_SetAggregateBaseInfo(QxLdDeviceHandle hDevice, const char* szFirst, const char* szSecond);
/* The module's answers: no SDK or handle test (a missing tool answers -89995). */
QXLD_API int QxLd_GetAggregateResultCount(QxLdDeviceHandle hDevice);
QXLD_API int QxLd_GetAggregateInfoFromIndex(QxLdDeviceHandle hDevice, unsigned int nIndex,
                                            SQxLdAggregateFeature* pFeature);
QXLD_API int QxLd_GetAggregateInfoFromPosition(QxLdDeviceHandle hDevice, int nX, int nY,
                                               SQxLdAggregateFeature* pFeature);
QXLD_API int QxLd_GetAggregateMeanInfo(QxLdDeviceHandle hDevice, SQxLdAggregateMean* pMean);
QXLD_API int QxLd_GetAggregateLevelInfo(QxLdDeviceHandle hDevice, unsigned int nLevel, SQxLdAggregateLevel* pLevel);
QXLD_API int QxLd_SaveAggregateImage(QxLdDeviceHandle hDevice, unsigned int nIndex, const char* szPath);
QXLD_API QxLdBool QxLd_IsRedayAggregateDetect(QxLdDeviceHandle hDevice);
/* The aggregate module's own object (no reference), null without tool or module. */
QXLD_API void* QxLd_QueryAggregateInterface(QxLdDeviceHandle hDevice);
/* Images the host frees with QxLd_ReleaseImage; a null out-pointer is skipped. */
QXLD_API int QxLd_GetAggregateResultImage(QxLdDeviceHandle hDevice, SQxLdImageData** ppImage);
QXLD_API int QxLd_GetAggregateImageResult(QxLdDeviceHandle hDevice, SQxLdImageData** ppLeft,
                                          SQxLdImageData** ppRight);
/* Copy-outs: *pnCapacity holds the room of the buffer in records; min(count, room) records are
 * copied and the full count written back. */
QXLD_API int QxLd_GetAggregateLaser2DResult(QxLdDeviceHandle hDevice, SQxLd2DPosition* pPoints, int* pnCapacity);
QXLD_API int QxLd_GetAggregateLaser3DResult(QxLdDeviceHandle hDevice, SQxLd3DPosition* pPoints, int* pnCapacity);
QXLD_API int QxLd_GetAggregateLaserResultPointCount(QxLdDeviceHandle hDevice);
/* nYFlipMode 1 negates the Y of every point. */
QXLD_API int QxLd_StartAutoDetectAggregates(QxLdDeviceHandle hDevice, int nYFlipMode, QxLdAggregateCallBack fnCallBack,
                                            void* pUserData);
QXLD_API int QxLd_StopAutoDetectAggregates(QxLdDeviceHandle hDevice);

QXLD_END_DECLS

#endif
