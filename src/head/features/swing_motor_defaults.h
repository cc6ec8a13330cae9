// An IQxSwingMotorDevice whose every operation answers "not supported" (see
// head/chain/device_default_answers.h); the board's class derives from it and overrides what
// it implements.
#pragma once

#include "head/chain/device_default_answers.h"
#include "head/features/swing_motor_device.h"

class CQxSwingMotorDefaults : public IQxSwingMotorDevice {
public:
#include "head/chain/default_answers_inline.inc"
#include "head/features/swing_motor_device_ops.inc"
#include "head/chain/default_answers_undef.inc"

protected:
    ~CQxSwingMotorDefaults() override = default;
};
