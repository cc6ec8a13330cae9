// The mark settings of an infrared-mark head (project type 3, detection capability 0x40):
// command 100 carries a u32 sub-command and its data (1 mark type, 2/3 diameter, 4 mark mode of
// the next capture, 5/6 tracing, 7/8 trace distance, 9 sequence numbers, 10 their count, 11 the
// count then the numbers), and register 0x610000 holds the mark saturation.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

class CQxSimHead;

class CQxSimMarkSettings {
public:
    static constexpr uint32_t kRegSaturation = 0x610000;

    // Sets the project type and takes over command 100 of the head.
    explicit CQxSimMarkSettings(CQxSimHead& oHead);

    // Command-100 payloads in arrival order (sub-command first).
    std::vector<std::vector<uint8_t>> Log();
    void ClearLog();
    std::vector<uint32_t> SequenceIDs();
    void SetSequenceIDs(std::vector<uint32_t> vetIDs);
    // Sub-command 10 answers this count instead of the real one (-1: the real one).
    void SetClaimedCount(int64_t nCount);
    int32_t Diameter();
    bool Trace();

private:
    std::mutex m_oLock;
    std::vector<std::vector<uint8_t>> m_vetLog;
    std::vector<uint32_t> m_vetIDs;
    int64_t m_nClaimedCount = -1;
    int32_t m_nDiameter = 12;
    uint32_t m_nTrace = 0;
    uint32_t m_nTraceDistance = 0;
    uint32_t m_nMarkType = 0;
};
