// The adapter of the aggregate algorithm module: it collects the results of one load, hands
// their points to the module as a chain of frame records at the load's end, and answers the
// host's questions about the particles found.
//
// Threads: ResetCalc, AddLaserResult and CalcCount run on the tool's processing thread (or a
// host thread while that loop is stopped); readers run on host threads. m_mtxAlgo is held
// while the module computes and while an answer is read; readers never wait for it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "capture/algo_factory.h"
#include "qxld/qxld_bulk.h"
#include "tools/aggregate/aggregate_api.h"

class IQxDetectAggregateResult;
class IQxSurface;
class IQxSurfacePool;

// Codes of the adapter.
constexpr int kAggregateNotComputed = -79974;  // no results, too few for the exclusion, no particle
constexpr int kAggregateBusy = -89980;         // not computed yet, or computing now

class IQxTrellonAggregateAlgo : public IQxEyeAlgo {
public:
    virtual int ResetCalc() = 0;
    virtual int AddLaserResult(IQxDetectAggregateResult* pIResult) = 0;
    virtual int CalcCount() = 0;
    virtual int ConfigValidCount(int32_t nCount) = 0;
    virtual int ConfigExcludeLineCount(int32_t nCount) = 0;
    // 0 with the module's image in a grey surface, or 0 with no surface when the module answered
    // without pixels; -1 when it has none.
    virtual int GetResultImage(IQxSurfacePool* pISurfacePool, IQxSurface** ppISurface) = 0;
    virtual int SetBaseInfo(const char* szInfo1, const char* szInfo2) = 0;
    virtual bool IsRedayDetect() = 0;
    virtual int32_t GetResultCount() = 0;
    virtual int GetInfoFromIndex(int32_t nIndex, SQxLdAggregateFeature* pFeature) = 0;
    virtual int GetInfoFromPosition(const int32_t* pPosition, SQxLdAggregateFeature* pFeature) = 0;
    virtual int SaveImage(int32_t nValue, void* pParam) = 0;
    virtual int GetMeanInfo(SQxLdAggregateMean* pMean) = 0;
    virtual int GetLevelInfo(int32_t nIndex, SQxLdAggregateLevel* pLevel) = 0;
};

class CQxTrellonAggregateAlgo final : public IQxTrellonAggregateAlgo {
public:
    CQxTrellonAggregateAlgo() = default;
    ~CQxTrellonAggregateAlgo() override;
    bool Init();

    void GetVersion(char* szText) override;
    void* GetAlgoHandle() override { return m_pIAggregateAPI; }

    int ResetCalc() override;
    int AddLaserResult(IQxDetectAggregateResult* pIResult) override;
    int CalcCount() override;
    int ConfigValidCount(int32_t nCount) override;
    int ConfigExcludeLineCount(int32_t nCount) override;
    int GetResultImage(IQxSurfacePool* pISurfacePool, IQxSurface** ppISurface) override;
    int SetBaseInfo(const char* szInfo1, const char* szInfo2) override;
    bool IsRedayDetect() override { return m_bCalculated.load(); }
    int32_t GetResultCount() override;
    int GetInfoFromIndex(int32_t nIndex, SQxLdAggregateFeature* pFeature) override;
    int GetInfoFromPosition(const int32_t* pPosition, SQxLdAggregateFeature* pFeature) override;
    int SaveImage(int32_t nValue, void* pParam) override;
    int GetMeanInfo(SQxLdAggregateMean* pMean) override;
    int GetLevelInfo(int32_t nIndex, SQxLdAggregateLevel* pLevel) override;

    int32_t ValidCount() const { return m_nValidCount.load(); }
    int32_t DebugInfo() const { return m_nDebugInfo; }

private:
    // The readers' guard: 0 with m_mtxAlgo taken into *pLock, or the code to answer.
    int _Guard(std::unique_lock<std::mutex>* pLock);
    int _GetFeature(const SQxAggregateModuleFeature& sModule, SQxLdAggregateFeature* pFeature);
    void _ReadProfile();

    IQxAggregateAPI* m_pIAggregateAPI = nullptr;
    std::atomic<int32_t> m_nValidCount{0};
    // The load's frames, one reference each, guarded by m_mtxResults (taken before m_mtxAlgo):
    // the work loop adds, a start resets, the end of a load or a stop counts.
    std::vector<IQxDetectAggregateResult*> m_vetResult;
    std::mutex m_mtxResults;
    std::mutex m_mtxAlgo;
    std::atomic<bool> m_bCalculated{false};
    int32_t m_nDebugInfo = 0;
    std::atomic<int32_t> m_nExcludeLineCount{0};
    std::atomic<bool> m_bReady{false};
};

// Creates and initialises an adapter; false (and null) when the module is missing.
bool QxCreateTrellonAggregateAlgo(IQxTrellonAggregateAlgo** ppIAlgo);

// Module slot the aggregate module's entry points come from.
constexpr int kQxAlgoSlotAggregate = kQxAlgoSlotAggregateModule;
