// A bounded queue guarded by a lock, handing work between the receive, process and request
// threads of a head device. Elements are copied in and out; what they refer to stays the
// caller's when a push is refused.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>

template <typename T>
class LockedQueue {
public:
    // -1 means unbounded; the head device always gives a bound.
    explicit LockedQueue(int32_t nCapacity = -1) : m_nCapacity(nCapacity) {}
    LockedQueue(const LockedQueue&) = delete;
    LockedQueue& operator=(const LockedQueue&) = delete;

    // False, taking nothing, when the queue holds capacity elements or more.
    bool TryPush(const T& tValue)
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        // Compared as unsigned, so -1 never limits.
        if (m_deqData.size() >= static_cast<uint32_t>(m_nCapacity.load())) {
            return false;
        }
        m_deqData.push_back(tValue);
        return true;
    }

    // The oldest element; false when empty.
    bool TryPop(T& tOut)
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        if (m_deqData.empty()) {
            return false;
        }
        tOut = m_deqData.front();
        m_deqData.pop_front();
        return true;
    }

    bool IsEmpty()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_deqData.empty();
    }

    size_t Size()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_deqData.size();
    }

    // Elements already queued stay, even above the new capacity; pushes are refused until
    // the queue has drained below it.
    void SetCapacity(int32_t nCapacity) { m_nCapacity = nCapacity; }
    int32_t GetCapacity() const { return m_nCapacity; }

private:
    std::mutex m_oLock;
    std::deque<T> m_deqData;
    std::atomic<int32_t> m_nCapacity;
};
