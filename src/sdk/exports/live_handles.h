// The objects an export family handed to hosts as handles, so a handle the family does not
// know is answered with a code and never dereferenced. Process-wide per family; thread-safe.
#pragma once

#include <mutex>
#include <set>

namespace qxexp {

template <typename T>
class CQxLiveHandles {
public:
    void Add(T* p)
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        m_setLive.insert(p);
    }
    // The object of a live handle, which is not live any more; null for another handle.
    T* Take(const void* h)
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        auto it = m_setLive.find(static_cast<T*>(const_cast<void*>(h)));
        if (it == m_setLive.end()) {
            return nullptr;
        }
        T* p = *it;
        m_setLive.erase(it);
        return p;
    }
    // The object of a live handle, null otherwise; fnHold(p) runs under the lock (to take a
    // reference before another thread may drop the handle).
    template <typename Fn>
    T* Find(const void* h, Fn&& fnHold)
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        auto it = m_setLive.find(static_cast<T*>(const_cast<void*>(h)));
        if (it == m_setLive.end()) {
            return nullptr;
        }
        fnHold(*it);
        return *it;
    }
    T* Find(const void* h)
    {
        return Find(h, [](T*) {});
    }

private:
    std::mutex m_oLock;
    std::set<T*> m_setLive;
};

}  // namespace qxexp
