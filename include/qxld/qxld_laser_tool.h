/* The laser-line tool on a device handle: begin and end it, detect one profile, read the
 * points, slot points and images of its current result, configure it, and run it
 * continuously with a laser callback.
 *
 * Codes: 0 success; -60000 QxLd_Init missing; -79995 null handle (or a head that is not a
 * Kestrin head where one is needed); -89995 no laser tool begun; -89996 the tool cannot be made
 * for the device; -79989 no tool or no current result; -59985 a required output is null;
 * -79978 null callback; -79971 the tool runs already; other codes come from the tool.
 *
 * Threads: every call may run at the same time from several host threads; an end or stop waits for
 * the tool's callback in progress (inside it an end is refused, a stop is not waited for), so the
 * host holds no lock its callback takes while it ends or stops the tool. */
#ifndef QXLD_LASER_TOOL_H
#define QXLD_LASER_TOOL_H

#include "qxld_laser.h"
#include "qxld_platform.h"
#include "qxld_types.h"

QXLD_BEGIN_DECLS

/* One rectangle for QxLd_SetLaserStandard: each 16-byte element carries one rectangle in the
 * layout of SQxLdROIRect (int32 left, right, top, bottom, image pixels). */
typedef struct SQxLd2DPointD {
    double dX;
    double dY;
} SQxLd2DPointD;
QXLD_STATIC_ASSERT(sizeof(SQxLd2DPointD) == 16, "SQxLd2DPointD is 16 bytes");

/* ---- begin, detect, results ---- */
QXLD_API int QxLd_BeginDetectLaser(QxLdDeviceHandle hDevice);
QXLD_API void QxLd_EndDetectLaser(QxLdDeviceHandle hDevice);
QXLD_API int QxLd_DetectLaser(QxLdDeviceHandle hDevice, int nMode);
/* Copy-outs: *pnCapacity holds the room of the buffer in records; min(count, room) records are
 * copied and the full count is written back. A null capacity copies and writes nothing. */
QXLD_API int QxLd_GetLaser3DResult(QxLdDeviceHandle hDevice, SQxLd3DPosition* pPoints, int* pnCapacity);
QXLD_API int QxLd_GetLaser2DResult(QxLdDeviceHandle hDevice, SQxLd2DPosition* pPoints, int* pnCapacity);
/* 2D records of result data type 7 (SQxLd2DPositionF, 20 bytes). */
QXLD_API int QxLd_GetLaser2DFResult(QxLdDeviceHandle hDevice, void* pPoints, int* pnCapacity);
QXLD_API int QxLd_GetLaserResultPointCount(QxLdDeviceHandle hDevice);
QXLD_API int QxLd_GetLaserSlot3DResult(QxLdDeviceHandle hDevice, SQxLd3DPosition* pPeaks, int* pnPeakCapacity,
                                       SQxLd3DPosition* pValleys, int* pnValleyCapacity);
QXLD_API int QxLd_GetLaserSlot2DResult(QxLdDeviceHandle hDevice, SQxLd2DPosition* pPeaks, int* pnPeakCapacity,
                                       SQxLd2DPosition* pValleys, int* pnValleyCapacity);
QXLD_API int QxLd_GetLaserSlotResultPeakPonitCount(QxLdDeviceHandle hDevice);
QXLD_API int QxLd_GetLaserSlotResultValleyPonitCount(QxLdDeviceHandle hDevice);
/* Images of the current result; free each with QxLd_ReleaseImage. */
QXLD_API int QxLd_GetLaserImageResult(QxLdDeviceHandle hDevice, SQxLdImageData** ppLeft, SQxLdImageData** ppRight);
/* Height statistics of the points: mean 0 for a count of 0 or less (minimum 10000000.0 and
 * maximum -9999999.0 then); a null array with a positive count writes nothing. */
QXLD_API void QxLd_CalcLaserZHeight(const SQxLd3DPosition* pPoints, int nCount, double* pdMean, double* pdMin,
                                    double* pdMax);
QXLD_API int QxLd_SaveLaserFile(QxLdDeviceHandle hDevice, const char* szPath);
QXLD_API void QxLd_SaveLaserResult(QxLdDeviceHandle hDevice, const char* szPath);

