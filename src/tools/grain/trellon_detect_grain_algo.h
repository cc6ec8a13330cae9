// The adapter of the grain-counting module: it collects the grains results of one load and,
// at the load's end, hands their kept points to the module as one array and reads back one
// record per grain. On request it has the module dump the points ("Crash" before every count,
// "Incorrect/Incorrect_<n>" when the count is not the expected one).
//
// Threads: everything but the two settings runs on the grain tool's processing thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "capture/algo_factory.h"
#include "qxld/qxld_bulk.h"
#include "qxld/qxld_types.h"
#include "tools/grain/counter_api.h"

class IQxDetectGrainsResult;

class IQxTrellonGrainAlgo : public IQxEyeAlgo {
public:
    virtual int ResetCalc() = 0;
    virtual int AddLaserResult(IQxDetectGrainsResult* pIResult) = 0;
    // -1 when nothing was collected; 0 otherwise, with one record per grain in *pvetGrains.
    virtual int CalcCount(std::vector<SQxLdGrainInfo>* pvetGrains) = 0;
    virtual int ConfigValidCount(int32_t nCount) = 0;
    virtual int ConfigExcludeLineCount(int32_t nCount) = 0;
};

class CQxTrellonDetectGrainAlgo final : public IQxTrellonGrainAlgo {
public:
    CQxTrellonDetectGrainAlgo() = default;
    ~CQxTrellonDetectGrainAlgo() override;
    bool Init();

    void GetVersion(char* szText) override;
    void* GetAlgoHandle() override { return m_pICounterAPI; }

    int ResetCalc() override;
    int AddLaserResult(IQxDetectGrainsResult* pIResult) override;
    int CalcCount(std::vector<SQxLdGrainInfo>* pvetGrains) override;
    int ConfigValidCount(int32_t nCount) override;
    int ConfigExcludeLineCount(int32_t nCount) override;

    int32_t DebugInfo() const { return m_nDebugInfo; }

private:
    void _ReadProfile();
    void _DumpIncorrect(const std::vector<SQxLd3DPosition>& vetPoints);

    IQxCounterAPI* m_pICounterAPI = nullptr;
    std::vector<IQxDetectGrainsResult*> m_vetResult;
    int32_t m_nDebugInfo = 0;
    std::atomic<int32_t> m_nGrainCount{0};
    int32_t m_nIncorrectIndex = 0;
    std::atomic<int32_t> m_nExcludeLineCount{0};
};

bool QxCreateTrellonDetectGrainAlgo(IQxTrellonGrainAlgo** ppIAlgo);

// Reads an ASCII point-cloud file ("POINTS n", "DATA ascii", then "x y z" lines); lines
// without three numbers are skipped. True when the file was read.
bool LoadPointCloudFile(const char* szFileName, std::vector<SQxLd3DPosition>* pvetPoints);
