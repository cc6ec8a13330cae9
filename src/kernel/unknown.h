// Reference-counted base of every SDK interface.
#pragma once

#include <atomic>
#include <cstdint>

// The count starts at 1: a new object carries its creator's reference.
// AddRef and Release may be called from any thread; destruction runs on the thread
// that drops the last reference.
class IQxUnknown {
public:
    IQxUnknown() = default;
    IQxUnknown(const IQxUnknown&) = delete;
    IQxUnknown& operator=(const IQxUnknown&) = delete;
    virtual ~IQxUnknown() = default;

    // Returns the count before the increment.
    virtual int32_t AddRef() { return m_nRefCount.fetch_add(1, std::memory_order_seq_cst); }

    // Returns the count after the decrement; at 0 the object deletes itself.
    virtual int32_t Release()
    {
        const int32_t nAfter = m_nRefCount.fetch_sub(1, std::memory_order_seq_cst) - 1;
        if (nAfter == 0) {
            delete this;
        }
        return nAfter;
    }

    int32_t RefCount() const { return m_nRefCount.load(std::memory_order_seq_cst); }

protected:
    // For classes that replace Release (pooled objects).
    int32_t _DecrementRef() { return m_nRefCount.fetch_sub(1, std::memory_order_seq_cst) - 1; }

private:
    std::atomic<int32_t> m_nRefCount{1};
};
