// Receiver of device loss. The application registers itself with every device it opens.
#pragma once

class IQxDevice;

// Devices report their loss here; called on any thread. Not reference counted: the listener
// outlives the devices it is given to.
class IQxDeviceListener {
public:
    virtual ~IQxDeviceListener() = default;
    virtual void OnDeviceLost(IQxDevice* pIDevice) = 0;
};
