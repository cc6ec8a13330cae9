// Small socket helpers shared by the TCP client, TCP server and UDP transfer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace QxSocketUtils {

// Send routine results.
constexpr int32_t kSendOk = 0;
constexpr int32_t kSendBroken = -69995;   // not writable in time, wait failed, or send failed
constexpr int32_t kSendNullData = -69996;

// Asks for an nBytes receive buffer (forced where CAP_NET_ADMIN allows, so rmem_max does not
// cap it), reads the size back and logs at nCapLogLevel when the kernel gave less, naming
// net.core.rmem_max. Returns the size the kernel reports as usable (about half of what
// getsockopt answers on Linux), or -1 when it cannot be read.
int32_t SetRecvBuffer(int nSocket, int32_t nBytes, const char* szOwner, int nCapLogLevel);

bool SetNonBlocking(int nSocket, bool bNonBlocking);

// poll() of one descriptor: 1 ready, 0 time-out, -1 failure (errno kept). Retries on EINTR
// with the time left.
int WaitFd(int nFd, short nEvents, int32_t nTimeoutMs);

// Sends every byte: whenever the socket takes no more, waits up to nWaitMs for room.
// Logs as the head transports expect ("Broken Send %d", "Broken Send TimeOut",
// "Broken send return %d") and returns kSendOk, kSendBroken or kSendNullData.
int32_t SendAll(int nSocket, const uint8_t* pData, size_t nLength, int32_t nWaitMs);

// A wake-up descriptor (eventfd): Kick makes it readable until Drain.
int CreateWakeFd();
void Kick(int nWakeFd);
void Drain(int nWakeFd);
void CloseFd(int* pnFd);

}  // namespace QxSocketUtils
