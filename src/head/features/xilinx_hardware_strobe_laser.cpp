/*
 * Turns the switches, times and frequencies of the strobe and light outputs into register
 * accesses, and times the automatic switch-off of the strobe on the host. _Switch records when the
 * strobe went on, AutoTurnOffDueInMs tells how long is left, and CheckAutoTurnOffStrobeLaser turns
 * it off through the same _Switch. The object runs no timer of its own: a switch-on or a new
 * turn-off time wakes the service clock, and the check has to be called from outside. Where both
 * mutexes are needed, m_mtxSwitch is taken before m_mtxState.
 */
#include "head/features/xilinx_hardware_strobe_laser.h"

#include <algorithm>
#include <new>

#include "head/device_app_data_store.h"
#include "head/features/feature_registers.h"
#include "head/wire_bytes.h"
#include "kernel/safe.h"
#include "kernel/service_clock.h"

namespace Reg = QxFeatureReg;

namespace {

enum : uint32_t {
    kRegSupportStrobeByPl = 0x521000,
    kRegInstallStrobe = 0x521004,
    kRegSupportStrobe = 0x521008,
    kRegTurnOnStrobe = 0x52100C,
    kRegEnableStrobe = 0x521010,
    kRegStrobeTime = 0x521014,
    kRegStrobeTimeOffset = 0x521018,
    kRegSupportPwmByPl = 0x52101C,
    kRegInstallPwm = 0x521020,
    kRegSupportPwmControl = 0x521024,
    kRegPwmFreq = 0x521028,
    kRegPwmRatio = 0x52102C,
    kRegSupportExtLightByPl = 0x521030,
    kRegInstallExtLight = 0x521034,
    kRegSupportExtLight = 0x521038,
    kRegTurnOnExtLight = 0x52103C,
    kRegAutoControlExtLight = 0x100240,
    kRegAutoControlWaitTime = 0x100244,
    kRegSupportCh3ByPl = 0x521050,
    kRegInstallCh3 = 0x521054,
    kRegSupportCh3 = 0x521058,
    kRegEnableCh3 = 0x52105C,
    kRegCh3Freq = 0x521060,
    kRegCh3Ratio = 0x521064,
    // This and the frame rate are only read here, as the two factors of the strobe ratio.
    kRegExpose = 0x400018,
    kRegFrameRate = 0x400014,
};
enum : uint32_t { kKeyStrobeRatio = 39, kKeyAutoTurnOff = 51 };
constexpr uint32_t kCh3FreqMin = 10;
constexpr uint32_t kCh3FreqMax = 50000;

}  // namespace

// Gives back the two references Init took. After a failed Init both pointers are still null.
CQxXilinxHardwareStrobeLaser::~CQxXilinxHardwareStrobeLaser()
{
    SafeRelease(&m_pIDataStore);
    SafeRelease(&m_pIExecuter);
}

bool CQxXilinxHardwareStrobeLaser::Init(CQxXilinxEyeCmdExecuter* pIExecuter, IQxDeviceAppDataStore* pIDataStore,
                                        Clock fnClock)
{
    if (pIExecuter == nullptr) {
        return false;
    }
    m_pIExecuter = pIExecuter;
    m_pIExecuter->AddRef();
    m_pIDataStore = pIDataStore;
    SafeAddRef(m_pIDataStore);
    // The clock must be in place before the strobe state is read below, because _Now() uses it to
    // stamp a strobe that is found on.
    m_fnClock = std::move(fnClock);
    uint8_t by[4];
    // A failed read keeps the default minutes. The stored number is taken as it is; zero or less
    // makes a timed strobe due at once.
    if (m_pIDataStore != nullptr && m_pIDataStore->ReadAppData(kKeyAutoTurnOff, by, sizeof(by)) == 0) {
        m_nAutoTurnOffMinutes = static_cast<int32_t>(QxWire::GetU32LE(by));
    }
    // The head does not tell since when a strobe has been on, so its full turn-off time starts
    // here. If the read fails, the strobe stays untimed.
    bool bOn = false;
    if (IsTurnOnStrobeLaser(&bOn) == 0 && bOn) {
        m_tpSwitchedOn = _Now();
    }
    return true;
}

