/*
 * Answers UDP requests from a background thread. Start opens the sockets and launches _Loop, which
 * waits on them and on a wake descriptor and hands a readable socket to _Handle; that tries the
 * configuration handler first and the search check second. Stop wakes and joins the thread before
 * it closes the descriptors. Both callbacks run on the loop thread, and the counters are atomic so
 * other threads can read them meanwhile.
 */
#include "sim/sim_discovery.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "head/wire_bytes.h"

namespace {

// Gives the name of the interface that holds this IPv4 address, or an empty string when the lookup
// fails or none matches. OpenUdp takes an empty name as no tie to a device.
std::string InterfaceOf(const in_addr& sAddr)
{
    ifaddrs* pList = nullptr;
    std::string strName;
    if (getifaddrs(&pList) != 0) {
        return strName;
    }
    for (ifaddrs* p = pList; p != nullptr; p = p->ifa_next) {
        if (p->ifa_addr != nullptr && p->ifa_addr->sa_family == AF_INET &&
            reinterpret_cast<sockaddr_in*>(p->ifa_addr)->sin_addr.s_addr == sAddr.s_addr) {
            strName = p->ifa_name;
            break;
        }
    }
    freeifaddrs(pList);
    return strName;
}

// Expects nAddr already in network byte order but nPort in host order. Returns a bound socket that
// the caller must close, or -1.
int OpenUdp(uint32_t nAddr, uint16_t nPort, const std::string& strDevice, std::string* pstrError)
{
    const int nSocket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (nSocket < 0) {
        return -1;
    }
    const int nOn = 1;
    // Both sockets use the same port, one on a specific address and one on the wildcard; without
    // this option on each, the second bind would fail.
    setsockopt(nSocket, SOL_SOCKET, SO_REUSEADDR, &nOn, sizeof(nOn));
    setsockopt(nSocket, SOL_SOCKET, SO_BROADCAST, &nOn, sizeof(nOn));
    // A failed tie is only reported. The socket is still bound and used, but then hears broadcasts
    // from other interfaces too.
    if (!strDevice.empty() &&
        setsockopt(nSocket, SOL_SOCKET, SO_BINDTODEVICE, strDevice.c_str(), static_cast<socklen_t>(strDevice.size())) != 0) {
        std::fprintf(stderr, "qxld-simhead: cannot tie the broadcast socket to %s: %s\n", strDevice.c_str(),
                     std::strerror(errno));
    }
    sockaddr_in sAddr{};
    sAddr.sin_family = AF_INET;
    sAddr.sin_port = htons(nPort);
    sAddr.sin_addr.s_addr = nAddr;
    if (bind(nSocket, reinterpret_cast<sockaddr*>(&sAddr), sizeof(sAddr)) != 0) {
        if (pstrError != nullptr) {
            *pstrError = std::string("udp bind: ") + std::strerror(errno);
        }
        close(nSocket);
        return -1;
    }
    return nSocket;
}

}  // namespace

CQxSimDiscovery::~CQxSimDiscovery() { Stop(); }

bool CQxSimDiscovery::Start(const std::string& strAddress, uint16_t nPort, bool bBroadcast,
                            const uint8_t byIdentifier[8], AnswerFn fnAnswer, std::string* pstrError)
{
    in_addr sAddr{};
    if (inet_pton(AF_INET, strAddress.c_str(), &sAddr) != 1) {
        if (pstrError != nullptr) {
            *pstrError = "bad address " + strAddress;
        }
        return false;
    }
    // The identifier and callback are stored before the thread exists, because the loop reads them
    // without a lock.
    std::memcpy(m_byIdentifier, byIdentifier, 8);
    m_fnAnswer = std::move(fnAnswer);
    m_nWakeFd = eventfd(0, EFD_CLOEXEC);
    m_nUnicast = OpenUdp(sAddr.s_addr, nPort, "", pstrError);
    // Stop also cleans up a partial start: it skips descriptors that are still -1 and a thread
    // that was never launched.
    if (m_nUnicast < 0 || m_nWakeFd < 0) {
        Stop();
        return false;
    }
    if (bBroadcast) {
        m_nBroadcast = OpenUdp(htonl(INADDR_ANY), nPort, InterfaceOf(sAddr), pstrError);
        if (m_nBroadcast < 0) {
            Stop();
            return false;
        }
    }
    m_oThread = std::thread([this] { _Loop(); });
    return true;
}

