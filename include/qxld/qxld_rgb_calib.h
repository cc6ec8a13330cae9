/* RGB calibration and synchronisation exports of Kestrin heads with a colour camera: the
 * camera's intrinsic data and pose, the parameters pairing colour frames with depth frames,
 * and the projection of 3D points into the colour image.
 *
 * Command exports answer 0 or a negative code (qxld_errors.h): -60000 before QxLd_Init,
 * -79995 for a null or unknown handle, -80000 for a device that is no Kestrin head (or has no
 * colour camera or calibration storage). A null buffer is refused with -59998.
 *
 * Threads: every call may run at the same time as any other from several host threads on one
 * device; a setting read while another thread changes it comes back whole, old or new. */
#ifndef QXLD_RGB_CALIB_H
#define QXLD_RGB_CALIB_H

#include "qxld_platform.h"
#include "qxld_types.h"

/* Bytes of the camera information and of the pose (RT matrix) data. */
#define QXLD_RGB_CALIB_CAM_INFO_SIZE 16
#define QXLD_RGB_CALIB_RT_MATRIX_SIZE 48

QXLD_BEGIN_DECLS

QXLD_API int QxLd_SetRGBCalibCamInfo(QxLdDeviceHandle hDevice, const void* pInfo);
QXLD_API int QxLd_GetRGBCalibCamInfo(QxLdDeviceHandle hDevice, void* pInfo);
QXLD_API int QxLd_SetRGBCalibRTMatrixData(QxLdDeviceHandle hDevice, const void* pData);
QXLD_API int QxLd_GetRGBCalibRTMatrixData(QxLdDeviceHandle hDevice, void* pData);
/* One float, two pairs of floats and an int, as the head keeps them. */
QXLD_API int QxLd_SetRGBASyncParamData(QxLdDeviceHandle hDevice, float fBase, const float* pMiddle,
                                       const float* pMaximum, int nDivisor);
/* Written only when the head's read succeeds. */
QXLD_API int QxLd_GetRGBASyncParamData(QxLdDeviceHandle hDevice, float* pBase, float* pMiddle, float* pMaximum,
                                       int* pDivisor);
/* Colour-image coordinates of nCount points: nCount {u, v} pairs of ints, valid until the next
 * call on the same head; null on any failure or when the head answers another count. */
QXLD_API const int* QxLd_CalcRGBUV(QxLdDeviceHandle hDevice, const SQxLd3DPointF* pPoints, unsigned nCount);
QXLD_API int QxLd_SetRGBDFineTune(QxLdDeviceHandle hDevice, float fValue);
/* 0.0 on failure. */
QXLD_API float QxLd_GetRGBDFineTune(QxLdDeviceHandle hDevice, int* pError);
QXLD_API int QxLd_SetRGBDPostFrameNum(QxLdDeviceHandle hDevice, int nNum);
/* -1 on failure. */
QXLD_API int QxLd_GetRGBDPostFrameNum(QxLdDeviceHandle hDevice, int* pError);

QXLD_END_DECLS

#endif