// clang-format off
int CQxXilinxHardwareStrobeLaser::IsSupportStrobeByPl(bool* pb) { return Reg::GetFlagAlways(m_pIExecuter, kRegSupportStrobeByPl, pb); }
// These forwards check no range and keep no copy; the result of the register access goes back
// unchanged. The strobe switch and SetCh3Freq stand apart below because they do more than forward.
// The support flags can only be read through this class.
int CQxXilinxHardwareStrobeLaser::SetInstallStrobeDevice(bool b) { return Reg::Set<bool>(m_pIExecuter, kRegInstallStrobe, b); }
int CQxXilinxHardwareStrobeLaser::IsInstallStrobeDevice(bool* pb) { return Reg::GetFlagAlways(m_pIExecuter, kRegInstallStrobe, pb); }
int CQxXilinxHardwareStrobeLaser::IsSupportStrobe(bool* pb) { return Reg::GetFlagAlways(m_pIExecuter, kRegSupportStrobe, pb); }
int CQxXilinxHardwareStrobeLaser::EnableStrobe(bool b) { return Reg::Set<bool>(m_pIExecuter, kRegEnableStrobe, b); }
int CQxXilinxHardwareStrobeLaser::IsEnableStrobe(bool* pb) { return Reg::GetFlagAlways(m_pIExecuter, kRegEnableStrobe, pb); }
int CQxXilinxHardwareStrobeLaser::IsTurnOnStrobeLaser(bool* pb) { return Reg::GetFlagAlways(m_pIExecuter, kRegTurnOnStrobe, pb); }
int CQxXilinxHardwareStrobeLaser::SetStrobeTime(uint32_t n) { return Reg::Set<uint32_t>(m_pIExecuter, kRegStrobeTime, n); }
int CQxXilinxHardwareStrobeLaser::GetStrobeTime(uint32_t* pn) { return Reg::Get<uint32_t>(m_pIExecuter, kRegStrobeTime, pn); }
int CQxXilinxHardwareStrobeLaser::SetStrobeTimeOffset(uint32_t n) { return Reg::Set<uint32_t>(m_pIExecuter, kRegStrobeTimeOffset, n); }
int CQxXilinxHardwareStrobeLaser::GetStrobeTimeOffset(uint32_t* pn) { return Reg::Get<uint32_t>(m_pIExecuter, kRegStrobeTimeOffset, pn); }
int CQxXilinxHardwareStrobeLaser::IsSupportPwmByPl(bool* pb) { return Reg::GetFlagAlways(m_pIExecuter, kRegSupportPwmByPl, pb); }
int CQxXilinxHardwareStrobeLaser::SetInstallPwmDevice(bool b) { return Reg::Set<bool>(m_pIExecuter, kRegInstallPwm, b); }
int CQxXilinxHardwareStrobeLaser::IsInstallPwmDevice(bool* pb) { return Reg::GetFlagAlways(m_pIExecuter, kRegInstallPwm, pb); }
int CQxXilinxHardwareStrobeLaser::IsSupportPwmControl(bool* pb) { return Reg::GetFlagAlways(m_pIExecuter, kRegSupportPwmControl, pb); }
int CQxXilinxHardwareStrobeLaser::SetPwmFreq(uint32_t n) { return Reg::Set<uint32_t>(m_pIExecuter, kRegPwmFreq, n); }
int CQxXilinxHardwareStrobeLaser::GetPwmFreq(uint32_t* pn) { return Reg::Get<uint32_t>(m_pIExecuter, kRegPwmFreq, pn); }
int CQxXilinxHardwareStrobeLaser::SetPwmRatio(uint32_t n) { return Reg::Set<uint32_t>(m_pIExecuter, kRegPwmRatio, n); }
int CQxXilinxHardwareStrobeLaser::GetPwmRatio(uint32_t* pn) { return Reg::Get<uint32_t>(m_pIExecuter, kRegPwmRatio, pn); }
int CQxXilinxHardwareStrobeLaser::IsSupportExtLightByPl(bool* pb) { return Reg::GetFlagAlways(m_pIExecuter, kRegSupportExtLightByPl, pb); }
int CQxXilinxHardwareStrobeLaser::SetInstallExtLightDevice(bool b) { return Reg::Set<bool>(m_pIExecuter, kRegInstallExtLight, b); }
int CQxXilinxHardwareStrobeLaser::IsInstallExtLightDevice(bool* pb) { return Reg::GetFlagAlways(m_pIExecuter, kRegInstallExtLight, pb); }
int CQxXilinxHardwareStrobeLaser::IsSupportExtLight(bool* pb) { return Reg::GetFlagAlways(m_pIExecuter, kRegSupportExtLight, pb); }
int CQxXilinxHardwareStrobeLaser::TurnOnExtLight(bool b) { return Reg::Set<bool>(m_pIExecuter, kRegTurnOnExtLight, b); }
int CQxXilinxHardwareStrobeLaser::IsTurnOnExtLight(bool* pb) { return Reg::GetFlagAlways(m_pIExecuter, kRegTurnOnExtLight, pb); }
int CQxXilinxHardwareStrobeLaser::EnableAutoControlExtLight(bool b) { return Reg::Set<bool>(m_pIExecuter, kRegAutoControlExtLight, b); }
int CQxXilinxHardwareStrobeLaser::IsEnableAutoControlExtLight(bool* pb) { return Reg::Get<bool>(m_pIExecuter, kRegAutoControlExtLight, pb); }
int CQxXilinxHardwareStrobeLaser::SetAutoControlWaitTime(uint32_t n) { return Reg::Set<uint32_t>(m_pIExecuter, kRegAutoControlWaitTime, n); }
int CQxXilinxHardwareStrobeLaser::GetAutoControlWaitTime(uint32_t* pn) { return Reg::Get<uint32_t>(m_pIExecuter, kRegAutoControlWaitTime, pn); }
int CQxXilinxHardwareStrobeLaser::IsSupportCh3ByPl(bool* pb) { return Reg::GetFlagAlways(m_pIExecuter, kRegSupportCh3ByPl, pb); }
int CQxXilinxHardwareStrobeLaser::SetInstallCh3Device(bool b) { return Reg::Set<bool>(m_pIExecuter, kRegInstallCh3, b); }
int CQxXilinxHardwareStrobeLaser::IsInstallCh3Device(bool* pb) { return Reg::Get<bool>(m_pIExecuter, kRegInstallCh3, pb); }
int CQxXilinxHardwareStrobeLaser::IsSupportCh3(bool* pb) { return Reg::GetFlagAlways(m_pIExecuter, kRegSupportCh3, pb); }
int CQxXilinxHardwareStrobeLaser::EnableCh3(bool b) { return Reg::Set<bool>(m_pIExecuter, kRegEnableCh3, b); }
int CQxXilinxHardwareStrobeLaser::IsEnableCh3(bool* pb) { return Reg::Get<bool>(m_pIExecuter, kRegEnableCh3, pb); }
int CQxXilinxHardwareStrobeLaser::GetCh3Freq(uint32_t* pn) { return Reg::Get<uint32_t>(m_pIExecuter, kRegCh3Freq, pn); }
int CQxXilinxHardwareStrobeLaser::SetCh3Ratio(uint32_t n) { return Reg::Set<uint32_t>(m_pIExecuter, kRegCh3Ratio, n); }
int CQxXilinxHardwareStrobeLaser::GetCh3Ratio(uint32_t* pn) { return Reg::Get<uint32_t>(m_pIExecuter, kRegCh3Ratio, pn); }
// clang-format on

