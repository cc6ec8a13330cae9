/* Several laser heads that scan one object together, run as one laser-line tool. The begin
 * export hands the host the tool itself as an opaque handle; every other export takes that
 * handle. The exports mirror the laser-line tool's (qxld_laser_tool.h) and add the group's own
 * settings: group type, static scan mode, overlap processing, the external trigger, a status
 * callback and re-fusion of the kept point clouds with new per-head calibration.
 *
 * Codes: 0 success; -60000 QxLd_Init missing; -79980 null tool handle, or one that is not (or
 * no longer) a live tool; -79995 the same for QxLd_SetMulDevStatusNotify; -89996 the tool
 * cannot be made (begin status; also fewer than two handles or a null array); -79995 a null or
 * unknown device handle in the begin array (begin status); -79978 null callback; -79971 the
 * tool runs already; -89995 no surface pool; -79993 a null output, capacity or array with a
 * positive count; -79931 null output of the type and scan-mode getters; -59998 a negative
 * count; -79979 null re-fusion record; -1 no current result (result getters); other codes come
 * from the tool.
 *
 * Threads: every call may run at the same time from several host threads; an end or stop waits for
 * the tool's callback in progress (inside it an end is refused, a stop is not waited for), so the
 * host holds no lock its callback takes while it ends or stops the tool. */
#ifndef QXLD_MUL_DEV_LASER_H
#define QXLD_MUL_DEV_LASER_H

#include "qxld_device.h"
#include "qxld_laser.h"
#include "qxld_laser_tool.h"
#include "qxld_multi_device.h"
#include "qxld_platform.h"
#include "qxld_types.h"

QXLD_BEGIN_DECLS

/* The multi-head tool: valid from its begin to its end. */
typedef void* QxLdMulDevLaserHandle;

/* ---- begin and end ---- */
/* Over nCount (at least two) device handles; the status goes to pnStatus when it is not null. */
QXLD_API QxLdMulDevLaserHandle QxLd_BeginMultiDeviceDetectLaser(const QxLdDeviceHandle* phDevices, int nCount,
                                                                int* pnStatus);
/* Releases the tool and nulls *phTool; 0 also for a null *phTool, -1 for a null phTool. */
QXLD_API int QxLd_EndMultiDeviceDetectLaser(QxLdMulDevLaserHandle* phTool);

/* ---- detection and results ---- */
QXLD_API int QxLd_MulDevDetectLaser(QxLdMulDevLaserHandle hTool);
/* A null callback is accepted; a failed start leaves the callback set. */
QXLD_API int QxLd_StartMulDeviceAutoDetect(QxLdMulDevLaserHandle hTool, QxLdLaserCallBack fnCallBack,
                                           void* pUserData);
QXLD_API int QxLd_StartMulDeviceAutoDetectEx(QxLdMulDevLaserHandle hTool, int eResultDataType,
                                             QxLdLaserExCallBack fnCallBack, void* pUserData);
QXLD_API int QxLd_StopMulDeviceAutoDetect(QxLdMulDevLaserHandle hTool);
/* *pnCapacity holds the room of the buffer in records; min(count, room) records are copied and
 * the full count written back. */
QXLD_API int QxLd_GetMulDevLaser3DResult(QxLdMulDevLaserHandle hTool, SQxLd3DPosition* pPoints, int* pnCapacity);
QXLD_API int QxLd_GetMulDevLaser2DResult(QxLdMulDevLaserHandle hTool, SQxLd2DPosition* pPoints, int* pnCapacity);

/* ---- configuration ---- */
/* Each element carries one rectangle in the layout of SQxLdROIRect; dValue is cut to an integer. */
QXLD_API int QxLd_SetMulDevLaserStandard(QxLdMulDevLaserHandle hTool, double dValue, const SQxLd2DPointD* pListA,
                                         int nCountA, const SQxLd2DPointD* pListB, int nCountB);
