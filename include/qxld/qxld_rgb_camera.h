/* The colour (RGB) camera of a Kestrin head: switches, ROI, white balance, exposure, gain,
 * trigger, HDR, the colour image, a colour-only capture with its own callback, the
 * asynchronous RGB-D parameters and their calibration from one laser profile, and the
 * colour-image settings the head keeps.
 *
 * Codes (qxld_errors.h): -60000 before QxLd_Init, -79995 for a null or unknown handle, -80000
 * for a head without colour camera. Value getters return the value and put the code into the
 * optional status pointer. A null record pointer is refused with -59998 and nothing changes.
 *
 * Threads: every call may run at the same time as any other from several host threads on one
 * device; a setting read while another thread changes it comes back whole, old or new. */
#ifndef QXLD_RGB_CAMERA_H
#define QXLD_RGB_CAMERA_H

#include "qxld_capture.h"
#include "qxld_platform.h"
#include "qxld_types.h"

/* One colour frame of QxLd_StartRGBCapture, on the SDK's capture thread; the image and its
 * pixels are valid only during the call. */
typedef void (*QxLdRGBCaptureCallBack)(const SQxLdImageData* pImage, const SQxLdFrameInfo* pInfo, void* pUserData);

QXLD_BEGIN_DECLS

/* Camera switches and settings. */
QXLD_API int QxLd_EnableRGB(QxLdDeviceHandle hDevice, QxLdBool bEnable);
QXLD_API QxLdBool QxLd_IsEnableRGB(QxLdDeviceHandle hDevice, int* pStatus);
QXLD_API int QxLd_SetRGBROI(QxLdDeviceHandle hDevice, const SQxLdROIRect* pROI);
QXLD_API int QxLd_GetRGBROI(QxLdDeviceHandle hDevice, SQxLdROIRect* pROI);
QXLD_API int QxLd_EnableRGBAWB(QxLdDeviceHandle hDevice, QxLdBool bEnable);
QXLD_API QxLdBool QxLd_IsEnableRGBAWB(QxLdDeviceHandle hDevice, int* pStatus);
QXLD_API int QxLd_SetRGBRValue(QxLdDeviceHandle hDevice, float fValue);
QXLD_API int QxLd_SetRGBGValue(QxLdDeviceHandle hDevice, float fValue);
QXLD_API int QxLd_SetRGBBValue(QxLdDeviceHandle hDevice, float fValue);
/* 0.0 without camera. */
QXLD_API float QxLd_GetRGBRValue(QxLdDeviceHandle hDevice, int* pStatus);
QXLD_API float QxLd_GetRGBGValue(QxLdDeviceHandle hDevice, int* pStatus);
QXLD_API float QxLd_GetRGBBValue(QxLdDeviceHandle hDevice, int* pStatus);
QXLD_API int QxLd_SetRGBFrameRate(QxLdDeviceHandle hDevice, int nRate);
QXLD_API int QxLd_GetRGBFrameRate(QxLdDeviceHandle hDevice, int* pStatus);
QXLD_API int QxLd_SetRGBExpose(QxLdDeviceHandle hDevice, int nExpose);
/* 0 without camera. */
QXLD_API int QxLd_GetRGBExpose(QxLdDeviceHandle hDevice, int* pStatus);
QXLD_API int QxLd_SetRGBGain(QxLdDeviceHandle hDevice, int nGain);
QXLD_API int QxLd_GetRGBGain(QxLdDeviceHandle hDevice, int* pStatus);
QXLD_API int QxLd_SetRGBTriggerMode(QxLdDeviceHandle hDevice, int nMode);
/* -1 without camera. */
QXLD_API int QxLd_GetRGBTriggerMode(QxLdDeviceHandle hDevice, int* pStatus);
QXLD_API int QxLd_GenRGBSoftSignal(QxLdDeviceHandle hDevice);
QXLD_API int QxLd_EnableRGBAutoExpose(QxLdDeviceHandle hDevice, QxLdBool bEnable);
QXLD_API QxLdBool QxLd_IsEnableRGBAutoExpose(QxLdDeviceHandle hDevice, int* pStatus);
QXLD_API int QxLd_SetRGBAutoExposeThres(QxLdDeviceHandle hDevice, float fThres);
/* -1.0 without camera. */
QXLD_API float QxLd_GetRGBAutoExposeThres(QxLdDeviceHandle hDevice, int* pStatus);
QXLD_API int QxLd_SetRGBAutoAdjustTimeOut(QxLdDeviceHandle hDevice, int nTimeOut);
/* Without camera the lookup code itself is returned and the status is not written. */
QXLD_API int QxLd_GetRGBAutoAdjustTimeOut(QxLdDeviceHandle hDevice, int* pStatus);
/* 72 bytes: the 3 x 3 colour correction matrix as doubles. */
QXLD_API int QxLd_SetRGBColorCortectMatrix(QxLdDeviceHandle hDevice, const void* pMatrix);
QXLD_API int QxLd_GetRGBColorCortectMatrix(QxLdDeviceHandle hDevice, void* pMatrix);
QXLD_API int QxLd_EnableSyncRGBD(QxLdDeviceHandle hDevice, QxLdBool bEnable);
QXLD_API QxLdBool QxLd_IsEnableSyncRGBD(QxLdDeviceHandle hDevice, int* pStatus);
QXLD_API int QxLd_GetRGBResolution(QxLdDeviceHandle hDevice, SQxVideoResolution* pResolution);
QXLD_API int QxLd_SetIsSupportRGBHDR(QxLdDeviceHandle hDevice, QxLdBool bSupport);
QXLD_API QxLdBool QxLd_IsSupportRGBHDR(QxLdDeviceHandle hDevice, int* pStatus);
QXLD_API int QxLd_EnableRGBHDR(QxLdDeviceHandle hDevice, QxLdBool bEnable);
QXLD_API QxLdBool QxLd_IsEnableRGBHDR(QxLdDeviceHandle hDevice, int* pStatus);
QXLD_API int QxLd_SetRGBHDRHighExpose(QxLdDeviceHandle hDevice, int nExpose);
QXLD_API int QxLd_GetRGBHDRHighExpose(QxLdDeviceHandle hDevice, int* pStatus);
QXLD_API int QxLd_SetRGBHDRLowExpose(QxLdDeviceHandle hDevice, int nExpose);
QXLD_API int QxLd_GetRGBHDRLowExpose(QxLdDeviceHandle hDevice, int* pStatus);
/* Modes 0 to 3; a mode above 3 answers -79993 before any other test. */
QXLD_API int QxLd_SetRGBHDRImageMode(QxLdDeviceHandle hDevice, int nMode);
QXLD_API int QxLd_GetRGBHDRImageMode(QxLdDeviceHandle hDevice, int* pStatus);
QXLD_API int QxLd_ConfigMoltenPoolROI(QxLdDeviceHandle hDevice, const SQxLdROIRect* pROI);
QXLD_API int QxLd_GetConfigMoltenPoolROI(QxLdDeviceHandle hDevice, SQxLdROIRect* pROI);

