// Fuzz inputs as memory blocks: exactly the input bytes on the heap, so the sanitizers see
// any read past their end.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>

#include "kernel/mem_block.h"
#include "kernel/surface_pool.h"

class CQxFuzzBlock : public IQxMemBlock {
public:
    CQxFuzzBlock(const uint8_t* pData, size_t nSize)
        : m_pBytes(nSize == 0 ? nullptr : new uint8_t[nSize]), m_nSize(static_cast<uint32_t>(nSize))
    {
        if (nSize != 0) {
            std::memcpy(m_pBytes.get(), pData, nSize);
        }
    }
    bool Lock(SQxMemBlockInfo* p) override
    {
        p->pData = m_pBytes.get();
        p->nLength = m_nSize;
        return true;
    }
    void Unlock() override {}
    std::chrono::steady_clock::time_point GetTime() override { return {}; }
    void Detach() override {}

private:
    std::unique_ptr<uint8_t[]> m_pBytes;
    uint32_t m_nSize;
};

// Keeps the optimiser from dropping reads whose values nobody uses.
inline volatile double g_dFuzzSink = 0;

// Touches the first and last byte of every record a decoder handed out, so the sanitizers see
// a count that runs past the records' memory.
template <class T>
double SumRecords(const T* p, int32_t n)
{
    double d = 0;
    for (int32_t i = 0; p != nullptr && i < n; ++i) {
        const auto* pBytes = reinterpret_cast<const uint8_t*>(p + i);
        d += pBytes[0] + pBytes[sizeof(T) - 1];
    }
    return d;
}

// One memory-block pool for every input of a fuzz target (blocks go back to it at once).
inline IQxRandomMemBlockPool* QxFuzzMemPool()
{
    static IQxRandomMemBlockPool* s_pIPool = [] {
        IQxRandomMemBlockPool* p = nullptr;
        QxCreateRandomMemPool(0.0, &p);
        return p;
    }();
    return s_pIPool;
}

// One surface pool over that memory pool for every input of a fuzz target.
inline IQxSurfacePool* QxFuzzSurfacePool()
{
    static IQxSurfacePool* s_pIPool = [] {
        IQxSurfacePool* p = nullptr;
        QxCreateSurfacePool(QxFuzzMemPool(), &p);
        return p;
    }();
    return s_pIPool;
}
