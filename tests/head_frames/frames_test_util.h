// Helpers of the data-block tests: blocks over bytes the simulated head wrote, and a pool
// that records what it lends.
#pragma once

#include <atomic>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "kernel/mem_block.h"
#include "kernel/safe.h"

namespace qxtest {

// A block of exactly these bytes on the heap, so the sanitizers see any read past its end.
// Lock/Unlock are counted, and every Lock must have been undone when the block goes.
class BytesBlock : public IQxMemBlock {
public:
    explicit BytesBlock(const std::vector<uint8_t>& vetBytes)
        : m_pBytes(vetBytes.empty() ? nullptr : new uint8_t[vetBytes.size()]), m_nSize(vetBytes.size())
    {
        if (m_pBytes) {
            std::memcpy(m_pBytes.get(), vetBytes.data(), m_nSize);
        }
    }
    ~BytesBlock() override { EXPECT_EQ(m_nLocks, 0); }
    bool Lock(SQxMemBlockInfo* p) override
    {
        if (bRefuseLock) {
            return false;
        }
        ++m_nLocks;
        p->pData = m_pBytes.get();
        p->nLength = static_cast<uint32_t>(m_nSize);
        return true;
    }
    void Unlock() override { --m_nLocks; }
    std::chrono::steady_clock::time_point GetTime() override { return {}; }
    void Detach() override {}
    bool bRefuseLock = false;

private:
    std::unique_ptr<uint8_t[]> m_pBytes;
    size_t m_nSize;
    std::atomic<int> m_nLocks{0};  // writer threads lock one block at once
};

inline QxRef<IQxMemBlock> BlockOf(const std::vector<uint8_t>& vetBytes)
{
    return QxRef<IQxMemBlock>(new BytesBlock(vetBytes));
}

// A block of exactly the given bytes standing one byte into a larger buffer, so its data is
// never 8-byte aligned (pool views are carved at any offset).
class OddBlock : public IQxMemBlock {
public:
    explicit OddBlock(uint32_t nSize) : m_vetBytes(nSize + 1), m_nSize(nSize) {}
    bool Lock(SQxMemBlockInfo* p) override
    {
        p->pData = m_vetBytes.data() + 1;
        p->nLength = m_nSize;
        return true;
    }
    void Unlock() override {}
    std::chrono::steady_clock::time_point GetTime() override { return {}; }
    void Detach() override {}

private:
    std::vector<uint8_t> m_vetBytes;
    uint32_t m_nSize;
};

class RecordingPool : public IQxRandomMemBlockPool {
public:
    bool ReturnBlock(IQxMemBlock*) override { return true; }
    void Update() override {}
    uint32_t Query() override { return 0; }
    bool RequestBlock(uint32_t nSize, IQxMemBlock** pp) override
    {
        vetSizes.push_back(nSize);
        if (bRefuse || nSize == 0) {
            return false;
        }
        *pp = new OddBlock(nSize);
        return true;
    }
    bool bRefuse = false;
    std::vector<uint32_t> vetSizes;
};

}  // namespace qxtest
