// Bounded pools of reusable elements (results): a pool owns every element it ever created,
// hands out free ones first in, first out, creates new ones through its allocator while under
// its capacity, and takes an element back when the last reference other than its own goes.
//
// Lifetime: every element handed out holds a reference on its pool until it is handed back,
// so a pool released by its owner while elements are still out lives on until the last of
// them returns; its destruction then deletes every element once.
//
// Thread safety: GetElement, Recycle and element releases may run on any thread.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <new>
#include <utility>

#include "kernel/pool_element.h"

// Makes the elements of one pool.
class IQxElementAlloc : public IQxUnknown {
public:
    // One new element (count 1) in *ppIElement; false and null when none could be made.
    virtual bool Alloc(void* pContext, IQxPoolElement** ppIElement) = 0;
    // Prepares a reused element for the context; nothing by default.
    virtual void Reinit(IQxPoolElement* pIElement, void* pContext)
    {
        (void)pIElement;
        (void)pContext;
    }
};

template <class T>
class IQxPool : public IQxPoolUnknown {
public:
    // A free or new element cast to T with one reference for the caller.
    virtual bool GetElement(void* pContext, T** ppIElement) = 0;
};

// Allocator of default-constructed elements of class C.
template <class C>
class CQxElementAllocOf final : public IQxElementAlloc {
public:
    bool Alloc(void*, IQxPoolElement** ppIElement) override
    {
        if (ppIElement == nullptr) {
            return false;
        }
        *ppIElement = new (std::nothrow) C();
        return *ppIElement != nullptr;
    }
};

template <class T>
class CQxPool final : public IQxPool<T> {
public:
    CQxPool() = default;

    // False, nothing changed, for a null allocator or a zero capacity.
    bool Init(IQxElementAlloc* pIAlloc, uint32_t nCapacity)
    {
        if (pIAlloc == nullptr || nCapacity == 0) {
            return false;
        }
        pIAlloc->AddRef();
        IQxElementAlloc* pIOld = nullptr;
        {
            std::lock_guard<std::mutex> guard(m_oLock);
            pIOld = std::exchange(m_pIAlloc, pIAlloc);
            m_nCapacity = nCapacity;
        }
        if (pIOld != nullptr) {
            pIOld->Release();
        }
        return true;
    }

    bool GetElement(void* pContext, T** ppIElement) override
    {
        if (ppIElement == nullptr) {
            return false;
        }
        std::lock_guard<std::mutex> guard(m_oLock);
        if (m_pIAlloc == nullptr) {
            return false;
        }
        IQxPoolElement* pIElement = nullptr;
        if (m_dqFree.empty()) {
            if (m_dqAll.size() >= m_nCapacity) {
                return false;
            }
            if (!m_pIAlloc->Alloc(pContext, &pIElement) || pIElement == nullptr) {
                return false;
            }
            m_dqAll.push_back(pIElement);
        } else {
            pIElement = m_dqFree.front();
            m_dqFree.pop_front();
            m_pIAlloc->Reinit(pIElement, pContext);
        }
        T* pICast = dynamic_cast<T*>(pIElement);
        if (pICast == nullptr) {
            // Not of the pool's kind: keep it free rather than hand out a wrong object.
            m_dqFree.push_back(pIElement);
            return false;
        }
        // The element's reference on its pool, dropped when it comes back.
        this->AddRef();
        pIElement->SetPool(this);
        pICast->AddRef();
        *ppIElement = pICast;
        return true;
    }

    bool Recycle(IQxPoolElement* pIElement) override
    {
        if (pIElement == nullptr) {
            return false;
        }
        pIElement->Reset();
        pIElement->SetPool(nullptr);
        {
            std::lock_guard<std::mutex> guard(m_oLock);
            m_dqFree.push_back(pIElement);
        }
        // May be the pool's last reference: nothing of this object is touched afterwards.
        this->Release();
        return true;
    }

    size_t ElementCount()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_dqAll.size();
    }
    size_t FreeCount()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_dqFree.size();
    }

private:
    ~CQxPool() override
    {
        while (!m_dqAll.empty()) {
            IQxPoolElement* pIElement = m_dqAll.front();
            m_dqAll.pop_front();
            pIElement->Release();
        }
        m_dqFree.clear();
        if (m_pIAlloc != nullptr) {
            m_pIAlloc->Release();
        }
    }

    std::mutex m_oLock;
    std::deque<IQxPoolElement*> m_dqAll;   // one reference each, creation order
    std::deque<IQxPoolElement*> m_dqFree;  // no reference of their own, oldest first
    uint32_t m_nCapacity = 0xFFFFFFFFu;
    IQxElementAlloc* m_pIAlloc = nullptr;
};

// A pool with one reference for the caller; false (and null written) when Init refuses.
template <class T>
bool QxCreatePool(IQxElementAlloc* pIAlloc, uint32_t nCapacity, IQxPool<T>** ppIPool)
{
    if (ppIPool == nullptr) {
        return false;
    }
    auto* pPool = new CQxPool<T>();
    if (!pPool->Init(pIAlloc, nCapacity)) {
        pPool->Release();
        *ppIPool = nullptr;
        return false;
    }
    *ppIPool = pPool;
    return true;
}
