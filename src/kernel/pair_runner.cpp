#include "kernel/pair_runner.h"

#include <system_error>

#include "kernel/log.h"

CQxPairRunner::~CQxPairRunner()
{
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        m_bStop = true;
    }
    m_cvWork.notify_all();
    if (m_oThread.joinable()) {
        m_oThread.join();
    }
}

bool CQxPairRunner::_Claim()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    if (m_bBusy || m_bFailed || m_bStop) {
        return false;
    }
    if (!m_oThread.joinable()) {
        try {
            m_oThread = std::thread([this] { _Loop(); });
        } catch (const std::system_error& e) {
            m_bFailed = true;
            QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "pair runner: no thread (%s), work runs in turn", e.what());
            return false;
        }
    }
    m_bBusy = true;
    return true;
}

void CQxPairRunner::RunBoth(const std::function<void()>& fnHere, const std::function<void()>& fnOther)
{
    if (!_Claim()) {
        fnHere();
        fnOther();
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        m_pTask = &fnOther;
    }
    m_cvWork.notify_one();
    fnHere();
    std::unique_lock<std::mutex> lock(m_oLock);
    m_cvDone.wait(lock, [this] { return m_pTask == nullptr; });
    m_bBusy = false;
}

void CQxPairRunner::_Loop()
{
    std::unique_lock<std::mutex> lock(m_oLock);
    for (;;) {
        m_cvWork.wait(lock, [this] { return m_pTask != nullptr || m_bStop; });
        if (m_pTask == nullptr) {
            return;  // stopping with nothing handed over
        }
        const std::function<void()>* pTask = m_pTask;
        lock.unlock();
        (*pTask)();
        lock.lock();
        m_pTask = nullptr;
        m_cvDone.notify_all();
    }
}
