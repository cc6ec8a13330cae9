/*
 * Runs single swing scans on a thread of its own, woken by the head's start command and broken off
 * by its stop command. The start handler raises a flag; the thread then moves the board's angle
 * and pushes one line after another through the stream, waits until the host stops asking for
 * lines, and pushes the time-out. The flags and counters are shared under one lock, which the
 * thread opens around line pushes and request checks so that the handlers can get in.
 */
#include "sim/sim_swing_scan.h"

#include <chrono>
#include <vector>

#include "sim/sim_registers.h"
#include "sim/sim_stream.h"
#include "sim/sim_swing_board.h"

namespace {

constexpr uint32_t kStartStream = 5;
constexpr uint32_t kStopStream = 6;
constexpr uint32_t kRegSwingEnable = 0x500004;
constexpr uint32_t kRegSwingScanMode = 0x500008;

}  // namespace

CQxSimSwingScan::CQxSimSwingScan(CQxSimHead& oHead, CQxSimStream& oStream, CQxSimSwingBoard& oBoard,
                                 SQxSimSwingScanConfig sConfig)
    : m_oHead(oHead), m_oStream(oStream), m_oBoard(oBoard), m_sConfig(sConfig)
{
    // The earlier handlers are fetched before the new ones are set, because the lambdas below call
    // them.
    m_fnStart = m_oHead.Command(kStartStream);
    m_fnStop = m_oHead.Command(kStopStream);
    m_oThread = std::thread([this] { _Run(); });
    m_oHead.SetCommand(kStartStream, [this](const SQxSimPacket& s, std::vector<uint8_t>& out) {
        // The earlier handler goes first: a start it answers with a nonzero code begins no sweep.
        const int32_t nResult = m_fnStart ? m_fnStart(s, out) : 0;
        if (nResult == 0 && _ScanArmed()) {
            std::lock_guard<std::mutex> guard(m_oLock);
            m_bPending = true;
            m_cv.notify_all();
        }
        return nResult;
    });
    m_oHead.SetCommand(kStopStream, [this](const SQxSimPacket& s, std::vector<uint8_t>& out) {
        {
            std::lock_guard<std::mutex> guard(m_oLock);
            // Clearing the pending flag too cancels a sweep the thread has not yet picked up.
            m_bPending = false;
            m_bRunning = false;
            m_cv.notify_all();
        }
        return m_fnStop ? m_fnStop(s, out) : 0;
    });
}

CQxSimSwingScan::~CQxSimSwingScan()
{
    // The lambdas hold this object, so the earlier handlers go back before the thread ends.
    m_oHead.SetCommand(kStartStream, m_fnStart);
    m_oHead.SetCommand(kStopStream, m_fnStop);
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        m_bQuit = true;
        m_bRunning = false;
    }
    m_cv.notify_all();
    m_oThread.join();
}

uint32_t CQxSimSwingScan::Started()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return m_nStarted;
}

uint32_t CQxSimSwingScan::Finished()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return m_nFinished;
}

bool CQxSimSwingScan::WaitFinished(uint32_t n, int nMs)
{
    std::unique_lock<std::mutex> lock(m_oLock);
    // The count runs over the object's lifetime, and stopped sweeps are not in it. To await one
    // more sweep, pass Finished() + 1.
    return m_cv.wait_for(lock, std::chrono::milliseconds(nMs), [&] { return m_nFinished >= n; });
}

bool CQxSimSwingScan::_ScanArmed()
{
    return m_oHead.Registers().PeekU32(kRegSwingEnable) == 1 && m_oHead.Registers().PeekU32(kRegSwingScanMode) == 1;
}

bool CQxSimSwingScan::_Pause(std::unique_lock<std::mutex>& lock, uint32_t nMs)
{
    m_cv.wait_for(lock, std::chrono::milliseconds(nMs), [&] { return m_bQuit || !m_bRunning; });
    return !m_bQuit && m_bRunning;
}

void CQxSimSwingScan::_Run()
{
    std::unique_lock<std::mutex> lock(m_oLock);
    while (true) {
        m_cv.wait(lock, [&] { return m_bQuit || m_bPending; });
        if (m_bQuit) {
            return;
        }
        // Cleared at pick-up, so a start that arrives during this sweep leads to one more
        // afterwards.
        m_bPending = false;
        m_bRunning = true;
        ++m_nStarted;
        const int32_t nStart = m_oBoard.StartTenths();
        const int32_t nEnd = m_oBoard.EndTenths();
        const uint32_t n = m_sConfig.nFrames;
        bool bSwept = true;
        for (uint32_t i = 0; i < n && bSwept; ++i) {
            lock.unlock();
            // The mirror passes the line's angle as the line is taken.
            m_oBoard.SetPositionTenths(n > 1 ? nStart + static_cast<int32_t>((int64_t{nEnd} - nStart) * i / (n - 1))
                                             : nEnd);
            m_oStream.PushIndex(m_sConfig.nFirstIndex + i);
            lock.lock();
            bSwept = _Pause(lock, m_sConfig.nLineGapMs);
        }
        // The host may still fill holes from the ring; the time-out comes once it is quiet.
        while (bSwept) {
            lock.unlock();
            const size_t nAsked = m_oStream.Requests().size();
            lock.lock();
            if (!(bSwept = _Pause(lock, m_sConfig.nQuietMs))) {
                break;
            }
            lock.unlock();
            // A request anywhere in the window starts another full wait, so with 150 ms the
            // time-out follows the last request by roughly 150 to 300 ms.
            const bool bQuiet = m_oStream.Requests().size() == nAsked;
            lock.lock();
            if (bQuiet) {
                break;
            }
        }
        if (!bSwept) {
            continue;
        }
        lock.unlock();
        m_oStream.PushSwingTimeOut(m_sConfig.nEncoder, -1);
        lock.lock();
        m_bRunning = false;
        ++m_nFinished;
        m_cv.notify_all();
    }
}
