/* Tracking scan of a Kestrin head: a second set of capture parameters (exposure, gains,
 * windows, frame rates, accessories) the head switches to for a tracking capture and back
 * from afterwards. The head keeps the set and the settings it replaced.
 *
 * Every export returns 0 or an error code: -60000 before QxLd_Init, -79995 for a null handle
 * or (except QxLd_GetTrackingScanPara, which answers -89995) a device that is no Kestrin head;
 * the head's own codes pass through, -79993 when no set was stored. The exports keep no
 * pointer to the caller's records.
 *
 * Threads: every call may run at the same time from several host threads on one device,
 * except QxLd_GetTrackingScanPara beside QxLd_SetTrackingScanPara: the stored set is read
 * unguarded, so a host calls those two from one thread at a time. */
#ifndef QXLD_TRACKING_H
#define QXLD_TRACKING_H

#include "qxld_platform.h"
#include "qxld_types.h"

QXLD_BEGIN_DECLS

/* Tracking-scan parameters (64 bytes; the SDK's own sources define the same record). The
 * windows must be 64 x 256, the frame rate at least 1000 and not below the output rate. */
#ifndef QXLD_HAVE_TRACKING_SCAN_PARA
#define QXLD_HAVE_TRACKING_SCAN_PARA
typedef struct SQxLdTrackingScanPara {
    int32_t bIsEnableCalibROI; /* must be 0 */
    int32_t eExposeMode;
    int32_t nExposeTime;
    uint16_t nLeftCameraGain;
    uint16_t nRightCameraGain;
    uint16_t nDynamicScanAngle;
    uint16_t nFltrRgnTh;
    SQxLdROIRect sLeftROI;
    SQxLdROIRect sRightROI;
    uint32_t nFrameRate;
    uint32_t nOutputFrameRate;
    uint8_t bIsSwingEnable;
    uint8_t bIsRGBEnable;
    uint8_t bIsStrobeEnable;
    uint8_t bIsAntiReflectGainEnable;
} SQxLdTrackingScanPara;
#endif
QXLD_STATIC_ASSERT(sizeof(SQxLdTrackingScanPara) == 64, "SQxLdTrackingScanPara is 64 bytes");
QXLD_STATIC_ASSERT(offsetof(SQxLdTrackingScanPara, sLeftROI) == 20, "SQxLdTrackingScanPara.sLeftROI");
QXLD_STATIC_ASSERT(offsetof(SQxLdTrackingScanPara, bIsSwingEnable) == 60, "SQxLdTrackingScanPara.bIsSwingEnable");

/* With a record the head checks and stores it; with null it stores its current settings with
 * nOutputFrameRate as the output rate. */
QXLD_API int QxLd_SetTrackingScanPara(QxLdDeviceHandle hDevice, const SQxLdTrackingScanPara* pPara,
                                      int nOutputFrameRate);
/* -79993 (record untouched) for a null record or before any set was stored. */
QXLD_API int QxLd_GetTrackingScanPara(QxLdDeviceHandle hDevice, SQxLdTrackingScanPara* pPara);
/* Saves the current settings and applies the stored set; pApplied (may be null) receives the
 * set now in force. */
QXLD_API int QxLd_SetToTrackingScanMode(QxLdDeviceHandle hDevice, SQxLdTrackingScanPara* pApplied);
/* Applies the saved settings again; pRestored (may be null) receives them. */
QXLD_API int QxLd_RestoreToNonTrackingScanMode(QxLdDeviceHandle hDevice, SQxLdTrackingScanPara* pRestored);

QXLD_END_DECLS

#endif
