// The travel of one frame that a laser tool expects of its head, shared by the tools of one
// head and of a group.
#pragma once

#include <cstdint>

class IQxDevice;

// The tool's travel settings, read by the caller under its own lock.
struct SQxFrameStepSettings {
    int32_t nMode = 1;          // 1 speed, 2 encoder, 3 fixed step; others give 0
    double dSpeed = 0.0;        // travel per second
    double dEncoderStep = 0.0;  // travel of one encoder count
    double dFixedStep = 0.0;
};

// Mode 1: speed over the head's frame rate, capped at the top of its frame-rate range. The
// code goes to *pnCode when given: -80000 for a head that is not a Kestrin head, the head's
// answer when its rate or range cannot be read, -59998 for a frame rate of 0 in mode 1; the
// step is then 0.
double QxCalcLaserFrameStep(IQxDevice* pIDevice, const SQxFrameStepSettings& sSettings, int32_t* pnCode);
