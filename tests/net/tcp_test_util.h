// Plain-socket peers and frame builders for the TCP client and server tests.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/mem_block.h"
#include "net/protocol_info.h"
#include "net/tcp_client.h"
#include "net/tcp_server.h"

namespace nettest {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// Takes the characters only, without a terminator; embedded zero bytes are kept.
inline Bytes ToBytes(const std::string& str) { return Bytes(str.begin(), str.end()); }

// Copies the data while the block is locked, so the result stays valid after Unlock. A null block
// or a failed lock gives an empty vector, the same as a block of length 0.
inline Bytes BlockBytes(IQxMemBlock* pIBlock)
{
    SQxMemBlockInfo sInfo{};
    if (pIBlock == nullptr || !pIBlock->Lock(&sInfo)) {
        return {};
    }
    Bytes v(sInfo.pData, sInfo.pData + sInfo.nLength);
    pIBlock->Unlock();
    return v;
}

inline SQxProtocolInfo MakeProtocol(const std::string& strHead, const std::string& strTail, int32_t nSizeOffset,
                                    int32_t nSizeLength, bool bTotal, bool bNetOrder)
{
    SQxProtocolInfo s;
    // Clears the whole record first, so the head and tail bytes beyond the copied text are zero.
    std::memset(&s, 0, sizeof(s));
    // The lengths are not checked here: head and tail must fit the record's arrays.
    std::memcpy(s.byProtocolHead, strHead.data(), strHead.size());
    std::memcpy(s.byProtocolTail, strTail.data(), strTail.size());
    s.nProtocolHeadSize = static_cast<int32_t>(strHead.size());
    s.nProtocolTailSize = static_cast<int32_t>(strTail.size());
    s.nProtocolSizeOffset = nSizeOffset;
    s.nProtocolSizeLength = nSizeLength;
    s.bProtocolSizeIsTotal = bTotal ? 1 : 0;
    s.bProtocolNetOrder = bNetOrder ? 1 : 0;
    return s;
}

inline SQxProtocolInfo DefaultProtocol()
{
    SQxProtocolInfo s;
    QxProtocol::InitDefault(&s);
    return s;
}

// A frame of the record's shape around pBody; the length field says what the record implies
// unless nLengthOverride is given, and the tail can be replaced.
inline Bytes BuildFrame(const SQxProtocolInfo& s, const Bytes& body, const Bytes* pTail = nullptr,
                        const uint64_t* pLengthOverride = nullptr)
{
    const size_t nHeader = static_cast<size_t>(QxProtocol::HeaderLength(s));
    // Header bytes that neither the head nor the length field covers keep this non-zero filler.
    Bytes frame(nHeader, 0xA5);
    std::memcpy(frame.data(), s.byProtocolHead, static_cast<size_t>(s.nProtocolHeadSize));
    // A null pTail means the record's own tail, while a pointer to an empty vector builds a frame
    // without one.
    const Bytes tail = pTail != nullptr ? *pTail
                                        : Bytes(s.byProtocolTail, s.byProtocolTail + s.nProtocolTailSize);
    // With a 16-byte header, a 100-byte body and a 1-byte tail, the field says 117 when the size
    // is a total and 100 when it counts the body alone. An override replaces either value, so
    // frames with a wrong length can be built.
    const uint64_t nValue = pLengthOverride != nullptr ? *pLengthOverride
                            : s.bProtocolSizeIsTotal != 0 ? nHeader + body.size() + tail.size()
                                                          : body.size();
    QxProtocol::WriteLengthField(s, frame.data(), static_cast<uint32_t>(nValue));
    frame.insert(frame.end(), body.begin(), body.end());
    frame.insert(frame.end(), tail.begin(), tail.end());
    return frame;
}

// Loops because send may take only part of the data. Returns false on the first error, when some
// bytes may already have gone out; a count of 0 succeeds without a call.
inline bool SendRaw(int nSocket, const uint8_t* p, size_t n)
{
    while (n > 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
        // SIGPIPE, which would end the test process.
        const ssize_t r = send(nSocket, p, n, MSG_NOSIGNAL);
        if (r <= 0) {
            return false;
        }
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}
inline bool SendRaw(int nSocket, const Bytes& v) { return SendRaw(nSocket, v.data(), v.size()); }

// Switches off Nagle's algorithm, so small successive sends are not held back and merged while
// earlier data is unacknowledged.
inline void SetNoDelay(int nSocket)
{
    const int nOne = 1;
    setsockopt(nSocket, IPPROTO_TCP, TCP_NODELAY, &nOne, sizeof(nOne));
}

// Reads until nCount bytes arrived, the peer closed, or the time ran out.
inline Bytes RecvRaw(int nSocket, size_t nCount, std::chrono::milliseconds timeout = 5000ms)
{
    Bytes v;
    const auto tpEnd = std::chrono::steady_clock::now() + timeout;
    uint8_t by[65536];
    while (v.size() < nCount) {
        // The time left is worked out anew each round against one fixed deadline, so a peer that
        // trickles bytes cannot stretch the wait.
        const auto nLeft = std::chrono::duration_cast<std::chrono::milliseconds>(tpEnd - std::chrono::steady_clock::now());
        pollfd sPoll{nSocket, POLLIN, 0};
        // The time is tested before poll because a negative timeout would make poll wait without
        // limit.
        if (nLeft.count() <= 0 || poll(&sPoll, 1, static_cast<int>(nLeft.count())) <= 0) {
            break;
        }
        // Never asks for more than is still missing, so bytes beyond nCount stay in the socket for
        // the next call.
        const ssize_t r = recv(nSocket, by, std::min(sizeof(by), nCount - v.size()), 0);
        if (r <= 0) {
            break;
        }
        v.insert(v.end(), by, by + r);
    }
    // A result shorter than nCount is the only sign of a close, an error or a timeout.
    return v;
}

// True when the peer closed (or reset) the connection within the time.
inline bool SeesClose(int nSocket, std::chrono::milliseconds timeout = 5000ms)
{
    const auto tpEnd = std::chrono::steady_clock::now() + timeout;
    uint8_t by[4096];
    for (;;) {
        const auto nLeft = std::chrono::duration_cast<std::chrono::milliseconds>(tpEnd - std::chrono::steady_clock::now());
        pollfd sPoll{nSocket, POLLIN, 0};
        if (nLeft.count() <= 0 || poll(&sPoll, 1, static_cast<int>(nLeft.count())) <= 0) {
            return false;
        }
        // Data that arrives before the close is read and thrown away; do not call this while its
        // content still matters.
        const ssize_t r = recv(nSocket, by, sizeof(by), 0);
        // 0 is an orderly close and a negative result covers a reset; both count as closed.
        if (r <= 0) {
            return true;
        }
    }
}

// Owns one descriptor and closes it exactly once; -1 stands for none. It can be moved but not
// copied, which is what lets a vector hold peers.
class Fd {
public:
    explicit Fd(int n = -1) : m_n(n) {}
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    // The source is emptied so that its destructor does not close the descriptor that has just
    // moved here.
    Fd(Fd&& o) noexcept : m_n(o.m_n) { o.m_n = -1; }
    int Get() const { return m_n; }
    // Closes the held descriptor before taking the new one, so it must not be given the number it
    // already holds. Without an argument it simply closes.
    void Reset(int n = -1)
    {
        if (m_n >= 0) {
            close(m_n);
        }
        m_n = n;
    }

private:
    int m_n;
};

inline sockaddr_in Address(const std::string& strIP, int nPort)
{
    sockaddr_in s{};
    s.sin_family = AF_INET;
    // The port goes into the structure in network byte order; 0 is allowed and makes bind choose
    // one.
    s.sin_port = htons(static_cast<uint16_t>(nPort));
    inet_pton(AF_INET, strIP.c_str(), &s.sin_addr);
    return s;
}

// A plain listening socket on strIP at a port the system chooses.
class RawListener {
public:
    explicit RawListener(const std::string& strIP, int nBacklog = 8)
    {
        m_oFd.Reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const int nOne = 1;
        setsockopt(m_oFd.Get(), SOL_SOCKET, SO_REUSEADDR, &nOne, sizeof(nOne));
        sockaddr_in s = Address(strIP, 0);
        // The port is recorded only when both bind and listen succeed; otherwise Port stays at -1.
        if (bind(m_oFd.Get(), reinterpret_cast<sockaddr*>(&s), sizeof(s)) == 0 && listen(m_oFd.Get(), nBacklog) == 0) {
            socklen_t n = sizeof(s);
            // Overwrites the requested address with the bound one, which is how the chosen port
            // becomes known.
            getsockname(m_oFd.Get(), reinterpret_cast<sockaddr*>(&s), &n);
            m_nPort = ntohs(s.sin_port);
        }
    }
    int Port() const { return m_nPort; }
    int Get() const { return m_oFd.Get(); }
    // -1 when nobody connected in time.
    int Accept(std::chrono::milliseconds timeout = 5000ms)
    {
        pollfd sPoll{m_oFd.Get(), POLLIN, 0};
        // Waiting in poll first bounds the call, since accept4 on this blocking socket could wait
        // forever.
        if (poll(&sPoll, 1, static_cast<int>(timeout.count())) <= 0) {
            return -1;
        }
        return accept4(m_oFd.Get(), nullptr, nullptr, SOCK_CLOEXEC);
    }

private:
    Fd m_oFd;
    int m_nPort = -1;
};

// Connects with a blocking socket. The caller owns the returned descriptor; on failure it is
// closed here and -1 is returned.
inline int RawConnect(const std::string& strIP, int nPort)
{
    const int n = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in s = Address(strIP, nPort);
    if (connect(n, reinterpret_cast<sockaddr*>(&s), sizeof(s)) != 0) {
        close(n);
        return -1;
    }
    return n;
}

// Dotted text of a socket's own (bLocal) or far address.
inline std::string SocketAddress(int nSocket, bool bLocal)
{
    sockaddr_in s{};
    socklen_t n = sizeof(s);
    const int r = bLocal ? getsockname(nSocket, reinterpret_cast<sockaddr*>(&s), &n)
                         : getpeername(nSocket, reinterpret_cast<sockaddr*>(&s), &n);
    char sz[INET_ADDRSTRLEN] = {};
    // A failed lookup, such as the far address of an unconnected socket, gives an empty string.
    if (r != 0 || inet_ntop(AF_INET, &s.sin_addr, sz, sizeof(sz)) == nullptr) {
        return std::string();
    }
    return sz;
}

// Collects what a client or server hands over; waits are bounded so no test can hang.
class Collector : public IQxTCPClientNotify, public IQxTCPServerNotify {
public:
    // IQxTCPClientNotify
    void OnRecvData(IQxMemBlock* pIMemBlock) override { _Add(BlockBytes(pIMemBlock)); }
    // The client interface passes no socket, so -1 fills the place; _Disconnect ignores that
    // argument.
    void OnDisconnect(int32_t nReason) override { _Disconnect(-1, nReason); }

    // IQxTCPServerNotify
    void OnRecvData(QxSocket nSocket, IQxMemBlock* pIMemBlock) override
    {
        {
            // The inner scope drops the lock before _Add takes the same non-recursive mutex, which
            // would otherwise deadlock. Storing the socket first means that once WaitFrames(1)
            // returns, Sockets()[0] exists.
            std::lock_guard<std::mutex> guard(m_oLock);
            m_vetSockets.push_back(nSocket);
        }
        _Add(BlockBytes(pIMemBlock));
    }
    bool OnCheckClient(const char* szIP) override
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        // The address is recorded whether or not the peer is accepted, so refused peers can be
        // checked as well.
        m_vetChecked.push_back(szIP);
        return m_bAccept;
    }
    bool OnNewClient(QxSocket nSocket, const char*) override
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        m_vetNewClients.push_back(nSocket);
        if (m_bTakeOver) {
            m_vetTakenOver.push_back(nSocket);
        }
        m_oCond.notify_all();
        // True tells the server that the listener keeps the socket; whoever asked for that must
        // then close it.
        return m_bTakeOver;
    }
    void OnDisconnect(QxSocket nSocket, int32_t nReason) override { _Disconnect(nSocket, nReason); }

