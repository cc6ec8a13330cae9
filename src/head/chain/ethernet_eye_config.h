// Ethernet configuration of heads: address, mask, gateway and address mode by UDP on the
// head's card (so heads outside the host card's subnet can be reached), MAC by TCP.
// Every operation returns 0 on success. Addresses are 4 bytes, most significant first.
// An operation an implementation does not offer answers -80000.
#pragma once

#include <cstdint>

#include "kernel/unknown.h"
#include "qxld/qxld_device.h"

class IQxDevice;

class IQxEthernetEyeConfig : public IQxUnknown {
public:
    virtual int ConfigEthernetInfo(const SQxLdEyeDeviceInfoEx*, const uint8_t*, const uint8_t*, const uint8_t*)
    {
        return -80000;
    }
    virtual int ConfigEthernetInfo(IQxDevice*, const uint8_t*, const uint8_t*, const uint8_t*) { return -80000; }
    // On 0 the settings the head last reported: mode, address, mask, gateway.
    virtual int QueryEthernetInfo(const SQxLdEyeDeviceInfoEx*, int32_t*, uint8_t*, uint8_t*, uint8_t*)
    {
        return -80000;
    }
    virtual int ChangeEthernetIPType(const SQxLdEyeDeviceInfoEx*, int32_t) { return -80000; }
    // 6 bytes.
    virtual int SetDeviceMac(const SQxLdEyeDeviceInfoEx*, const uint8_t*) { return -80000; }
    virtual int SetDeviceMac(IQxDevice*, const uint8_t*) { return -80000; }
    virtual int UnBindEthernetEye(const SQxLdEyeDeviceInfoEx*) { return -80000; }
    virtual int UnBindEthernetEye(IQxDevice*) { return -80000; }
    virtual int BindEthernetEye(const SQxLdEyeDeviceInfoEx*) { return -80000; }
    virtual int BindEthernetEye(IQxDevice*) { return -80000; }
};
