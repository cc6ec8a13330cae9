// Keys of the laser-line tool's settings in the head's settings store (Kestrin heads).
#pragma once

#include <cstdint>

enum EQxLaserStoreKey : uint32_t {
    keKeyProcMode = 0,
    keKeySpeed = 1,
    keKeyRollerRadius = 2,
    keKeyEncoderResolution = 3,
    keKeyFixedStep = 4,
    keKeyFilters = 5,
    keKeyFillPoint = 6,
    keKeyInterval = 7,
    keKeyDirection = 9,
    keKeyDistancePerPulse = 11,
    keKeyEncoderParamType = 12,
    keKeyCaptureDistance = 13,
    keKeyKeepFrontPoint = 20,
    keKeyFilterX = 22,
    keKeyLinesEachTime = 23,
};
