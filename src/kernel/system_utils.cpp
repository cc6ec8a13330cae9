// Host checks behind the platform diagnostic: packet filters, rights, jumbo frames.
#include "kernel/system_utils.h"

#include <linux/capability.h>
#include <linux/netfilter/nf_tables.h>
#include <linux/netfilter/nfnetlink.h>
#include <linux/netlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "kernel/log.h"

namespace QxSystemUtils {
namespace {

// Compared with "greater than", so an MTU of exactly 1500 does not count as jumbo.
constexpr long kStandardMtu = 1500;

// Returns an empty string when the file cannot be opened or is empty; IsOpenJumboFrame relies on
// that instead of a separate error.
std::string FirstLine(const std::string& strPath)
{
    std::ifstream in(strPath);
    std::string str;
    std::getline(in, str);
    return str;
}

// A /proc list of loaded legacy filter tables: any line means one is loaded.
bool HasLegacyTables(const char* szPath)
{
    std::ifstream in(szPath);
    std::string str;
    return in && std::getline(in, str) && !str.empty();
}

// 1 when the namespace holds an nftables table, 0 when none, -1 when the dump was refused or
// failed.
int NfTablesPresent()
{
    const int nSocket = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_NETFILTER);
    if (nSocket < 0) {
        return -1;
    }
    // The one-second limit keeps recv from blocking forever if no answer comes; a timeout then
    // ends as -1.
    timeval tv{1, 0};
    setsockopt(nSocket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    struct {
        nlmsghdr sHeader;
        nfgenmsg sGen;
    } sRequest{};
    sRequest.sHeader.nlmsg_len = sizeof(sRequest);
    sRequest.sHeader.nlmsg_type = (NFNL_SUBSYS_NFTABLES << 8) | NFT_MSG_GETTABLE;
    // NLM_F_DUMP asks for all tables, so the answer is a series of messages, possibly over several
    // reads, closed by NLMSG_DONE.
    sRequest.sHeader.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    sRequest.sHeader.nlmsg_seq = 1;
    sRequest.sGen.nfgen_family = AF_UNSPEC;
    sRequest.sGen.version = NFNETLINK_V0;
    sockaddr_nl sKernel{};
    // The port id stays 0 from the zero initialisation, which addresses the kernel.
    sKernel.nl_family = AF_NETLINK;
    int nAnswer = -1;
    if (sendto(nSocket, &sRequest, sizeof(sRequest), 0, reinterpret_cast<sockaddr*>(&sKernel), sizeof(sKernel)) ==
        static_cast<ssize_t>(sizeof(sRequest))) {
        alignas(nlmsghdr) char byBuffer[16384];
        bool bDone = false;
        // From here 0 stands for "no table seen so far"; it is a final answer only once NLMSG_DONE
        // arrives.
        nAnswer = 0;
        while (!bDone) {
            // A failed or empty read makes the whole dump count as failed, even if a table was
            // already seen.
            const ssize_t nRead = recv(nSocket, byBuffer, sizeof(byBuffer), 0);
            if (nRead <= 0) {
                nAnswer = -1;
                break;
            }
            int nLeft = static_cast<int>(nRead);
            // One read can hold several messages. NLMSG_NEXT lowers nLeft as it steps on, and
            // NLMSG_OK stops at a header or length that does not fit in the rest.
            for (auto* p = reinterpret_cast<nlmsghdr*>(byBuffer); NLMSG_OK(p, nLeft); p = NLMSG_NEXT(p, nLeft)) {
                if (p->nlmsg_type == NLMSG_DONE) {
                    bDone = true;
                    break;
                }
                if (p->nlmsg_type == NLMSG_ERROR) {
                    nAnswer = -1;
                    bDone = true;
                    break;
                }
                // The high byte of the type is the netfilter subsystem and the low byte the
                // message, so only the low byte is compared. The loop goes on to NLMSG_DONE after
                // a hit.
                if ((p->nlmsg_type & 0xFF) == NFT_MSG_NEWTABLE) {
                    nAnswer = 1;
                }
            }
        }
    }
    close(nSocket);
    return nAnswer;
}

class CQxHostProbes final : public IQxSystemProbes {
public:
    bool HasFirewallToken() override
    {
        // The legacy lists are asked first because they need only a file read; a non-empty list
        // settles the answer without opening a socket.
        if (HasLegacyTables("/proc/net/ip_tables_names") || HasLegacyTables("/proc/net/ip6_tables_names")) {
            return false;
        }
        // True means no filter was found. A refused or failed dump (-1) gives true as well, so
        // only a table actually seen gives false.
        return NfTablesPresent() != 1;
    }
    bool HasAdministratorToken() override { return geteuid() == 0 || HasNetAdminCapability(); }
    bool IsOpenJumboFrame(int32_t nAdapterIndex) override
    {
        char szName[IF_NAMESIZE] = {};
        // Interface indices start at 1, so 0 and negative values are turned away before the cast
        // to unsigned.
        if (nAdapterIndex <= 0 || if_indextoname(static_cast<unsigned>(nAdapterIndex), szName) == nullptr) {
            return false;
        }
        const std::string strDir = std::string("/sys/class/net/") + szName;
        // if_indextoname answers for the network namespace of the process, while the mounted /sys
        // may show another one, where the same name can be a different interface. Reading the
        // index back catches that before its MTU is believed.
        if (FirstLine(strDir + "/ifindex") != std::to_string(nAdapterIndex)) {
            return false;  // sysfs of another namespace
        }
        const std::string strMtu = FirstLine(strDir + "/mtu");
        return !strMtu.empty() && std::strtol(strMtu.c_str(), nullptr, 10) > kStandardMtu;
    }
};

CQxHostProbes g_oHostProbes;
// Null selects g_oHostProbes. The pointer is not owned, so an object set here must stay alive for
// as long as calls may still reach it.
std::atomic<IQxSystemProbes*> g_pIProbes{nullptr};

}  // namespace

bool HasNetAdminCapability()
{
    // Version 3 spreads the capability bits over two 32-bit entries, hence the array of two.
    // Process id 0 means the calling thread.
    __user_cap_header_struct sHeader{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct aData[2] = {};
    if (syscall(SYS_capget, &sHeader, aData) != 0) {
        return false;
    }
    // Tests the effective set, the one the kernel checks. CAP_NET_ADMIN is 12, so this reads entry
    // 0 with mask 0x1000.
    return (aData[CAP_NET_ADMIN / 32].effective & (1u << (CAP_NET_ADMIN % 32))) != 0;
}

void SetSystemProbes(IQxSystemProbes* pIProbes) { g_pIProbes.store(pIProbes); }

IQxSystemProbes& SystemProbes()
{
    // Loaded once, so the null test and the use see the same pointer even if SetSystemProbes runs
    // in between.
    IQxSystemProbes* p = g_pIProbes.load();
    return p != nullptr ? *p : g_oHostProbes;
}

// These three go through SystemProbes, so a replacement set there changes their answers;
// HasNetAdminCapability asks the kernel directly and is not affected.
bool HasFirewallToken() { return SystemProbes().HasFirewallToken(); }
bool HasAdministratorToken() { return SystemProbes().HasAdministratorToken(); }
bool IsOpenJumboFrame(int32_t nAdapterIndex) { return SystemProbes().IsOpenJumboFrame(nAdapterIndex); }

}  // namespace QxSystemUtils
