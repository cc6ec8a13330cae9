// A grain-counting module: objects made and given back by the two entry points, a Calc that
// records the joined points and, unless a count is scripted, counts the clusters of their x.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "fakes/fake_algo_modules.h"
#include "tools/grain/counter_api.h"

// Plays the part of a loadable grain counter with scripted results. Calc stores its count in the
// object, where GetCount and GetResult find it, and leaves the points in shared state for the
// hooks to read. The hooks and the objects share that state under s_oLock, while the numbers of
// calls and of live objects are atomic.
#define QX_FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Far from 0 and -1, so that a test can script those as counts.
constexpr int kUnscripted = -1000;
constexpr double kGap = 2.0;

std::mutex s_oLock;
int s_nScriptedCount = kUnscripted;
int s_nCalcAnswer = 0;
std::vector<SQxLd3DPosition> s_vetLastPoints;
std::string s_strSaves;
std::atomic<int> s_nCalcs{0};
std::atomic<int> s_nLive{0};

class CFakeCounter final : public IQxCounterAPI {
public:
    int32_t Calc(const SQxLd3DPosition* pPoints, int32_t nCount, int32_t) override
    {
        std::vector<double> vetX;
        for (int32_t i = 0; i < nCount; ++i) {
            vetX.push_back(pPoints[i].dX);
        }
        // Sorting first makes the result independent of the order of the points.
        std::sort(vetX.begin(), vetX.end());
        int nClusters = vetX.empty() ? 0 : 1;
        for (size_t i = 1; i < vetX.size(); ++i) {
            // Only the step to the next x counts, not the cluster's width: 0, 1.5, 3, 8 makes two
            // clusters, and a step of exactly 2.0 does not split.
            if (vetX[i] - vetX[i - 1] > kGap) {
                ++nClusters;
            }
        }
        ++s_nCalcs;
        std::lock_guard<std::mutex> guard(s_oLock);
        s_vetLastPoints.assign(pPoints, pPoints + nCount);
        // Stored whatever Calc answers, so an error code can come with a count.
        m_nCount = s_nScriptedCount != kUnscripted ? s_nScriptedCount : nClusters;
        return s_nCalcAnswer;
    }
    void Placeholder2() override {}
    void Placeholder3() override {}
    void Placeholder4() override {}
    int32_t SaveData(const SQxLd3DPosition*, int32_t nCount, const char* szFileName) override
    {
        // Writes the number of points, not the points. The name is recorded and 0 returned even if
        // the file cannot be opened.
        if (FILE* p = std::fopen(szFileName, "w")) {
            std::fprintf(p, "%d\n", nCount);
            std::fclose(p);
        }
        std::lock_guard<std::mutex> guard(s_oLock);
        s_strSaves += std::string(szFileName) + "\n";
        return 0;
    }
    void Placeholder6() override {}
    int32_t GetCount() override { return m_nCount; }
    // The caller supplies GetCount rows, each with room for 4 floats and kQxGrainBlockBytes bytes.
    // Row 1 gets 2, 3, 4, 5 and a block filled with 2; the block value wraps to 0 at row 255.
    void GetResult(float** ppValues, uint8_t** ppBlocks) override
    {
        for (int32_t i = 0; i < m_nCount; ++i) {
            for (int k = 0; k < 4; ++k) {
                ppValues[i][k] = static_cast<float>(i + 1 + k);
            }
            std::fill(ppBlocks[i], ppBlocks[i] + kQxGrainBlockBytes, static_cast<uint8_t>(i + 1));
        }
    }
    void Placeholder9() override {}
    void GetVersion(int32_t* pnMajor, int32_t* pnMinor, int32_t* pnSubMinor) override
    {
        *pnMajor = 2;
        *pnMinor = 7;
        *pnSubMinor = 1;
    }

private:
    int32_t m_nCount = 0;
};

}  // namespace

QX_FAKE_EXPORT IQxCounterAPI* getQxCounterAPIHandle()
{
    ++s_nLive;
    return new CFakeCounter();
}

QX_FAKE_EXPORT void delQxCounterAPIHandle(IQxCounterAPI* p)
{
    if (p != nullptr) {
        --s_nLive;
        delete static_cast<CFakeCounter*>(p);
    }
}

// The live count is left alone, so objects not given back still show after a reset.
QX_FAKE_EXPORT void fakeCounterReset()
{
    std::lock_guard<std::mutex> guard(s_oLock);
    s_nScriptedCount = kUnscripted;
    s_nCalcAnswer = 0;
    s_vetLastPoints.clear();
    s_strSaves.clear();
    s_nCalcs = 0;
}
QX_FAKE_EXPORT void fakeCounterSetCount(int n)
{
    std::lock_guard<std::mutex> guard(s_oLock);
    s_nScriptedCount = n;
}
QX_FAKE_EXPORT void fakeCounterSetCalc(int nAnswer)
{
    std::lock_guard<std::mutex> guard(s_oLock);
    s_nCalcAnswer = nAnswer;
}
QX_FAKE_EXPORT int fakeCounterCalcs() { return s_nCalcs.load(); }
QX_FAKE_EXPORT int fakeCounterLive() { return s_nLive.load(); }
// Returns the full number of points even when fewer fit into pOut.
QX_FAKE_EXPORT int fakeCounterLastPoints(SQxLd3DPosition* pOut, int nCapacity)
{
    std::lock_guard<std::mutex> guard(s_oLock);
    const int n = static_cast<int>(s_vetLastPoints.size());
    std::copy_n(s_vetLastPoints.begin(), std::min(n, nCapacity), pOut);
    return n;
}
QX_FAKE_EXPORT int fakeCounterSaves(char* szOut, int nCapacity)
{
    std::lock_guard<std::mutex> guard(s_oLock);
    // Cuts the text to the buffer and terminates it. The full length is returned, so a result of
    // nCapacity or more means that it was cut.
    std::snprintf(szOut, static_cast<size_t>(nCapacity), "%s", s_strSaves.c_str());
    return static_cast<int>(s_strSaves.size());
}
