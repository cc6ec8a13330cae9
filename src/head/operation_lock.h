// The head device's operation lock: recursive, with a turn for a claimer. A plain mutex lets a
// host thread that calls the device in a tight loop take the lock again before a waiting
// reconnect wakes, for as long as the loop runs; the reconnect claims its turn instead, and other
// threads wait for that claim to be served before they lock. A thread that already holds the
// lock never waits for a claim.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class CQxOperationLock {
public:
    void lock()
    {
        if (_OwnedHere()) {
            ++m_nDepth;
            return;
        }
        _WaitForClaims();
        m_oMutex.lock();
        _Own();
    }
    bool try_lock()
    {
        if (_OwnedHere()) {
            ++m_nDepth;
            return true;
        }
        if (!m_oMutex.try_lock()) {
            return false;
        }
        _Own();
        return true;
    }
    template <typename Rep, typename Period>
    bool try_lock_for(const std::chrono::duration<Rep, Period>& d)
    {
        if (_OwnedHere()) {
            ++m_nDepth;
            return true;
        }
        if (!m_oMutex.try_lock_for(d)) {
            return false;
        }
        _Own();
        return true;
    }
    void unlock()
    {
        if (--m_nDepth == 0) {
            m_oOwner.store(std::thread::id());
            m_oMutex.unlock();
        }
    }

    // While a claim stands, lock() of threads not holding the lock waits until it is withdrawn
    // (the claimer withdraws it once it holds the lock, or gives up).
    class CQxClaim {
    public:
        explicit CQxClaim(CQxOperationLock& oLock) : m_oLock(oLock) { ++m_oLock.m_nClaims; }
        ~CQxClaim() { Withdraw(); }
        void Withdraw()
        {
            if (m_bDone) {
                return;
            }
            m_bDone = true;
            std::lock_guard<std::mutex> guard(m_oLock.m_oClaimLock);
            --m_oLock.m_nClaims;
            m_oLock.m_oClaimServed.notify_all();
        }
        CQxClaim(const CQxClaim&) = delete;
        CQxClaim& operator=(const CQxClaim&) = delete;

    private:
        CQxOperationLock& m_oLock;
        bool m_bDone = false;
    };

private:
    bool _OwnedHere() const { return m_oOwner.load() == std::this_thread::get_id(); }
    void _Own()
    {
        m_oOwner.store(std::this_thread::get_id());
        m_nDepth = 1;
    }
    void _WaitForClaims()
    {
        if (m_nClaims.load() == 0) {
            return;
        }
        std::unique_lock<std::mutex> guard(m_oClaimLock);
        m_oClaimServed.wait(guard, [this] { return m_nClaims.load() == 0; });
    }

    std::timed_mutex m_oMutex;
    std::atomic<std::thread::id> m_oOwner{};
    int m_nDepth = 0;  // the owner's alone
    std::atomic<int> m_nClaims{0};
    std::mutex m_oClaimLock;
    std::condition_variable m_oClaimServed;
};
