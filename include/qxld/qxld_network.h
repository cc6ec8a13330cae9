/* Readdressing a found head, open or not, and the networks of a Dalbox box.
 *
 * A head is named by its record of QxLd_GetDalboxDeviceInfo (its GUID text, address and MAC
 * text are read). Addresses are 4 bytes, most significant first (10.0.5.77 is 10, 0, 5, 77).
 * An open head is reconfigured through its device, any other by UDP on the card that found
 * it; after a change the SDK's records of the head take the new address.
 *
 * Codes: 0 on success; -60000 before QxLd_Init; -79995 for a null head record or device
 * handle; -59998 for a null address array (nothing is sent); -69988 when the new address
 * already answers a ping (another host has it; nothing is sent); -58002 / -58001 without
 * device manager / device enumerator; the configuration's and the head's codes pass
 * through (-69993: the head did not answer in time).
 *
 * None of these calls is meant to run beside other work on the same head: they may open,
 * close and search for it themselves.
 *
 * Threads: every call may run at the same time as any other from several host threads on one
 * device; a setting read while another thread changes it comes back whole, old or new. */
#ifndef QXLD_NETWORK_H
#define QXLD_NETWORK_H

#include "qxld_device.h"
#include "qxld_platform.h"

QXLD_BEGIN_DECLS

/* Static address, mask and gateway. The address is first pinged (2 s) unless it is the
 * head's current one. */
QXLD_API int QxLd_ConfigEthernetInfo(const SQxLdDalboxInfo* pInfo, const uint8_t* pbyIP, const uint8_t* pbyMask,
                                     const uint8_t* pbyGateway);
/* As QxLd_ConfigEthernetInfo without the ping, with mask 255.255.255.0 and gateway a.b.c.1. */
QXLD_API int QxLd_ConfigEthernetEyeConfigInfo(const SQxLdDalboxInfo* pInfo, const uint8_t* pbyIP);
/* Address mode: 1 static; other values go to the head as they are. */
QXLD_API int QxLd_ChangeEthernetIPType(const SQxLdDalboxInfo* pInfo, int nMode);
/* Address mode and, for mode 1, address, mask and gateway (all three arrays are required),
 * by whichever path the head offers (its command channel, or UDP), then checked: a search
 * that finds the head (same MAC text) at pbyIP gives 0 whatever a step on the way answered.
 * Only mode 1 pings the new address first. -1 without device enumerator. */
QXLD_API int QxLd_ConfigEthernetInfoEx(const SQxLdDalboxInfo* pInfo, int nMode, const uint8_t* pbyIP,
                                       const uint8_t* pbyMask, const uint8_t* pbyGateway);
/* Link speeds of an open Kestrin head, Mbit/s: pnSpeed[0] of the host card that reaches it
 * (left as it was when no card matches), pnSpeed[1] the head's own value. -89995 for a head
 * of another kind, -59998 for a null array. */
QXLD_API int QxLd_CheckNetworkSpeed(QxLdDeviceHandle hDevice, int* pnSpeed);

/* Dalbox boxes: each call hands its arguments to the box library (whose records they are)
 * and returns its code; -80000 for a device of another kind, -59998 for a null adapter
 * address. Nothing of these settings is logged. */
QXLD_API int QxLd_ConfigEyeNetWork(QxLdDeviceHandle hDevice, const void* p1, const void* p2, const void* p3);
QXLD_API int QxLd_GetConfigEyeNetWork(QxLdDeviceHandle hDevice, void* p1, void* p2, void* p3);
QXLD_API int QxLd_ConfigDalboxNetWorkAdapterIP(QxLdDeviceHandle hDevice, unsigned int nAdapter, const void* pAddress);
QXLD_API int QxLd_GetDalboxNetWorkAdapterIP(QxLdDeviceHandle hDevice, unsigned int nAdapter, void* pAddress);
/* nFlag: non-zero is true. */
QXLD_API int QxLd_ConfigThridNetWorkInfo(QxLdDeviceHandle hDevice, const void* pSettings, unsigned int nValue,
                                         int nFlag);
/* *pnEnable (when not null) gets 0 or 1 after the call, whatever its code: 0 unless the box
 * said the network is on. */
QXLD_API int QxLd_GetConfigThridNetWorkInfo(QxLdDeviceHandle hDevice, void* p1, void* p2, int* pnEnable);
QXLD_API int QxLd_ConfigWifiInfo(QxLdDeviceHandle hDevice, const void* p1, const void* p2, const void* p3,
                                 const void* p4);
QXLD_API int QxLd_GetConfigWifiInfo(QxLdDeviceHandle hDevice, void* p1, void* p2, void* p3, void* p4);

QXLD_END_DECLS

#endif
