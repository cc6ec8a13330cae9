// The laser-light output of a head: level, level range, support switches and the off switch.
// Slot order is fixed. Results are 0 or an error code unless stated.
#pragma once

#include <cstdint>

#include "kernel/unknown.h"

class IQxHardwareLaserLight : public IQxUnknown {
public:
    // A head range starting at 1 is reported from 0 (minimum 0, maximum - 1).
    virtual int GetExtLaserLightRange(int32_t* pnMin, int32_t* pnMax) = 0;
    // bRemap: the level in the host's numbering (see the class).
    virtual int SetLaserLightLevel(bool bRemap, int32_t nLevel) = 0;
    virtual int GetLaserLightLevel(bool bRemap, int32_t* pnLevel) = 0;
    virtual int SetIsSupportTurnOffLaserLight(bool bSupport) = 0;
    // Both support queries answer -80002 when the head has no such register.
    virtual int IsSupportTurnOffLaserLight(bool* pbSupport) = 0;
    virtual int SetIsSupportChangeLaserLightLevel(bool bSupport) = 0;
    virtual int IsSupportChangeLaserLightLevel(bool* pbSupport) = 0;
    virtual int TurnOffLaserLight(bool bOff) = 0;
    // False after a failed read; the read's code through pnError when given.
    virtual bool IsTurnOffLaserLight(int32_t* pnError) = 0;
};
