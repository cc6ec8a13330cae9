// One ICMP echo request and the wait for its reply.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <random>

#include "kernel/log.h"
#include "net/net_utils.h"
#include "net/socket_utils.h"

namespace {

constexpr uint8_t kEchoReply = 0;
constexpr uint8_t kEchoRequest = 8;
constexpr size_t kRecvBytes = 1024;

// RFC 1071 checksum over an even number of bytes taken as 16-bit words in memory order.
uint16_t InternetChecksum(const uint8_t* pData, size_t nLength)
{
    // The 32-bit sum collects the carries out of 16 bits, which are folded back in afterwards.
    uint32_t nSum = 0;
    for (size_t i = 0; i + 1 < nLength; i += 2) {
        uint16_t nWord;
        std::memcpy(&nWord, pData + i, 2);
        nSum += nWord;
    }
    if (nLength % 2 != 0) {
        nSum += pData[nLength - 1];
    }
    // One fold can carry again: 0x1FFFF becomes 0x10000, and the second pass makes it 1.
    while ((nSum >> 16) != 0) {
        nSum = (nSum & 0xFFFF) + (nSum >> 16);
    }
    return static_cast<uint16_t>(~nSum);
}

// Gives 0 to 65534. The engine is seeded once per thread and never shared, so no lock is needed.
uint16_t RandomIdentifier()
{
    thread_local std::mt19937 oEngine{std::random_device{}()};
    return static_cast<uint16_t>(oEngine() % 65535u);
}

// Owns a descriptor and closes it on scope exit, which covers each return in PingIP after the
// socket is opened. Copying is deleted because two owners would close the same number twice,
// possibly hitting a descriptor reused in between.
class CFd {
public:
    explicit CFd(int nFd) : m_nFd(nFd) {}
    ~CFd()
    {
        if (m_nFd >= 0) {
            close(m_nFd);
        }
    }
    CFd(const CFd&) = delete;
    CFd& operator=(const CFd&) = delete;
    int Get() const { return m_nFd; }

private:
    int m_nFd;
};

}  // namespace

bool PingIP(const uint8_t* pbyIP, int32_t nTimeoutSeconds)
{
    if (pbyIP == nullptr) {
        return false;
    }
    // An unprivileged ICMP socket where net.ipv4.ping_group_range admits us; a raw one else.
    bool bRaw = false;
    // A datagram ICMP socket delivers replies without the IP header, while a raw one includes it;
    // bRaw records which layout the receive loop must parse.
    int nSocket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (nSocket < 0) {
        nSocket = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        bRaw = true;
    }
    if (nSocket < 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning,
                             "PingIP no ICMP socket (errno %d): needs net.ipv4.ping_group_range to admit this group, "
                             "or CAP_NET_RAW",
                             errno);
        return false;
    }
    CFd oSocket(nSocket);

    sockaddr_in sTo{};
    sTo.sin_family = AF_INET;
    std::memcpy(&sTo.sin_addr.s_addr, pbyIP, 4);

    // Echo header: type, code, two checksum bytes, two identifier bytes and two sequence bytes.
    // The sequence stays 0 because a single request is sent, and there is no payload.
    uint8_t byRequest[8] = {kEchoRequest, 0, 0, 0, 0, 0, 0, 0};
    const uint16_t nIdentifier = RandomIdentifier();
    std::memcpy(byRequest + 4, &nIdentifier, 2);
    // The checksum field must still be zero here, since the sum runs over the whole header
    // including that field.
    const uint16_t nChecksum = InternetChecksum(byRequest, sizeof(byRequest));
    std::memcpy(byRequest + 2, &nChecksum, 2);
    if (sendto(nSocket, byRequest, sizeof(byRequest), 0, reinterpret_cast<sockaddr*>(&sTo), sizeof(sTo)) < 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogDebug, "PingIP send failed (errno %d)", errno);
        return false;
    }
    // Holds the identifier to expect in the reply, in wire order, so it can be compared with the
    // packet bytes directly.
    uint8_t byIdentifier[2];
    std::memcpy(byIdentifier, &nIdentifier, 2);
    if (!bRaw) {
        // The kernel puts the socket's own number in the identifier field.
        sockaddr_in sLocal{};
        socklen_t nLen = sizeof(sLocal);
        // Asked after sendto, because an unbound socket receives its number at the first send.
        // sin_port is already in network order and is copied without conversion.
        if (getsockname(nSocket, reinterpret_cast<sockaddr*>(&sLocal), &nLen) != 0) {
            return false;
        }
        std::memcpy(byIdentifier, &sLocal.sin_port, 2);
    }

    using Clock = std::chrono::steady_clock;
    // A fixed deadline on the steady clock: unrelated datagrams do not extend the wait, and clock
    // changes do not affect it. With a timeout of zero or less the request is still sent, but the
    // result is false.
    const auto tpEnd = Clock::now() + std::chrono::seconds(nTimeoutSeconds > 0 ? nTimeoutSeconds : 0);
    uint8_t byReply[kRecvBytes];
    for (;;) {
        const auto nLeft = std::chrono::duration_cast<std::chrono::milliseconds>(tpEnd - Clock::now()).count();
        // Less than one millisecond left truncates to 0 and counts as expired.
        if (nLeft <= 0 || QxSocketUtils::WaitFd(nSocket, POLLIN, static_cast<int32_t>(nLeft)) <= 0) {
            return false;
        }
        sockaddr_in sFrom{};
        socklen_t nFromLen = sizeof(sFrom);
        // MSG_DONTWAIT keeps a datagram that vanished after the poll from blocking past the
        // deadline; EAGAIN then leads back to the time check.
        const ssize_t n = recvfrom(nSocket, byReply, sizeof(byReply), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&sFrom),
                                   &nFromLen);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) {
                continue;
            }
            return false;
        }
        // A raw socket sees every ICMP datagram behind its IP header, our own request on
        // loopback included: only an echo reply from the address with our identifier counts.
        size_t nOffset = 0;
        if (bRaw) {
            if (n < 20) {
                continue;
            }
            // The low four bits of the first byte give the IP header length in 32-bit words: 0x45
            // means 5 * 4 = 20 bytes, so the ICMP part starts at offset 20.
            nOffset = static_cast<size_t>(byReply[0] & 0x0F) * 4;
        }
        // The eight ICMP header bytes must be present before they are read; behind a 20-byte IP
        // header that takes 28 bytes.
        if (static_cast<size_t>(n) < nOffset + 8) {
            continue;
        }
        const uint8_t* pIcmp = byReply + nOffset;
        if (pIcmp[0] == kEchoReply && pIcmp[1] == 0 && std::memcmp(pIcmp + 4, byIdentifier, 2) == 0 &&
            std::memcmp(&sFrom.sin_addr.s_addr, pbyIP, 4) == 0) {
            return true;
        }
    }
}
