/* Detection switches and thresholds of a head's laser algorithm, and its single-camera,
 * single-eye and static calibration switches.
 *
 * Threads: every call may run at the same time as any other from several host threads on one
 * device; a setting read while another thread changes it comes back whole, old or new. */
#ifndef QXLD_ALGO_SWITCH_H
#define QXLD_ALGO_SWITCH_H

#include "qxld_platform.h"

QXLD_BEGIN_DECLS

/* Laser-algorithm registers of a Trellon-family head. Setters answer 0 or a code: -60000 no
 * SDK, -79995 null handle, -80000 not such a head or a head without laser algorithm, or the
 * head's code. Getters answer the value (0 or false when anything failed) and store that
 * code through pError when it is not null. */
QXLD_API int QxLd_EnableSupportSS(QxLdDeviceHandle hDevice, QxLdBool bEnable);
QXLD_API QxLdBool QxLd_IsEnableSupportSS(QxLdDeviceHandle hDevice, int* pError);
QXLD_API int QxLd_EnableSupportSingleReflect(QxLdDeviceHandle hDevice, QxLdBool bEnable);
QXLD_API QxLdBool QxLd_IsEnableSupportSingleReflect(QxLdDeviceHandle hDevice, int* pError);
QXLD_API int QxLd_SetDistVarth(QxLdDeviceHandle hDevice, int nValue);
QXLD_API int QxLd_GetDistVarth(QxLdDeviceHandle hDevice, int* pError);
QXLD_API int QxLd_SetCalibBetterRgnPtNumTh(QxLdDeviceHandle hDevice, int nValue);
QXLD_API int QxLd_GetCalibBetterRgnPtNumTh(QxLdDeviceHandle hDevice, int* pError);
QXLD_API int QxLd_SetMaxLineWidth(QxLdDeviceHandle hDevice, int nValue);
QXLD_API int QxLd_GetMaxLineWidth(QxLdDeviceHandle hDevice, int* pError);
QXLD_API int QxLd_EnableMultiMatch(QxLdDeviceHandle hDevice, QxLdBool bEnable);
/* True when the register's low byte is not 0. */
QXLD_API QxLdBool QxLd_IsEnableMultiMatch(QxLdDeviceHandle hDevice, int* pError);
QXLD_API int QxLd_SetSmoothingLL(QxLdDeviceHandle hDevice, int nValue);
QXLD_API int QxLd_GetSmoothingLL(QxLdDeviceHandle hDevice, int* pError);
/* -79945 when the smoothing window is 1 and the gain above 1. */
QXLD_API int QxLd_SetSmoothingDigiGain(QxLdDeviceHandle hDevice, unsigned int nGain);
QXLD_API int QxLd_GetSmoothingDigiGain(QxLdDeviceHandle hDevice, int* pError);
/* Preset 0 to 3; -1 writes nothing; others -59998. */
QXLD_API int QxLd_SetDetectObjectType(QxLdDeviceHandle hDevice, int nPreset);
/* The preset, -1 when anything failed. */
QXLD_API int QxLd_GetDetectObjectType(QxLdDeviceHandle hDevice, int* pError);
/* 38 fixed registers and those the head describes; or the lookup code (pError is then not
 * written). */
QXLD_API int QxLd_GetAutoRegCount(QxLdDeviceHandle hDevice, int* pError);
/* szName: 64 bytes. -59998 for a null name. */
QXLD_API int QxLd_GetAutoRegName(QxLdDeviceHandle hDevice, int nIndex, char* szName);
/* 1 integer, 2 float, 0 when the query failed; or the lookup code (pError then not written). */
QXLD_API int QxLd_GetAutoRegType(QxLdDeviceHandle hDevice, int nIndex, int* pError);
/* pValue: 4 bytes. -59998 for a null buffer. */
QXLD_API int QxLd_GetAutoRegVal(QxLdDeviceHandle hDevice, int nIndex, void* pValue);
/* nLength 1 to 4 bytes; -59998 for null data with a positive length. */
QXLD_API int QxLd_SetAutoRegVal(QxLdDeviceHandle hDevice, int nIndex, const void* pData, int nLength);

