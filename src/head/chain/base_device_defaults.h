// Default answers for the operations of IQxDevice, the base of every device interface.
// Base is the interface the final device class implements (IQxDalboxDevice, IQxTrellonDevice,
// IQxKestrinDevice, ...); the layers above (TQxEyeDeviceDefaults, TQxTrellonDeviceDefaults)
// add the operations of the interfaces between IQxDevice and Base. A device class derives from
// the highest layer its interface needs and overrides what it implements.
#pragma once

#include <cstdint>
#include <type_traits>

#include "head/chain/device_default_answers.h"
#include "kernel/device.h"

template <typename Base>
class TQxDeviceDefaults : public Base {
    static_assert(std::is_base_of_v<IQxDevice, Base>, "Base must be a device interface");

public:
    static constexpr int kNotSupported = QxDefaultAnswers::kNotSupported;

    TQxDeviceDefaults() = default;

    // 0, "no valid device", until a layer or the device says which kind it is: IQxDevice and
    // the eye interfaces do not name a kind, and the SDK opens no device of kind 0.
    int GetDeviceType() override { return 0; }
    const SQxLdEyeDeviceInfoEx* GetDeviceInfo() override { return nullptr; }
    bool IsOpen() override { return false; }

#include "head/chain/default_answers_inline.inc"
#include "head/chain/device_ops.inc"
#include "head/chain/default_answers_undef.inc"

protected:
    // Released through IQxUnknown only.
    ~TQxDeviceDefaults() override = default;
};
