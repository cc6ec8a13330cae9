// A private network for one test: the calling thread (and every thread it starts later)
// moves into a fresh network namespace, the "host", whose only cards are the ones made
// here; peer namespaces hold the far ends of veth pairs, as heads on their own wires would.
// Nothing here touches the machine's own network: when a namespace cannot be made, Ok() is
// false and Why() tells the reason for GTEST_SKIP.
//
//   qxtest::NetLab oLab;
//   QXTEST_REQUIRE_NETLAB(oLab);
//   const int nPeer = oLab.AddPeer();
//   oLab.AddLink("qxa0", "10.201.1.1/24", nPeer, "qxa0p", "10.201.1.2/24");
//   oLab.RunInPeer(nPeer, [&] { /* sockets made here live in the peer */ });
//
// Make the lab before the test starts threads of its own. The destructor moves the calling
// thread back; peers and cards vanish with their namespaces.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qxtest {

class NetLab {
public:
    NetLab();
    ~NetLab();
    NetLab(const NetLab&) = delete;
    NetLab& operator=(const NetLab&) = delete;

    bool Ok() const { return m_bOk; }
    const std::string& Why() const { return m_strWhy; }

    // A new peer namespace with lo up; returns its number (1, 2, ...) or 0 on failure.
    int AddPeer();
    // A veth pair: strHostIf in the host namespace with strHostCidr ("10.201.1.1/24", or ""
    // for none), strPeerIf in peer nPeer with strPeerCidr. Both ends are brought up.
    bool AddLink(const std::string& strHostIf, const std::string& strHostCidr, int nPeer, const std::string& strPeerIf,
                 const std::string& strPeerCidr);
    // Runs `ip <args>` in the host (nPeer 0) or in a peer; pOut gets its standard output.
    bool Ip(const std::vector<std::string>& vetArgs, int nPeer = 0, std::string* pOut = nullptr);
    // Runs fn on a thread that lives in peer nPeer (0: the host); sockets made there stay
    // in that namespace whichever thread uses them later.
    void RunIn(int nPeer, const std::function<void()>& fn);
    // Writes a /proc/sys value of the host (nPeer 0) or of a peer, e.g.
    // WriteSysctl("net/ipv4/icmp_echo_ignore_all", "1").
    bool WriteSysctl(const std::string& strKey, const std::string& strValue, int nPeer = 0);
    // Interface index of a host card, 0 when unknown.
    int HostIndex(const std::string& strIf);

    // Mounts a sysfs of the host namespace over /sys in a private mount namespace of the
    // calling thread, so /sys/class/net shows the lab's cards (veth: no device link, a link
    // speed). False, with the reason in *pWhy, where the process cannot do that (threads
    // already running, no mount rights). Undone by the destructor.
    bool MountPrivateSysfs(std::string* pWhy);

private:
    int _NsFd(int nPeer) const;
    // True once the card is up with its queue, so what is sent on it goes out.
    bool _WaitCarrying(const std::string& strIf, int nPeer);
    bool _Run(const std::vector<std::string>& vetArgv, int nPeer, std::string* pOut);

    bool m_bOk = false;
    std::string m_strWhy;
    std::string m_strIpPath;
    int m_nOldNetNs = -1;
    int m_nHostNs = -1;
    int m_nOldMntNs = -1;
    std::vector<int> m_vetPeerNs;
};

// Runs fn on a fresh thread (in the calling thread's namespaces) whose effective set lacks
// capability nCap; threads fn starts inherit that. False, without running fn, when the
// capability could not be dropped.
bool RunWithoutCapability(int nCap, const std::function<void()>& fn);

}  // namespace qxtest

#define QXTEST_REQUIRE_NETLAB(lab)                                              \
    do {                                                                        \
        if (!(lab).Ok()) {                                                      \
            GTEST_SKIP() << "no private network namespace here: " << (lab).Why(); \
        }                                                                       \
    } while (0)
