/* Image and sensor modes of a head: the data work mode and its automatic switching, original-
 * image-only and picture transfer, bin and quick mode, image bit depth and alignment, the
 * left/right sensor type, lens type, status and colour map, camera feature flags, the original
 * sensor resolution, saving original data and loading map data from the host.
 *
 * Command exports return 0 or an error code: -60000 before QxLd_Init, -79995 for a null handle,
 * then the miss code of the export (-79995, -80000 or -89995) when the handle is not a head of
 * the right kind, -59998 for a null data pointer. Query exports return the value and write the
 * code to the optional pStatus (null is allowed).
 *
 * Threads: every call may run at the same time as any other from several host threads on one
 * device; a setting read while another thread changes it comes back whole, old or new. */
#ifndef QXLD_IMAGE_MODE_H
#define QXLD_IMAGE_MODE_H

#include "qxld_platform.h"
#include "qxld_types.h"

QXLD_BEGIN_DECLS

/* Data work mode of Trellon-family heads: 0 selects head mode 1, 1 selects 5 (2 while only
 * original images are transferred), any other value 2. Miss code -80000. */
QXLD_API int QxLd_SwitchTrellonImageDataMode(QxLdDeviceHandle hDevice, int nMode);
QXLD_API int QxLd_GetTrellonImageDataMode(QxLdDeviceHandle hDevice, int* pStatus);
/* The data mode, 0 when it cannot be had. */
QXLD_API int QxLd_QueryCurDataMode(QxLdDeviceHandle hDevice);
/* Works without QxLd_Init checks: -79995 without SDK or for a null or unknown handle, else 0
 * whatever the head's switch answered. */
QXLD_API int QxLd_EnableAutoSwitchMode(QxLdDeviceHandle hDevice, QxLdBool bEnable, int nMode);
QXLD_API void QxLd_EnableTrellonSwitchModeWhenDetect(QxLdDeviceHandle hDevice, QxLdBool bEnable);
QXLD_API QxLdBool QxLd_IsEnableTrellonSwitchModeWhenDetect(QxLdDeviceHandle hDevice, int* pStatus);

/* Kestrin heads. 0 once the handle resolved. */
QXLD_API int QxLd_OnlyTransOriImage(QxLdDeviceHandle hDevice, QxLdBool bEnable);
/* Dalbox, Trellon and Kestrin heads; other kinds -80000. */
QXLD_API int QxLd_EnableTransPicMode(QxLdDeviceHandle hDevice, QxLdBool bEnable);
QXLD_API QxLdBool QxLd_IsSupportBin(QxLdDeviceHandle hDevice);
/* -80002 in pStatus when the head has no bin mode. */
QXLD_API QxLdBool QxLd_IsEnableBinMode(QxLdDeviceHandle hDevice, int* pStatus);
QXLD_API int QxLd_SetImageBitDepth(QxLdDeviceHandle hDevice, int nBitDepth);
/* -60000 and -79995 come back as the value itself (pStatus untouched); 8 after other failures. */
QXLD_API int QxLd_GetImageBitDepth(QxLdDeviceHandle hDevice, int* pStatus);
QXLD_API int QxLd_SetImageConvertAlignPos(QxLdDeviceHandle hDevice, int nAlignPos);
/* -60000 and -79995 come back as the value itself (pStatus untouched). */
QXLD_API int QxLd_GetImageConvertAlignPos(QxLdDeviceHandle hDevice, int* pStatus);
QXLD_API int QxLd_SetLRSensorType(QxLdDeviceHandle hDevice, int nType);
/* A null handle gives -79995 even before QxLd_Init. */
QXLD_API int QxLd_GetLRSensorType(QxLdDeviceHandle hDevice, int* pStatus);
/* 0 once the handle resolved. */
QXLD_API int QxLd_SetLRSensorImageType(QxLdDeviceHandle hDevice, int nLeftRightType, int nColorType);
/* No SDK or handle tests: -80000 unless the head has a sensor interface, then 0. */
QXLD_API int QxLd_SetSensorLenType(QxLdDeviceHandle hDevice, int nType);
/* 0 with status -80000 unless the head's sensor interface answers. */
QXLD_API int QxLd_GetSensorLenType(QxLdDeviceHandle hDevice, int* pStatus);
/* Left, right and colour sensor: 3 bytes. */
QXLD_API int QxLd_GetSensorStatus(QxLdDeviceHandle hDevice, uint8_t* pbyStatus);
/* 4096 bytes. */
QXLD_API int QxLd_SetSensorColorMapData(QxLdDeviceHandle hDevice, const void* pData);
QXLD_API int QxLd_GetSensorColorMapData(QxLdDeviceHandle hDevice, void* pBuffer);
QXLD_API int QxLd_SetCamFeatureData(QxLdDeviceHandle hDevice, int nFlags);
QXLD_API int QxLd_GetCamFeatureData(QxLdDeviceHandle hDevice, int* pnFlags);
QXLD_API QxLdBool QxLd_IsSupportCamFeatureData(QxLdDeviceHandle hDevice, int* pStatus);
/* The sensor's own size (the current image size for Dalbox, Trellon and Corvane heads). */
QXLD_API int QxLd_GetOriResolution(QxLdDeviceHandle hDevice, SQxVideoResolution* pResolution);
/* Miss code -89995. The bool getters answer false with pStatus untouched before QxLd_Init or
 * for a null handle. */
QXLD_API int QxLd_EnableQuickMode(QxLdDeviceHandle hDevice, QxLdBool bEnable);
QXLD_API QxLdBool QxLd_IsEnableQuickMode(QxLdDeviceHandle hDevice, int* pStatus);
QXLD_API int QxLd_EnableSaveOriData(QxLdDeviceHandle hDevice, QxLdBool bEnable);
QXLD_API QxLdBool QxLd_IsEnableSaveOriData(QxLdDeviceHandle hDevice, int* pStatus);
QXLD_API int QxLd_EnableLocalMapDataLoad(QxLdDeviceHandle hDevice, QxLdBool bEnable);
QXLD_API QxLdBool QxLd_IsEnableLocalMapDataLoad(QxLdDeviceHandle hDevice, int* pStatus);

QXLD_END_DECLS

#endif
