// Default answers for IQxDevice and IQxEyeDevice (see base_device_defaults.h). For devices
// whose interface stops at the eye device, such as the Dalbox library's IQxDalboxDevice.
// GetDeviceType stays 0 at this layer: the device says which kind it is.
#pragma once

#include <cstdint>
#include <type_traits>

#include "head/chain/base_device_defaults.h"
#include "head/chain/eye_device.h"

template <typename Base>
class TQxEyeDeviceDefaults : public TQxDeviceDefaults<Base> {
    static_assert(std::is_base_of_v<IQxEyeDevice, Base>, "Base must derive from IQxEyeDevice");

public:
    TQxEyeDeviceDefaults() = default;

    // Overloads a higher interface adds (IQxTrellonDevice's ReservedA) stay visible.
    using Base::ReservedA;

#include "head/chain/default_answers_inline.inc"
#include "head/chain/eye_device_ops.inc"
#include "head/chain/default_answers_undef.inc"

protected:
    ~TQxEyeDeviceDefaults() override = default;
};
