// The strobe laser and the light outputs of a head (PWM light, external light, channel 3).
// Slot order is fixed. Flag getters take a bool out pointer, value getters a 32-bit one;
// results are 0 or an error code.
#pragma once

#include <cstdint>

#include "kernel/unknown.h"

class IQxHardwareStrobeLaser : public IQxUnknown {
public:
    virtual int IsSupportStrobeByPl(bool* pb) = 0;
    virtual int SetInstallStrobeDevice(bool b) = 0;
    virtual int IsInstallStrobeDevice(bool* pb) = 0;
    virtual int IsSupportStrobe(bool* pb) = 0;
    virtual int EnableStrobe(bool b) = 0;
    virtual int IsEnableStrobe(bool* pb) = 0;
    virtual int TurnOnStrobeLaser(bool b) = 0;
    virtual int IsTurnOnStrobeLaser(bool* pb) = 0;
    virtual int SetStrobeTime(uint32_t n) = 0;
    virtual int GetStrobeTime(uint32_t* pn) = 0;
    virtual int SetStrobeTimeOffset(uint32_t n) = 0;
    virtual int GetStrobeTimeOffset(uint32_t* pn) = 0;
    virtual int SetStrobeTimeRatio(float f) = 0;
    // Exposure x frame rate / 10000 (100 when outside 0..100), also stored.
    virtual int GetStrobeTimeRatio(float* pf) = 0;
    virtual int IsSupportPwmByPl(bool* pb) = 0;
    virtual int SetInstallPwmDevice(bool b) = 0;
    virtual int IsInstallPwmDevice(bool* pb) = 0;
    virtual int IsSupportPwmControl(bool* pb) = 0;
    virtual int SetPwmFreq(uint32_t n) = 0;
    virtual int GetPwmFreq(uint32_t* pn) = 0;
    virtual int SetPwmRatio(uint32_t n) = 0;
    virtual int GetPwmRatio(uint32_t* pn) = 0;
    virtual int IsSupportExtLightByPl(bool* pb) = 0;
    virtual int SetInstallExtLightDevice(bool b) = 0;
    virtual int IsInstallExtLightDevice(bool* pb) = 0;
    virtual int IsSupportExtLight(bool* pb) = 0;
    virtual int TurnOnExtLight(bool b) = 0;
    virtual int IsTurnOnExtLight(bool* pb) = 0;
    virtual int EnableAutoControlExtLight(bool b) = 0;
    virtual int IsEnableAutoControlExtLight(bool* pb) = 0;
    virtual int SetAutoControlWaitTime(uint32_t n) = 0;
    virtual int GetAutoControlWaitTime(uint32_t* pn) = 0;
    virtual int IsSupportCh3ByPl(bool* pb) = 0;
    virtual int SetInstallCh3Device(bool b) = 0;
    virtual int IsInstallCh3Device(bool* pb) = 0;
    virtual int IsSupportCh3(bool* pb) = 0;
    virtual int EnableCh3(bool b) = 0;
    virtual int IsEnableCh3(bool* pb) = 0;
    // 10 to 50000, else -59998.
    virtual int SetCh3Freq(uint32_t n) = 0;
    virtual int GetCh3Freq(uint32_t* pn) = 0;
    virtual int SetCh3Ratio(uint32_t n) = 0;
    virtual int GetCh3Ratio(uint32_t* pn) = 0;
    // Minutes; -59998 for 0.
    virtual int SetAutoTurnOffStrobeLaserTime(int32_t nMinutes) = 0;
    virtual void GetAutoTurnOffStrobeLaserTime(int32_t* pnMinutes) = 0;
    // Switches off a strobe this object switched on once it has been on for the auto
    // turn-off time.
    virtual void CheckAutoTurnOffStrobeLaser() = 0;
    // Milliseconds until CheckAutoTurnOffStrobeLaser has a strobe to switch off (0: now);
    // -1 while there is none.
    virtual int64_t AutoTurnOffDueInMs() { return -1; }
};
