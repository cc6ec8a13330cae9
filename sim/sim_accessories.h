// The head's accessories as registers with defaults: colour camera, laser light, image
// sensor, status and product information, strobe and light outputs; and the colour
// camera's mapping operations 4 (UV) and 5 (view size) of command 207.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "sim/sim_registers.h"

class CQxSimAccessories {
public:
    explicit CQxSimAccessories(CQxSimRegisterTable& oRegisters);

    // Operation 4: {N, N points} -> {count, count x {u = x, v = y}} (count = N + the offset
    // set below). Operation 5: {point, side word, scale} -> {x + scale x (side ? 10 : 20)}.
    int32_t OnColorMap(uint32_t nOperation, const uint8_t* pArgs, size_t nBytes, std::vector<uint8_t>& vetOut);
    void SetUVCountOffset(int32_t n) { m_nUVCountOffset = n; }
    static float ViewSize(float fX, uint32_t nSideWord, float fScale) { return fX + fScale * (nSideWord != 0 ? 10.0f : 20.0f); }

    // Operation 5 answers these instead: fLowEnd for side word 1, fHighEnd for side word 0.
    void SetViewSizes(float fLowEnd, float fHighEnd)
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        m_bFixedViewSizes = true;
        m_fViewSizes[0] = fLowEnd;
        m_fViewSizes[1] = fHighEnd;
    }

    // The sensor tables' answers (any length); 64 and 8 bytes by default.
    void SetSensorTable(bool bTableA, std::vector<uint8_t> vet);

private:
    std::atomic<int32_t> m_nUVCountOffset{0};
    std::mutex m_oLock;
    std::vector<uint8_t> m_vetTable[2];
    bool m_bFixedViewSizes = false;
    float m_fViewSizes[2] = {};
};
