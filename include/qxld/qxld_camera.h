/* Camera, exposure and image-processing exports: exposure (also of the side camera), sensor
 * gain, frame rate, denoising and smoothing, the image-processing switches of Kestrin heads,
 * the detection-environment level, the colour settings of Corvane heads and the image
 * quality of Dalbox heads.
 *
 * Command exports answer 0 or a negative code (qxld_errors.h): -60000 before QxLd_Init,
 * -79995 for a null or unknown handle, -80000 for a device kind the export does not serve.
 * Query exports answer the value and put the code into the optional error pointer. A null
 * output pointer is refused with -59998 unless the export names another code.
 *
 * Threads: every call may run at the same time as any other from several host threads on one
 * device; a setting read while another thread changes it comes back whole, old or new. */
#ifndef QXLD_CAMERA_H
#define QXLD_CAMERA_H

#include "qxld_platform.h"

/* The two values last given to QxLd_ConfigDetectEnvLevel. */
typedef struct sEnvLevel {
    int nType;
    int nLevel;
} sEnvLevel;

/* Lowest and highest detection-environment level. */
typedef struct sRange {
    int nMin;
    int nMax;
} sRange;

QXLD_BEGIN_DECLS

/* Every device kind. */
QXLD_API int QxLd_ConfigEyeExpose(QxLdDeviceHandle hDevice, int nCamera, int nExpose);
QXLD_API int QxLd_GetConfigEyeExpose(QxLdDeviceHandle hDevice, int* pCamera, int* pExpose);
QXLD_API int QxLd_EnableDenoiseMode(QxLdDeviceHandle hDevice, QxLdBool bEnable);
QXLD_API int QxLd_SetCameraGain(QxLdDeviceHandle hDevice, int nCamera, unsigned short nGain);
/* The rate goes to the head cut to its low 16 bits. */
QXLD_API int QxLd_SetFrameRate(QxLdDeviceHandle hDevice, int nRate);
/* A null pRate: -79993. */
QXLD_API int QxLd_GetFrameRate(QxLdDeviceHandle hDevice, int* pRate);
/* A null pGain: -79931. */
QXLD_API int QxLd_GetCameraGain(QxLdDeviceHandle hDevice, int nCamera, unsigned short* pGain);
QXLD_API QxLdBool QxLd_IsEnableDenoiseMode(QxLdDeviceHandle hDevice, int* pError);

