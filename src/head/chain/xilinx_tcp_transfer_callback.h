// Receiver of what the head's command channel pushes: frames, events and transport status.
// Called on the TCP client's receive thread; it must return quickly.
#pragma once

#include <cstdint>

class IQxMemBlock;
struct SQxXilinxCmdPacket;

// No destructor slot and no reference count: the device that implements it outlives the
// transport that holds it.
class IQxXilinxDeviceTCPTransferCallBack {
public:
    // The block stays the caller's; take a reference to keep it.
    virtual int OnRecvPacket(const SQxXilinxCmdPacket* pPacket, IQxMemBlock* pIBlock) = 0;
    // Signature ours: int result: RaiseDeviceEvent passes it on.
    virtual int OnStatusNotify(uint32_t nCode) = 0;

protected:
    ~IQxXilinxDeviceTCPTransferCallBack() = default;
};
