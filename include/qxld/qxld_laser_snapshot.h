/* The laser tool and the colour camera of a Kestrin head together: the last colour result of
 * automatic detection, the width of the colour view a profile covers, and one call that scans
 * once and returns every point with a matching colour image.
 *
 * Codes (qxld_errors.h): -60000 before QxLd_Init, -79995 for a null handle or a device that is
 * no Kestrin head, -59985 for a null output, -89995 without a begun laser tool.
 *
 * Threads: every call may run at the same time as any other from several host threads on one
 * device; a setting read while another thread changes it comes back whole, old or new. */
#ifndef QXLD_LASER_SNAPSHOT_H
#define QXLD_LASER_SNAPSHOT_H

#include "qxld_platform.h"
#include "qxld_types.h"

QXLD_BEGIN_DECLS

/* The last colour frame of automatic detection; -79989 when there is none. Free it with
 * QxLd_ReleaseImage. */
QXLD_API int QxLd_GetAutoDetectResultSurface(QxLdDeviceHandle hDevice, SQxLdImageData** ppImage);
/* Colour-image columns the current profile covers (detects one profile now); -1 without
 * points, -80000 without colour camera. */
QXLD_API int QxLd_GetRGBViewXSize(QxLdDeviceHandle hDevice, unsigned* pnWidth);
/* Scans once (the run must end by itself, e.g. at the tool's capture distance) and returns all
 * points back to back in records of eDataType, and the colour image clipped to the points
 * (bClip) or whole. With bMapImage the points are mapped instead (qxld_point_images.h): on a
 * head with an enabled colour camera through QxLd_GetMappedRGBImageAndPointCloud (the points
 * the colour image sees, coloured, and that image, clipped to them with bClip); otherwise
 * through QxLd_GetMappedLRImageAndPointCloud onto an empty left image of the calibration size
 * (the points it sees, no image). The three outputs are always written; free them with
 * QxLd_ReleasePointCloudSnapShortResult. -79971 while the head captures, -79997 when the scan
 * does not end in time (detection is then stopped). */
QXLD_API int QxLd_PointCloudSnapShort(QxLdDeviceHandle hDevice, int eDataType, int nOption, QxLdBool bMapImage,
                                      QxLdBool bClip, SQxLdImageData** ppImage, int* pnPointCnt,
                                      void** ppPointList);
/* Frees what a snapshot returned and nulls the pointers given; always 0. */
QXLD_API int QxLd_ReleasePointCloudSnapShortResult(SQxLdImageData** ppImage, void** ppPointList);

QXLD_END_DECLS

#endif
