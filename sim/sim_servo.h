// The camera servo of the dust cover as the head drives it: the pulse-width register moves the
// servo towards the written width at a set speed (at once by default), the servo block, the
// polarity, default width and IO-control registers, and a switch that makes pulse-width writes
// fail.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include "sim/sim_registers.h"

class CQxSimServo {
public:
    explicit CQxSimServo(CQxSimRegisterTable& oRegisters);

    // Width units per millisecond; 0 moves at once.
    void SetSpeed(double dUnitsPerMs);
    // Where the servo is now, and every width it was sent (accepted writes only).
    uint32_t Position();
    std::vector<uint32_t> Targets();
    // After nAcceptedWrites more accepted writes, every pulse-width write answers nCode
    // (nAcceptedWrites < 0: writes are accepted again).
    void FailWritesAfter(int32_t nAcceptedWrites, int32_t nCode);
    // Heads without IO control reject its register.
    void SetIOControlPresent(bool bPresent);

private:
    uint32_t _PositionLocked(std::chrono::steady_clock::time_point tpNow) const;

    CQxSimRegisterTable& m_oRegisters;
    std::mutex m_oLock;
    double m_dSpeed = 0.0;
    uint32_t m_nFrom = 50000;
    uint32_t m_nTarget = 50000;
    std::chrono::steady_clock::time_point m_tpMove = std::chrono::steady_clock::now();
    std::vector<uint32_t> m_vetTargets;
    int32_t m_nFailAfter = -1;
    int32_t m_nFailCode = 0;
};