/* Whether the laser emitter sits on the camera (register value 1 exactly). */
QXLD_API int QxLd_LaserEmitterOnCamera(QxLdDeviceHandle hDevice, QxLdBool bOnCamera);
QXLD_API QxLdBool QxLd_HasLaserEmitterOnCamera(QxLdDeviceHandle hDevice, int* pError);

/* Calibration switches of a Kestrin head. */
QXLD_API QxLdBool QxLd_IsSupportStaticCalibParam(QxLdDeviceHandle hDevice, int* pError);
QXLD_API int QxLd_UseStaticCalibParam(QxLdDeviceHandle hDevice, QxLdBool bUse);
QXLD_API QxLdBool QxLd_IsUseStaticCalibParam(QxLdDeviceHandle hDevice, int* pError);
/* -79995 for a handle that is no Kestrin head or a head without laser algorithm. */
QXLD_API int QxLd_UseSingleCameraCalibParam(QxLdDeviceHandle hDevice, QxLdBool bUse);
/* False without SDK, for a null handle or when the head cannot say (pError then not written). */
QXLD_API QxLdBool QxLd_IsUseSingleCameraCalibParam(QxLdDeviceHandle hDevice, int* pError);
/* Five doubles. -59998 for a null buffer; -79995 no Kestrin head; without laser algorithm
 * the setter answers 0 and writes nothing, the getter -80000 with the buffer untouched. */
QXLD_API int QxLd_SetSingleCameraRefPlaneCalibParam(QxLdDeviceHandle hDevice, const double* pParam);
QXLD_API int QxLd_GetSingleCameraRefPlaneCalibParam(QxLdDeviceHandle hDevice, double* pParam);
QXLD_API int QxLd_EnableCompute3DSingleEye(QxLdDeviceHandle hDevice, QxLdBool bEnable);
QXLD_API QxLdBool QxLd_IsEnableCompute3DSingleEye(QxLdDeviceHandle hDevice, int* pError);
/* Four floats; as the reference-plane pair. */
QXLD_API int QxLd_SetCompute3DSEParam(QxLdDeviceHandle hDevice, const float* pParam);
QXLD_API int QxLd_GetCompute3DSEParam(QxLdDeviceHandle hDevice, float* pParam);

/* Thresholds and switches of a Dalbox box: 0 or the box's code; -60000 no SDK, -79995 null
 * handle, -80000 not a Dalbox box, -59998 a null record, state or output pointer. */
typedef struct SQxLdThres {
    int nFirst;
    int nSecond;
} SQxLdThres;
QXLD_STATIC_ASSERT(sizeof(SQxLdThres) == 8, "SQxLdThres is 8 bytes");

QXLD_API int QxLd_ConfigThres(QxLdDeviceHandle hDevice, const SQxLdThres* pThres);
QXLD_API int QxLd_GetDetectThres(QxLdDeviceHandle hDevice, int* pFirst, int* pSecond);
QXLD_API int QxLd_SetExposeThres(QxLdDeviceHandle hDevice, int nFirst, int nSecond);
QXLD_API int QxLd_GetExposeThres(QxLdDeviceHandle hDevice, int* pFirst, int* pSecond);
/* Any non-zero nEnable is on; *pState 0 or 1. */
QXLD_API int QxLd_EnableEyeROI(QxLdDeviceHandle hDevice, int nEnable);
QXLD_API int QxLd_IsEnableEyeROI(QxLdDeviceHandle hDevice, int* pState);
QXLD_API int QxLd_EnableEdgeImage(QxLdDeviceHandle hDevice, int nEnable);
QXLD_API int QxLd_IsEnableEdgeImage(QxLdDeviceHandle hDevice, int* pState);
QXLD_API int QxLd_EnableEnhancedDetection(QxLdDeviceHandle hDevice, QxLdBool bEnable);
/* False with the frame's code through pError when the box cannot be reached. */
QXLD_API QxLdBool QxLd_IsEnableEnhancedDetection(QxLdDeviceHandle hDevice, int* pError);
QXLD_API int QxLd_EnableDetectLowLevelLaser(QxLdDeviceHandle hDevice, QxLdBool bEnable);
QXLD_API QxLdBool QxLd_IsEnableDetectLowLevelLaser(QxLdDeviceHandle hDevice, int* pError);

QXLD_END_DECLS

#endif
