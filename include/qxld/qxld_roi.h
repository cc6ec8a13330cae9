/* Detection ROI exports: the rectangle pair (left image, right image) inside which a head looks
 * for the laser line. Read and write the pair, bring a pair into the form the head takes.
 *
 * Codes: -60000 before QxLd_Init, -79995 for a null or unknown handle, -59998 for a null
 * rectangle, -80000 for a device kind the export does not serve; the rest are the device's. */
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

QXLD_END_DECLS

#endif
