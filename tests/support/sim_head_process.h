// The simulated head program in a child process, as a host meets a real head: the test can
// kill it (its connection drops), pause it with SIGSTOP (its connection stays up), resume it
// and start it again on the same address. Needs QXLD_SIMHEAD_PATH.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "support/test_env.h"

namespace qxtest {

// Entries of a /proc directory; with bSocketsOnly, the descriptors that are sockets.
inline size_t CountProcEntries(const std::string& strDir, bool bSocketsOnly)
{
    size_t n = 0;
    DIR* pDir = opendir(strDir.c_str());
    if (pDir == nullptr) {
        return 0;
    }
    while (dirent* pEntry = readdir(pDir)) {
        if (pEntry->d_name[0] == '.') {
            continue;
        }
        if (bSocketsOnly) {
            char szLink[256] = {};
            const std::string strPath = strDir + "/" + pEntry->d_name;
            if (readlink(strPath.c_str(), szLink, sizeof(szLink) - 1) <= 0 || std::strncmp(szLink, "socket:", 7) != 0) {
                continue;
            }
        }
        ++n;
    }
    closedir(pDir);
    return n;
}

class CSimHeadProcess {
public:
    ~CSimHeadProcess() { Kill(); }

    // Starts `qxld-simhead --address strIP` with vetArgs after it, and returns once it accepts
    // connections on the command port.
    bool Start(const std::string& strIP, std::vector<std::string> vetArgs)
    {
        m_strIP = strIP;
        m_vetArgs = std::move(vetArgs);
        return Start();
    }
    // Starts it again with the same address and arguments.
    bool Start()
    {
        std::vector<const char*> vetArgv = {"qxld-simhead", "--address", m_strIP.c_str()};
        for (const std::string& str : m_vetArgs) {
            vetArgv.push_back(str.c_str());
        }
        vetArgv.push_back(nullptr);
        m_nPid = fork();
        if (m_nPid < 0) {
            return false;
        }
        if (m_nPid == 0) {
            execv(QXLD_SIMHEAD_PATH, const_cast<char* const*>(vetArgv.data()));
            _exit(127);
        }
        using namespace std::chrono_literals;
        if (!WaitUntil([&] { return _Accepts(); }, 10s)) {
            return false;
        }
        // The head opens its search socket after its command port, and our probe's connection
        // ends on its side a moment later: a test that counts the head's sockets starts from
        // the head at rest (the command port and the search socket).
        WaitUntil([&] { return Sockets() == 2; }, 10s);
        return true;
    }
    // Returns once the program is stopped: a reply it was about to send does not go out after.
    void Pause()
    {
        if (m_nPid > 0) {  // never a broader kill
            kill(m_nPid, SIGSTOP);
            int nStatus = 0;
            waitpid(m_nPid, &nStatus, WUNTRACED);
        }
    }
    void Resume()
    {
        if (m_nPid > 0) {
            kill(m_nPid, SIGCONT);
        }
    }
    void Kill()
    {
        if (m_nPid > 0) {
            kill(m_nPid, SIGKILL);
            waitpid(m_nPid, nullptr, 0);
            m_nPid = -1;
        }
    }
    // The program's sockets: its listeners and the connections it still serves.
    size_t Sockets() const { return CountProcEntries("/proc/" + std::to_string(m_nPid) + "/fd", true); }

private:
    bool _Accepts() const
    {
        sockaddr_in s{};
        s.sin_family = AF_INET;
        s.sin_port = htons(6679);
        inet_pton(AF_INET, m_strIP.c_str(), &s.sin_addr);
        const int n = socket(AF_INET, SOCK_STREAM, 0);
        const bool bConnected = connect(n, reinterpret_cast<sockaddr*>(&s), sizeof(s)) == 0;
        close(n);
        return bConnected;
    }

    std::string m_strIP;
    std::vector<std::string> m_vetArgs;
    pid_t m_nPid = -1;
};

}  // namespace qxtest
