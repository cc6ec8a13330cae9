#include "kernel/event.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

template <typename Pred>
bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int nMilliseconds, Pred pred)
{
    if (nMilliseconds < 0) {
        cv.wait(lock, pred);
        return true;
    }
    if (nMilliseconds == 0) {
        // A check: a timed wait on an expired deadline still costs a trip through the scheduler.
        return pred();
    }
    return cv.wait_for(lock, std::chrono::milliseconds(nMilliseconds), pred);
}

class CQxEvent final : public IQxEvent {
public:
    CQxEvent(bool bManualReset, bool bInitialState) : m_bManualReset(bManualReset), m_bSet(bInitialState) {}

    void Set() override
    {
        {
            std::lock_guard<std::mutex> guard(m_oLock);
            m_bSet = true;
        }
        if (m_bManualReset) {
            m_oCond.notify_all();
        } else {
            m_oCond.notify_one();
        }
    }

    void Reset() override
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        m_bSet = false;
    }

    bool Wait(int nMilliseconds) override
    {
        std::unique_lock<std::mutex> lock(m_oLock);
        const bool bSet = WaitFor(m_oCond, lock, nMilliseconds, [this] { return m_bSet; });
        if (bSet && !m_bManualReset) {
            m_bSet = false;
        }
        return bSet;
    }

private:
    const bool m_bManualReset;
    bool m_bSet;
    std::mutex m_oLock;
    std::condition_variable m_oCond;
};

class CQxSignal final : public IQxSignal {
public:
    void Raise() override { _Settle(keRaised); }
    void Cancel() override { _Settle(keCancelled); }

    void Reset() override
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        m_nState = kePending;
    }

    int GetState(int nMilliseconds) override
    {
        std::unique_lock<std::mutex> lock(m_oLock);
        WaitFor(m_oCond, lock, nMilliseconds, [this] { return m_nState != kePending; });
        return m_nState;
    }

private:
    void _Settle(int nState)
    {
        {
            std::lock_guard<std::mutex> guard(m_oLock);
            m_nState = nState;
        }
        m_oCond.notify_all();
    }

    int m_nState = kePending;
    std::mutex m_oLock;
    std::condition_variable m_oCond;
};

}  // namespace

namespace QxKernel {

bool QxCreateEvent(bool bManualReset, bool bInitialState, IQxEvent** ppIEvent)
{
    if (ppIEvent == nullptr) {
        return false;
    }
    *ppIEvent = new CQxEvent(bManualReset, bInitialState);
    return true;
}

bool QxCreateSignal(IQxSignal** ppISignal)
{
    if (ppISignal == nullptr) {
        return false;
    }
    *ppISignal = new CQxSignal();
    return true;
}

}  // namespace QxKernel