int CQxXilinxHardwareStrobeLaser::TurnOnStrobeLaser(bool bOn)
{
    // _Switch expects this lock to be held. CheckAutoTurnOffStrobeLaser already holds it and
    // therefore calls _Switch directly: going through this method would lock a non-recursive mutex
    // twice.
    std::lock_guard<std::mutex> switching(m_mtxSwitch);
    return _Switch(bOn);
}

// Writes the register first and records only what succeeded: a failed switch-on starts no timing,
// and a failed switch-off keeps the running one. Switching on again while already on moves the
// recorded time, so the count starts over.
int CQxXilinxHardwareStrobeLaser::_Switch(bool bOn)
{
    const int nResult = Reg::Set<bool>(m_pIExecuter, kRegTurnOnStrobe, bOn);
    if (nResult == 0) {
        // Held only for the record and not during the register write, so a query for the due time
        // does not wait for the head.
        std::lock_guard<std::mutex> guard(m_mtxState);
        if (bOn) {
            m_tpSwitchedOn = _Now();
        } else {
            m_tpSwitchedOn.reset();
        }
    }
    // Done after m_mtxState is released, so the service thread can ask for the due time without
    // waiting for this one. A switch-off needs no wake, as it leaves nothing to time.
    if (nResult == 0 && bOn) {
        QxServiceClock::Wake();  // the service thread now has a switch-off to time
    }
    return nResult;
}

