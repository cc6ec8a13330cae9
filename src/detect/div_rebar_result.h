// The laser lines of one divided-rebar block: a record per line and the line's points in two
// buffers from the SDK's memory pool (3D positions and image positions, packed line after
// line). The tool owns one for its whole life, fills it from its capture thread, hands it to
// the sink at the block's last line and clears it; nothing here takes a lock.
#pragma once

#include <cstdint>
#include <vector>

#include "detect/detect_div_rebar_result.h"
#include "qxld/qxld_results.h"

class IQxMemBlock;
class IQxRandomMemBlockPool;

class CQxDetectDivRebarResult final : public IQxDetectDivRebarResult {
public:
    static constexpr uint32_t kMaxLines = 5000;

    CQxDetectDivRebarResult();
    ~CQxDetectDivRebarResult() override;
    // Holds the pool; false for a null one.
    bool Init(IQxRandomMemBlockPool* pIMemPool);

    // Empties the block; records and buffers keep their bytes.
    void Reset() override { Clear(); }
    bool GetLRSurface(IQxSurface**, IQxSurface**) override { return false; }
    uint64_t GetTimeStamp() override { return 0; }
    const void* GetBlockData(int32_t* pnCount) override;

    // Room for nPoints points: the buffers grow when they are smaller (they never shrink), then
    // the block is emptied. False, logged, when the buffers cannot be had (a size beyond what a
    // pool block can hold included); the old buffers then stay.
    bool Prepare(uint64_t nPoints);
    void Clear();
    // The next line's record with its point pointers set, when nPoints more points and one more
    // line fit; null otherwise.
    SQxLaserLineData* BeginLine(uint32_t nPoints);
    // The line written nPoints points (at most what BeginLine reserved); answers the points used.
    uint32_t CommitLine(uint32_t nPoints);

    uint32_t Capacity() const { return m_nCapacity; }
    uint32_t LineCount() const { return m_nLineCount; }

private:
    IQxRandomMemBlockPool* m_pIMemPool = nullptr;
    IQxMemBlock* m_pI3DBlock = nullptr;
    IQxMemBlock* m_pI2DBlock = nullptr;
    uint32_t m_nCapacity = 0;
    SQxLd3DPosition* m_p3DBase = nullptr;
    SQxLd2DPosition* m_p2DBase = nullptr;
    uint32_t m_nUsed = 0;
    std::vector<SQxLaserLineData> m_vetLines;
    uint32_t m_nLineCount = 0;
};

// A new, empty result over the memory pool, one reference; false with null for a null pool.
bool QxCreateDivRebarResult(IQxRandomMemBlockPool* pIMemPool, CQxDetectDivRebarResult** ppIResult);
