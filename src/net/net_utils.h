// The host's IPv4 network cards and small helpers for reaching heads on them.
// Addresses travel as 4 bytes, most significant first (192.168.1.20 is 192, 168, 1, 20),
// and as dotted text of at most 15 characters in a 16-byte buffer; hardware addresses as
// 6 bytes and as 17 characters of text in an 18-byte buffer.
// None of these functions keeps state; all may be called from any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "qxld/qxld_types.h"

// Appends one record per IPv4 address of every usable card: up, not loopback, with a 6-byte
// hardware address, and physical (its /sys/class/net/<if>/device exists) unless the global
// setting bEveryNetSearch asks for virtual cards too. A card whose sysfs entry cannot be
// read (or belongs to another network namespace) counts as physical. nIndex is the
// interface index, szDescription the interface name, the gateway that of the card's default
// route (0.0.0.0 without one), the link speed that of /sys/class/net/<if>/speed (0 when
// unknown). True when the list then holds at least one record.
bool GetNetCardInfoList(std::vector<SQxNetCardInfo>& vetCardList);

// "%d.%d.%d.%d".
void IPToString(const uint8_t* pbyIP, char* szIP);
// Dotted decimal text of one to four parts; missing trailing parts are 0 ("10.1" gives
// 10.1.0.0). False, with the output untouched, for null text, an empty part, a part above
// 255, a fifth part or any character other than digits and dots.
bool StringToIP(const char* szIP, uint8_t* pbyIP);
// "%02x:%02x:%02x:%02x:%02x:%02x", lower case.
void MacToString(const uint8_t* pbyMac, char* szMac);
// True only for exactly 17 characters: six pairs of hex digits separated by ':'.
bool StringToMac(const char* szMac, uint8_t* pbyMac);

// Address AND mask.
void GetSubnetAddress(const uint8_t* pbyIP, const uint8_t* pbyMask, uint8_t* pbyOut);
// Address OR NOT mask.
void GetBroadcastAddress(const uint8_t* pbyIP, const uint8_t* pbyMask, uint8_t* pbyOut);

// Validates a new head address triple. Codes: 0 good, -69992 mask without its first byte,
// -69991 address is the network, broadcast, 255.255.255.255 or 127.0.0.1, -69990 gateway is
// 255.255.255.255, the network, the broadcast or 127.0.0.1. A gateway of 0.0.0.0 passes.
// Writes the code when pnCode is not null; true when it is 0.
bool CheckIPConfig(const uint8_t* pbyIP, const uint8_t* pbyMask, const uint8_t* pbyGateway,
                   int32_t* pnCode = nullptr);

// Makes the host's neighbour (ARP) table map the address to the MAC on the card's interface
// (only nIndex is used), as a permanent (static) or reachable (dynamic) entry. An entry
// that is already right is left alone. Needs CAP_NET_ADMIN: without it the refusal is
// logged ("ERROR ACCESS DENIED") and the result is false.
bool SetArpEntry(const SQxNetCardInfo* pCard, const uint8_t* pbyIP, const uint8_t* pbyMac, bool bStatic);
bool SetStaticArpEntry(const SQxNetCardInfo* pCard, const uint8_t* pbyIP, const uint8_t* pbyMac);
// Deletes every entry of the card's interface that maps this address to this MAC. True when
// the table could be read, whether or not an entry was deleted.
bool DeleteArpEntry(const SQxNetCardInfo* pCard, const uint8_t* pbyIP, const uint8_t* pbyMac);

inline bool SetArpEntry(const SQxNetCardInfo& sCard, const uint8_t* pbyIP, const uint8_t* pbyMac, bool bStatic)
{
    return SetArpEntry(&sCard, pbyIP, pbyMac, bStatic);
}
inline bool SetStaticArpEntry(const SQxNetCardInfo& sCard, const uint8_t* pbyIP, const uint8_t* pbyMac)
{
    return SetStaticArpEntry(&sCard, pbyIP, pbyMac);
}
inline bool DeleteArpEntry(const SQxNetCardInfo& sCard, const uint8_t* pbyIP, const uint8_t* pbyMac)
{
    return DeleteArpEntry(&sCard, pbyIP, pbyMac);
}

// One ICMP echo: true when an echo reply carrying our identifier came from the address
// within nTimeoutSeconds (callers use 2). Uses an unprivileged ICMP socket where the host
// allows it (net.ipv4.ping_group_range), else a raw one (CAP_NET_RAW).
bool PingIP(const uint8_t* pbyIP, int32_t nTimeoutSeconds);
