/*
 * Implements events and signals as a state guarded by a mutex, a condition variable for blocked
 * threads, and a list of callbacks for threads that wait elsewhere. A change stores the state
 * under the state mutex, releases it, notifies the condition and then runs the callbacks.
 * Callbacks run under a separate mutex, so they may query the event or signal that called them. An
 * auto-reset event is consumed by a successful wait, while a signal keeps its outcome until Reset.
 */
#include "kernel/event.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// The caller holds the lock, and pred is evaluated under it, so the caller can act on the result
// before another thread changes the state. The predicate forms of the waits absorb spurious
// wakeups; a timed wait returns what pred says at the end.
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

// The wakers of one event or signal; calls run under m_oCallLock so a removal waits for them.
class CQxWakers {
public:
    uint64_t Add(std::function<void()> fn, bool bNow)
    {
        // Ids are counted up before use, so the first is 1.
        std::lock_guard<std::mutex> guard(m_oCallLock);
        const uint64_t nId = ++m_nNextId;
        m_vetWakers.emplace_back(nId, std::move(fn));
        // fn has been moved from by now; the stored copy is the one to call.
        if (bNow) {
            m_vetWakers.back().second();
        }
        return nId;
    }
    void Remove(uint64_t nId)
    {
        // Blocks while Wake is running callbacks. Do not call this while holding a lock that a
        // callback takes, or the two threads wait for each other. An unknown id removes nothing.
        std::lock_guard<std::mutex> guard(m_oCallLock);
        std::erase_if(m_vetWakers, [nId](const auto& w) { return w.first == nId; });
    }
    void Wake()
    {
        std::lock_guard<std::mutex> guard(m_oCallLock);
        for (auto& w : m_vetWakers) {
            w.second();
        }
    }

private:
    std::mutex m_oCallLock;
    uint64_t m_nNextId = 0;
    std::vector<std::pair<uint64_t, std::function<void()>>> m_vetWakers;
};

class CQxEvent final : public IQxEvent {
public:
    CQxEvent(bool bManualReset, bool bInitialState) : m_bManualReset(bManualReset), m_bSet(bInitialState) {}

    void Set() override
    {
        {
            std::lock_guard<std::mutex> guard(m_oLock);
            m_bSet = true;
        }
        // A manual-reset event stays set, so each waiter can pass; an auto-reset one lets a single
        // waiter through, and waking more would only send them back to sleep.
        if (m_bManualReset) {
            m_oCond.notify_all();
        } else {
            m_oCond.notify_one();
        }
        // A waiting thread may already have consumed an auto-reset event when the callbacks run,
        // so a callback is a hint to test with Wait(0), not proof that the event is set.
        m_oWakers.Wake();
    }

    uint64_t AddWaker(std::function<void()> fnWake) override
    {
        bool bSet = false;
        {
            std::lock_guard<std::mutex> guard(m_oLock);
            bSet = m_bSet;
        }
        return m_oWakers.Add(std::move(fnWake), bSet);
    }
    void RemoveWaker(uint64_t nId) override { m_oWakers.Remove(nId); }

    void Reset() override
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        m_bSet = false;
    }

    bool Wait(int nMilliseconds) override
    {
        std::unique_lock<std::mutex> lock(m_oLock);
        const bool bSet = WaitFor(m_oCond, lock, nMilliseconds, [this] { return m_bSet; });
        // Cleared under the same lock that saw it set, so two waiters cannot both take one Set.
        // This holds for Wait(0) too, and two Sets before a wait count as one.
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
    CQxWakers m_oWakers;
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
        // The result is not needed: after a timeout the state is still kePending, and that is the
        // answer.
        WaitFor(m_oCond, lock, nMilliseconds, [this] { return m_nState != kePending; });
        return m_nState;
    }

    uint64_t AddWaker(std::function<void()> fnWake) override
    {
        bool bSettled = false;
        {
            std::lock_guard<std::mutex> guard(m_oLock);
            bSettled = m_nState != kePending;
        }
        return m_oWakers.Add(std::move(fnWake), bSettled);
    }
    void RemoveWaker(uint64_t nId) override { m_oWakers.Remove(nId); }

private:
    void _Settle(int nState)
    {
        {
            std::lock_guard<std::mutex> guard(m_oLock);
            // The latest call decides: Raise followed by Cancel leaves keCancelled.
            m_nState = nState;
        }
        // The state persists, so all waiters are woken, for Raise and Cancel alike.
        m_oCond.notify_all();
        m_oWakers.Wake();
    }

    int m_nState = kePending;
    std::mutex m_oLock;
    std::condition_variable m_oCond;
    CQxWakers m_oWakers;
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
