// The depth after-processing tool through its exports, on a simulated Kestrin head: the depth
// range completed from the head, the laser tool's travel per frame, and the picture a stream of
// profiles makes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "detect/detect_laser.h"
#include "kernel/detect_utils.h"
#include "kestrin_export_fixture.h"
#include "qxld/qxld_depth_ap.h"
#include "qxld/qxld_laser_tool.h"
#include "qxld/qxld_roi.h"
#include "sdk/exports/export_frame.h"
#include "support/log_capture.h"
#include "support/test_env.h"

namespace depth_ap_test {

// Gives each case a fresh tool beside the simulated head. A case sets the record and the image
// width, begins a run with a block size and a callback, feeds profiles and ends the run. A head is
// attached only where the depth range or the travel step has to be completed from it.
class DepthAP : public qxtest::KestrinExportTest {
protected:
    void SetUp() override
    {
        // The base comes first: without a running SDK the create call returns null, as
        // NoToolBeforeInit checks.
        qxtest::KestrinExportTest::SetUp();
        m_pTool = QxLd_CreateCloudPointAPTool();
        ASSERT_NE(m_pTool, nullptr);
    }
    void TearDown() override
    {
        // The tool goes before the base takes its own setup down. The result is not checked, so a
        // case whose create failed still gets through here: a null tool just answers -59993.
        QxLd_DestroyCloudPointAPTool(m_pTool);
        qxtest::KestrinExportTest::TearDown();
    }
    // What the head's ROI pair, matrix and fixed disparity give.
    void HeadRange(double* pdNear, double* pdFar)
    {
        // An ASSERT in this helper leaves only the helper, not the case. The outputs then keep the
        // caller's zeros, and the caller's check that far is greater than near stops the case.
        SQxLdROIRect sLeft{};
        SQxLdROIRect sRight{};
        double dQ[16] = {};
        int nFix = 0;
        ASSERT_EQ(QxLd_GetConfigDetectROI(m_hHead, &sLeft, &sRight), 0);
        ASSERT_EQ(QxLd_GetImageCalibMatrix(m_hHead, dQ), 0);
        ASSERT_EQ(QxLd_GetFixDisparity(m_hHead, &nFix), 0);
        // The expected range comes from the kernel function itself, so the cases compare the
        // export against it and pin no distances of their own.
        QxDetectUtils::QueryDistanceFromROI(&sLeft, &sRight, dQ, nFix, pdNear, pdFar);
    }