/* ---- configuration ---- */
QXLD_API int QxLd_ConfigLaserBeginOffsetValue(QxLdDeviceHandle hDevice, double dOffset);
QXLD_API int QxLd_ConfigLaserLineMaxDeviation(QxLdDeviceHandle hDevice, double dDeviation);
QXLD_API int QxLd_ConfigLaserObjRunSpeedValue(QxLdDeviceHandle hDevice, double dSpeed);
QXLD_API int QxLd_GetLaserObjRunSpeedValue(QxLdDeviceHandle hDevice, double* pdSpeed);
QXLD_API int QxLd_SetLaserObjRunDirection(QxLdDeviceHandle hDevice, int nDirection);
QXLD_API int QxLd_GetLaserObjRunDirection(QxLdDeviceHandle hDevice, int* pnDirection);
QXLD_API int QxLd_ConfigLaserRollerRadius(QxLdDeviceHandle hDevice, double dRadius);
QXLD_API int QxLd_GetLaserRollerRadius(QxLdDeviceHandle hDevice, double* pdRadius);
QXLD_API int QxLd_SetLaserLineFixedStep(QxLdDeviceHandle hDevice, double dStep);
QXLD_API int QxLd_GetLaserLineFixedStep(QxLdDeviceHandle hDevice, double* pdStep);
QXLD_API int QxLd_SetLaserCaptureInterval(QxLdDeviceHandle hDevice, int nInterval);
QXLD_API int QxLd_GetLaserCaptureInterval(QxLdDeviceHandle hDevice, int* pnInterval);
QXLD_API int QxLd_SetLaserCaptureDistance(QxLdDeviceHandle hDevice, double dDistance);
QXLD_API int QxLd_GetLaserCaptureDistance(QxLdDeviceHandle hDevice, double* pdDistance);
QXLD_API int QxLd_SetLaserEncoderParamType(QxLdDeviceHandle hDevice, int nType);
QXLD_API int QxLd_GetLaserEncoderParamType(QxLdDeviceHandle hDevice, int* pnType);
QXLD_API int QxLd_SetLaserEncoderResolution(QxLdDeviceHandle hDevice, int nResolution);
QXLD_API int QxLd_GetLaserEncoderResolution(QxLdDeviceHandle hDevice, int* pnResolution);
QXLD_API int QxLd_SetLaserEncoderDistancePerPulse(QxLdDeviceHandle hDevice, double dDistance);
QXLD_API int QxLd_GetLaserEncoderDistancePerPulse(QxLdDeviceHandle hDevice, double* pdDistance);
QXLD_API int QxLd_SetPointCloudProcMode(QxLdDeviceHandle hDevice, int nMode);
QXLD_API int QxLd_GetPointCloudProcMode(QxLdDeviceHandle hDevice, int* pnMode);
QXLD_API int QxLd_SetOutputLaserLinesEachTime(QxLdDeviceHandle hDevice, int nLines);
QXLD_API int QxLd_GetOutputLaserLinesEachTime(QxLdDeviceHandle hDevice, int* pnLines);
QXLD_API int QxLd_SetLaserMinSlotDeep(QxLdDeviceHandle hDevice, double dDeep);
QXLD_API int QxLd_EnableFillLaserPoint(QxLdDeviceHandle hDevice, QxLdBool bEnable);
QXLD_API int QxLd_IsEnableFillLaserPoint(QxLdDeviceHandle hDevice, QxLdBool* pbEnable);
QXLD_API int QxLd_SetKeepFrontPoint(QxLdDeviceHandle hDevice, QxLdBool bKeep);
QXLD_API int QxLd_GetKeepFrontPoint(QxLdDeviceHandle hDevice, QxLdBool* pbKeep);
/* Filter types: 1/2 y inside/outside, 16/32 height inside/outside, 256/512 x inside/outside. */
QXLD_API int QxLd_EnableLaserLineFilter(QxLdDeviceHandle hDevice, int nType, QxLdBool bEnable);
QXLD_API QxLdBool QxLd_IsEnableLaserLineFilter(QxLdDeviceHandle hDevice, int nType, int* pnStatus);
QXLD_API int QxLd_EnableLaserLineFilterHeight(QxLdDeviceHandle hDevice, QxLdBool bEnable);
QXLD_API QxLdBool QxLd_IsEnableLaserLineFilterHeight(QxLdDeviceHandle hDevice, int* pnStatus);
/* A null range gives -59985. */
QXLD_API int QxLd_SetLaserLineFilterRange(QxLdDeviceHandle hDevice, int nType, double* pdLower, double* pdUpper);
QXLD_API int QxLd_GetLaserLineFilterRange(QxLdDeviceHandle hDevice, int nType, double* pdLower, double* pdUpper);
QXLD_API int QxLd_SetLaserFilterExceptYRange(QxLdDeviceHandle hDevice, double dLower, double dUpper);
QXLD_API int QxLd_ConfigLaserLineFilterHeight(QxLdDeviceHandle hDevice, double dHeight);
QXLD_API int QxLd_GetLaserLineFilterHeight(QxLdDeviceHandle hDevice, double* pdHeight);
QXLD_API int QxLd_SetLaserStandard(QxLdDeviceHandle hDevice, double dValue, const SQxLd2DPointD* pListA, int nCountA,
                                   const SQxLd2DPointD* pListB, int nCountB);
