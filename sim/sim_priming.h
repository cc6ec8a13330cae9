// Colour left/right sensors of a head: the sensor-type register a host reads (0x400218) and
// the single image pair (command 9) the head answers while both detection windows cover the
// whole sensor: full-size left and right images, no points. With other windows command 9 goes
// to the handler it had before (a stream's, say).
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "sim/sim_head.h"

class CQxSimPriming {
public:
    // Wraps the head's command 9: make it after a stream and drop it before that stream.
    explicit CQxSimPriming(CQxSimHead& oHead);
    ~CQxSimPriming();
    CQxSimPriming(const CQxSimPriming&) = delete;
    CQxSimPriming& operator=(const CQxSimPriming&) = delete;

    // 1: colour sensors; 0: grey ones.
    void SetLRSensorType(uint32_t nType);
    // A pair at full windows answers this head code instead (0: the pair).
    void SetPairFault(int32_t nCode) { m_nFault = nCode; }
    // Requests of command 9 that came while the windows covered the whole sensor.
    uint32_t FullWindowPairs() const { return m_nFullPairs; }

private:
    std::pair<uint16_t, uint16_t> _SensorSize() const;
    bool _FullWindows();

    CQxSimHead& m_oHead;
    CQxSimHead::CommandFn m_fnPrevious;
    std::atomic<int32_t> m_nFault{0};
    std::atomic<uint32_t> m_nFullPairs{0};
};
