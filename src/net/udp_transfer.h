// UDP datagrams through one network card: bound to the card's address, broadcasts leave by
// that card, a receive thread hands every datagram to the owner.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/unknown.h"
#include "qxld/qxld_types.h"

// Sender of a received datagram.
struct SQxUDPHostInfo {
    char szIP[16];   // dotted text
    int32_t nPort;   // source port as it stands in the datagram: network byte order
};
static_assert(sizeof(SQxUDPHostInfo) == 20, "SQxUDPHostInfo is 20 bytes");
static_assert(offsetof(SQxUDPHostInfo, nPort) == 16, "SQxUDPHostInfo.nPort");

// Handed zeroed with every datagram; the transfer does not read it back.
struct SQxUDPReplyMsg {
    uint8_t byData[24];
};
static_assert(sizeof(SQxUDPReplyMsg) == 24, "SQxUDPReplyMsg is 24 bytes");

// Implemented by the owner; the transfer neither counts nor deletes it.
class IQxUDPTransferNotify {
public:
    virtual ~IQxUDPTransferNotify() = default;
    // Runs on the receive thread, one datagram at a time. The pointers are valid during the
    // call only; pCardInfo is the transfer's copy of its card record.
    virtual void OnRecvData(const uint8_t* pData, int32_t nLength, SQxUDPHostInfo* pHostInfo,
                            SQxNetCardInfo* pCardInfo, SQxUDPReplyMsg* pReplyMsg) = 0;
};

// Thread safety: Setup, Open, Close and WaitRecvIdle are called from the owner's thread(s),
// never from inside OnRecvData; the send operations may be called from any thread.
class IQxUDPTransfer : public IQxUnknown {
public:
    // Pauses the receive loop until no delivery that began before the call is in progress,
    // then lets it run again. Returns at once when there is no receive thread.
    virtual void WaitRecvIdle() = 0;
    // Copies the card record and the ports; false while open. Local port -1: no bind and
    // no receive thread; 0: the system chooses the port.
    virtual bool Setup(const SQxNetCardInfo* pCardInfo, int32_t nRemotePort, int32_t nLocalPort) = 0;
    // Creates the socket (broadcast-capable in mode 1), binds it to the card's address
    // (255.255.255.255: every local address) and starts the receive thread.
    // False on an open transfer: it never makes a second socket or thread.
    virtual bool Open(IQxUDPTransferNotify* pINotify) = 0;
    // Sends to szIP at the remote port, out of the card's interface. False when closed or
    // without a remote port; true for a length of 0 or less without sending.
    virtual bool SendTo(const char* szIP, const void* pData, int32_t nLength) = 0;
    // SendTo the card's subnet broadcast address.
    virtual bool SendBroadcast(const void* pData, int32_t nLength) = 0;
    // Stops the receive thread (waits up to 2000 ms) and closes the socket; true.
    virtual bool Close() = 0;
    // True while the socket is bound to the card's address: a search to 255.255.255.255
    // then leaves by this card only.
    virtual bool IsGlobalBroadcast() = 0;
    // True while the transfer has a socket.
    virtual bool IsOpen() = 0;
};

// nMode 1 allows sending to broadcast addresses; bFlag is kept and not consulted.
bool QxCreateUDPTransfer(int32_t nMode, IQxUDPTransfer** ppITransfer, bool bFlag);
