// Network side interface of an open head: address, mask, gateway, address mode and MAC over
// the command channel. Reached by an interface cast from IQxDevice, which adds no reference.
#pragma once

#include <cstdint>

class IQxDeviceEthConfig {
public:
    virtual ~IQxDeviceEthConfig() = default;

    // Four address bytes each.
    virtual int ConfigEthernetInfo(
        const uint8_t* pbyIP, const int32_t* pnMask, const int32_t* pnGateway) = 0;
    // Four bytes each.
    virtual int QueryEthernetInfo(uint8_t* pbyIP, uint8_t* pbyMask, uint8_t* pbyGateway) = 0;
    // 6 bytes.
    virtual int SetDeviceMac(const uint8_t* pbyMac) = 0;
    virtual int ChangeEthernetIPType(int32_t nMode) = 0;
    // 0 when the query fails.
    virtual int32_t GetEthernetIPType() = 0;
};
