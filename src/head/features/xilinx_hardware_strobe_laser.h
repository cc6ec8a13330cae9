// The strobe laser and light outputs of a Xilinx head over its 0x521000 block, 0x100240/44
// and the application data store (key 39 the strobe ratio, key 51 the auto turn-off time).
// A strobe switched on through this object is switched off by CheckAutoTurnOffStrobeLaser
// once it has been on for the auto turn-off time; one switched on by other means is never
// touched.
//
// Thread safety: one register access per operation (the executor serialises them); switching
// on or off and the automatic off (its check and its write) run one at a time, and the
// switch-on time and the turn-off time are guarded by the object's mutex.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "head/features/hardware_strobe_laser.h"

class CQxXilinxEyeCmdExecuter;
class IQxDeviceAppDataStore;

class CQxXilinxHardwareStrobeLaser : public IQxHardwareStrobeLaser {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    CQxXilinxHardwareStrobeLaser() = default;

    // Keeps the executor (one reference) and the store (borrowed, may be null); reads the
    // auto turn-off time (1 minute without key 51) and a strobe already on counts as
    // switched on now. False without executor. fnClock replaces the steady clock.
    bool Init(CQxXilinxEyeCmdExecuter* pIExecuter, IQxDeviceAppDataStore* pIDataStore, Clock fnClock = nullptr);

    int IsSupportStrobeByPl(bool* pb) override;
    int SetInstallStrobeDevice(bool b) override;
    int IsInstallStrobeDevice(bool* pb) override;
    int IsSupportStrobe(bool* pb) override;
    int EnableStrobe(bool b) override;
    int IsEnableStrobe(bool* pb) override;
    int TurnOnStrobeLaser(bool b) override;
    int IsTurnOnStrobeLaser(bool* pb) override;
    int SetStrobeTime(uint32_t n) override;
    int GetStrobeTime(uint32_t* pn) override;
    int SetStrobeTimeOffset(uint32_t n) override;
    int GetStrobeTimeOffset(uint32_t* pn) override;
    // Store key 39; 0 without a store.
    int SetStrobeTimeRatio(float f) override;
    int GetStrobeTimeRatio(float* pf) override;
    int IsSupportPwmByPl(bool* pb) override;
    int SetInstallPwmDevice(bool b) override;
    int IsInstallPwmDevice(bool* pb) override;
    int IsSupportPwmControl(bool* pb) override;
    int SetPwmFreq(uint32_t n) override;
    int GetPwmFreq(uint32_t* pn) override;
    int SetPwmRatio(uint32_t n) override;
    int GetPwmRatio(uint32_t* pn) override;
    int IsSupportExtLightByPl(bool* pb) override;
    int SetInstallExtLightDevice(bool b) override;
    int IsInstallExtLightDevice(bool* pb) override;
    int IsSupportExtLight(bool* pb) override;
    int TurnOnExtLight(bool b) override;
    int IsTurnOnExtLight(bool* pb) override;
    int EnableAutoControlExtLight(bool b) override;
    int IsEnableAutoControlExtLight(bool* pb) override;
    int SetAutoControlWaitTime(uint32_t n) override;
    int GetAutoControlWaitTime(uint32_t* pn) override;
    int IsSupportCh3ByPl(bool* pb) override;
    int SetInstallCh3Device(bool b) override;
    int IsInstallCh3Device(bool* pb) override;
    int IsSupportCh3(bool* pb) override;
    int EnableCh3(bool b) override;
    int IsEnableCh3(bool* pb) override;
    int SetCh3Freq(uint32_t n) override;
    int GetCh3Freq(uint32_t* pn) override;
    int SetCh3Ratio(uint32_t n) override;
    int GetCh3Ratio(uint32_t* pn) override;
    // Store key 51; without a store only the kept value changes.
    int SetAutoTurnOffStrobeLaserTime(int32_t nMinutes) override;
    void GetAutoTurnOffStrobeLaserTime(int32_t* pnMinutes) override;
    // After a successful automatic off no switch-on time is left; after a failed one it is
    // kept, so the next check tries again.
    void CheckAutoTurnOffStrobeLaser() override;
    // Counted on the object's clock.
    int64_t AutoTurnOffDueInMs() override;

    bool _HasSwitchOnTime();

protected:
    ~CQxXilinxHardwareStrobeLaser() override;

private:
    std::chrono::steady_clock::time_point _Now() const { return m_fnClock ? m_fnClock() : std::chrono::steady_clock::now(); }
    // The register write and the switch-on time; under m_mtxSwitch.
    int _Switch(bool bOn);

    CQxXilinxEyeCmdExecuter* m_pIExecuter = nullptr;
    IQxDeviceAppDataStore* m_pIDataStore = nullptr;  // one reference
    Clock m_fnClock;
    std::mutex m_mtxSwitch;  // one switch at a time, the automatic off's check included
    std::mutex m_mtxState;
    int32_t m_nAutoTurnOffMinutes = 1;
    std::optional<std::chrono::steady_clock::time_point> m_tpSwitchedOn;
};

bool QxCreateXilinxHardwareStrobeLaser(CQxXilinxEyeCmdExecuter* pIExecuter, IQxDeviceAppDataStore* pIDataStore,
                                       IQxHardwareStrobeLaser** ppIStrobe,
                                       CQxXilinxHardwareStrobeLaser::Clock fnClock = nullptr);
