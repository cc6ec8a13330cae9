/* The SDK's own service objects and settings: objects handed out by id, the device object
 * behind a handle, algorithm objects, the log level, idle processing and two global switches.
 *
 * The objects are C++ interfaces of the SDK; a C host passes them on as opaque pointers.
 *
 * Threads: every call may run at the same time as any other from several host threads on one
 * device; a setting read while another thread changes it comes back whole, old or new. */
#ifndef QXLD_SERVICE_H
#define QXLD_SERVICE_H

#include "qxld_platform.h"

QXLD_BEGIN_DECLS

/* Service-object ids of QxLd_QueryInterface. Unless noted the object carries one reference
 * that the caller gives back with its Release. */
#define QXLD_IID_DEBUG_PROFILE 50000      /* IQxDebugProfile: not reference-counted, never released */
#define QXLD_IID_INTEGRAL_METER 50001     /* IQxLaserLineIntegralMeter, new */
#define QXLD_IID_ALGO_FACTORY 50002       /* IQxEyeAlgoFactory: the SDK's own (a new one before QxLd_Init) */
#define QXLD_IID_TRELLON_INFO 50003       /* IQxTrellonInfoInterface, new: the caller deletes it */
#define QXLD_IID_XILINX_ENUMRATOR 50004   /* IQxEyeDeviceEnumrator, new */
#define QXLD_IID_MEM_POOL 50005           /* IQxRandomMemBlockPool of the SDK */
#define QXLD_IID_TCP_SERVER 50006         /* IQxTCPServer, new */
#define QXLD_IID_TCP_CLIENT 50007         /* IQxTCPClient, new */
#define QXLD_IID_SURFACE_POOL 50008       /* IQxSurfacePool of the SDK */
#define QXLD_IID_ETHERNET_CONFIG 50009    /* IQxEthernetEyeConfig of the SDK */

/* 0 with the object in *ppObject; -59998 for a null ppObject; -80000 for another id or an
 * object that cannot be had (*ppObject unchanged); -60000 for ids 50004 to 50009 before
 * QxLd_Init. */
QXLD_API int QxLd_QueryInterface(int nId, void** ppObject);
/* The handle's IQxDevice with one reference; null before QxLd_Init or for a null or unknown
 * handle. */
QXLD_API void* QxLd_QueryHandle(QxLdDeviceHandle hDevice);
/* The device library's own handle of the head (null for the built-in head); no reference. */
QXLD_API void* QxLd_QueryEyeHandle(QxLdDeviceHandle hDevice);
/* A new IQxDeviceCoreDataReader of the device with one reference: 0, -80000 when none could be
 * made or the handle is unknown, -59998 for a null ppReader. */
QXLD_API int QxLd_QueryDeviceData(QxLdDeviceHandle hDevice, void** ppReader);
/* The algorithm handle of the tool begun on the device for that detect kind; no reference. */
QXLD_API void* QxLd_QueryAlgoCore(QxLdDeviceHandle hDevice, int eDetectType);
/* The named algorithm object made for the device by the algorithm factory; the factory's code.
 * -59998 for a null name or ppObject. szVersion (64 bytes) receives the module's version. */
QXLD_API int QxLd_QueryAIObject(QxLdDeviceHandle hDevice, const char* szName, void** ppObject);
QXLD_API int QxLd_QueryAIObjectEx(QxLdDeviceHandle hDevice, const char* szName, void** ppObject, char* szVersion);

/* Nothing happens before QxLd_Init. */
QXLD_API void QxLd_SetLogLevel(int nLevel, int nParam);
QXLD_API int QxLd_SysIdleProc(void);
/* Works before QxLd_Init: images handed out cover only their ROI. */
QXLD_API void QxLd_SetOutputROIImage(QxLdBool bEnable);
/* Searches on every card, virtual ones too; -60000 before QxLd_Init. */
QXLD_API int QxLd_EnableSDKEveryNetSearch(QxLdBool bEnable);

QXLD_END_DECLS

#endif
