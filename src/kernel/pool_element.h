// Elements that a result pool can hand out again instead of deleting them.
#pragma once

#include <cstdint>

#include "kernel/unknown.h"

class IQxPoolElement;

// A pool as its elements see it: where an element goes back when its last outside user lets go.
class IQxPoolUnknown : public IQxUnknown {
public:
    virtual bool Recycle(IQxPoolElement* pIElement) = 0;
};

// The count starts at 1 as for every object. With an owning pool set, a release that leaves
// only the pool's reference (2 -> 1) hands the element back; a release to 0 deletes it.
// The pool keeps itself alive while the element is out (kernel/pool.h).
class IQxPoolElement : public IQxUnknown {
public:
    int32_t Release() override
    {
        // Read before the decrement: without a pool, once our reference is gone another
        // thread may drop the last one and delete the element under us.
        IQxPoolUnknown* pIPool = m_pIPool;
        const int32_t nAfter = _DecrementRef();
        if (nAfter == 1 && pIPool != nullptr) {
            pIPool->Recycle(this);
        } else if (nAfter == 0) {
            delete this;
        }
        return nAfter;
    }
    // Clears the element before it is used again.
    virtual void Reset() = 0;
    virtual void SetPool(IQxPoolUnknown* pIPool) { m_pIPool = pIPool; }

private:
    IQxPoolUnknown* m_pIPool = nullptr;
};