    QxLdCloudPointAPHandle m_pTool = nullptr;
};

// A plain TEST without the fixture, so no SetUp has run before the create call.
TEST(DepthAPWithoutSdk, NoToolBeforeInit)
{
    EXPECT_EQ(QxLd_CreateCloudPointAPTool(), nullptr);
}

TEST_F(DepthAP, NullToolAndNullRecords)
{
    SQxDepthMapParam sParam{};
    uint32_t nHeight = 0;
    // A null tool gives -59993 whatever the other arguments are: the begin and process calls below
    // pass further nulls and still get the tool's code.
    EXPECT_EQ(QxLd_DestroyCloudPointAPTool(nullptr), -59993);
    EXPECT_EQ(QxLd_AttachHandleForCloudPointAP(nullptr, m_hHead), -59993);
    EXPECT_EQ(QxLd_SetCloudPointAPParam(nullptr, &sParam), -59993);
    EXPECT_EQ(QxLd_GetCloudPointAPParam(nullptr, &sParam), -59993);
    EXPECT_EQ(QxLd_GetCloudPointAPImageHeight(nullptr, &nHeight), -59993);
    EXPECT_EQ(QxLd_BeginCloudPointAfterProc(nullptr, 1, 0, 0, nullptr, nullptr), -59993);
    EXPECT_EQ(QxLd_CloudPointAfterProc(nullptr, nullptr), -59993);
    EXPECT_EQ(QxLd_EndCloudPointAfterProc(nullptr), -59993);
    // This export returns a bool and has no room for an error code, so a null tool reads as mode
    // off.
    EXPECT_FALSE(QxLd_IsEnableCloudPointAPBaseLineMode(nullptr));
    // With a live tool the argument is judged instead: a null record or output gives -59998. An
    // unknown head handle and a null detection tool each have a code of their own, -79995 and
    // -79980.
    EXPECT_EQ(QxLd_SetCloudPointAPParam(m_pTool, nullptr), -59998);
    EXPECT_EQ(QxLd_GetCloudPointAPParam(m_pTool, nullptr), -59998);
    EXPECT_EQ(QxLd_GetCloudPointAPImageHeight(m_pTool, nullptr), -59998);
    EXPECT_EQ(QxLd_AttachHandleForCloudPointAP(m_pTool, reinterpret_cast<void*>(0x1234)), -79995);
    EXPECT_EQ(QxLd_AttachDetectToolForCloudPointAP(m_pTool, nullptr), -79980);
}

TEST_F(DepthAP, RangeModeOtherThanTwoKeepsTheRecord)
{
    ASSERT_EQ(QxLd_AttachHandleForCloudPointAP(m_pTool, m_hHead), 0);
    SQxDepthMapParam sParam{1, -5.0f, 5.0f, 0.25f, 1.5f, 800.0f, 1200.0f, 77};
    ASSERT_EQ(QxLd_SetCloudPointAPParam(m_pTool, &sParam), 0);
    SQxDepthMapParam sBack{};
    ASSERT_EQ(QxLd_GetCloudPointAPParam(m_pTool, &sBack), 0);
    // The whole record is compared, including the 77 in the reserved field. Mode 1 leaves the
    // caller's values alone even though a head is attached and could supply a range.
    EXPECT_EQ(std::memcmp(&sBack, &sParam, sizeof(sParam)), 0);
}

TEST_F(DepthAP, RangeModeTwoTakesTheHeadsRange)
{
    ASSERT_EQ(QxLd_AttachHandleForCloudPointAP(m_pTool, m_hHead), 0);
    // The 9, 1 and 2 are markers that the head's range must replace in the Z step, near and far
    // fields. The 3.5 and the 5 must come back unchanged.
    SQxDepthMapParam sParam{2, 0.0f, 100.0f, 9.0f, 3.5f, 1.0f, 2.0f, 5};
    ASSERT_EQ(QxLd_SetCloudPointAPParam(m_pTool, &sParam), 0);
    double dNear = 0.0;
    double dFar = 0.0;
    HeadRange(&dNear, &dFar);
    ASSERT_GT(dFar, dNear);
    // The record is read twice because completing it must be repeatable: a second read may not
    // build on the values the first one filled in.
    for (int nRound = 0; nRound < 2; ++nRound) {
        SCOPED_TRACE(nRound);
        SQxDepthMapParam sBack{};
        ASSERT_EQ(QxLd_GetCloudPointAPParam(m_pTool, &sBack), 0);
        EXPECT_EQ(sBack.fNearDist, static_cast<float>(dNear));
        EXPECT_EQ(sBack.fFarDist, static_cast<float>(dFar));
        // 256 grey levels have 255 steps between them, so a range of 510 would give a step of 2.
        // The difference is taken in double, then narrowed, then divided as float; another order
        // could round differently and break the exact comparison.
        EXPECT_EQ(sBack.fZStep, static_cast<float>(dFar - dNear) / 255.0f);
        EXPECT_EQ(sBack.fYStep, 3.5f);  // no laser tool begun on the head
        EXPECT_EQ(sBack.fXStart, 0.0f);
        EXPECT_EQ(sBack.nReserved, 5u);
    }
}

TEST_F(DepthAP, RangeModeTwoTakesTheLaserToolsStep)
{
    ASSERT_EQ(QxLd_BeginDetectLaser(m_hHead), 0);
    // The speed is set before the step is asked for, so the expected value and the one the depth
    // tool fetches later rest on the same laser settings.
    ASSERT_EQ(QxLd_ConfigLaserObjRunSpeedValue(m_hHead, 250.0), 0);
    QxRef<IQxDetectLaser> laser;
    ASSERT_TRUE(qxexp::QueryDetectTool<IQxDetectLaser>(m_hHead, 0, laser.Out()));
    // The expected step is asked of the laser tool itself and narrowed to float, the type the
    // record holds.
    const float fStep = static_cast<float>(laser->CalcFrameStep(nullptr));
    ASSERT_EQ(QxLd_AttachHandleForCloudPointAP(m_pTool, m_hHead), 0);
    // The Y step of 123 and the near distance of 1 are markers: reading either back would mean the
    // head or its laser tool was not consulted.
    SQxDepthMapParam sParam{2, 0.0f, 100.0f, 9.0f, 123.0f, 1.0f, 2.0f, 0};
    ASSERT_EQ(QxLd_SetCloudPointAPParam(m_pTool, &sParam), 0);
    SQxDepthMapParam sBack{};
    ASSERT_EQ(QxLd_GetCloudPointAPParam(m_pTool, &sBack), 0);
    EXPECT_EQ(sBack.fYStep, fStep);
    EXPECT_NE(sBack.fNearDist, 1.0f);

    // The single-head laser tool alone gives no head: nothing changes.
    QxLdCloudPointAPHandle pOther = QxLd_CreateCloudPointAPTool();
    // pOther gets the same mode 2 record but only the detection tool. The comparison below covers
    // the whole record, so even the Y step stays at 123 although a laser tool is attached.
    ASSERT_EQ(QxLd_AttachDetectToolForCloudPointAP(pOther, laser.Get()), 0);
    ASSERT_EQ(QxLd_SetCloudPointAPParam(pOther, &sParam), 0);
    ASSERT_EQ(QxLd_GetCloudPointAPParam(pOther, &sBack), 0);
    EXPECT_EQ(std::memcmp(&sBack, &sParam, sizeof(sParam)), 0);
    EXPECT_EQ(QxLd_DetachHandleForCloudPointAP(pOther), 0);
    QxLd_DestroyCloudPointAPTool(pOther);
    QxLd_EndDetectLaser(m_hHead);
}

// Blocks the tool hands out, copied.
struct SBlocks {
    std::vector<std::vector<uint8_t>> vetRows;
    // Row counts as the callback received them, one entry per block, so a case can check how rows
    // were grouped as well as what they hold.
    std::vector<uintptr_t> vetBlockRows;
    uint32_t nWidth = 0;
};

// Rows are cut out at r times nWidth, which takes one byte per pixel and no padding between rows:
// at width 8, row 1 is bytes 8 to 15. The loop follows the image's own height, while nRows is only
// recorded.
void OnBlock(const SQxLdImageData* pBlock, uintptr_t nRows, void* pUser)
{
    auto* p = static_cast<SBlocks*>(pUser);
    p->vetBlockRows.push_back(nRows);
    p->nWidth = pBlock->nWidth;
    for (uint32_t r = 0; r < pBlock->nHeight; ++r) {
        p->vetRows.emplace_back(pBlock->pData + r * pBlock->nWidth, pBlock->pData + (r + 1) * pBlock->nWidth);
    }
}

// A profile across x 0..8: a plane at z 910 on the left half, a step up to z 950 on the right.
std::vector<SQxLd3DPointF> PlaneAndStep(float y)
{
    std::vector<SQxLd3DPointF> vet;
    for (int i = 0; i < 16; ++i) {
        // Two points fall into each unit of x and none on a border: i = 0 and 1 give 0.25 and
        // 0.75, i = 7 gives 3.75 and i = 8 gives 4.25. The step at x 4 therefore lies cleanly
        // between the fourth and fifth of eight columns.
        const float x = 0.25f + 0.5f * i;
        vet.push_back({x, y, x < 4.0f ? 910.0f : 950.0f});
    }
    return vet;
}

TEST_F(DepthAP, ProfilesBecomeGreyRowsInBlocks)
{
    // The numbers make one grey level equal one unit of z: 1155 minus 900 is 255, with a step of
    // 1. The x range 0 to 8 over a width of 8 makes each column one unit wide.
    SQxDepthMapParam sParam{0, 0.0f, 8.0f, 1.0f, 0.0f, 900.0f, 1155.0f, 0};
    ASSERT_EQ(QxLd_SetCloudPointAPParam(m_pTool, &sParam), 0);
    ASSERT_EQ(QxLd_SetCloudPointAPImageWidth(m_pTool, 8), 0);
    SBlocks sBlocks;
    ASSERT_EQ(QxLd_BeginCloudPointAfterProc(m_pTool, 2, 0, 0, &OnBlock, &sBlocks), 0);
    for (int i = 0; i < 3; ++i) {
        const auto vet = PlaneAndStep(2.0f * i);
        // The profile only points into vet, so vet has to live until the process call returns.
        const SQxLdPointProfile sProfile{1, static_cast<uint32_t>(vet.size()), vet.data()};
        ASSERT_EQ(QxLd_CloudPointAfterProc(m_pTool, &sProfile), 0);
    }
    // Two rows fill the first block, which is handed out during the run. The third row waits, and
    // ending the run delivers it as a short block of 1.
    EXPECT_EQ(sBlocks.vetBlockRows, (std::vector<uintptr_t>{2}));
    ASSERT_EQ(QxLd_EndCloudPointAfterProc(m_pTool), 0);
    EXPECT_EQ(sBlocks.vetBlockRows, (std::vector<uintptr_t>{2, 1}));
    uint32_t nHeight = 0;
    ASSERT_EQ(QxLd_GetCloudPointAPImageHeight(m_pTool, &nHeight), 0);
    EXPECT_EQ(nHeight, 3u);
    ASSERT_EQ(sBlocks.vetRows.size(), 3u);
    // Grey is z minus 900 here: 910 gives 10 on the left half and 950 gives 50 on the right.
    const std::vector<uint8_t> expected = {10, 10, 10, 10, 50, 50, 50, 50};
    for (const auto& row : sBlocks.vetRows) {
        EXPECT_EQ(row, expected);
    }
    // The tool measured the travel between profiles.
    sParam.eRangeMode = 2;
    // The head is attached only after the run and has no laser tool begun, so the step can come
    // only from the profiles at y 0, 2 and 4. The 2 replaces the 0 in the record; in
    // RangeModeTwoTakesTheHeadsRange, where nothing was fed, the caller's 3.5 stayed.
    ASSERT_EQ(QxLd_AttachHandleForCloudPointAP(m_pTool, m_hHead), 0);
    ASSERT_EQ(QxLd_SetCloudPointAPParam(m_pTool, &sParam), 0);
    SQxDepthMapParam sBack{};
    ASSERT_EQ(QxLd_GetCloudPointAPParam(m_pTool, &sBack), 0);
    EXPECT_EQ(sBack.fYStep, 2.0f);
}

TEST_F(DepthAP, BaseLineModeSubtractsEachColumnsLine)
{
    SQxDepthMapParam sParam{0, 0.0f, 8.0f, 1.0f, 0.0f, 900.0f, 1155.0f, 0};
    ASSERT_EQ(QxLd_SetCloudPointAPParam(m_pTool, &sParam), 0);
    ASSERT_EQ(QxLd_SetCloudPointAPImageWidth(m_pTool, 8), 0);
    const float aBase[8] = {0, 1, 2, 3, 4, 5, 6, 70};
    // The base line needs one entry per column, so the width is set first; 7 entries against a
    // width of 8 are refused.
    EXPECT_EQ(QxLd_SetCloudPointAPBaseLine(m_pTool, aBase, 7), -59998);
    ASSERT_EQ(QxLd_SetCloudPointAPBaseLine(m_pTool, aBase, 8), 0);
    ASSERT_EQ(QxLd_EnableCloudPointAPBaseLineMode(m_pTool, true), 0);
    EXPECT_TRUE(QxLd_IsEnableCloudPointAPBaseLineMode(m_pTool));
    SBlocks sBlocks;
    // Begun twice: the first run's callback object goes, the second one carries on.
    ASSERT_EQ(QxLd_BeginCloudPointAfterProc(m_pTool, 4, 0, 0, nullptr, nullptr), 0);
    ASSERT_EQ(QxLd_BeginCloudPointAfterProc(m_pTool, 4, 0, 0, &OnBlock, &sBlocks), 0);
    const auto vet = PlaneAndStep(0.0f);
    const SQxLdPointProfile sProfile{1, static_cast<uint32_t>(vet.size()), vet.data()};
    ASSERT_EQ(QxLd_CloudPointAfterProc(m_pTool, &sProfile), 0);
    ASSERT_EQ(QxLd_EndCloudPointAfterProc(m_pTool), 0);
    ASSERT_EQ(sBlocks.vetRows.size(), 1u);
    // Each column loses its own entry: 10 minus 3 gives 7 in the fourth, 50 minus 4 gives 46 in
    // the fifth. The last would be 50 minus 70, below zero, and comes out as 1 rather than
    // wrapping round.
    EXPECT_EQ(sBlocks.vetRows[0], (std::vector<uint8_t>{10, 9, 8, 7, 46, 45, 44, 1}));
    // Begun and never ended: destroying the tool lets the callback object go (the fixture
    // destroys it).
    ASSERT_EQ(QxLd_BeginCloudPointAfterProc(m_pTool, 4, 0, 0, nullptr, nullptr), 0);
}

// Every export on a tool handle: its name, what a handle that is no live tool answers, and the
// call with harmless arguments.
struct SHandleRow {
    // The name serves twice: as the trace label and, followed by a colon, as the start of the log
    // line the export is expected to write.
    const char* szExport;
    int nNotLive;
    std::function<int(QxLdCloudPointAPHandle)> fnCall;
};

const std::vector<SHandleRow>& ToolRows()
{
    // The arguments are static so that the lambdas can use them without capturing and they outlive
    // every call made through the table.
    static SQxDepthMapParam s_sParam{};
    static uint32_t s_nHeight = 0;
    static const float s_aBase[8] = {};
    static const SQxLd3DPointF s_aPoint[1] = {{0.0f, 0.0f, 950.0f}};
    static const SQxLdPointProfile s_sProfile{1, 1, s_aPoint};
    // The attach rows pass a null head or detection tool and still expect -59993, so the tool
    // handle must be checked before the other argument. Only the baseline query differs: its bool
    // false becomes 0.
    static const std::vector<SHandleRow> s_vetRows = {
        {"QxLd_AttachHandleForCloudPointAP", -59993, [](auto h) { return QxLd_AttachHandleForCloudPointAP(h, nullptr); }},
        {"QxLd_AttachDetectToolForCloudPointAP", -59993,
         [](auto h) { return QxLd_AttachDetectToolForCloudPointAP(h, nullptr); }},
        {"QxLd_DetachHandleForCloudPointAP", -59993, [](auto h) { return QxLd_DetachHandleForCloudPointAP(h); }},
        {"QxLd_SetCloudPointAPParam", -59993, [](auto h) { return QxLd_SetCloudPointAPParam(h, &s_sParam); }},
        {"QxLd_GetCloudPointAPParam", -59993, [](auto h) { return QxLd_GetCloudPointAPParam(h, &s_sParam); }},
        {"QxLd_SetCloudPointAPImageWidth", -59993, [](auto h) { return QxLd_SetCloudPointAPImageWidth(h, 8); }},
        {"QxLd_GetCloudPointAPImageHeight", -59993,
         [](auto h) { return QxLd_GetCloudPointAPImageHeight(h, &s_nHeight); }},
        {"QxLd_SetCloudPointAPBaseLine", -59993, [](auto h) { return QxLd_SetCloudPointAPBaseLine(h, s_aBase, 8); }},
        {"QxLd_EnableCloudPointAPBaseLineMode", -59993,
         [](auto h) { return QxLd_EnableCloudPointAPBaseLineMode(h, true); }},
        {"QxLd_IsEnableCloudPointAPBaseLineMode", 0,
         [](auto h) { return static_cast<int>(QxLd_IsEnableCloudPointAPBaseLineMode(h)); }},
        {"QxLd_BeginCloudPointAfterProc", -59993,
         [](auto h) { return QxLd_BeginCloudPointAfterProc(h, 1, 0, 0, nullptr, nullptr); }},
        {"QxLd_CloudPointAfterProc", -59993, [](auto h) { return QxLd_CloudPointAfterProc(h, &s_sProfile); }},
        {"QxLd_EndCloudPointAfterProc", -59993, [](auto h) { return QxLd_EndCloudPointAfterProc(h); }},
        {"QxLd_DestroyCloudPointAPTool", -59993, [](auto h) { return QxLd_DestroyCloudPointAPTool(h); }},
    };
    return s_vetRows;
}

// A destroyed tool (baseline mode on, so a read through it would say so) is never called
// through: each export answers the null-tool code with one log line, a destroy twice as well,
// and the tool that lives beside it goes on.
TEST_F(DepthAP, DestroyedToolAnswersTheNullToolCode)
{
    QxLdCloudPointAPHandle pDead = QxLd_CreateCloudPointAPTool();
    ASSERT_NE(pDead, nullptr);
    ASSERT_EQ(QxLd_EnableCloudPointAPBaseLineMode(pDead, true), 0);
    ASSERT_EQ(QxLd_DestroyCloudPointAPTool(pDead), 0);
    qxtest::LogCapture oLog;
    for (const SHandleRow& r : ToolRows()) {
        SCOPED_TRACE(r.szExport);
        // Cleared for each row, so the single line counted below belongs to this export alone.
        oLog.Clear();
        EXPECT_EQ(r.fnCall(pDead), r.nNotLive);
        EXPECT_EQ(oLog.Levels(std::string(r.szExport) + ": "), (std::vector<int>{QxLogUtils::keLogWarning}));
        EXPECT_EQ(oLog.Lines().size(), 1u);
    }
    oLog.Clear();
    ASSERT_EQ(QxLd_SetCloudPointAPImageWidth(m_pTool, 8), 0);
    ASSERT_EQ(QxLd_EnableCloudPointAPBaseLineMode(m_pTool, true), 0);
    EXPECT_TRUE(QxLd_IsEnableCloudPointAPBaseLineMode(m_pTool));
    SBlocks sBlocks;
    // With a block size of 1 the row is handed out at once and ending the run adds nothing, hence
    // a single block. The log must stay empty throughout, so the warnings come from the dead
    // handle only.
    ASSERT_EQ(QxLd_BeginCloudPointAfterProc(m_pTool, 1, 0, 0, &OnBlock, &sBlocks), 0);
    const auto vet = PlaneAndStep(0.0f);
    const SQxLdPointProfile sProfile{1, static_cast<uint32_t>(vet.size()), vet.data()};
    ASSERT_EQ(QxLd_CloudPointAfterProc(m_pTool, &sProfile), 0);
    ASSERT_EQ(QxLd_EndCloudPointAfterProc(m_pTool), 0);
    EXPECT_EQ(sBlocks.vetBlockRows, (std::vector<uintptr_t>{1}));
    EXPECT_TRUE(oLog.Lines().empty());
}

// The host destroys the tool from inside its own block callback: the run that called back
// finishes on the object it holds, and the handle is dead from then on.
struct SDestroyInCallback {
    QxLdCloudPointAPHandle pTool = nullptr;
    // Starts at 1, which is not the success code, so a callback that never ran cannot pass for a
    // good destroy.
    int nDestroy = 1;
    int nBlocks = 0;
};

void DestroyOnBlock(const SQxLdImageData*, uintptr_t, void* pUser)
{
    auto* p = static_cast<SDestroyInCallback*>(pUser);
    // Only the first block destroys the tool; a second destroy would overwrite the result with
    // -59993. Later blocks are still counted, so an unexpected one shows up.
    if (p->nBlocks++ == 0) {
        p->nDestroy = QxLd_DestroyCloudPointAPTool(p->pTool);
    }
}

TEST_F(DepthAP, DestroyFromItsOwnCallbackLetsTheRunFinish)
{
    SDestroyInCallback s;
    s.pTool = QxLd_CreateCloudPointAPTool();
    ASSERT_NE(s.pTool, nullptr);
    ASSERT_EQ(QxLd_SetCloudPointAPImageWidth(s.pTool, 8), 0);
    // A block size of 1 makes the callback fire inside the first process call, so the destroy
    // happens while that call is still running. That call must still answer 0, and only the calls
    // after it -59993.
    ASSERT_EQ(QxLd_BeginCloudPointAfterProc(s.pTool, 1, 0, 0, &DestroyOnBlock, &s), 0);
    const auto vet = PlaneAndStep(0.0f);
    const SQxLdPointProfile sProfile{1, static_cast<uint32_t>(vet.size()), vet.data()};
    EXPECT_EQ(QxLd_CloudPointAfterProc(s.pTool, &sProfile), 0);
    EXPECT_EQ(s.nDestroy, 0);
    EXPECT_EQ(s.nBlocks, 1);
    EXPECT_EQ(QxLd_CloudPointAfterProc(s.pTool, &sProfile), -59993);
    EXPECT_EQ(QxLd_EndCloudPointAfterProc(s.pTool), -59993);
    EXPECT_EQ(s.nBlocks, 1);
}

// A destroy on another thread while calls go on: each call answers as the live tool or as a
// dead handle, never from freed memory, and once dead the handle stays dead.
TEST_F(DepthAP, DestroyOnAnotherThreadDuringCalls)
{
    QxLdCloudPointAPHandle pTool = QxLd_CreateCloudPointAPTool();
    ASSERT_NE(pTool, nullptr);
    std::atomic<int> nCalls{0};
    std::atomic<int> nDestroy{1};
    std::thread oDestroyer([&] {
        // The destroy waits for 20 finished calls, so the answers are sure to start with a stretch
        // from the live tool.
        qxtest::WaitUntil([&] { return nCalls.load() >= 20; }, std::chrono::seconds(30));
        nDestroy = QxLd_DestroyCloudPointAPTool(pTool);
    });
    std::vector<int> vetAnswers;
    // The loop stops once the destroy has reported 0, or after 2000 calls. No ASSERT stands
    // between starting the thread and joining it, because leaving the case with an unjoined thread
    // would end the whole program.
    for (int i = 0; i < 2000 && nDestroy.load() != 0; ++i) {
        uint32_t nHeight = 0;
        vetAnswers.push_back(QxLd_GetCloudPointAPImageHeight(pTool, &nHeight));
        ++nCalls;
    }
    oDestroyer.join();
    EXPECT_EQ(nDestroy.load(), 0);
    uint32_t nHeight = 0;
    // One more call after the join, when the destroy has returned. With the 20 calls waited for,
    // that makes the 21 answers required below.
    vetAnswers.push_back(QxLd_GetCloudPointAPImageHeight(pTool, &nHeight));
    ASSERT_GE(vetAnswers.size(), 21u);
    size_t nLive = 0;
    // Counts the unbroken run of zeros at the start. Everything after it must be -59993, so a 0
    // that follows a dead answer fails the case, and so does any third code.
    while (nLive < vetAnswers.size() && vetAnswers[nLive] == 0) {
        ++nLive;
    }
    EXPECT_GE(nLive, 20u);
    for (size_t i = nLive; i < vetAnswers.size(); ++i) {
        EXPECT_EQ(vetAnswers[i], -59993) << i;
    }
}

}  // namespace depth_ap_test