/* Kestrin heads. */
QXLD_API int QxLd_EnableGauss(QxLdDeviceHandle hDevice, QxLdBool bFirst, QxLdBool bSecond);
QXLD_API int QxLd_IsEnableGauss(QxLdDeviceHandle hDevice, QxLdBool* pFirst, QxLdBool* pSecond);
QXLD_API int QxLd_EnableLowPowerMode(QxLdDeviceHandle hDevice, QxLdBool bEnable);
QXLD_API int QxLd_EnterLowPowerDuration(QxLdDeviceHandle hDevice, double dDuration);
QXLD_API int QxLd_SetGraySource(QxLdDeviceHandle hDevice, int nSource);
QXLD_API int QxLd_GetGraySource(QxLdDeviceHandle hDevice, int* pError);
QXLD_API QxLdBool QxLd_IsSupportAsyncRGB(QxLdDeviceHandle hDevice);
/* No Kestrin head: -89995. */
QXLD_API int QxLd_ConfigDetectEnvLevel(QxLdDeviceHandle hDevice, int nType, int nLevel);
QXLD_API sEnvLevel QxLd_GetConfigDetectEnvLevel(QxLdDeviceHandle hDevice, int* pError);
QXLD_API sRange QxLd_GetDetectEnvLevelRange(QxLdDeviceHandle hDevice, unsigned nType, int* pError);
QXLD_API int QxLd_ConfigSideCaptureExpose(QxLdDeviceHandle hDevice, int nCamera, int nExpose);
QXLD_API int QxLd_GetSideCaptureExpose(QxLdDeviceHandle hDevice, int* pCamera, int* pExpose);
QXLD_API int QxLd_EnableCompress(QxLdDeviceHandle hDevice, QxLdBool bEnable);
/* True on every failure. */
QXLD_API QxLdBool QxLd_IsEnableCompress(QxLdDeviceHandle hDevice, int* pError);
/* No Kestrin head: -79995. */
QXLD_API int QxLd_EnableISPAWB(QxLdDeviceHandle hDevice, QxLdBool bEnable);
QXLD_API int QxLd_EnableISPBeautify(QxLdDeviceHandle hDevice, QxLdBool bEnable);
QXLD_API int QxLd_EnableISPCCM(QxLdDeviceHandle hDevice, QxLdBool bEnable);
QXLD_API int QxLd_EnableLowExp(QxLdDeviceHandle hDevice, QxLdBool bEnable);
QXLD_API int QxLd_EnableSideCapture(QxLdDeviceHandle hDevice, QxLdBool bEnable);
QXLD_API QxLdBool QxLd_IsEnableISPAWB(QxLdDeviceHandle hDevice, int* pError);
QXLD_API QxLdBool QxLd_IsEnableISPBeautify(QxLdDeviceHandle hDevice, int* pError);
QXLD_API QxLdBool QxLd_IsEnableISPCCM(QxLdDeviceHandle hDevice, int* pError);
QXLD_API QxLdBool QxLd_IsEnableLowExp(QxLdDeviceHandle hDevice, int* pError);
QXLD_API QxLdBool QxLd_IsEnableSideCapture(QxLdDeviceHandle hDevice, int* pError);
QXLD_API QxLdBool QxLd_IsSupportIntensityData(QxLdDeviceHandle hDevice, int* pError);
QXLD_API QxLdBool QxLd_IsSupportLowExp(QxLdDeviceHandle hDevice, int* pError);
QXLD_API QxLdBool QxLd_IsSupportSideCapture(QxLdDeviceHandle hDevice, int* pError);

/* Corvane heads. The matrix is 9 floats, row by row. */
QXLD_API int QxLd_ConfigColorCortectMatrix(QxLdDeviceHandle hDevice, const float* pMatrix);
QXLD_API int QxLd_EnableColorCortectMatrix(QxLdDeviceHandle hDevice, QxLdBool bEnable);
/* A null pInfo: -79993. */
QXLD_API int QxLd_EnableAWBInfo(QxLdDeviceHandle hDevice, void* pInfo);
QXLD_API int QxLd_DisableAWBInfo(QxLdDeviceHandle hDevice, double dValue);
QXLD_API int QxLd_ConfigExposureValue(QxLdDeviceHandle hDevice, unsigned short nValue);

/* Dalbox heads: 0 once the handle is given, whatever the device answers. */
QXLD_API int QxLd_ConfigImageQuality(QxLdDeviceHandle hDevice, int nQuality);

/* Laser-algorithm registers of Trellon-family heads, found by name on every call. */
QXLD_API int QxLd_EnableGlobalDenoise(QxLdDeviceHandle hDevice, QxLdBool bEnable);
QXLD_API int QxLd_IsEnableGlobalDenoise(QxLdDeviceHandle hDevice, QxLdBool* pEnable);
QXLD_API int QxLd_SetMLineMode(QxLdDeviceHandle hDevice, int nMode);
QXLD_API int QxLd_GetMLineMode(QxLdDeviceHandle hDevice, int* pMode);
/* 0 to 255; above: -59998, also before QxLd_Init. */
QXLD_API int QxLd_SetScanDenoiseTh(QxLdDeviceHandle hDevice, unsigned nThreshold);
QXLD_API int QxLd_GetScanDenoiseTh(QxLdDeviceHandle hDevice, int* pThreshold);
QXLD_API int QxLd_SetSmoothingTh(QxLdDeviceHandle hDevice, int nThreshold);
QXLD_API int QxLd_GetSmoothingTh(QxLdDeviceHandle hDevice, int* pThreshold);

QXLD_END_DECLS

#endif
