// Host checks of the platform diagnostic: is a packet filter in the way, does the process
// hold network-administration rights, and does a card carry jumbo frames. Each answers for
// the calling thread's network namespace. The answers come from an injectable probe object
// so the diagnostic can be tried on every combination; by default the host's own.
//
// Threads: any thread; SetSystemProbes must not race the calls (tests set it up front).
#pragma once

#include <cstdint>

namespace QxSystemUtils {

class IQxSystemProbes {
public:
    virtual ~IQxSystemProbes() = default;
    virtual bool HasFirewallToken() = 0;
    virtual bool HasAdministratorToken() = 0;
    virtual bool IsOpenJumboFrame(int32_t nAdapterIndex) = 0;
};

// True when no packet filter can drop the heads' traffic: no legacy iptables table is loaded
// (/proc/net/ip_tables_names, ip6_tables_names) and a dump of nftables tables lists none.
// Where the dump is refused (no CAP_NET_ADMIN) only the legacy tables count.
bool HasFirewallToken();
// Effective uid 0, or CAP_NET_ADMIN in the calling thread's effective set (what the neighbour
// table and the heads' addresses need).
bool HasAdministratorToken();
// CAP_NET_ADMIN alone, in the calling thread's effective set.
bool HasNetAdminCapability();
// The card with this interface index carries frames above 1500 bytes: its
// /sys/class/net/<name>/mtu is above 1500. False for an unknown index, or where sysfs shows
// another namespace's card of that name (its ifindex differs).
bool IsOpenJumboFrame(int32_t nAdapterIndex);

// The probes the three questions above go to; null puts the host's back.
void SetSystemProbes(IQxSystemProbes* pIProbes);
IQxSystemProbes& SystemProbes();

}  // namespace QxSystemUtils
