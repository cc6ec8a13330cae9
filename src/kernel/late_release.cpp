#include "kernel/late_release.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace {

thread_local int t_nDelivering = 0;
thread_local bool t_bFinisher = false;

// Runs only while there is something to delete; the next hand-over starts it again.
class CQxFinisher {
public:
    void Hand(IQxUnknown* pIObject)
    {
        std::thread oDone;
        {
            std::lock_guard<std::mutex> guard(m_oLock);
            m_deqObjects.push_back(pIObject);
            if (m_bRunning) {
                return;
            }
            m_bRunning = true;
            oDone.swap(m_oThread);  // a finisher that already ended
            m_oThread = std::thread([this] { _Run(); });
        }
        if (oDone.joinable()) {
            oDone.join();
        }
    }

    void Drain()
    {
        std::thread oThread;
        {
            std::unique_lock<std::mutex> lock(m_oLock);
            m_cvIdle.wait(lock, [&] { return !m_bRunning; });
            oThread.swap(m_oThread);
        }
        if (oThread.joinable()) {
            oThread.join();
        }
    }

private:
    void _Run()
    {
        t_bFinisher = true;
        std::unique_lock<std::mutex> lock(m_oLock);
        while (!m_deqObjects.empty()) {
            IQxUnknown* pIObject = m_deqObjects.front();
            m_deqObjects.pop_front();
            lock.unlock();
            delete pIObject;
            lock.lock();
        }
        m_bRunning = false;
        m_cvIdle.notify_all();
    }

    std::mutex m_oLock;
    std::condition_variable m_cvIdle;
    // One entry per object whose last reference went on a delivering thread: bounded by the
    // objects alive, and emptied as fast as their destructors return.
    std::deque<IQxUnknown*> m_deqObjects;
    bool m_bRunning = false;
    std::thread m_oThread;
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
