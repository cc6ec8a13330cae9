/*
 * Builds throwaway network namespaces joined by veth pairs, so tests can exchange packets away
 * from the machine's own cards. The constructor saves a descriptor of the thread's current
 * namespace, then moves the thread into a new one; the host and its peers are held as open
 * descriptors and addressed by number. Configuration goes through _Run, which forks a child that
 * enters the chosen namespace and executes ip. Code that must itself run inside a namespace goes
 * through RunIn on a short-lived thread. Namespace switches act on the calling thread alone, so a
 * lab must be destroyed on the thread that made it.
 */
#include "net/netns_lab.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <net/if.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

namespace qxtest {
namespace {

std::string ErrnoText(const char* szWhat)
{
    return std::string(szWhat) + ": " + std::strerror(errno);
}

// thread-self matters because AddPeer calls this from a helper thread: /proc/self would name the
// main thread's namespace. The open descriptor also keeps the namespace alive once no thread is in
// it.
int OpenOwnNs(const char* szKind)
{
    const std::string strPath = std::string("/proc/thread-self/ns/") + szKind;
    return open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
}

}  // namespace

NetLab::NetLab()
{
    for (const char* szPath : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
        if (access(szPath, X_OK) == 0) {
            m_strIpPath = szPath;
            break;
        }
    }
    if (m_strIpPath.empty()) {
        m_strWhy = "the ip program (iproute2) is not installed";
        return;
    }
    // This has to come before unshare; afterwards the same path names the new namespace and the
    // way back is lost.
    m_nOldNetNs = OpenOwnNs("net");
    if (m_nOldNetNs < 0) {
        m_strWhy = ErrnoText("cannot open /proc/thread-self/ns/net");
        return;
    }
    if (unshare(CLONE_NEWNET) != 0) {
        m_strWhy = ErrnoText("unshare(CLONE_NEWNET) refused (needs root or CAP_SYS_ADMIN)");
        return;
    }
    m_nHostNs = OpenOwnNs("net");
    if (m_nHostNs < 0) {
        m_strWhy = ErrnoText("cannot open the new namespace");
        return;
    }
    // Set before the first Ip call, because _Run refuses to work while m_bOk is false.
    m_bOk = true;
    if (!Ip({"link", "set", "lo", "up"})) {
        m_bOk = false;
        m_strWhy = "cannot bring lo up in the new namespace";
    }
}

NetLab::~NetLab()
{
    if (m_nOldMntNs >= 0) {
        setns(m_nOldMntNs, CLONE_NEWNS);
        close(m_nOldMntNs);
    }
    if (m_nOldNetNs >= 0) {
        if (m_nHostNs >= 0) {
            setns(m_nOldNetNs, CLONE_NEWNET);
        }
        close(m_nOldNetNs);
    }
    if (m_nHostNs >= 0) {
        close(m_nHostNs);
    }
    // This gives up only the lab's own hold: a socket still open in a peer keeps that namespace
    // alive.
    for (int nFd : m_vetPeerNs) {
        close(nFd);
    }
}

// Number 0 is the host and peer n sits at index n - 1, so peer 1 is m_vetPeerNs[0]. Unknown
// numbers give -1, which callers test before use.
int NetLab::_NsFd(int nPeer) const
{
    if (nPeer == 0) {
        return m_nHostNs;
    }
    if (nPeer < 0 || static_cast<size_t>(nPeer) > m_vetPeerNs.size()) {
        return -1;
    }
    return m_vetPeerNs[static_cast<size_t>(nPeer) - 1];
}

int NetLab::AddPeer()
{
    if (!m_bOk) {
        return 0;
    }
    int nFd = -1;
    // unshare moves only the thread that calls it, so a helper thread makes the namespace and the
    // caller stays in the host. The helper may end at once, since nFd keeps the namespace; nFd is
    // read only after the join.
    std::thread oMaker([&nFd] {
        if (unshare(CLONE_NEWNET) == 0) {
            nFd = OpenOwnNs("net");
        }
    });
    oMaker.join();
    if (nFd < 0) {
        return 0;
    }
    m_vetPeerNs.push_back(nFd);
    const int nPeer = static_cast<int>(m_vetPeerNs.size());
    return Ip({"link", "set", "lo", "up"}, nPeer) ? nPeer : 0;
}

bool NetLab::_Run(const std::vector<std::string>& vetArgv, int nPeer, std::string* pOut)
{
    const int nNs = _NsFd(nPeer);
    if (!m_bOk || nNs < 0 || vetArgv.empty()) {
        return false;
    }
    int nPipe[2];
    // Close-on-exec keeps the pipe's own descriptors out of ip. The copies dup2 makes below do not
    // inherit the flag, so they survive execv.
    if (pipe2(nPipe, O_CLOEXEC) != 0) {
        return false;
    }
    // Built before the fork, as allocating memory in the child is not async-signal-safe. The
    // pointers refer into vetArgv, which outlives their use, and execv needs the closing null.
    std::vector<char*> vetArgs;
    for (const std::string& str : vetArgv) {
        vetArgs.push_back(const_cast<char*>(str.c_str()));
    }
    vetArgs.push_back(nullptr);
    const pid_t nPid = fork();
    if (nPid == 0) {
        // Only async-signal-safe calls between fork and exec.
        if (setns(nNs, CLONE_NEWNET) != 0) {
            _exit(126);
        }
        // Both streams share the pipe, so the collected text includes ip's error messages.
        dup2(nPipe[1], STDOUT_FILENO);
        dup2(nPipe[1], STDERR_FILENO);
        execv(vetArgs[0], vetArgs.data());
        _exit(127);
    }
    // While the parent holds a write end, read never reports end of file and the loop below would
    // hang.
    close(nPipe[1]);
    std::string strOut;
    char szBuffer[4096];
    // Drains the pipe before waitpid: a child with more output than the pipe holds would block in
    // write and never exit.
    for (;;) {
        const ssize_t n = read(nPipe[0], szBuffer, sizeof(szBuffer));
        if (n > 0) {
            strOut.append(szBuffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(nPipe[0]);
    int nStatus = 0;
    // After a failed fork the loop has already ended, as no write end was left open.
    if (nPid < 0 || waitpid(nPid, &nStatus, 0) != nPid) {
        return false;
    }
    if (pOut != nullptr) {
        *pOut = strOut;
    }
    // A child killed by a signal counts as failed, just like a nonzero exit status.
    const bool bOk = WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0;
    if (!bOk) {
        std::string strLine;
        for (const std::string& str : vetArgv) {
            strLine += str + " ";
        }
        fprintf(stderr, "NetLab: `%s` in namespace %d failed: %s\n", strLine.c_str(), nPeer, strOut.c_str());
    }
    return bOk;
}

bool NetLab::Ip(const std::vector<std::string>& vetArgs, int nPeer, std::string* pOut)
{
    std::vector<std::string> vetArgv{m_strIpPath};
    vetArgv.insert(vetArgv.end(), vetArgs.begin(), vetArgs.end());
    return _Run(vetArgv, nPeer, pOut);
}

bool NetLab::AddLink(const std::string& strHostIf, const std::string& strHostCidr, int nPeer,
                     const std::string& strPeerIf, const std::string& strPeerCidr)
{
    const int nNs = _NsFd(nPeer);
    if (nPeer <= 0 || nNs < 0) {
        return false;
    }
    // ip opens this path in its own process, where the descriptor is already closed by exec, so it
    // names this process by number: pid 4242 and descriptor 7 give /proc/4242/fd/7.
    const std::string strNsPath = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(nNs);
    // Both ends start in the host, then one moves. Its address is added only after the move,
    // because changing namespace drops a card's addresses.
    if (!Ip({"link", "add", strHostIf, "type", "veth", "peer", "name", strPeerIf}) ||
        !Ip({"link", "set", strPeerIf, "netns", strNsPath})) {
        return false;
    }
    if (!strHostCidr.empty() && !Ip({"addr", "add", strHostCidr, "dev", strHostIf})) {
        return false;
    }
    if (!strPeerCidr.empty() && !Ip({"addr", "add", strPeerCidr, "dev", strPeerIf}, nPeer)) {
        return false;
    }
    // Both ends go up before either is waited for: a veth end has no carrier until its partner is
    // up too.
    return Ip({"link", "set", strHostIf, "up"}) && Ip({"link", "set", strPeerIf, "up"}, nPeer) &&
           _WaitCarrying(strHostIf, 0) && _WaitCarrying(strPeerIf, nPeer);
}

bool NetLab::_WaitCarrying(const std::string& strIf, int nPeer)
{
    // A card that is up drops what it sends until the kernel's link watch has given it its
    // queue ("qdisc noop" till then); on a busy machine that can take longer than a search
    // window, so a test's first broadcast would vanish.
    const auto tpEnd = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        std::string strOut;
        // The match on " state UP " looks at the operational state; the UP in the flag list only
        // says that the card was switched on.
        if (Ip({"-o", "link", "show", "dev", strIf}, nPeer, &strOut) &&
            strOut.find(" state UP ") != std::string::npos && strOut.find("qdisc noop") == std::string::npos) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= tpEnd) {
            fprintf(stderr, "NetLab: %s is not carrying after 10 s: %s\n", strIf.c_str(), strOut.c_str());
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Blocks until fn returns. The thread ends afterwards, so nothing has to be switched back. If the
// namespace cannot be entered fn is skipped, so callers preset their result to the failure value.
void NetLab::RunIn(int nPeer, const std::function<void()>& fn)
{
    const int nNs = _NsFd(nPeer);
    std::thread oRunner([nNs, &fn] {
        if (nNs >= 0 && setns(nNs, CLONE_NEWNET) == 0) {
            fn();
        } else {
            fprintf(stderr, "NetLab: cannot enter namespace: %s\n", std::strerror(errno));
        }
    });
    oRunner.join();
}

bool NetLab::WriteSysctl(const std::string& strKey, const std::string& strValue, int nPeer)
{
    bool bOk = false;
    // /proc/sys/net shows the values of the network namespace of the thread that opens it, hence
    // the detour through RunIn.
    RunIn(nPeer, [&] {
        std::ofstream out("/proc/sys/" + strKey);
        out << strValue << "\n";
        // Without the flush the text could still sit in the stream's buffer, and a refusal by the
        // kernel would not show in the state read next.
        out.flush();
        bOk = static_cast<bool>(out);
    });
    return bOk;
}

int NetLab::HostIndex(const std::string& strIf)
{
    int nIndex = 0;
    RunIn(0, [&] { nIndex = static_cast<int>(if_nametoindex(strIf.c_str())); });
    return nIndex;
}

bool NetLab::MountPrivateSysfs(std::string* pWhy)
{
    auto fail = [pWhy](const std::string& strWhy) {
        if (pWhy != nullptr) {
            *pWhy = strWhy;
        }
        return false;
    };
    if (!m_bOk) {
        return fail(m_strWhy);
    }
    if (m_nOldMntNs >= 0) {
        return true;
    }
    const int nOld = OpenOwnNs("mnt");
    if (nOld < 0) {
        return fail(ErrnoText("cannot open /proc/thread-self/ns/mnt"));
    }
    if (unshare(CLONE_NEWNS) != 0) {
        close(nOld);
        return fail(ErrnoText("unshare(CLONE_NEWNS) refused (other threads running, or no rights)"));
    }
    // Recorded before the mounts, so the destructor moves the thread back even when one of them
    // fails.
    m_nOldMntNs = nOld;
    // Private first: the new sysfs must not show up in the machine's own mount table.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return fail(ErrnoText("cannot make the mounts private"));
    }
    // A sysfs mount shows the network namespace of the thread that mounts it, so this relies on
    // the caller being in the host namespace.
    if (mount("sysfs", "/sys", "sysfs", 0, nullptr) != 0) {
        return fail(ErrnoText("cannot mount sysfs"));
    }
    return true;
}

bool RunWithoutCapability(int nCap, const std::function<void()>& fn)
{
    bool bDropped = false;
    std::thread t([&] {
        // Capabilities belong to each thread: this drops it for this thread alone.
        __user_cap_header_struct sHeader{_LINUX_CAPABILITY_VERSION_3, 0};
        // Version 3 spreads 64 capability bits over two 32-bit words, so the kernel fills two
        // elements.
        __user_cap_data_struct aData[2] = {};
        if (syscall(SYS_capget, &sHeader, aData) != 0) {
            return;
        }
        // Capability 13 is bit 13 of word 0, and 38 is bit 6 of word 1. Only the effective set
        // changes; the permitted set keeps the capability.
        aData[nCap / 32].effective &= ~(1u << (nCap % 32));
        bDropped = syscall(SYS_capset, &sHeader, aData) == 0;
        if (bDropped) {
            fn();
        }
    });
    t.join();
    return bDropped;
}

}  // namespace qxtest
