/*
 * Implements a restartable countdown as a state and a deadline under one mutex, with no timer
 * thread. Expiry is noticed lazily: Stop, Refresh, Wait and Query first call _Update, which turns
 * a running clock whose deadline has passed into one that ran out. Changes to the state or
 * deadline notify the condition variable so that sleeping waiters recompute their wake time.
 */
#include "kernel/alarm_clock.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;

class CQxAlarmClock final : public IQxAlarmClock {
public:
    void Start(uint32_t nMilliseconds) override
    {
        {
            std::lock_guard<std::mutex> guard(m_oLock);
            m_nState = keRunning;
            m_oPeriod = std::chrono::milliseconds(nMilliseconds);
            m_tpDeadline = Clock::now() + m_oPeriod;
        }
        // A waiter may be asleep until an older, later deadline; without this wake a shorter new
        // count would be noticed late.
        m_oCond.notify_all();
    }

    void Stop() override
    {
        {
            std::lock_guard<std::mutex> guard(m_oLock);
            // Expiry is settled before the stop: after Start(100), a Stop at 150 ms leaves the
            // clock ran out, not stopped.
            _Update(Clock::now());
            if (m_nState != keRanOut) {
                m_nState = keStopped;
            }
        }
        m_oCond.notify_all();
    }

    bool Refresh() override
    {
        {
            std::lock_guard<std::mutex> guard(m_oLock);
            _Update(Clock::now());
            if (m_nState != keRunning) {
                return false;
            }
            m_tpDeadline = Clock::now() + m_oPeriod;
        }
        m_oCond.notify_all();
        return true;
    }

    int Wait(int nMilliseconds) override
    {
        std::unique_lock<std::mutex> lock(m_oLock);
        const bool bForever = nMilliseconds < 0;
        const Clock::time_point tpLimit = Clock::now() + std::chrono::milliseconds(bForever ? 0 : nMilliseconds);
        for (;;) {
            const Clock::time_point tpNow = Clock::now();
            _Update(tpNow);
            // State is tested before sleeping, so Wait(0) only polls, and a spurious wake just
            // goes round the loop again.
            if (m_nState != keRunning || (!bForever && tpNow >= tpLimit)) {
                return m_nState;
            }
            // Sleep to whichever comes first; Start, Refresh and Stop wake us to look again.
            const Clock::time_point tpWake = bForever ? m_tpDeadline : std::min(m_tpDeadline, tpLimit);
            m_oCond.wait_until(lock, tpWake);
        }
    }

    int Query() override
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        _Update(Clock::now());
        return m_nState;
    }

private:
    // The caller must hold m_oLock.
    void _Update(Clock::time_point tpNow)
    {
        if (m_nState == keRunning && tpNow >= m_tpDeadline) {
            m_nState = keRanOut;
        }
    }

    std::mutex m_oLock;
    std::condition_variable m_oCond;
    int m_nState = keIdle;
    Clock::duration m_oPeriod{};
    Clock::time_point m_tpDeadline{};
};

}  // namespace

bool QxCreateAlarmClock(IQxAlarmClock** ppIClock)
{
    if (ppIClock == nullptr) {
        return false;
    }
    *ppIClock = new CQxAlarmClock();
    return true;
}
