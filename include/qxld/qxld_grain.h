/* The grain tool (pellets, beans, small parts on a belt) of a Trellon or Kestrin head: begin
 * and end it, configure it, detect one profile, read its points and images, and run it with a
 * callback that receives each frame's points and, at the end of a load, its grains.
 *
 * Codes: 0 success; -60000 QxLd_Init missing; -79995 null handle; -89995 no grain tool begun;
 * -89996 the tool cannot be made for the device; -79989 no current result (or no images);
 * -79993 null capacity pointer of the 3D point getter; -79978 null callback; -79971 the run
 * speed changed while the tool runs.
 *
 * Threads: every call may run at the same time from several host threads; an end or stop waits for
 * the tool's callback in progress (inside it an end is refused, a stop is not waited for), so the
 * host holds no lock its callback takes while it ends or stops the tool. */
#ifndef QXLD_GRAIN_H
#define QXLD_GRAIN_H

#include "qxld_laser.h"
#include "qxld_platform.h"
#include "qxld_results.h"
#include "qxld_types.h"

QXLD_BEGIN_DECLS

QXLD_API int QxLd_BeginDetectGrains(QxLdDeviceHandle hDevice);
QXLD_API void QxLd_EndDetectGrains(QxLdDeviceHandle hDevice);
QXLD_API int QxLd_DetectGrainLaser(QxLdDeviceHandle hDevice);
/* Accepted also while the tool runs. */
QXLD_API int QxLd_ConfigGrainsFilterHeight(QxLdDeviceHandle hDevice, double dHeight);
/* Direction 0 runs with +|speed|, any other with -|speed|. These three have no SDK or handle
 * test: a missing tool answers -89995. */
QXLD_API int QxLd_ConfigGrainRunSpeed(QxLdDeviceHandle hDevice, int nDirection, double dSpeed);
QXLD_API int QxLd_ConfigGrainValidCount(QxLdDeviceHandle hDevice, int nCount);
QXLD_API int QxLd_ConfigGrainExcludeLineCount(QxLdDeviceHandle hDevice, int nCount);
QXLD_API int QxLd_GetGrainImageResult(QxLdDeviceHandle hDevice, SQxLdImageData** ppLeft, SQxLdImageData** ppRight);
QXLD_API int QxLd_GetGrainLaser2DResult(QxLdDeviceHandle hDevice, SQxLd2DPosition* pPoints, int* pnCapacity);
QXLD_API int QxLd_GetGrainLaser3DResult(QxLdDeviceHandle hDevice, SQxLd3DPosition* pPoints, int* pnCapacity);
QXLD_API int QxLd_GetGrainLaserResultPointCount(QxLdDeviceHandle hDevice);
QXLD_API int QxLd_StartAutoDetectGrains(QxLdDeviceHandle hDevice, int nYFlipMode, QxLdGrainsCallBack fnCallBack,
                                        void* pUserData);
QXLD_API int QxLd_StopAutoDetectGrains(QxLdDeviceHandle hDevice);

QXLD_END_DECLS

#endif
