// A head that divides a rebar scan into blocks itself (project type 4, detection capability
// 0x80): its division parameters behind command 100 (write number n stores the value, read
// number n + 1 answers it), and the laser frames it pushes (typed push, kind 6) with the
// last-line flag on every block's last line.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "sim/sim_frame_builder.h"
#include "sim/sim_logistics.h"

class CQxSimHead;

constexpr uint32_t kSimPushDivRebar = 6;

class CQxSimDivRebar {
public:
    // Sets the project type and takes over command 100 of the head; ids outside 1..22 go to
    // the handler that was there.
    explicit CQxSimDivRebar(CQxSimHead& oHead);

    // Writes of this parameter number answer nCode (0: accepted again).
    void SetRefusal(uint32_t nWriteId, int32_t nCode);
    // The value last stored under a write number (empty when none).
    std::vector<uint8_t> Value(uint32_t nWriteId);
    void SetValue(uint32_t nWriteId, const std::vector<uint8_t>& vetValue);
    // Command-100 payloads in arrival order (number first).
    std::vector<std::vector<uint8_t>> Log();
    void ClearLog();

private:
    std::mutex m_oLock;
    std::map<uint32_t, std::vector<uint8_t>> m_mapValues;
    std::map<uint32_t, int32_t> m_mapRefusals;
    std::vector<std::vector<uint8_t>> m_vetLog;
};

// One line of a divided scan as the head pushes it: the points across the bars at x = 0 (the
// host places the line along the travel), frame index, time stamp, 16-bit encoder count and
// the block's last-line flag.
struct SQxSimDivRebarLine {
    uint32_t nFrameIndex = 0;
    uint32_t nTimeStamp = 0;
    uint16_t nEncoder = 0;
    bool bLastLine = false;
    std::vector<SQxSimPoint> vetPoints;
};

// Points of the bar scene: nPoints across y from -50 to +50, z 900 over a bar (every 20 mm of
// y, 10 mm wide) and 1000 between.
std::vector<SQxSimPoint> QxSimRebarProfile(uint32_t nPoints);
// The push (kind word 6 first) for a head of the given layout; bLongLayout for project types 1..4.
std::vector<uint8_t> QxSimDivRebarFrame(const SQxSimDivRebarLine& sLine, const SQxSimFrameLayout& sLayout);
