/* Capture and image exports: continuous delivery of a head's images to a host callback, one
 * left/right pair on demand, the images the SDK hands out, and a Kestrin head's capture mode
 * and frame time stamps.
 *
 * Images are converted to the format set with QxLd_SetOutputImageFormat (0 keeps each
 * image's own format) and, unless the ROI-picture output is on, to the head's image size.
 *
 * Threads: every call may run at the same time from several host threads on one device;
 * QxLd_StopCapture waits for the capture callback in progress (a callback may stop its own
 * capture), so the host holds no lock its callback takes while it stops. */
#ifndef QXLD_CAPTURE_H
#define QXLD_CAPTURE_H

#include "qxld_platform.h"
#include "qxld_types.h"

QXLD_BEGIN_DECLS

/* What the head reports for a captured frame; zeros where it reports nothing. */
typedef struct SQxLdFrameInfo {
    uint64_t nFrameIndex;
    uint64_t nTimeStamp;
} SQxLdFrameInfo;
QXLD_STATIC_ASSERT(sizeof(SQxLdFrameInfo) == 16, "SQxLdFrameInfo is 16 bytes");

/* One captured frame: left and right images (both null for a frame of the colour camera
 * alone) and the centre colour image (null without one). Called on the SDK's capture thread
 * of the device, one frame at a time; further frames of that device wait while it runs. The
 * records and their pixels belong to the SDK and are valid only during the call: copy what
 * you keep. */
typedef void (*QxLdCaptureCallBack)(const SQxLdImageData* pLeft, const SQxLdImageData* pRight,
                                    const SQxLdImageData* pCenter, const SQxLdFrameInfo* pInfo, void* pUserData);

/* Starts delivering the device's frames to fnCallBack until QxLd_StopCapture (or the device
 * closes). In capture mode 1 or 2 a head needs its colour camera, switched on: -79917 without
 * one, -79913 when it is off; nothing is registered then. With automatic cover control the
 * cover opens and the call waits (at most the longest wait of the cover parameters) for the
 * colour exposure to settle. 0; -60000 before QxLd_Init; -79995 for a null or unknown handle;
 * -79971 while the device already captures; -1 without capture engine. */
QXLD_API int QxLd_StartCapture(QxLdDeviceHandle hDevice, QxLdCaptureCallBack fnCallBack, void* pUserData);
/* Stops the delivery; returns once no callback of the device runs any more. With automatic
 * cover control the cover closes. */
QXLD_API int QxLd_StopCapture(QxLdDeviceHandle hDevice);
/* True while the head streams images (picture-transfer modes 1 and 2). pError may be null:
 * 0; -60000; -79995 for a null handle; -59995 when the handle names no such head. */
QXLD_API QxLdBool QxLd_IsCapturing(QxLdDeviceHandle hDevice, int* pError);
/* One left/right pair, waiting at most nTimeOutMs. Either out-pointer may be null (that side
 * is not made; both null: -59998); a side the head did not give is left as it was. The
 * records are the caller's: free each with QxLd_ReleaseImage. */
QXLD_API int QxLd_GetEyeImage(QxLdDeviceHandle hDevice, SQxLdImageData** ppLeft, SQxLdImageData** ppRight,
                              unsigned int nTimeOutMs);
/* Frees a record handed out by the SDK (pixels and record) and sets *ppImage to null; a null
 * *ppImage is harmless. -1 for a null ppImage; -60000 before QxLd_Init. */
QXLD_API int QxLd_ReleaseImage(SQxLdImageData** ppImage);

/* Kestrin heads: capture mode (1 and 2 use the colour camera). -89995 for another head. */
QXLD_API int QxLd_SetCaptureMode(QxLdDeviceHandle hDevice, int nMode);
QXLD_API int QxLd_GetCaptureMode(QxLdDeviceHandle hDevice, int* pError);
QXLD_API QxLdBool QxLd_IsSupportCaptureMode(QxLdDeviceHandle hDevice, int* pError);
/* Kestrin heads: the head clock's time stamps. -79995 for another head. */
QXLD_API int QxLd_EnableTimeStamp(QxLdDeviceHandle hDevice, QxLdBool bEnable);
QXLD_API QxLdBool QxLd_IsEnableTimeStamp(QxLdDeviceHandle hDevice, int* pError);
QXLD_API QxLdBool QxLd_IsSupportTimeStamp(QxLdDeviceHandle hDevice, int* pError);
/* The head clock now (0 while time stamps are off or on failure). */
QXLD_API uint64_t QxLd_GetTimeStamp(QxLdDeviceHandle hDevice, int* pError);

QXLD_END_DECLS

#endif
