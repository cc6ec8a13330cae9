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

#include "kernel/map_data.h"

namespace qxtest {

// Calibration maps of an n x n sensor that leave every pixel where it is.
inline QxRef<IQxMapData> IdentityMap(int32_t n)
{
    QxRef<IQxMemBlock> arrBlock[2];
    for (QxRef<IQxMemBlock>& block : arrBlock) {
        EXPECT_TRUE(QxCreateCustomMemBlock(uint32_t(n * n * 8), block.Out()));
        SQxMemBlockInfo sInfo{};
        EXPECT_TRUE(block->Lock(&sInfo));
        for (int32_t gy = 0; gy < n; ++gy) {
            for (int32_t gx = 0; gx < n; ++gx) {
                const int32_t arrXY[2] = {gx * 1024, gy * 1024};
                std::memcpy(sInfo.pData + 8 * (gy * n + gx), arrXY, 8);
            }
        }
        block->Unlock();
    }
    QxRef<IQxMapDataStore> store;
    EXPECT_TRUE(QxCreateMapStore(uint32_t(n), uint32_t(n), 1, 1, store.Out()));
    QxRef<IQxMapData> map;
    EXPECT_TRUE(store->CreateMapData(arrBlock[0].Get(), arrBlock[1].Get(), kQxMapModeFixedQ10, nullptr, map.Out()));
    return map;
}

}  // namespace qxtest