QXLD_API int QxLd_ClearMulDevLaserStandard(QxLdMulDevLaserHandle hTool);
QXLD_API int QxLd_SetMulDevLaserThres(QxLdMulDevLaserHandle hTool, int nThres);
QXLD_API int QxLd_ConfigMulDevLaserBeginOffsetValue(QxLdMulDevLaserHandle hTool, double dOffset);
QXLD_API int QxLd_ConfigMulDevLaserLineFilterHeight(QxLdMulDevLaserHandle hTool, double dHeight);
QXLD_API int QxLd_ConfigMulDevLaserLineMaxDeviation(QxLdMulDevLaserHandle hTool, double dDeviation);
/* The direction is set even when the speed is refused; the speed's code is returned. */
QXLD_API int QxLd_ConfigMulDevLaserObjRunSpeedValue(QxLdMulDevLaserHandle hTool, int nDirection, double dSpeed);
QXLD_API int QxLd_ConfigMulDevLaserRollerRadius(QxLdMulDevLaserHandle hTool, double dRadius);
QXLD_API int QxLd_GetMulDevLaserRollerRadius(QxLdMulDevLaserHandle hTool, double* pdRadius);
QXLD_API int QxLd_SetMulDevLaserEncoderResolution(QxLdMulDevLaserHandle hTool, int nResolution);
QXLD_API int QxLd_GetMulDevLaserEncoderResolution(QxLdMulDevLaserHandle hTool, int* pnResolution);
QXLD_API int QxLd_SetMulDevFixedStep(QxLdMulDevLaserHandle hTool, double dStep);
QXLD_API int QxLd_SetMulDevPointCloudProcMode(QxLdMulDevLaserHandle hTool, int nMode);
QXLD_API int QxLd_EnableMulDevPointCloudCache(QxLdMulDevLaserHandle hTool, QxLdBool bEnable);
QXLD_API QxLdBool QxLd_IsEnableMulDevPointCloudCache(QxLdMulDevLaserHandle hTool, int* pnStatus);

/* ---- the group's own settings ---- */
QXLD_API int QxLd_EnableMulDevCalcMatrix(QxLdMulDevLaserHandle hTool, QxLdBool bEnable);
QXLD_API int QxLd_EnableMulDevUseAllPoint(QxLdMulDevLaserHandle hTool, QxLdBool bEnable);
QXLD_API int QxLd_SetMulDevOverlayProcessType(QxLdMulDevLaserHandle hTool, int nType);
QXLD_API int QxLd_GetMulDevOverlayProcessType(QxLdMulDevLaserHandle hTool, int* pnType);
QXLD_API int QxLd_SetMulDevType(QxLdMulDevLaserHandle hTool, int nType);
QXLD_API int QxLd_GetMulDevType(QxLdMulDevLaserHandle hTool, int* pnType);
QXLD_API int QxLd_SetMulStaticDevScanMode(QxLdMulDevLaserHandle hTool, int nMode);
QXLD_API int QxLd_GetMulStaticDevScanMode(QxLdMulDevLaserHandle hTool, int* pnMode);
/* 0 free run, 1 external, 2 the master's frames trigger the others. */
QXLD_API int QxLd_SwitchMulDevExternTrigger(QxLdMulDevLaserHandle hTool, int nTriggerType);
/* Reads master, matrices and Y ranges of the heads again. */
QXLD_API int QxLd_UpdateMulDevCalibration(QxLdMulDevLaserHandle hTool);
/* The range of a head parameter every Kestrin head of the group accepts: the largest minimum
 * and the smallest maximum. */
QXLD_API int QxLd_QueryMulDevParamRange(QxLdMulDevLaserHandle hTool, int nParam, int* pnMin, int* pnMax);
QXLD_API QxLdBool QxLd_IsMasterDev(QxLdMulDevLaserHandle hTool, QxLdDeviceHandle hDevice);
QXLD_API QxLdBool QxLd_IsMulDevSupportHighFrequenceFallingEdge(QxLdMulDevLaserHandle hTool, int* pnStatus);
/* Status 1: the last head of a static group scan has finished. A null callback clears it. */
QXLD_API int QxLd_SetMulDevStatusNotify(QxLdMulDevLaserHandle hTool, QxLdMulDevStatusCallBack fnCallBack,
                                        void* pUserData);

/* ---- re-fusion of the last scan ---- */
/* Fuses the kept frames of the last scan again with nCount new calibration records (each names
 * its head); nReserved is not read. The frames go to *pOut until it is given back with
 * QxLd_ReleaseMulDevReFusionPointCloud, before the next re-fusion. */
QXLD_API int QxLd_RedoMulDevPointCloudFusion(QxLdMulDevLaserHandle hTool, int nCount,
                                             const SQxLdMulDevCalibInfo* pCalibInfos, int nReserved,
                                             SQxLdReFusionPointCloud* pOut);
QXLD_API int QxLd_ReleaseMulDevReFusionPointCloud(QxLdMulDevLaserHandle hTool, SQxLdReFusionPointCloud* pCloud);

QXLD_END_DECLS

#endif
