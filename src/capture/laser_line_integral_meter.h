// Accumulates, profile by profile, the area a laser profile falls short of a reference over
// [lower, upper] (y along the profile, z the height), times the travel of each profile.
// Not thread-safe: one host thread drives a meter.
#pragma once

#include "kernel/unknown.h"
#include "qxld/qxld_types.h"

// The order of the operations is a host interface: keep it.
class IQxLaserLineIntegralMeter : public IQxUnknown {
public:
    virtual void SetBaseHeight(double dHeight) = 0;
    virtual void SetRange(double dLow, double dHigh) = 0;
    // Switches to a reference profile (a copy of the points).
    virtual void SetBaseProfile(const SQxLd3DPosition* pPoints, int nCount) = 0;
    // Running total := dStart; takes bounds, base height or profile as they stand now.
    virtual void Reset(double dStart) = 0;
    // Adds (base area - profile area) x dStep when that shortfall reaches the threshold (a
    // fifth of the range); returns the running total. A profile with no point above the
    // lower bound has area 0.
    virtual double CalcIntegral(const SQxLd3DPosition* pPoints, int nCount, double dStep) = 0;
};

bool QxCreateLaserLineIntegralMeter(IQxLaserLineIntegralMeter** ppIMeter);
