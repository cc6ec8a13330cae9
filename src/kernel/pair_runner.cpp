/*
 * Splits two tasks between the caller and one kept thread. RunBoth claims the thread, publishes a
 * task in m_pTask and wakes _Loop, which clears m_pTask once the task has ended. m_oLock guards
 * this handover, and m_bBusy admits one caller at a time.
 */
#include "kernel/pair_runner.h"

#include <system_error>
#include <utility>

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
            // The new thread's _Loop needs m_oLock, so it waits until _Claim returns.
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
        // Only the address is handed over, so RunBoth must not leave before the task ends; that is
        // why an exception of fnHere is held back below.
        m_pTask = &fnOther;
    }
    m_cvWork.notify_one();
    std::exception_ptr pHereError;
    try {
        fnHere();
    } catch (...) {
        pHereError = std::current_exception();
    }
    std::exception_ptr pOtherError;
    {
        std::unique_lock<std::mutex> lock(m_oLock);
        m_cvDone.wait(lock, [this] { return m_pTask == nullptr; });
        // Taken before m_bBusy is cleared under the same lock, so the next claimant cannot receive
        // this error.
        pOtherError = std::exchange(m_pTaskError, nullptr);
        m_bBusy = false;
    }
    if (pHereError) {
        std::rethrow_exception(pHereError);
    }
    if (pOtherError) {
        std::rethrow_exception(pOtherError);
    }
}

void CQxPairRunner::_Loop()
{
    std::unique_lock<std::mutex> lock(m_oLock);
    for (;;) {
        m_cvWork.wait(lock, [this] { return m_pTask != nullptr || m_bStop; });
        // A task already handed over still runs when m_bStop is set.
        if (m_pTask == nullptr) {
            return;  // stopping with nothing handed over
        }
        const std::function<void()>* pTask = m_pTask;
        // Unlocked while the task runs, so other callers find m_bBusy set at once and run inline.
        lock.unlock();
        std::exception_ptr pError;
        try {
            (*pTask)();
        } catch (...) {
            pError = std::current_exception();  // the caller rethrows it
        }
        lock.lock();
        m_pTaskError = pError;
        m_pTask = nullptr;
        m_cvDone.notify_all();
    }
}
