// Default answers for IQxDevice, IQxEyeDevice, IQxEyeDetectDevice (which adds no operation)
// and IQxTrellonDevice (see base_device_defaults.h). For Trellon and Corvane devices
// (Base = IQxTrellonDevice) and, under CQxDeviceChainDefaults, the Kestrin head.
#pragma once

#include <cstdint>
#include <type_traits>

#include "head/chain/eye_device_defaults.h"
#include "head/chain/trellon_device.h"

template <typename Base>
class TQxTrellonDeviceDefaults : public TQxEyeDeviceDefaults<Base> {
    static_assert(
        std::is_base_of_v<IQxTrellonDevice, Base>, "Base must derive from IQxTrellonDevice");

public:
    TQxTrellonDeviceDefaults() = default;

    // The interface's own kind: 2 for IQxTrellonDevice, 4 for IQxKestrinDevice.
    int GetDeviceType() override { return Base::GetDeviceType(); }

    // The eye interface's ReservedA() stays callable beside the Trellon one, and a higher
    // interface's Detect (IQxKestrinDevice's) beside this one.
    using TQxEyeDeviceDefaults<Base>::ReservedA;
    using Base::Detect;

#include "head/chain/default_answers_inline.inc"
#include "head/chain/trellon_device_ops.inc"
#include "head/chain/default_answers_undef.inc"

protected:
    ~TQxTrellonDeviceDefaults() override = default;
};
