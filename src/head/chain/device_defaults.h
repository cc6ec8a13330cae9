// Every operation of the device chain and its side interfaces, answering "not supported".
// A device class derives from it and overrides what it implements, so an operation nobody
// has written yet still has a well-defined answer. Devices that implement only part of the
// chain take the layer they need instead (TQxEyeDeviceDefaults, TQxTrellonDeviceDefaults).
#pragma once

#include <cstdint>

#include "head/chain/device_calib_interface.h"
#include "head/chain/device_eth_config.h"
#include "head/chain/device_update_interface.h"
#include "head/chain/kestrin_device.h"
#include "head/chain/trellon_device_defaults.h"
#include "head/chain/trigger_interface.h"
#include "head/chain/xilinx_tcp_transfer_callback.h"

// Answers by shape: see device_default_answers.h.
// GetDeviceType answers 4, GetDeviceInfo null, IsOpen false.
// Base order as the head device's: the chain first, then the side interfaces.
class CQxDeviceChainDefaults : public TQxTrellonDeviceDefaults<IQxKestrinDevice>,
                               public IQxXilinxDeviceTCPTransferCallBack,
                               public IQxDeviceCalibInterface,
                               public IQxTriggerInterface,
                               public IQxDeviceEthConfig,
                               public IQxDeviceUpdateInterface {
public:
    CQxDeviceChainDefaults() = default;

    // Overload sets that span the layers stay whole for callers of this class.
    using TQxTrellonDeviceDefaults<IQxKestrinDevice>::Detect;
    using TQxTrellonDeviceDefaults<IQxKestrinDevice>::GetImageCalibMatrix;

    // Declared here, answered in device_defaults.cpp; the lists hold the parameter types.
    // clang-format off
#define QX_COMMAND(Iface, Name, ...) int Name(__VA_ARGS__) override;
#define QX_VALUE(Iface, Type, Name, ...) \
    Type Name(__VA_ARGS__ __VA_OPT__(, ) int32_t* pnError = nullptr) override;
#define QX_QUERY(Iface, Type, Name, ...) Type Name(__VA_ARGS__) override;
#define QX_ACTION(Iface, Name, ...) void Name(__VA_ARGS__) override;
#define QX_FLAG(Type, Name) Type Name() override;
#define QX_ACCESSOR(Type, Name) bool Name(Type** ppI) override;
#include "head/chain/kestrin_device_ops.inc"
#include "head/chain/tcp_transfer_callback_ops.inc"
#include "head/chain/device_calib_ops.inc"
#include "head/chain/trigger_ops.inc"
#include "head/chain/device_eth_config_ops.inc"
#include "head/chain/device_update_ops.inc"
#include "head/chain/default_answers_undef.inc"
    // clang-format on

    // Accessor that answers with a code: -1 means "no data store".
    int GetDeviceAppDataStore(IQxDeviceAppDataStore** ppIDataStore) override;
    // One answer for IQxEyeDevice and IQxDeviceEthConfig, which both declare it.
    int SetDeviceMac(const uint8_t* pbyMac) override;
    // Null and a count of 0, logged.
    const char* GetSystemPrjArray(int32_t* pnCount) override;

protected:
    // Released through IQxUnknown only.
    ~CQxDeviceChainDefaults() override = default;
};
