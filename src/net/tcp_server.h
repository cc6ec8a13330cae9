// TCP server: accepts clients on one port and receives from each on its own thread, as raw
// chunks or as frames cut by an SQxProtocolInfo record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/mem_block.h"
#include "kernel/unknown.h"
#include "net/protocol_info.h"

// A client connection as the server names it (the connection's descriptor).
using QxSocket = int32_t;

namespace QxTCPServerLimits {
// Served clients the table holds, disconnected ones included. A new peer that finds it full
// makes room by dropping the clients whose connection has ended (their sockets are closed
// then, and sends to them fail); when every entry is still connected the peer is refused
// and closed, with a log line.
constexpr size_t kMaxClients = 64;
}  // namespace QxTCPServerLimits

// The listener, implemented by the host; the server neither counts nor deletes it.
// OnCheckClient and OnNewClient run on the accept thread; OnRecvData and OnDisconnect on the
// client's receive thread; OnDisconnect also on a thread whose send failed.
class IQxTCPServerNotify {
public:
    virtual ~IQxTCPServerNotify() = default;
    // One chunk (raw mode) or one complete frame (framed mode). The server releases its
    // reference after the call: AddRef to keep the block.
    virtual void OnRecvData(QxSocket nSocket, IQxMemBlock* pIMemBlock) = 0;
    // False refuses the peer: the connection is closed at once.
    virtual bool OnCheckClient(const char* szIP) = 0;
    // True: the listener takes the socket over and the server forgets it.
    virtual bool OnNewClient(QxSocket nSocket, const char* szIP) = 0;
    // A receive or send failure on that client (or a frame length outside the limits);
    // the server always passes 1. The client's receive thread ends after it; its socket is
    // shut down and closed when the server closes.
    virtual void OnDisconnect(QxSocket nSocket, int32_t nReason) = 0;
};

// Thread safety: every operation may be called from any thread except the server's own
// (inside the listener calls). Sends to one client are serialised by the server. Releasing
// the last reference closes the listening socket and every client, and joins all threads.
class IQxTCPServer : public IQxUnknown {
public:
    // Copies the framing record and switches receiving to frames; a record outside the
    // limits is refused with a log line (raw or previous framing stays).
    virtual bool SetProtocolInfo(const SQxProtocolInfo* pInfo) = 0;
    // 0 when listening (also when it already was), -1 on failure. Binds every local address
    // unless SetListenAddress named one; port 0 lets the system choose (see GetListenPort).
    virtual int32_t Listen(int32_t nPort, IQxTCPServerNotify* pINotify) = 0;
    // No further clients are accepted; the listening socket stays open.
    virtual void StopListen() = 0;
    virtual bool IsListening() = 0;
    // False for a length of 0 (or less), null data, or a socket the server does not serve.
    virtual bool SendData(QxSocket nSocket, const void* pData, int32_t nLength) = 0;
    virtual bool SendMemBlock(QxSocket nSocket, IQxMemBlock* pIMemBlock) = 0;
    // Returns false, does nothing.
    virtual bool Reserved() = 0;
    // Clients that got a receive thread, disconnected ones included (until a full table
    // drops them, see QxTCPServerLimits::kMaxClients).
    virtual int32_t GetClientCount() = 0;
    // Address (dotted text) Listen binds to; null or "" binds every local address.
    // False while listening or for text that is no IPv4 address.
    virtual bool SetListenAddress(const char* szIP) = 0;
    // Port of the listening socket, or -1 when not listening.
    virtual int32_t GetListenPort() = 0;
};

// A new server with one reference; a null pool is accepted (frames use stand-alone blocks).
bool QxCreateTCPServer(IQxRandomMemBlockPool* pIPool, IQxTCPServer** ppIServer);
