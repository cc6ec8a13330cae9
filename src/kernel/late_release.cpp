#include "kernel/late_release.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace {

thread_local int t_nDelivering = 0;
thread_local bool t_bFinisher = false;

// Runs only while there is something to delete; the next hand-over starts it again. Its threads
// are detached from the start: nothing would join one that ended with no drain after it, and an
// exit must not wait for one. A drain waits instead until no thread is left that has not ended;
// a thread counts itself out only at its exit, when it has left every line of this file.
class CQxFinisher {
public:
    void Hand(IQxUnknown* pIObject)
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        m_deqObjects.push_back(pIObject);
        if (m_bRunning) {
            return;
        }
        std::thread([this] { _Run(); }).detach();
        m_bRunning = true;
        // Counted in time: the thread goes past m_oLock, held here, before it counts itself out.
        std::lock_guard<std::mutex> guardEnd(m_oEndLock);
        ++m_nThreads;
    }

    void Drain()
    {
        std::unique_lock<std::mutex> lock(m_oEndLock);
        m_cvEnded.wait(lock, [&] { return m_nThreads == 0; });
    }

private:
    void _Run()
    {
        t_bFinisher = true;
        {
            std::unique_lock<std::mutex> lock(m_oLock);
            while (!m_deqObjects.empty()) {
                IQxUnknown* pIObject = m_deqObjects.front();
                m_deqObjects.pop_front();
                lock.unlock();
                delete pIObject;
                lock.lock();
            }
            // A hand-over from here on starts a thread of its own.
            m_bRunning = false;
        }
        std::unique_lock<std::mutex> lockEnd(m_oEndLock);
        --m_nThreads;
        // Let go, and the drains woken, only at the thread's exit.
        std::notify_all_at_thread_exit(m_cvEnded, std::move(lockEnd));
    }

    std::mutex m_oLock;
    // One entry per object whose last reference went on a delivering thread: bounded by the
    // objects alive, and emptied as fast as their destructors return.
    std::deque<IQxUnknown*> m_deqObjects;
    bool m_bRunning = false;
    // Taken after m_oLock, never before it.
    std::mutex m_oEndLock;
    std::condition_variable m_cvEnded;
    // Threads started and not yet ended: at most the running one and some that are exiting.
    int m_nThreads = 0;
};

// Never destroyed: at an exit without QxLd_Destroy its thread may still be deleting, and an
// exit must not wait for it (QxLd_Destroy drains it).
CQxFinisher& Finisher()
{
    static CQxFinisher* s_pFinisher = new CQxFinisher();
    return *s_pFinisher;
}

// A call the finisher makes as it deletes the holder.
class CQxLateCall final : public IQxUnknown {
public:
    explicit CQxLateCall(std::function<void()> fnCall) : m_fnCall(std::move(fnCall)) {}
    ~CQxLateCall() override { m_fnCall(); }

private:
    std::function<void()> m_fnCall;
};

}  // namespace

CQxDeliveryThread::CQxDeliveryThread() { ++t_nDelivering; }

CQxDeliveryThread::~CQxDeliveryThread() { --t_nDelivering; }

bool CQxDeliveryThread::Here() { return t_nDelivering > 0; }

namespace QxKernel {

void DeleteReleased(IQxUnknown* pIObject)
{
    if (pIObject == nullptr) {
        return;
    }
    if (CQxDeliveryThread::Here()) {
        Finisher().Hand(pIObject);
    } else {
        delete pIObject;
    }
}

void DrainReleased() { Finisher().Drain(); }

void AwaitLate()
{
    if (!CQxDeliveryThread::Here() && !t_bFinisher) {
        Finisher().Drain();
    }
}

void RunLate(std::function<void()> fnCall)
{
    if (CQxDeliveryThread::Here()) {
        Finisher().Hand(new CQxLateCall(std::move(fnCall)));
    } else {
        fnCall();
    }
}

}  // namespace QxKernel
