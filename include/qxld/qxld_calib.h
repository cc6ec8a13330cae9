/* Calibration data of a Kestrin head (3D reference, colour calibration, fitting maps, laser
 * filter tables, left-eye records and matrices) and its maintenance functions.
 *
 * Threads: every call may run at the same time as any other from several host threads on one
 * device; a setting read while another thread changes it comes back whole, old or new. */
#ifndef QXLD_CALIB_H
#define QXLD_CALIB_H

#include "qxld_platform.h"

QXLD_BEGIN_DECLS

/* 24 bytes. -80000 for anything but a Kestrin head with calibration data, also without SDK
 * or for a null handle; -59998 for a null buffer. */
QXLD_API int QxLd_Read3DRef(QxLdDeviceHandle hDevice, void* pBuffer);
QXLD_API int QxLd_Write3DRef(QxLdDeviceHandle hDevice, const void* pData);
/* -60000 no SDK, -79995 null handle, -80000 no Kestrin head or no calibration data. */
QXLD_API int QxLd_ReadColorCalibInfo(QxLdDeviceHandle hDevice, void* pBuffer, unsigned int nLength);
/* -89995 also when the head keeps no fitting maps. */
QXLD_API int QxLd_ReadSparseMapData(QxLdDeviceHandle hDevice, QxLdBool bCMode, QxLdBool bLeft, void* pBuffer, int nSize);
QXLD_API int QxLd_WriteSparseMapData(QxLdDeviceHandle hDevice, QxLdBool bCMode, QxLdBool bLeft, const void* pData,
                                     int nSize);
/* 16 bytes each. -79995 no Kestrin head, -80000 no calibration data, -59998 null buffer. */
QXLD_API int QxLd_GetLaserFilterYData(QxLdDeviceHandle hDevice, void* pBuffer);
QXLD_API int QxLd_SetLaserFilterYData(QxLdDeviceHandle hDevice, const void* pData);
QXLD_API int QxLd_GetLaserFilterZData(QxLdDeviceHandle hDevice, void* pBuffer);
QXLD_API int QxLd_SetLaserFilterZData(QxLdDeviceHandle hDevice, const void* pData);
QXLD_API QxLdBool QxLd_IsDownloadMap(QxLdDeviceHandle hDevice, int* pError);
/* The inverse of the head's rotation-translation matrix (16 doubles, row by row): 0, also
 * with the identity when the head's matrix cannot be read; -60000 no SDK, -79995 null handle
 * or no Kestrin head, -59998 null buffer. */
QXLD_API int QxLd_QueryInverseRT(QxLdDeviceHandle hDevice, double* pMatrix);

/* Left-eye calibration: -89995 for a handle that is no Kestrin head, -59998 for a null
 * buffer. Calibration data: 14 doubles; matrices: 16 doubles. */
QXLD_API int QxLd_EnableLeftEyeOrigin(QxLdDeviceHandle hDevice, QxLdBool bEnable);
/* False without SDK or for a null handle (pError then not written). */
QXLD_API QxLdBool QxLd_IsEnableLeftEyeOrigin(QxLdDeviceHandle hDevice, int* pError);
QXLD_API int QxLd_SaveLeftEyeCalibData(QxLdDeviceHandle hDevice, const double* pData);
QXLD_API int QxLd_QueryLeftEyeCalibData(QxLdDeviceHandle hDevice, double* pData);
QXLD_API int QxLd_SaveLeftEye2StereoMatrix(QxLdDeviceHandle hDevice, const double* pMatrix);
QXLD_API int QxLd_QueryLeftEye2StereoMatrix(QxLdDeviceHandle hDevice, double* pMatrix);
QXLD_API int QxLd_SaveStereo2LeftEyeMatrix(QxLdDeviceHandle hDevice, const double* pMatrix);
QXLD_API int QxLd_QueryStereo2LeftEyeMatrix(QxLdDeviceHandle hDevice, double* pMatrix);

/* Debug functions of a Kestrin head. EnterDebugMode answers 0; it, SetTestPatten and
 * SetEthSendDataLength answer -80000 for anything but a head with a debug interface, also
 * without SDK or for a null handle, as do the two getters through pError. */
QXLD_API int QxLd_EnterDebugMode(QxLdDeviceHandle hDevice, QxLdBool bEnter);
QXLD_API QxLdBool QxLd_IsEnterDebugMode(QxLdDeviceHandle hDevice, int* pError);
QXLD_API int QxLd_SetTestPatten(QxLdDeviceHandle hDevice, unsigned int nPattern);
QXLD_API int QxLd_SetEthSendDataLength(QxLdDeviceHandle hDevice, unsigned int nLength);
QXLD_API int QxLd_GetRTCStatus(QxLdDeviceHandle hDevice, int* pError);
/* -60000 no SDK, -79995 null handle, -80000 no debug interface; -79971 while capturing. */
QXLD_API int QxLd_EnableCModeImage(QxLdDeviceHandle hDevice, QxLdBool bEnable);
QXLD_API int QxLd_EnableFreeFrameRate(QxLdDeviceHandle hDevice, QxLdBool bEnable);
/* -60000 no SDK, -79995 null handle or no Kestrin head. */
QXLD_API int QxLd_WriteDebugRegister(QxLdDeviceHandle hDevice, unsigned int nFirst, unsigned int nSecond);
QXLD_API int QxLd_SaveLRBayerImage(QxLdDeviceHandle hDevice, const char* szLeftFile, const char* szRightFile);

/* Dalbox boxes: -79995 for anything but a Dalbox box, also without SDK or for a null handle;
 * -59998 for a null pointer. The robot calibration is a 4 x 4 matrix of doubles; the reset
 * writes the identity and answers 0. */
QXLD_API int QxLd_Get3399FrameRate(QxLdDeviceHandle hDevice, int* pFrameRate);
QXLD_API int QxLd_GetRobotCalibParam(QxLdDeviceHandle hDevice, double* pMatrix);
QXLD_API int QxLd_SetRobotCalibParam(QxLdDeviceHandle hDevice, const double* pMatrix);
QXLD_API int QxLd_ResetRobotCalibParam(QxLdDeviceHandle hDevice);

QXLD_END_DECLS

#endif