/* Colour-image settings of the head. */
QXLD_API int QxLd_EnableRotateRGBImage(QxLdDeviceHandle hDevice, QxLdBool bEnable);
/* False without SDK or with a null handle (status not written); -89995 for another device. */
QXLD_API QxLdBool QxLd_IsEnableRotateRGBImage(QxLdDeviceHandle hDevice, int* pStatus);
QXLD_API int QxLd_SetRGBRotateType(QxLdDeviceHandle hDevice, int nType);
/* -1 when unavailable. */
QXLD_API int QxLd_GetRGBRotateType(QxLdDeviceHandle hDevice, int* pStatus);
QXLD_API QxLdBool QxLd_IsSupportRGBRotateType(QxLdDeviceHandle hDevice);
QXLD_API int QxLd_SetRgbImageRotate180(QxLdDeviceHandle hDevice, QxLdBool bRotate);
QXLD_API QxLdBool QxLd_IsRgbImageRotate180(QxLdDeviceHandle hDevice, int* pStatus);
QXLD_API int QxLd_EnableTrans3DRGBImage(QxLdDeviceHandle hDevice, QxLdBool bEnable);
QXLD_API QxLdBool QxLd_IsEnableTrans3DRGBImage(QxLdDeviceHandle hDevice, int* pStatus);
QXLD_API int QxLd_SetRGBOffsetDistance(QxLdDeviceHandle hDevice, float fDistance);
QXLD_API float QxLd_GetRGBOffsetDistance(QxLdDeviceHandle hDevice, int* pStatus);
QXLD_API int QxLd_SetRGBOutputChannel(QxLdDeviceHandle hDevice, int nChannel);
/* The null handle is tested first: status -79995 even before QxLd_Init. */
QXLD_API int QxLd_GetRGBOutputChannel(QxLdDeviceHandle hDevice, int* pStatus);
QXLD_API int QxLd_SetLRRGBExpose(QxLdDeviceHandle hDevice, int nExpose);
QXLD_API int QxLd_GetLRRGBExpose(QxLdDeviceHandle hDevice, int* pStatus);
QXLD_API int QxLd_SetCenterSensorImageType(QxLdDeviceHandle hDevice, QxLdBool bGrey);
QXLD_API QxLdBool QxLd_GetCenterSensorImageType(QxLdDeviceHandle hDevice, int* pStatus);
/* 0 whatever happens unless the head refuses; nothing happens before QxLd_Init. */
QXLD_API int QxLd_EnableOutputColor2D(QxLdDeviceHandle hDevice, QxLdBool bEnable);
/* Colour column and row of a 3D point ({-1, -1} outside the map); 0 for other devices. */
QXLD_API int QxLd_CalcColor2DFrom3D(QxLdDeviceHandle hDevice, const SQxLd3DPoint* pPoint, int* pPixel);
/* 3 x 3 camera matrix, 4 x 4 RT matrix, {width, height} of the map and the map itself, which
 * QXLD_ReleaseRGBMapData frees; 0 with nothing written for other devices. */
