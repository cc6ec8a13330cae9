/*
 * Helpers for sockets and for the eventfds that wake a thread out of poll. SendAll tries to send
 * first and falls back on WaitFd only when the socket is full. CreateWakeFd, Kick and Drain belong
 * together: a kick makes the descriptor readable, and the woken thread drains it before it polls
 * again. No state is kept between calls, and the caller owns the descriptors.
 */
#include "net/socket_utils.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "kernel/log.h"

namespace QxSocketUtils {

int32_t SetRecvBuffer(int nSocket, int32_t nBytes, const char* szOwner, int nCapLogLevel)
{
    // SO_RCVBUFFORCE may exceed the system limit but needs CAP_NET_ADMIN; without it the plain
    // option is used, which the kernel caps.
    if (setsockopt(nSocket, SOL_SOCKET, SO_RCVBUFFORCE, &nBytes, sizeof(nBytes)) != 0) {
        setsockopt(nSocket, SOL_SOCKET, SO_RCVBUF, &nBytes, sizeof(nBytes));
    }
    int nGot = 0;
    socklen_t nLen = sizeof(nGot);
    if (getsockopt(nSocket, SOL_SOCKET, SO_RCVBUF, &nGot, &nLen) != 0) {
        return -1;
    }
    // Linux doubles the asked size for its bookkeeping and reports the doubled value.
    const int32_t nUsable = nGot / 2;
    // Asked for 1000000 under a limit of 212992, the kernel reports 425984; half of that is
    // 212992, so the message is logged.
    if (nUsable < nBytes) {
        QxLogUtils::PrintLog(nCapLogLevel,
                             "%s receive buffer is %d bytes, asked for %d: the kernel caps it at "
                             "net.core.rmem_max; raise that limit if frames are lost",
                             szOwner, nUsable, nBytes);
    }
    return nUsable;
}

bool SetNonBlocking(int nSocket, bool bNonBlocking)
{
    const int nFlags = fcntl(nSocket, F_GETFL, 0);
    if (nFlags < 0) {
        return false;
    }
    const int nNew = bNonBlocking ? (nFlags | O_NONBLOCK) : (nFlags & ~O_NONBLOCK);
    return nNew == nFlags || fcntl(nSocket, F_SETFL, nNew) == 0;
}

// Returns 1 for an event, 0 on time-out and -1 on failure; a negative time-out waits without
// limit. Errors and hang-ups also count as events.
int WaitFd(int nFd, short nEvents, int32_t nTimeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const auto tpEnd = Clock::now() + std::chrono::milliseconds(nTimeoutMs < 0 ? 0 : nTimeoutMs);
    int32_t nLeft = nTimeoutMs;
    for (;;) {
        pollfd sPoll{nFd, nEvents, 0};
        const int r = poll(&sPoll, 1, nLeft);
        if (r >= 0) {
            return r > 0 ? 1 : 0;
        }
        if (errno != EINTR) {
            return -1;
        }
        // A signal must not restart the full wait: interrupted after 300 of 1000 ms, poll gets
        // about 700.
        if (nTimeoutMs >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(tpEnd - Clock::now()).count();
            nLeft = left > 0 ? static_cast<int32_t>(left) : 0;
        }
    }
}

// nWaitMs limits each single wait, not the whole call. A length of 0 succeeds even with null data.
int32_t SendAll(int nSocket, const uint8_t* pData, size_t nLength, int32_t nWaitMs)
{
    if (pData == nullptr && nLength != 0) {
        return kSendNullData;
    }
    size_t nSent = 0;
    while (nSent < nLength) {
        // Send first: the socket is nearly always writable, and a wait costs a system call.
        const ssize_t n = send(nSocket, pData + nSent, nLength - nSent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            nSent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "Broken send return %d", n < 0 ? -errno : 0);
            return kSendBroken;
        }
        const int r = WaitFd(nSocket, POLLOUT, nWaitMs);
        if (r < 0) {
            QxLogUtils::PrintLog(QxLogUtils::keLogDebug, "Broken Send %d", errno);
            return kSendBroken;
        }
        if (r == 0) {
            QxLogUtils::PrintLog(QxLogUtils::keLogDebug, "Broken Send TimeOut");
            return kSendBroken;
        }
    }
    return kSendOk;
}

int CreateWakeFd() { return eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

void Kick(int nWakeFd)
{
    if (nWakeFd >= 0) {
        const uint64_t n = 1;
        [[maybe_unused]] const ssize_t r = write(nWakeFd, &n, sizeof(n));
    }
}

void Drain(int nWakeFd)
{
    if (nWakeFd >= 0) {
        uint64_t n = 0;
        // One read resets the counter to 0, however many kicks have added up.
        [[maybe_unused]] const ssize_t r = read(nWakeFd, &n, sizeof(n));
    }
}

void CloseFd(int* pnFd)
{
    if (pnFd != nullptr && *pnFd >= 0) {
        close(*pnFd);
        *pnFd = -1;
    }
}

}  // namespace QxSocketUtils
