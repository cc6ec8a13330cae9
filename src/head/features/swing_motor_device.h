// The swing-mirror motor board of a scanning head: enable, laser, speeds, angles, rotation,
// scan mode, work range and status. The head device creates it for heads with capability
// bit 0x200 and hands it out through GetSwingMotorDevice. Operations and their order:
// swing_motor_device_ops.inc. Value getters take an optional error pointer last.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/unknown.h"

// What the board reports of itself (36 bytes; angles in degrees).
struct SQxLdSwingMotorInfo {
    int32_t nFullAngle;
    int32_t nMaxAngle;       // largest angle every angle setter accepts
    int32_t nMinAngleSpeed;
    int32_t nMaxAngleSpeed;
    int32_t nStartAngle;
    int32_t nEndAngle;
    int32_t nAngleSpeed;     // 0: not known
    int32_t nStopAngle;      // resting place of a disabled swing
    float fEndAngleThres;
};
static_assert(sizeof(SQxLdSwingMotorInfo) == 36, "SQxLdSwingMotorInfo is 36 bytes");
static_assert(offsetof(SQxLdSwingMotorInfo, fEndAngleThres) == 32, "SQxLdSwingMotorInfo.fEndAngleThres");
#define QXLD_HAVE_SWING_MOTOR_INFO  // the public header's copy of the record

class IQxSwingMotorDevice : public IQxUnknown {
public:
#include "head/features/pure_ops_inline.inc"
#include "head/features/swing_motor_device_ops.inc"
#include "head/chain/default_answers_undef.inc"
};
