// Grain exports through the C interface: each export's checks in its order, and the tool on a
// simulated Kestrin head streaming a conveyor.
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include <qxld/qxld_grain.h>

#include "capi/tool_rows.h"

namespace grain_exports_test {

using namespace qxtoolrows;
using namespace std::chrono_literals;

// Checks the grain exports' error answers, then one full run on the simulated Kestrin head. Each
// row gives the codes expected before QxLd_Init, for a null handle and for a handle with no grain
// tool. Two tests walk the table; the third begins a tool, detects once, streams into a callback,
// stops and ends it. QxLd_BeginDetectGrains must stay the last row, because one test drops it by
// position.
const std::vector<SToolRow> kRows = {
    {"QxLd_DetectGrainLaser", H, kNoSdk, kBad, kNoTool},
    {"QxLd_ConfigGrainsFilterHeight", HD, kNoSdk, kBad, kNoTool},
    // "T only": before QxLd_Init and for a null handle the tool is missing.
    {"QxLd_ConfigGrainRunSpeed", HID, kNoTool, kNoTool, kNoTool},
    {"QxLd_ConfigGrainValidCount", HI, kNoTool, kNoTool, kNoTool},
    {"QxLd_ConfigGrainExcludeLineCount", HI, kNoTool, kNoTool, kNoTool},
    {"QxLd_GetGrainImageResult", HPP, kNoResult, kNoResult, kNoResult},
    {"QxLd_GetGrainLaser2DResult", HPoints, kNoSdk, kBad, kNoResult},
    {"QxLd_GetGrainLaser3DResult", HPoints, kNoSdk, kBad, kNoResult},
    {"QxLd_GetGrainLaserResultPointCount", H, kNoSdk, kBad, 0},
    {"QxLd_StartAutoDetectGrains", HStart, kNoSdk, kBad, kNoTool},
    {"QxLd_StopAutoDetectGrains", H, kNoSdk, kBad, kNoTool},
    {"QxLd_BeginDetectGrains", H, kNoSdk, kBad, QXLD_E_CREATE_TOOL},
};

TEST(GrainExportsBeforeInit, EveryRowAnswersItsNoSdkCode)
{
    CheckBeforeInit(kRows);
    QxLd_EndDetectGrains(nullptr);
}

// The callback writes the count while the test polls it, so both go through the lock.
struct SGrainCalls {
    std::mutex oLock;
    int nCalls = 0;
    int Count()
    {
        std::lock_guard<std::mutex> guard(oLock);
        return nCalls;
    }
};
// Counts calls without looking at the lists, so one without grains counts too; pUser must be the
// SGrainCalls given to the start.
void OnGrains(const SQxLdResultList*, const SQxLdResultList*, int32_t, const SQxLdResultList*, void* pUser)
{
    auto* p = static_cast<SGrainCalls*>(pUser);
    std::lock_guard<std::mutex> guard(p->oLock);
    ++p->nCalls;
}

class GrainExports : public BulkHeadExportTest {};

TEST_F(GrainExports, NullHandleAndMissingToolCodes)
{
    // Beginning a tool succeeds on the Kestrin head, so the last row has no missing-tool code
    // there; the Dalbox handle below gives it.
    std::vector<SToolRow> vetRows(kRows.begin(), kRows.end() - 1);
    CheckNullAndNoTool(vetRows, m_hKestrin);
    // No tool exists yet and the answer is still the callback code, so the callback is tested
    // before the tool.
    EXPECT_EQ(HStartNull("QxLd_StartAutoDetectGrains", m_hKestrin), QXLD_E_NULL_CALLBACK);
    EXPECT_EQ(QxLd_BeginDetectGrains(m_hDalbox), QXLD_E_CREATE_TOOL);
}

TEST_F(GrainExports, OneShotPointsImagesAndSettingsWhileRunning)
{
    ASSERT_EQ(QxLd_BeginDetectGrains(m_hKestrin), 0);
    SQxLd3DPosition arr3D[80] = {};
    int nCapacity = 80;
    EXPECT_EQ(QxLd_GetGrainLaser3DResult(m_hKestrin, arr3D, &nCapacity), kNoResult);
    ASSERT_EQ(QxLd_DetectGrainLaser(m_hKestrin), 0);
    const int nCount = QxLd_GetGrainLaserResultPointCount(m_hKestrin);
    ASSERT_GT(nCount, 1);
    // Room goes in and the full count comes out: with 1 in and 40 points found, the call answers 0
    // and leaves 40.
    nCapacity = 1;
    ASSERT_EQ(QxLd_GetGrainLaser3DResult(m_hKestrin, arr3D, &nCapacity), 0);
    EXPECT_EQ(nCapacity, nCount);
    EXPECT_EQ(QxLd_GetGrainLaser3DResult(m_hKestrin, arr3D, nullptr), QXLD_E_NULL_INPUT);
    SQxLd2DPosition arr2D[4] = {};
    EXPECT_EQ(QxLd_GetGrainLaser2DResult(m_hKestrin, arr2D, nullptr), 0);
    // Both image pointers null: nothing handed out, 0 once the result has images.
    const int nImages = QxLd_GetGrainImageResult(m_hKestrin, nullptr, nullptr);
    EXPECT_TRUE(nImages == 0 || nImages == kNoResult) << nImages;

    SGrainCalls calls;
    for (const int nDirection : {2, 0}) {
        EXPECT_EQ(QxLd_ConfigGrainRunSpeed(m_hKestrin, nDirection, 3.0), 0) << nDirection;
    }
    EXPECT_EQ(QxLd_ConfigGrainValidCount(m_hKestrin, 3), 0);
    EXPECT_EQ(QxLd_ConfigGrainExcludeLineCount(m_hKestrin, 2), 0);
    // The run holds a pointer to the local calls; the checks after this are all EXPECT, so a
    // failed one still reaches the stop.
    ASSERT_EQ(QxLd_StartAutoDetectGrains(m_hKestrin, 1, OnGrains, &calls), 0);
    EXPECT_TRUE(qxtest::WaitUntil([&] { return calls.Count() > 0; }, 10s)) << "every frame reaches the callback";
    // The filter height is taken while running; the run speed is not.
    EXPECT_EQ(QxLd_ConfigGrainsFilterHeight(m_hKestrin, 900.0), 0);
    // The same values were accepted before the start, so the refusal comes from the run, not the
    // arguments.
    EXPECT_EQ(QxLd_ConfigGrainRunSpeed(m_hKestrin, 0, 3.0), QXLD_E_BUSY);
    EXPECT_EQ(QxLd_StopAutoDetectGrains(m_hKestrin), 0);
    QxLd_EndDetectGrains(m_hKestrin);
    EXPECT_EQ(QxLd_ConfigGrainRunSpeed(m_hKestrin, 0, 3.0), kNoTool);
}

}  // namespace grain_exports_test
