// The objects an export family handed to hosts as handles, so a handle the family does not
// know is answered with a code and never dereferenced. Process-wide per family; thread-safe.
#pragma once

#include <mutex>
#include <set>

#include "kernel/log.h"
#include "kernel/safe.h"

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
    // Every live object, none live any more: the caller takes over the set's references.
    std::set<T*> TakeAll()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        std::set<T*> setTaken;
        setTaken.swap(m_setLive);
        return setTaken;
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

    // For reference-counted objects: the object of a live handle with a reference of the
    // caller's own, taken under the lock, so that a drop of the handle on another thread cannot
    // free it under the caller's call. Null otherwise, with a log line for a handle that is not
    // null (one used after its destroy, or never made here).
    QxRef<T> Hold(const char* szExport, const void* h)
    {
        T* p = h != nullptr ? Find(h, [](T* pLive) { pLive->AddRef(); }) : nullptr;
        if (p == nullptr && h != nullptr) {
            _LogNotLive(szExport, h);
        }
        return QxRef<T>(p);
    }
    // For reference-counted objects: the handle is not live any more and the set's reference
    // goes (the object goes once no call holds it). False, with the log line of Hold for a
    // handle that is not null, when the handle was not live: nothing is freed then.
    bool Destroy(const char* szExport, const void* h)
    {
        T* p = h != nullptr ? Take(h) : nullptr;
        if (p == nullptr) {
            if (h != nullptr) {
                _LogNotLive(szExport, h);
            }
            return false;
        }
        p->Release();
        return true;
    }

    // fnEach(p) for every live object, under the lock (to take references).
    template <typename Fn>
    void ForEach(Fn&& fnEach)
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        for (T* p : m_setLive) {
            fnEach(p);
        }
    }

private:
    static void _LogNotLive(const char* szExport, const void* h)
    {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "%s: %p is no live handle (never made, or destroyed already)",
                             szExport, h);
    }

    std::mutex m_oLock;
    std::set<T*> m_setLive;
};

}  // namespace qxexp