    // The count runs from construction, so a second wait asks for the total, as in WaitFrames(2).
    // The condition is tested before sleeping, so a frame that came earlier is not missed; false
    // means the time ran out.
    bool WaitFrames(size_t nCount, std::chrono::milliseconds timeout = 5000ms)
    {
        std::unique_lock<std::mutex> lock(m_oLock);
        return m_oCond.wait_for(lock, timeout, [&] { return m_vetFrames.size() >= nCount; });
    }
    // Satisfied by the first disconnect of any client and true from then on; use Disconnects to
    // wait for a certain number.
    bool WaitDisconnect(std::chrono::milliseconds timeout = 5000ms)
    {
        std::unique_lock<std::mutex> lock(m_oLock);
        return m_oCond.wait_for(lock, timeout, [&] { return m_nDisconnects > 0; });
    }
    bool WaitNewClients(size_t nCount, std::chrono::milliseconds timeout = 5000ms)
    {
        std::unique_lock<std::mutex> lock(m_oLock);
        return m_oCond.wait_for(lock, timeout, [&] { return m_vetNewClients.size() >= nCount; });
    }
    // Returns a copy made under the lock, as the other list getters do, so a test can index it
    // while callbacks go on adding.
    std::vector<Bytes> Frames()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_vetFrames;
    }
    std::vector<QxSocket> Sockets()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_vetSockets;
    }
    std::vector<QxSocket> NewClients()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_vetNewClients;
    }
    std::vector<std::string> Checked()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_vetChecked;
    }
    int Disconnects()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_nDisconnects;
    }
    int LastReason()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_nLastReason;
    }
    // Affects only later checks, so set it before the peer connects.
    void SetAccept(bool b) { m_bAccept = b; }
    void SetTakeOver(bool b) { m_bTakeOver = b; }

private:
    void _Add(Bytes v)
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        m_vetFrames.push_back(std::move(v));
        m_oCond.notify_all();
    }
    void _Disconnect(QxSocket, int32_t nReason)
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        ++m_nDisconnects;
        // Only the latest reason is kept; with several clients it belongs to whichever ended last.
        m_nLastReason = nReason;
        m_oCond.notify_all();
    }

    // Guards the lists and counters below, which callbacks write on server threads and tests read.
    std::mutex m_oLock;
    std::condition_variable m_oCond;
    std::vector<Bytes> m_vetFrames;
    std::vector<QxSocket> m_vetSockets;
    std::vector<QxSocket> m_vetNewClients;
    std::vector<QxSocket> m_vetTakenOver;
    std::vector<std::string> m_vetChecked;
    int m_nDisconnects = 0;
    int m_nLastReason = 0;
    // The two switches are atomic because their setters do not take the lock while callbacks may
    // be reading them.
    std::atomic<bool> m_bAccept{true};
    std::atomic<bool> m_bTakeOver{false};
};

}  // namespace nettest
