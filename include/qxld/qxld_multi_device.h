/* Records of a group of laser heads that scan one object side by side and hand out one fused
 * profile per frame. */
#ifndef QXLD_MULTI_DEVICE_H
#define QXLD_MULTI_DEVICE_H

#include "qxld_platform.h"

/* Calibration of one head of a group: where its points lie in the master head's frame.
 * dConvertMatrix is a 3x4 transform, row by row: x' = m0 x + m1 y + m2 z + m3,
 * y' = m4 x + m5 y + m6 z + m7, z' = m8 x + m9 y + m10 z + m11 (m7 is the head's Y offset).
 * dYRange holds the lower and upper Y bound of the head's points; the bounds are off when the
 * lower is not above -99999999 and the upper not below 99999999. */
typedef struct SQxLdMulDevCalibInfo {
    QxLdDeviceHandle hDevice; /* the head the record belongs to */
    double dConvertMatrix[12];
    double dYRange[2];
} SQxLdMulDevCalibInfo;
QXLD_STATIC_ASSERT(sizeof(SQxLdMulDevCalibInfo) == 120, "SQxLdMulDevCalibInfo is 120 bytes");
QXLD_STATIC_ASSERT(offsetof(SQxLdMulDevCalibInfo, dConvertMatrix) == 8, "SQxLdMulDevCalibInfo.dConvertMatrix");
QXLD_STATIC_ASSERT(offsetof(SQxLdMulDevCalibInfo, dYRange) == 104, "SQxLdMulDevCalibInfo.dYRange");

#endif