int CQxXilinxHardwareStrobeLaser::SetCh3Freq(uint32_t n)
{
    // Both limits are valid: 10 and 50000 are written, while 9 and 50001 are refused before the
    // head is reached.
    if (n < kCh3FreqMin || n > kCh3FreqMax) {
        return QXLD_E_INVALID_ARG;
    }
    return Reg::Set<uint32_t>(m_pIExecuter, kRegCh3Freq, n);
}

int CQxXilinxHardwareStrobeLaser::SetStrobeTimeRatio(float f)
{
    if (m_pIDataStore == nullptr) {
        return 0;
    }
    uint8_t by[4];
    QxRegValue::Put<float>(by, f);
    return m_pIDataStore->WriteAppData(kKeyStrobeRatio, by, sizeof(by));
}

// Works the ratio out from the head's present exposure and frame rate instead of reading key 39,
// then stores the result under that key. This getter therefore also writes to the store.
int CQxXilinxHardwareStrobeLaser::GetStrobeTimeRatio(float* pf)
{
    if (pf == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    if (m_pIDataStore == nullptr) {
        *pf = 0.0f;
        return 0;
    }
    const uint32_t nExpose = Reg::Value<uint32_t>(m_pIExecuter, kRegExpose, nullptr);
    const uint32_t nRate = Reg::Value<uint32_t>(m_pIExecuter, kRegFrameRate, nullptr);
    // An exposure of 5000 at a rate of 60 gives 300000 / 10000 = 30. An exposure of 20000 at the
    // same rate gives 120, which the next test brings down to 100.
    float fRatio = static_cast<float>(static_cast<uint32_t>(nExpose * nRate) / 10000.0);
    if (fRatio < 0.0f || fRatio > 100.0f) {
        fRatio = 100.0f;
    }
    uint8_t by[4];
    QxRegValue::Put<float>(by, fRatio);
    // The returned code speaks for the store write alone; the caller gets the computed ratio even
    // when that write fails.
    const int nResult = m_pIDataStore->WriteAppData(kKeyStrobeRatio, by, sizeof(by));
    *pf = fRatio;
    return nResult;
}

int CQxXilinxHardwareStrobeLaser::SetAutoTurnOffStrobeLaserTime(int32_t nMinutes)
{
    // Zero or less would make a strobe due the moment it goes on, so it is refused before the
    // store or the kept value changes.
    if (nMinutes <= 0) {
        return QXLD_E_INVALID_ARG;
    }
    int nResult = 0;
    if (m_pIDataStore != nullptr) {
        uint8_t by[4];
        QxWire::PutU32LE(by, static_cast<uint32_t>(nMinutes));
        nResult = m_pIDataStore->WriteAppData(kKeyAutoTurnOff, by, sizeof(by));
    }
    // The kept value follows only a successful store write, so after a failure the object goes on
    // with the old time.
    if (nResult == 0) {
        std::lock_guard<std::mutex> guard(m_mtxState);
        m_nAutoTurnOffMinutes = nMinutes;
    }
    if (nResult == 0) {
        // The due time is derived from the switch-on time and the current minutes, so a change
        // also applies to a strobe that is already on. The service thread has to work out its wait
        // again, since the strobe may now be due earlier.
        QxServiceClock::Wake();
    }
    return nResult;
}

void CQxXilinxHardwareStrobeLaser::GetAutoTurnOffStrobeLaserTime(int32_t* pnMinutes)
{
    if (pnMinutes != nullptr) {
        std::lock_guard<std::mutex> guard(m_mtxState);
        *pnMinutes = m_nAutoTurnOffMinutes;
    }
}

// Tells whether a switch-on is being timed, not whether the strobe is lit. For the head's own
// state use IsTurnOnStrobeLaser.
bool CQxXilinxHardwareStrobeLaser::_HasSwitchOnTime()
{
    std::lock_guard<std::mutex> guard(m_mtxState);
    return m_tpSwitchedOn.has_value();
}

void CQxXilinxHardwareStrobeLaser::CheckAutoTurnOffStrobeLaser()
{
    // Compare and switch off under the switching lock: a switch-on meanwhile is not undone.
    std::lock_guard<std::mutex> switching(m_mtxSwitch);
    {
        // This inner scope must end before _Switch is called, because _Switch takes m_mtxState
        // itself and would deadlock otherwise.
        std::lock_guard<std::mutex> guard(m_mtxState);
        if (!m_tpSwitchedOn) {
            return;
        }
        // The cast drops the started minute. With a limit of 2, a strobe on for 1 min 59 s counts
        // as 1 and stays on; at 2 min 0 s it counts as 2 and goes off.
        const auto nMinutes = std::chrono::duration_cast<std::chrono::minutes>(_Now() - *m_tpSwitchedOn).count();
        if (nMinutes < m_nAutoTurnOffMinutes) {
            return;
        }
    }
    // A successful off leaves no switch-on time; a failed one keeps it for the next check.
    _Switch(false);
}

// Gives -1 when no switch-on is being timed, 0 when the strobe is due or overdue, and otherwise
// the milliseconds left. A turn-off time below zero counts as zero here, which agrees with the
// check: it would switch off at once as well.
int64_t CQxXilinxHardwareStrobeLaser::AutoTurnOffDueInMs()
{
    std::lock_guard<std::mutex> guard(m_mtxState);
    if (!m_tpSwitchedOn) {
        return -1;
    }
    // The check counts whole minutes since the switch-on.
    const auto tpDue = *m_tpSwitchedOn + std::chrono::minutes(std::max<int32_t>(m_nAutoTurnOffMinutes, 0));
    // Rounded up so that the caller does not come too early. With 0.4 ms left, rounding down would
    // report 0 although the check still counts one minute too few and would do nothing; this way
    // the answer is 1.
    return std::max<int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(tpDue - _Now()).count());
}

bool QxCreateXilinxHardwareStrobeLaser(CQxXilinxEyeCmdExecuter* pIExecuter, IQxDeviceAppDataStore* pIDataStore,
                                       IQxHardwareStrobeLaser** ppIStrobe, CQxXilinxHardwareStrobeLaser::Clock fnClock)
{
    // Without a place for the result nothing is created. Otherwise the output is cleared first, so
    // the caller finds null after any later failure.
    if (ppIStrobe == nullptr) {
        return false;
    }
    *ppIStrobe = nullptr;
    auto* p = new (std::nothrow) CQxXilinxHardwareStrobeLaser();
    if (p == nullptr) {
        return false;
    }
    if (!p->Init(pIExecuter, pIDataStore, std::move(fnClock))) {
        // The destructor is protected, so an object whose Init failed is given up through Release
        // and not through delete.
        p->Release();
        return false;
    }
    *ppIStrobe = p;
    return true;
}
