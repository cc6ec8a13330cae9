/* Detection ROI exports: the rectangle pair (left image, right image) inside which a head looks
 * for the laser line. Read and write the pair, bring a pair into the form the head takes, set
 * it from a working-distance range and turn it back into one, switch the calibrated and the
 * dynamic ROI, and read the Q matrix and right-image offset the conversions use.
 *
 * Codes: -60000 before QxLd_Init, -79995 for a null or unknown handle, -59998 for a null
 * rectangle, -80000 for a device kind the export does not serve; the rest are the device's.
 *
 * Threads: every call may run at the same time as any other from several host threads on one
 * device; a setting read while another thread changes it comes back whole, old or new. */
#ifndef QXLD_ROI_H
#define QXLD_ROI_H

#include "qxld_platform.h"
#include "qxld_types.h"

QXLD_BEGIN_DECLS

QXLD_API int QxLd_GetConfigDetectROI(QxLdDeviceHandle hDevice, SQxLdROIRect* pLeft, SQxLdROIRect* pRight);
/* Writes the pair and reads it back; when the head aligned it to something else, the same pair
 * is written once more and that write's code is the result. */
QXLD_API int QxLd_ConfigDetectROI(QxLdDeviceHandle hDevice, SQxLdROIRect* pLeft, SQxLdROIRect* pRight);
/* Adjusts both rectangles in place to a pair the head takes at its current resolution. */
QXLD_API int QxLd_FormatDetectROI(QxLdDeviceHandle hDevice, SQxLdROIRect* pLeft, SQxLdROIRect* pRight,
                                  unsigned char byMode);
/* QxLd_FormatDetectROI with mode 0 on the caller's pair, then one write (no read-back). */
QXLD_API int QxLd_ConfigDetectROIWithFormat(QxLdDeviceHandle hDevice, SQxLdROIRect* pLeft, SQxLdROIRect* pRight);


/* The pair for the distance range [dFar - dRange, dFar]: from the swing's angle when the head's
 * swing motor is on, from one laser detection over the whole image when it is off, from the
 * distances alone on a head without swing motor. pTop and pBottom give the rows; when either
 * is null the rows in force stay. On failure the head keeps the pair it had. -59998 on the
 * swing path when either distance is not positive; -79989 when the detection found no point;
 * -80000 for a device that is no Trellon-family head. */
QXLD_API int QxLd_AutoConfigDetectROI(QxLdDeviceHandle hDevice, double dFar, double dRange, int* pTop, int* pBottom);
/* The distance range the pair in force stands for. */
QXLD_API int QxLd_CalcWorkRangeFromROI(QxLdDeviceHandle hDevice, double* pNear, double* pFar);

/* Dynamic ROI: Dalbox and Trellon devices (kinds 1 and 2); the query answers for kind 2 only. */
QXLD_API int QxLd_ConfigDynamicROI(QxLdDeviceHandle hDevice, QxLdBool bEnable);
QXLD_API QxLdBool QxLd_IsConfigDynamicROI(QxLdDeviceHandle hDevice, int* pError);
/* Calibrated ROI of heads with a calibration interface (-80000 otherwise). The switch answers 0
 * also when the head refuses it: read the flag back. */
QXLD_API int QxLd_EnableCalibROI(QxLdDeviceHandle hDevice, QxLdBool bEnable);
QXLD_API QxLdBool QxLd_IsEnableCalibROI(QxLdDeviceHandle hDevice, int* pError);
/* The Q matrix (16 doubles, row by row), read fresh from heads with a calibration interface.
 * -79995 for a handle that names no device, also before QxLd_Init. */
QXLD_API int QxLd_GetImageCalibMatrix(QxLdDeviceHandle hDevice, double* pMatrix);
/* The right-image offset of Trellon and Kestrin heads; -1 for other kinds. -79995 for a null
 * pointer. */
QXLD_API int QxLd_GetFixDisparity(QxLdDeviceHandle hDevice, int* pDisparity);

QXLD_END_DECLS

#endif
