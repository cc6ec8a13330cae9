// A single swing scan as a swing head runs it: when the stream starts (command 5) while the
// board is enabled (0x500004 = 1) in single-scan mode (0x500008 = 1), the mirror sweeps from
// its start to its end angle and every line of the sweep is pushed as a laser frame through the
// stream (so the stream's frame faults and its command-209 ring apply). Once the host has asked
// for nothing more for a while, the board stops answering the head, which pushes the swing
// time-out (typed push 10002). A stop (command 6) ends a sweep early.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "sim/sim_head.h"

class CQxSimStream;
class CQxSimSwingBoard;

struct SQxSimSwingScanConfig {
    uint32_t nFrames = 10;      // lines of one sweep, indexes from nFirstIndex up
    uint32_t nFirstIndex = 0;
    uint32_t nLineGapMs = 1;    // between two lines
    uint32_t nQuietMs = 150;    // no 209 request for this long ends the sweep
    uint16_t nEncoder = 0x77;   // encoder value of the time-out push
};

class CQxSimSwingScan {
public:
    // Installs itself before the stream's handlers of commands 5 and 6; both must outlive it.
    CQxSimSwingScan(CQxSimHead& oHead, CQxSimStream& oStream, CQxSimSwingBoard& oBoard,
                    SQxSimSwingScanConfig sConfig = {});
    ~CQxSimSwingScan();
    CQxSimSwingScan(const CQxSimSwingScan&) = delete;
    CQxSimSwingScan& operator=(const CQxSimSwingScan&) = delete;

    // Sweeps begun and sweeps that ended with the time-out push.
    uint32_t Started();
    uint32_t Finished();
    // Waits until n sweeps ended; false after nMs.
    bool WaitFinished(uint32_t n, int nMs);

private:
    bool _ScanArmed();
    void _Run();
    // Waits nMs unless the sweep is stopped; false when stopped (m_oLock held by lock).
    bool _Pause(std::unique_lock<std::mutex>& lock, uint32_t nMs);

    CQxSimHead& m_oHead;
    CQxSimStream& m_oStream;
    CQxSimSwingBoard& m_oBoard;
    SQxSimSwingScanConfig m_sConfig;
    CQxSimHead::CommandFn m_fnStart;
    CQxSimHead::CommandFn m_fnStop;
    std::mutex m_oLock;
    std::condition_variable m_cv;
    bool m_bQuit = false;
    bool m_bPending = false;  // a sweep was asked for
    bool m_bRunning = false;
    uint32_t m_nStarted = 0;
    uint32_t m_nFinished = 0;
    std::thread m_oThread;
};