QXLD_API int QxLd_ClearLaserStandard(QxLdDeviceHandle hDevice);
QXLD_API QxLdBool QxLd_LaserIsCalibration(QxLdDeviceHandle hDevice, int* pnStatus);
QXLD_API int QxLd_SetLaserThres(QxLdDeviceHandle hDevice, int nThres);
QXLD_API int QxLd_GetLaserThres(QxLdDeviceHandle hDevice, int* pnThres);
QXLD_API int QxLd_EnableLocalDetect(QxLdDeviceHandle hDevice, QxLdBool bEnable);
QXLD_API int QxLd_SetLocalLaserMode(QxLdDeviceHandle hDevice, int nMode);
QXLD_API int QxLd_SetCacheSize(QxLdDeviceHandle hDevice, int nSize);
QXLD_API int QxLd_EnablePointCloudCache(QxLdDeviceHandle hDevice, QxLdBool bEnable);
QXLD_API QxLdBool QxLd_IsEnablePointCloudCache(QxLdDeviceHandle hDevice, int* pnStatus);
QXLD_API int QxLd_GetCached3DPointBy2DPos(QxLdDeviceHandle hDevice, SQxLd2DPoint sPos, SQxLd3DPoint* pPoint);

/* ---- continuous detection ---- */
/* nReserved has no effect. Batches reach the callback on the SDK's capture thread. */
QXLD_API int QxLd_StartAutoDetect(QxLdDeviceHandle hDevice, int nReserved, QxLdLaserCallBack fnCallBack,
                                  void* pUserData);
/* eDataType 0..6 (EQxResultDataType) chooses the point records of the batches. */
QXLD_API int QxLd_StartAutoDetectEx(QxLdDeviceHandle hDevice, int eDataType, int nOption,
                                    QxLdLaserExCallBack fnCallBack, void* pUserData);
/* No callback runs once it returned 0. */
QXLD_API int QxLd_StopAutoDetect(QxLdDeviceHandle hDevice);
QXLD_API QxLdBool QxLd_IsAutoDetecting(QxLdDeviceHandle hDevice, int* pnStatus);

/* ---- tracking detection (Kestrin heads) ---- */
/* Puts the head into tracking scan mode (QxLd_SetToTrackingScanMode), switches tracking
 * detection on and starts as QxLd_StartAutoDetectEx; a failed start switches tracking
 * detection off again (the head stays in tracking scan mode). Another device kind: -79995. */
QXLD_API int QxLd_StartAutoDetectForTracking(QxLdDeviceHandle hDevice, int eDataType, int nOption,
                                             QxLdLaserExCallBack fnCallBack, void* pUserData);
/* Stops as QxLd_StopAutoDetect, switches tracking detection off and restores the settings the
 * head had before tracking scan mode; returns the stop's code. */
QXLD_API int QxLd_StopAutoDetectForTracking(QxLdDeviceHandle hDevice);

QXLD_END_DECLS

#endif
