// Travelled distance from a head's wrapping raw encoder count. The settings may change from
// any thread while frames are converted; Reset, Start and Convert have one owner.
#pragma once

#include <cstdint>

#include "kernel/unknown.h"

class IQxEncoderSuite : public IQxUnknown {
public:
    // 0: step from roller radius and resolution; 1: step = distance per pulse.
    virtual void SetParamType(int nType) = 0;
    virtual int GetParamType() = 0;
    virtual void SetRollerRadius(double dRadius) = 0;
    virtual double GetRollerRadius() = 0;
    // Pulses per revolution; 0 is refused (and logged) as it has no finite step.
    virtual void SetResolution(uint32_t nResolution) = 0;
    virtual uint32_t GetResolution() = 0;
    virtual void SetDistancePerPulse(double dDistance) = 0;
    virtual double GetDistancePerPulse() = 0;
    // 0, or -1 for a maximum of 0 (kept as it was).
    virtual int SetMaxValue(uint32_t nMax) = 0;
    virtual uint32_t GetMaxValue() = 0;
    virtual void SetReverse(int bReverse) = 0;
    virtual int IsReverse() = 0;
    virtual void Reset() = 0;
    // Travel of one count, negated when reversed.
    virtual double GetStep() = 0;
    virtual void Start() = 0;
    // The whole travel since the last Reset or Start.
    virtual double Convert(uint32_t nRaw) = 0;
    virtual void Stop() = 0;
};

bool QxCreateEncoderSuite(const char* szName, IQxEncoderSuite** ppISuite);
