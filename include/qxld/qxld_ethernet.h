/* Network settings of a found head, open or not: bind and unbind it, read its address settings
 * from the head, and a compact copy of the network part of its description. The head is named
 * by the GUID text of its device-list record (as QxLd_GetDalboxDeviceInfo gives it).
 *
 * Codes: 0 on success; -60000 before QxLd_Init; -58001 without device enumerator, -58002
 * without device manager; -79964 for a GUID no search found, -80000 without finders or where
 * the head's configuration does not offer the operation; the head's own codes pass through.
 *
 * Threads: every call may run at the same time as any other from several host threads on one
 * device; a setting read while another thread changes it comes back whole, old or new. */
#ifndef QXLD_ETHERNET_H
#define QXLD_ETHERNET_H

#include "qxld_device.h"
#include "qxld_platform.h"
#include "qxld_types.h"

/* The network part of a head's description (336 bytes). Addresses are bytes, most significant
 * first; bytes 49-51 are never written. */
typedef struct SQxLdEthernetEyeConfigInfo {
    int32_t nNetDevice;        /* 1 for a head reached over the network */
    uint8_t byDeviceIP[4];     /* the head's address */
    uint8_t byDeviceMAC[6];
    uint8_t byHostIP[4];       /* the host card that reaches the head */
    uint8_t byHostMAC[6];
    uint8_t reserved1[8];
    char szVendor[8];          /* maker's short name, not always terminated */
    uint8_t bySerial[8];       /* the head's packet identifier */
    uint8_t byResearchFlag;    /* low byte of the search flag */
    uint8_t reserved2[3];      /* left as the caller had them */
    SQxNetCardInfo sNetCard;   /* the host card that reaches the head */
} SQxLdEthernetEyeConfigInfo;
QXLD_STATIC_ASSERT(sizeof(SQxLdEthernetEyeConfigInfo) == 336, "SQxLdEthernetEyeConfigInfo is 336 bytes");
QXLD_STATIC_ASSERT(offsetof(SQxLdEthernetEyeConfigInfo, byDeviceIP) == 4, "SQxLdEthernetEyeConfigInfo.byDeviceIP");
QXLD_STATIC_ASSERT(offsetof(SQxLdEthernetEyeConfigInfo, byDeviceMAC) == 8, "SQxLdEthernetEyeConfigInfo.byDeviceMAC");
QXLD_STATIC_ASSERT(offsetof(SQxLdEthernetEyeConfigInfo, byHostIP) == 14, "SQxLdEthernetEyeConfigInfo.byHostIP");
QXLD_STATIC_ASSERT(offsetof(SQxLdEthernetEyeConfigInfo, byHostMAC) == 18, "SQxLdEthernetEyeConfigInfo.byHostMAC");
QXLD_STATIC_ASSERT(offsetof(SQxLdEthernetEyeConfigInfo, reserved1) == 24, "SQxLdEthernetEyeConfigInfo.reserved1");
QXLD_STATIC_ASSERT(offsetof(SQxLdEthernetEyeConfigInfo, szVendor) == 32, "SQxLdEthernetEyeConfigInfo.szVendor");
QXLD_STATIC_ASSERT(offsetof(SQxLdEthernetEyeConfigInfo, bySerial) == 40, "SQxLdEthernetEyeConfigInfo.bySerial");
QXLD_STATIC_ASSERT(offsetof(SQxLdEthernetEyeConfigInfo, byResearchFlag) == 48,
                   "SQxLdEthernetEyeConfigInfo.byResearchFlag");
QXLD_STATIC_ASSERT(offsetof(SQxLdEthernetEyeConfigInfo, reserved2) == 49, "SQxLdEthernetEyeConfigInfo.reserved2");
QXLD_STATIC_ASSERT(offsetof(SQxLdEthernetEyeConfigInfo, sNetCard) == 52, "SQxLdEthernetEyeConfigInfo.sNetCard");

QXLD_BEGIN_DECLS

/* An open head is bound or unbound as the open device, any other by its description.
 * -79995 for a null record. */
QXLD_API int QxLd_BindEthernetEye(const SQxLdDalboxInfo* pInfo);
QXLD_API int QxLd_UnBindEthernetEye(const SQxLdDalboxInfo* pInfo);
/* The head's address mode, address, mask and gateway (4 bytes each); on success the finders
 * take the head's address into their records. -79995 for a null record. */
QXLD_API int QxLd_QueryEthernetInfo(const SQxLdDalboxInfo* pInfo, int* pnMode, uint8_t* pbyIP, uint8_t* pbyMask,
                                    uint8_t* pbyGateway);
/* -79993 for a null record or output; the output is untouched on any failure. */
QXLD_API int QxLd_GetEthernetEyeConfigInfo(const SQxLdDalboxInfo* pInfo, SQxLdEthernetEyeConfigInfo* pConfigInfo);

QXLD_END_DECLS

#endif
