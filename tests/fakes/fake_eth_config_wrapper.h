// The Trellon library's wrapper of the SDK's Ethernet configuration: every operation goes on
// to the SDK's own object; bind and unbind are recorded in the library's op log with the form
// they were called in ("device:<GUID>" or "description:<GUID>").
#pragma once

#include "head/chain/ethernet_eye_config.h"

class CQxFakeEthConfigWrapper final : public IQxEthernetEyeConfig {
public:
    // Takes a reference to pIOwn.
    explicit CQxFakeEthConfigWrapper(IQxEthernetEyeConfig* pIOwn);

    int ConfigEthernetInfo(const SQxLdEyeDeviceInfoEx* pInfo, const uint8_t* pbyIP, const uint8_t* pbyMask,
                           const uint8_t* pbyGateway) override;
    int ConfigEthernetInfo(IQxDevice* pIDevice, const uint8_t* pbyIP, const uint8_t* pbyMask,
                           const uint8_t* pbyGateway) override;
    int QueryEthernetInfo(const SQxLdEyeDeviceInfoEx* pInfo, int32_t* pnMode, uint8_t* pbyIP, uint8_t* pbyMask,
                          uint8_t* pbyGateway) override;
    int ChangeEthernetIPType(const SQxLdEyeDeviceInfoEx* pInfo, int32_t nMode) override;
    int SetDeviceMac(const SQxLdEyeDeviceInfoEx* pInfo, const uint8_t* pbyMac) override;
    int SetDeviceMac(IQxDevice* pIDevice, const uint8_t* pbyMac) override;
    int UnBindEthernetEye(const SQxLdEyeDeviceInfoEx* pInfo) override;
    int UnBindEthernetEye(IQxDevice* pIDevice) override;
    int BindEthernetEye(const SQxLdEyeDeviceInfoEx* pInfo) override;
    int BindEthernetEye(IQxDevice* pIDevice) override;

protected:
    ~CQxFakeEthConfigWrapper() override;

private:
    IQxEthernetEyeConfig* const m_pIOwn;
};