void CQxSimDiscovery::Stop()
{
    // The loop never reads this counter back, so the descriptor stays readable and the wake-up is
    // not lost even if it comes before poll is entered.
    if (m_nWakeFd >= 0) {
        const uint64_t n = 1;
        [[maybe_unused]] ssize_t r = write(m_nWakeFd, &n, sizeof(n));
    }
    // Joining comes before closing, otherwise the loop could poll a closed or reused descriptor.
    if (m_oThread.joinable()) {
        m_oThread.join();
    }
    for (int* p : {&m_nUnicast, &m_nBroadcast, &m_nWakeFd}) {
        if (*p >= 0) {
            close(*p);
            *p = -1;
        }
    }
}

void CQxSimDiscovery::_Loop()
{
    while (true) {
        pollfd fds[3] = {{m_nWakeFd, POLLIN, 0}, {m_nUnicast, POLLIN, 0}, {m_nBroadcast, POLLIN, 0}};
        // The broadcast entry is last so that it can be left out by passing a count of 2. The
        // timeout of -1 waits without limit, which makes the wake descriptor necessary for
        // stopping.
        const int n = poll(fds, m_nBroadcast >= 0 ? 3 : 2, -1);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // Checked first, so a stop request wins over datagrams that are already waiting.
        if (fds[0].revents != 0) {
            return;
        }
        if (fds[1].revents != 0) {
            _Handle(m_nUnicast);
        }
        if (m_nBroadcast >= 0 && fds[2].revents != 0) {
            _Handle(m_nBroadcast);
        }
    }
}

void CQxSimDiscovery::_Handle(int nSocket)
{
    uint8_t byBuf[1500];
    sockaddr_in sFrom{};
    socklen_t nFromLen = sizeof(sFrom);
    const ssize_t n = recvfrom(nSocket, byBuf, sizeof(byBuf), 0, reinterpret_cast<sockaddr*>(&sFrom), &nFromLen);
    if (n <= 0) {
        return;
    }
    ++m_nDatagrams;
    // The length test comes first to keep the reads up to byte 15 inside the received data. This
    // head's own identifier is required here; the all-0xFF one is not accepted. If the handler
    // returns false, the search check below drops the datagram, since its kind is 1 and not 2.
    if (m_fnConfig && n >= 16 && QxWire::GetU32LE(byBuf) == 0xE4E3E2E1 && QxWire::GetU16BE(byBuf + 14) == 1 &&
        std::memcmp(byBuf + 4, m_byIdentifier, 8) == 0) {
        std::vector<std::vector<uint8_t>> vetAnswers;
        if (m_fnConfig(byBuf, static_cast<size_t>(n), sFrom, vetAnswers)) {
            for (const std::vector<uint8_t>& vet : vetAnswers) {
                sendto(m_nUnicast, vet.data(), vet.size(), 0, reinterpret_cast<sockaddr*>(&sFrom), nFromLen);
            }
            return;
        }
    }
    static const uint8_t kAll[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // The 33-byte minimum also covers the sequence number read later from bytes 30 and 31.
    if (n < 33 || QxWire::GetU32LE(byBuf) != 0xE4E3E2E1 || byBuf[12] != 0x53 || byBuf[13] != 0x42 ||
        QxWire::GetU16BE(byBuf + 14) != 2) {
        return;
    }
    // A search is for this head when it carries eight 0xFF bytes, meaning any head, or this head's
    // identifier.
    if (std::memcmp(byBuf + 4, kAll, 8) != 0 && std::memcmp(byBuf + 4, m_byIdentifier, 8) != 0) {
        return;
    }
    ++m_nSearches;
    const std::vector<uint8_t> vetAnswer = m_fnAnswer(QxWire::GetU16LE(byBuf + 30));
    // Always from the head's own address, whichever socket heard the search.
    sendto(m_nUnicast, vetAnswer.data(), vetAnswer.size(), 0, reinterpret_cast<sockaddr*>(&sFrom), nFromLen);
}
