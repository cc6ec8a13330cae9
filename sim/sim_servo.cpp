/*
 * Simulates a servo without a thread: the position is worked out from the time since the last move
 * whenever someone asks. A pulse-width write reaches the hook set up in the constructor, which
 * fixes the present position as the start and takes the written width as the target. m_oLock
 * guards the motion, the target list and the failure settings.
 */
#include "sim/sim_servo.h"

#include <cmath>

#include "head/wire_bytes.h"

namespace {

constexpr uint32_t kRegSpeedCycle = 0x530000;
constexpr uint32_t kRegPulseWidth = 0x530004;
constexpr uint32_t kRegBlock = 0x530008;
constexpr uint32_t kRegPolarity = 0x53000C;
constexpr uint32_t kRegDefaultWidth = 0x530010;
constexpr uint32_t kRegIOControl = 0x530018;
constexpr uint32_t kRegIODebounce = 0x53001C;

}  // namespace

// The pulse-width hooks keep a pointer to this object, so it must outlive their use. Adding that
// register again later would drop them.
CQxSimServo::CQxSimServo(CQxSimRegisterTable& oRegisters) : m_oRegisters(oRegisters)
{
    m_oRegisters.AddU32(kRegSpeedCycle, 2000000);
    m_oRegisters.Add(kRegBlock, 24, QxWire::WordsLE({2, 200000, 50000, 2000000, 100, 10}));
    m_oRegisters.AddU32(kRegPolarity, 0);
    m_oRegisters.AddU32(kRegDefaultWidth, 50000);
    m_oRegisters.AddU32(kRegIODebounce, 10);
    SetIOControlPresent(true);
    m_oRegisters.AddU32(
        kRegPulseWidth, 50000,
        [this](const uint8_t*, uint32_t, std::vector<uint8_t>& vetOut) {
            std::lock_guard<std::mutex> guard(m_oLock);
            vetOut.assign(4, 0);
            QxWire::PutU32LE(vetOut.data(), _PositionLocked(std::chrono::steady_clock::now()));
            return 0;
        },
        [this](const uint8_t* pData, uint32_t nLength) {
            // The table already refuses more than 4 bytes; this refuses fewer.
            if (nLength != 4) {
                return kSimErrBadPayload;
            }
            std::lock_guard<std::mutex> guard(m_oLock);
            // Zero is tested before counting down: FailWritesAfter(2, -5) accepts two writes, then
            // answers -5 from the third on. Negative counts pass both tests.
            if (m_nFailAfter == 0) {
                return m_nFailCode;
            }
            if (m_nFailAfter > 0) {
                --m_nFailAfter;
            }
            const auto tpNow = std::chrono::steady_clock::now();
            // Must come before the new target is set, as the position depends on the old one.
            m_nFrom = _PositionLocked(tpNow);
            m_nTarget = QxWire::GetU32LE(pData);
            m_tpMove = tpNow;
            m_vetTargets.push_back(m_nTarget);
            return 0;
        });
}

void CQxSimServo::SetSpeed(double dUnitsPerMs)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    const auto tpNow = std::chrono::steady_clock::now();
    // Restarts the move from the present position, so time already passed is not counted at the
    // new speed.
    m_nFrom = _PositionLocked(tpNow);
    m_tpMove = tpNow;
    m_dSpeed = dUnitsPerMs;
}

uint32_t CQxSimServo::Position()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return _PositionLocked(std::chrono::steady_clock::now());
}

std::vector<uint32_t> CQxSimServo::Targets()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return m_vetTargets;
}

void CQxSimServo::FailWritesAfter(int32_t nAcceptedWrites, int32_t nCode)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    m_nFailAfter = nAcceptedWrites;
    m_nFailCode = nCode;
}

void CQxSimServo::SetIOControlPresent(bool bPresent)
{
    if (bPresent) {
        // Adding the register again resets its value to 0.
        m_oRegisters.AddU32(kRegIOControl, 0);
    } else {
        m_oRegisters.Remove(kRegIOControl);
    }
}

uint32_t CQxSimServo::_PositionLocked(std::chrono::steady_clock::time_point tpNow) const
{
    if (m_dSpeed <= 0.0) {
        return m_nTarget;
    }
    const double dMs = std::chrono::duration<double, std::milli>(tpNow - m_tpMove).count();
    // Taken as doubles because the unsigned difference would wrap when moving down.
    const double dTravel = std::abs(static_cast<double>(m_nTarget) - static_cast<double>(m_nFrom));
    const double dMoved = dMs * m_dSpeed;
    if (dMoved >= dTravel) {
        return m_nTarget;
    }
    // From 50000 to 40000 at 10 units per ms, the position after 300 ms is 47000.
    const double dNow = m_nTarget > m_nFrom ? m_nFrom + dMoved : m_nFrom - dMoved;
    return static_cast<uint32_t>(std::llround(dNow));
}
