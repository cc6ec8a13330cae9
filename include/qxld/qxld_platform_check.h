/* A diagnostic a host program runs before it works with heads: the host's packet filter and
 * rights, then a search on every card and the network conditions that make heads hard to
 * reach or slow.
 *
 * Linux meanings of the host bits: 0x01 a packet filter is loaded in the process's network
 * namespace (an iptables table, or an nftables table where the process may list them);
 * 0x10 the process runs as root or holds CAP_NET_ADMIN.
 *
 * Threads: every call may run at the same time as any other from several host threads on one
 * device; a setting read while another thread changes it comes back whole, old or new. */
#ifndef QXLD_PLATFORM_CHECK_H
#define QXLD_PLATFORM_CHECK_H

#include "qxld_device.h"
#include "qxld_platform.h"
#include "qxld_types.h"

#define QXLD_PLATFORM_FIREWALL 0x01u      /* a packet filter may drop the heads' traffic */
#define QXLD_PLATFORM_SLOW_CARD 0x02u     /* a head is reached through a card of 100 Mbit/s or less */
#define QXLD_PLATFORM_SAME_MAC 0x04u      /* two heads carry the same MAC address */
#define QXLD_PLATFORM_OTHER_SUBNET 0x08u  /* a head (kind 2, 3 or 4) is outside its card's subnet */
#define QXLD_PLATFORM_ADMINISTRATOR 0x10u /* the process has network-administration rights */
#define QXLD_PLATFORM_JUMBO_FRAME 0x20u   /* a card that reaches a head carries frames above 1500 bytes */

/* The lists belong to the SDK: valid until the next QxLd_CheckPlatform or QxLd_Destroy. */
typedef struct SQxLdPlatformInfo {
    uint32_t nFlags;                 /* QXLD_PLATFORM_... bits */
    int32_t nNetCardCount;
    const SQxNetCardInfo* pNetCards; /* the host's cards; null when none */
    int32_t nSameMacCount;
    const SQxLdDalboxInfo* pSameMac; /* each head whose MAC text an earlier head carries */
    int32_t nOtherSubnetCount;
    const SQxLdDalboxInfo* pOtherSubnet;
    int32_t nSpareCount;             /* always 0 */
    const void* pSpare;              /* always null */
} SQxLdPlatformInfo;
QXLD_STATIC_ASSERT(sizeof(SQxLdPlatformInfo) == 64, "SQxLdPlatformInfo is 64 bytes");
QXLD_STATIC_ASSERT(offsetof(SQxLdPlatformInfo, pNetCards) == 8, "SQxLdPlatformInfo.pNetCards");
QXLD_STATIC_ASSERT(offsetof(SQxLdPlatformInfo, pSameMac) == 24, "SQxLdPlatformInfo.pSameMac");
QXLD_STATIC_ASSERT(offsetof(SQxLdPlatformInfo, pOtherSubnet) == 40, "SQxLdPlatformInfo.pOtherSubnet");
QXLD_STATIC_ASSERT(offsetof(SQxLdPlatformInfo, pSpare) == 56, "SQxLdPlatformInfo.pSpare");

QXLD_BEGIN_DECLS

/* 1 when no condition was found (nFlags 0), 0 when some was; -60000 before QxLd_Init and
 * -59998 for a null record (the record untouched either way). Checks from several threads run
 * one after another; the lists one call hands out change with the next call. */
QXLD_API int QxLd_CheckPlatform(SQxLdPlatformInfo* pInfo);

QXLD_END_DECLS

#endif
