// The current single-shot result of a tool, which host threads replace (a detection) and take
// (the result getters) at the same time, and an optional result derived from it on demand
// (a laser line's peaks and valleys).
//
// A result is handed out with its reference taken under the lock, so a replacement on another
// thread cannot free it in between. References of replaced results are dropped outside the
// lock: a last release returns pool blocks and may take their locks.
#pragma once

#include <cstdint>
#include <mutex>

#include "kernel/safe.h"

template <class TResult, class TDerived = TResult>
class TQxCurrentResult {
public:
    TQxCurrentResult() = default;
    TQxCurrentResult(const TQxCurrentResult&) = delete;
    TQxCurrentResult& operator=(const TQxCurrentResult&) = delete;
    ~TQxCurrentResult()
    {
        SafeRelease(&m_pIDerived);
        SafeRelease(&m_pIResult);
    }

    // The current result becomes pIResult, whose reference this takes over (null: none); what
    // was derived from the old one goes with it.
    void Set(TResult* pIResult)
    {
        TResult* pIOld = nullptr;
        TDerived* pIOldDerived = nullptr;
        {
            std::lock_guard<std::mutex> guard(m_oLock);
            pIOld = m_pIResult;
            pIOldDerived = m_pIDerived;
            m_pIResult = pIResult;
            m_pIDerived = nullptr;
            ++m_nGeneration;
        }
        SafeRelease(&pIOldDerived);
        SafeRelease(&pIOld);
    }
    void Clear() { Set(nullptr); }

    // The current result with a reference of the caller's; empty without one.
    QxRef<TResult> Get()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return QxRef<TResult>::Share(m_pIResult);
    }
    bool Has()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_pIResult != nullptr;
    }

    // The result derived from the current one: the one kept, else fnMake(current) (a new object
    // with its reference, or null), made outside the lock and kept unless the current result was
    // replaced or DropDerived called meanwhile. *pbCurrent tells whether there was a current
    // result; without one nothing is made.
    template <class Fn>
    QxRef<TDerived> Derived(Fn&& fnMake, bool* pbCurrent)
    {
        QxRef<TResult> current;
        uint64_t nGeneration = 0;
        {
            std::lock_guard<std::mutex> guard(m_oLock);
            *pbCurrent = m_pIResult != nullptr;
            if (m_pIDerived != nullptr || m_pIResult == nullptr) {
                return QxRef<TDerived>::Share(m_pIDerived);
            }
            current = QxRef<TResult>::Share(m_pIResult);
            nGeneration = m_nGeneration;
        }
        QxRef<TDerived> made(fnMake(current.Get()));
        if (made) {
            std::lock_guard<std::mutex> guard(m_oLock);
            if (m_nGeneration == nGeneration && m_pIDerived == nullptr) {
                m_pIDerived = made.Get();
                m_pIDerived->AddRef();
            }
        }
        return made;
    }
    // What was derived is out of date (the inputs of fnMake changed): the next Derived makes it anew.
    void DropDerived()
    {
        TDerived* pIOld = nullptr;
        {
            std::lock_guard<std::mutex> guard(m_oLock);
            pIOld = m_pIDerived;
            m_pIDerived = nullptr;
            ++m_nGeneration;
        }
        SafeRelease(&pIOld);
    }

private:
    std::mutex m_oLock;
    TResult* m_pIResult = nullptr;
    TDerived* m_pIDerived = nullptr;
    uint64_t m_nGeneration = 0;  // counts the changes of the two above
};
