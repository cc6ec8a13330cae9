// Network settings of a Xilinx head that the host may not reach by TCP (another subnet than
// the host card): address, mask, gateway and address mode travel as configuration requests
// on UDP port 6789, broadcast from the card the head was found on and addressed to the
// head's 8-byte identifier, so only that head acts. Only the MAC goes over a short-lived
// command channel (TCP 6679).
//
// Threads: operations may be called from any thread; they run one at a time per object. The
// answer handler runs on the UDP transfer's receive thread.
#pragma once

#include <cstdint>
#include <mutex>

#include "head/chain/xilinx_tcp_transfer_callback.h"
#include "head/xilinx_eth_packet.h"
#include "net/udp_transfer.h"
#include "qxld/qxld_device.h"
#include "head/chain/ethernet_eye_config.h"

class IQxEvent;
class IQxRandomMemBlockPool;

class CQxXilinxDeviceEthConfig : public IQxEthernetEyeConfig,
                                 public IQxXilinxDeviceTCPTransferCallBack,
                                 public IQxUDPTransferNotify {
public:
    explicit CQxXilinxDeviceEthConfig(IQxRandomMemBlockPool* pIMemPool);
    bool Init();

    // Checks the triple first (-69992 no mask, -69991 unusable address, -69990 bad gateway:
    // nothing is sent), then sets it by UDP. -69993 when the head does not answer within
    // 1000 ms, -69994 when the request cannot be sent, -80000 without a transfer.
    int ConfigEthernetInfo(const SQxLdEyeDeviceInfoEx* pInfo, const uint8_t* pbyIP, const uint8_t* pbyMask,
                           const uint8_t* pbyGateway) override;
    // The device's own record; -80000 for a device without the head interface.
    int ConfigEthernetInfo(IQxDevice* pIDevice, const uint8_t* pbyIP, const uint8_t* pbyMask,
                           const uint8_t* pbyGateway) override;
    // Succeeds when the head's final answer (kind 8) comes; the outputs are then the settings
    // of the last settings answer (kind 4) this object took, which may be older ones.
    int QueryEthernetInfo(const SQxLdEyeDeviceInfoEx* pInfo, int32_t* pnMode, uint8_t* pbyIP, uint8_t* pbyMask,
                          uint8_t* pbyGateway) override;
    int ChangeEthernetIPType(const SQxLdEyeDeviceInfoEx* pInfo, int32_t nMode) override;
    // Command 12 over a command channel made for the call; the channel's code.
    int SetDeviceMac(const SQxLdEyeDeviceInfoEx* pInfo, const uint8_t* pbyMac) override;
    int SetDeviceMac(IQxDevice* pIDevice, const uint8_t* pbyMac) override;

    // IQxXilinxDeviceTCPTransferCallBack: the MAC channel pushes nothing this object wants.
    int OnRecvPacket(const SQxXilinxCmdPacket*, IQxMemBlock*) override { return 0; }
    int OnStatusNotify(uint32_t) override { return 0; }

    // IQxUDPTransferNotify: answers of the current request; others are ignored.
    void OnRecvData(const uint8_t* pData, int32_t nLength, SQxUDPHostInfo* pHostInfo, SQxNetCardInfo* pCardInfo,
                    SQxUDPReplyMsg* pReplyMsg) override;

    // The sequence the next request carries (tests).
    uint16_t _NextSequence() const { return m_nSequence; }

protected:
    ~CQxXilinxDeviceEthConfig() override;

private:
    int _Exchange(const SQxLdEyeDeviceInfoEx* pInfo, const uint8_t* pPayload, uint16_t nLength, uint16_t nAwaitKind);
    // The record of a device that offers the head interface, or null.
    static const SQxLdEyeDeviceInfoEx* _DeviceRecord(IQxDevice* pIDevice);

    IQxRandomMemBlockPool* m_pIMemPool = nullptr;
    IQxEvent* m_pIAnswerEvent = nullptr;
    std::mutex m_oCallLock;   // one operation at a time
    std::mutex m_oStateLock;  // what the answer handler reads and writes
    uint16_t m_nSequence = 1;  // under m_oCallLock
    // The current request: the head's address text, the awaited kind and sequence.
    char m_szTargetIP[16] = {};
    bool m_bPending = false;
    uint16_t m_nAwaitKind = 0;
    uint16_t m_nAwaitSequence = 0;
    // Settings the head reported last.
    int32_t m_nMode = 0;
    uint8_t m_byIP[4] = {};
    uint8_t m_byMask[4] = {};
    uint8_t m_byGateway[4] = {};
};

// One object (reference count 1) with the pool referenced; false and null on failure.
bool QxCreateXilinxDeviceEthConfig(IQxRandomMemBlockPool* pIMemPool, CQxXilinxDeviceEthConfig** ppIConfig);