QXLD_API int QXLD_GetRGBCalibParam(QxLdDeviceHandle hDevice, float* pCameraMatrix, float* pRTMatrix, int* pMapSize,
                                   void** ppMapData);
QXLD_API int QXLD_ReleaseRGBMapData(QxLdDeviceHandle hDevice, void** ppMapData);

/* Brings a rectangle into a valid one for the device's current image size. */
QXLD_API int QxLd_FormatRGBROI(QxLdDeviceHandle hDevice, SQxLdROIRect* pROI);
/* False for a head with side capture (status not written). */
QXLD_API QxLdBool QxLd_IsSupportRGBCamera(QxLdDeviceHandle hDevice, int* pStatus);
/* One colour image now; free it with QxLd_ReleaseImage. */
QXLD_API int QxLd_GetRGBImage(QxLdDeviceHandle hDevice, SQxLdImageData** ppImage);
/* Switches the camera on and the head to colour capture mode as needed, and delivers colour
 * frames to fnCallBack; QxLd_StopRGBCapture stops and puts back what the start changed. Each
 * head keeps its own callback. */
QXLD_API int QxLd_StartRGBCapture(QxLdDeviceHandle hDevice, QxLdRGBCaptureCallBack fnCallBack, void* pUserData);
QXLD_API int QxLd_StopRGBCapture(QxLdDeviceHandle hDevice);
/* Calibrates the asynchronous RGB-D parameters from one profile of the begun laser tool. */
QXLD_API int QxLd_AutoCalcRGBAsyncParam(QxLdDeviceHandle hDevice);
/* Two rectangles: the colour columns the asynchronous parameters cover. */
QXLD_API int QxLd_GetRGBAsyncRect(QxLdDeviceHandle hDevice, SQxLdROIRect* pRects);

QXLD_END_DECLS

#endif
