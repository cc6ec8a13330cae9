// Framed TCP client: one IPv4 connection, incoming bytes cut into frames by an
// SQxProtocolInfo record, each frame handed over in one block from the owner's pool.
#pragma once

#include <cstdint>

#include "kernel/mem_block.h"
#include "kernel/unknown.h"
#include "net/protocol_info.h"

// Implemented by the owner; the client neither counts nor deletes it.
// Both calls run on the client's receive thread; OnDisconnect also runs on a thread whose
// send failed, so one broken connection may be reported more than once, from two threads.
class IQxTCPClientNotify {
public:
    virtual ~IQxTCPClientNotify() = default;
    // One complete frame, head marker to tail marker inclusive, in a block of exactly the
    // frame length. The client releases its own reference after the call: AddRef to keep it.
    virtual void OnRecvData(IQxMemBlock* pIMemBlock) = 0;
    // The connection broke (peer closed, read or wait failed, send failed, or the peer sent
    // a frame length outside the limits). The client always passes 1.
    virtual void OnDisconnect(int32_t nReason) = 0;
    // Never called by the client.
    virtual bool Reserved() { return false; }
};

// Takes frames read on a waiting caller's own thread (see IQxTCPClient::ReadOwnReply).
class IQxTCPClientReplyClaim {
public:
    virtual ~IQxTCPClientReplyClaim() = default;
    // One complete frame, on the reading caller's thread. True: it was the awaited reply and
    // has been taken (AddRef to keep it). False: it goes to OnRecvData on the receive thread,
    // before any later frame.
    virtual bool ClaimFrame(IQxMemBlock* pIFrame) = 0;
    // False once the awaited reply has come by another way (the receive thread read it before
    // the caller began to): the caller then reads nothing.
    virtual bool IsWaiting() = 0;
    // Asked once the reply has been claimed. True: another caller is about to read its own
    // reply, so the socket is left unheard by the receive thread until that caller reads or
    // IQxTCPClient::Rearm is called. Saves two system calls per command when commands queue;
    // whoever answers true owes that Rearm when no such reader comes.
    virtual bool NextReaderComing() { return false; }
};

enum class EQxOwnRead {
    keClaimed,     // a frame was claimed
    keBusy,        // another reader was active (or frames wait for the receive thread): nothing read
    keNotClaimed,  // the next frame was someone else's: it and all after it go to the receive thread
    keTimeout,     // nothing claimed in time
    keBroken,      // the connection broke or is being closed: the receive thread reports it
    keSendFailed,  // the request given could not be sent (reported as by SendData); nothing read
    keSentOnly,    // the request given went out only after a wait: its reply goes to the receive thread
};

// Thread safety: every operation may be called from any thread except the receive thread
// (inside OnRecvData / OnDisconnect): Disconnect and the last Release wait for that thread.
// Sends from several threads are serialised by the client, so frames never interleave.
class IQxTCPClient : public IQxUnknown {
public:
    // Copies the framing record. A record outside the limits (see QxProtocol::IsValid) is
    // refused with a log line and the previous record stays; the result tells which.
    // A record set while connected takes effect at the next frame boundary.
    virtual bool SetProtocolInfo(const SQxProtocolInfo* pInfo) = 0;
    // Connects to the IPv4 address (dotted text, not looked up by name) and starts the
    // receive thread. True when connected, also when the client already held a socket
    // (call Disconnect first to reconnect). False after the connect time-out (500 ms).
    virtual bool Connect(const char* szIP, int32_t nPort, IQxTCPClientNotify* pINotify) = 0;
    // Sends the bytes the block holds; false for a null block or a failed send.
    virtual bool SendMemBlock(IQxMemBlock* pIMemBlock) = 0;
    // False when not connected; true without sending for null data or a length of 0;
    // otherwise true only when every byte went out. A negative length is refused.
    virtual bool SendData(const void* pData, int32_t nLength) = 0;
    // Stops the receive thread (waits up to 2000 ms) and closes the socket.
    virtual void Disconnect() = 0;
    // True from a successful Connect until Disconnect, also after the peer has gone.
    virtual bool IsConnected() = 0;
    // While set, incoming bytes are read and dropped; framing resumes where it stood.
    virtual void EnableDiscardData(bool bEnable) = 0;
    // Local IPv4 address of the connection as dotted text, or null; valid until the next call.
    virtual const char* GetLocalAddress() = 0;
    // For a caller waiting for a reply it has just sent: while no other reader is active, reads
    // frames on the calling thread (the receive thread steps aside) until pIClaim takes one,
    // for at most nTimeoutMs. Saves the hand-off between the receive thread and the caller.
    // Frames are never reordered: a frame not claimed, and everything after it, reaches
    // OnRecvData on the receive thread as usual; so does a drop, via OnDisconnect.
    // With pRequest the caller's request is sent once the caller holds the socket, so even a
    // reply that comes at once cannot go to the receive thread first. keBusy then means that
    // nothing was sent either. A request that cannot go out at once is finished with the socket
    // handed back (the receive thread keeps reading meanwhile): keSentOnly.
    virtual EQxOwnRead ReadOwnReply(uint32_t nTimeoutMs, IQxTCPClientReplyClaim* pIClaim,
                                    const void* pRequest = nullptr, int32_t nRequestLength = 0) = 0;
    // Lets the receive thread hear the socket again after a read left it unheard (see
    // IQxTCPClientReplyClaim::NextReaderComing); nothing to do, and cheap, when it already does.
    // Every send does this first, so the answer to anything sent reaches the receive thread.
    virtual void Rearm() = 0;
};

// A new client with one reference, holding a reference to pIPool, with the default framing
// ("cmds" ... "cmde", see QxProtocol::InitDefault). False (and null) for a null pool.
bool QxCreateTCPClient(IQxRandomMemBlockPool* pIPool, IQxTCPClient** ppIClient);
