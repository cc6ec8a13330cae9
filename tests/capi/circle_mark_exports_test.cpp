// Circle-mark exports through the C interface: the mark and face-mark tools on a box of the fake
// Dalbox library (detections with known marks) and the mark tool on a simulated Kestrin head
// with the mark settings (saturation, tracing at 120 frames per second, pushed mark frames).
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <qxld/qxld_camera.h>
#include <qxld/qxld_circle_mark_tool.h>
#include <qxld/qxld_laser_output.h>

#include "capi/pushed_head_fixture.h"
#include "capi/tool_rows.h"
#include "kernel/unknown.h"
#include "sim/sim_mark_settings.h"
#include "sim/sim_marks.h"
#include "support/loaded_fake.h"

namespace circle_mark_exports_test {

using namespace qxtoolrows;
using namespace std::chrono_literals;

constexpr int kNoMarkTool = QXLD_E_FAILED;

int HCb(const char* n, void* h) { return Call<int (*)(void*, void (*)(), void*)>(n, h, IgnoreResult, nullptr); }
int HPath(const char* n, void* h) { return Call<int (*)(void*, const char*)>(n, h, "marks/frame"); }

const std::vector<SToolRow> kRows = {
    {"QxLd_DetectCircleMark", H, kNoSdk, kBad, kNoMarkTool},
    {"QxLd_SetCircleMarkDiameter", HI, kNoSdk, kBad, kNoMarkTool},
    {"QxLd_SetCircleMarkSatureate", HI, kNoSdk, kBad, kNoMarkTool},
    {"QxLd_GetCircleMarkSatureate", HP, kNoSdk, kBad, kNoMarkTool},
    {"QxLd_StopAutoDetectCircleMark", H, kNoSdk, kBad, kNoTool},
    // No SDK or handle test: every miss is no result.
    {"QxLd_GetCircleMark3DResult", HPoints, kNoResult, kNoResult, kNoResult},
    {"QxLd_GetCircleMarkResultPointCount", H, 0, 0, 0},
    {"QxLd_SaveCircleMarkFile", HPath, kNoResult, kNoResult, kNoResult},
};

TEST(CircleMarkExportsBeforeInit, EveryRowAnswersItsNoSdkCode)
{
    CheckBeforeInit(kRows);
    EXPECT_EQ(QxLd_BeginDetectCircleMark(nullptr, true), kNoSdk);
    EXPECT_EQ(HCb("QxLd_StartAutoDetectCircleMark", nullptr), kNoSdk);
    int nUnknown = 0;
    QxLd_EndDetectCircleMark(&nUnknown);  // nothing happens
    QxLd_EndDetectCircleMark(nullptr);
}

// What reached a circle-mark callback: the marks of each frame.
struct SMarkLog {
    std::mutex oLock;
    std::vector<std::vector<SQxCircleMarkPosInfo>> vetFrames;

    static void OnMarks(const SQxCircleMarkPosInfo* pMarks, uint32_t nCount, void* pUser)
    {
        auto* p = static_cast<SMarkLog*>(pUser);
        std::lock_guard<std::mutex> guard(p->oLock);
        p->vetFrames.emplace_back(pMarks, pMarks + nCount);
    }
    size_t Frames()
    {
        std::lock_guard<std::mutex> guard(oLock);
        return vetFrames.size();
    }
};

class CircleMarkExports : public qxpushed::PushedHeadExportTest<CQxSimMarkSettings> {
protected:
    // The box's detections hand out the mark scene: three marks, sorted (3, 1), (5, 1), (1, 2).
    void MarkDetections()
    {
        void* pBox = QxLd_QueryHandle(m_hDalbox);
        ASSERT_NE(pBox, nullptr);
        auto fn = Hook<int (*)(void*, int, int)>("libQxDalboxDevice.so", "QxFakeSetDalboxDetection");
        ASSERT_NE(fn, nullptr);
        EXPECT_EQ(fn(pBox, 18, 0), 0);
        static_cast<IQxUnknown*>(pBox)->Release();
    }
    void PushMarks()
    {
        SQxSimMarkFrame sFrame;
        sFrame.vetMarks = {{1, 1, 2, 9, 3}, {2, 5, 1, 9, 4}};
        m_pStream->PushTypedRaw(QxSimMarkFrame(sFrame, SQxSimFrameLayout{}));
    }

};

TEST_F(CircleMarkExports, CodesInTheirOrderWithoutTool)
{
    CheckNullAndNoTool(kRows, m_hKestrin);
    EXPECT_EQ(QxLd_BeginDetectCircleMark(nullptr, true), kBad);
    EXPECT_EQ(QxLd_StartAutoDetectCircleMark(nullptr, nullptr, nullptr), kBad);
    EXPECT_EQ(QxLd_StartAutoDetectCircleMark(m_hKestrin, nullptr, nullptr), QXLD_E_NULL_CALLBACK);
    // The start takes the device before the tool: an unknown handle is a bad handle.
    int nUnknown = 0;
    EXPECT_EQ(HCb("QxLd_StartAutoDetectCircleMark", &nUnknown), kBad);
    EXPECT_EQ(HCb("QxLd_StartAutoDetectCircleMark", m_hKestrin), kNoTool);
    QxLd_EndDetectCircleMark(m_hKestrin);  // nothing to end
}

// Begin true makes the mark tool, false the face-mark tool; the other exports reach the mark
// tool, else the face-mark tool; each end takes one of them away in that order.
TEST_F(CircleMarkExports, BothKindsAreReachedAndEndedMarkFirst)
{
    MarkDetections();
    ASSERT_EQ(QxLd_BeginDetectCircleMark(m_hDalbox, false), 0);
    EXPECT_EQ(QxLd_DetectCircleMark(m_hDalbox), 0) << "the face-mark tool is reached";
    EXPECT_EQ(QxLd_GetCircleMarkResultPointCount(m_hDalbox), 3);
    ASSERT_EQ(QxLd_BeginDetectCircleMark(m_hDalbox, 2), 0);  // any non-zero is true
    EXPECT_EQ(QxLd_GetCircleMarkResultPointCount(m_hDalbox), 0) << "the new mark tool has no result yet";
    EXPECT_EQ(QxLd_DetectCircleMark(m_hDalbox), 0);
    EXPECT_EQ(QxLd_GetCircleMarkResultPointCount(m_hDalbox), 3);
    QxLd_EndDetectCircleMark(m_hDalbox);
    EXPECT_EQ(QxLd_GetCircleMarkResultPointCount(m_hDalbox), 3) << "the face-mark tool's result";
    EXPECT_EQ(QxLd_DetectCircleMark(m_hDalbox), 0);
    QxLd_EndDetectCircleMark(m_hDalbox);
    EXPECT_EQ(QxLd_DetectCircleMark(m_hDalbox), kNoMarkTool);
    EXPECT_EQ(QxLd_GetCircleMarkResultPointCount(m_hDalbox), 0);
}

TEST_F(CircleMarkExports, MarksAreCopiedWithinTheCallersRoom)
{
    MarkDetections();
    ASSERT_EQ(QxLd_BeginDetectCircleMark(m_hDalbox, true), 0);
    EXPECT_EQ(QxLd_SaveCircleMarkFile(m_hDalbox, "marks/frame"), kNoResult);
    ASSERT_EQ(QxLd_DetectCircleMark(m_hDalbox), 0);

    SQxCircleMarkPosInfo asMarks[3] = {};
    asMarks[0].dX = -1;
    int32_t nCount = 0;
    EXPECT_EQ(QxLd_GetCircleMark3DResult(m_hDalbox, asMarks, &nCount), 0);
    EXPECT_EQ(nCount, 3) << "room 0: only the count";
    EXPECT_EQ(asMarks[0].dX, -1);
    EXPECT_EQ(QxLd_GetCircleMark3DResult(m_hDalbox, asMarks, nullptr), 0);
    nCount = 2;
    EXPECT_EQ(QxLd_GetCircleMark3DResult(m_hDalbox, asMarks, &nCount), 0);
    EXPECT_EQ(nCount, 3);
    EXPECT_EQ(asMarks[0].dX, 3);
    EXPECT_EQ(asMarks[0].dY, 1);
    EXPECT_EQ(asMarks[1].dX, 5);
    EXPECT_EQ(asMarks[2].dX, 0) << "beyond the room";

    EXPECT_EQ(QxLd_SaveCircleMarkFile(m_hDalbox, "marks/frame"), 0);
    EXPECT_EQ(QxLd_SaveCircleMarkFile(m_hDalbox, nullptr), QXLD_E_INVALID_ARG);
    // The saturation lives in a Kestrin head: the tool's code, also without a value pointer.
    EXPECT_EQ(QxLd_GetCircleMarkSatureate(m_hDalbox, nullptr), QXLD_E_NOT_SUPPORTED);
}

TEST_F(CircleMarkExports, SettingsReachTheKestrinHead)
{
    ASSERT_EQ(QxLd_BeginDetectCircleMark(m_hKestrin, true), 0);
    ASSERT_EQ(QxLd_SetCircleMarkDiameter(m_hKestrin, 17), 0);
    EXPECT_EQ(m_pFeature->Diameter(), 17);
    ASSERT_EQ(QxLd_SetCircleMarkSatureate(m_hKestrin, 200), 0);
    int32_t nValue = 0;
    EXPECT_EQ(QxLd_GetCircleMarkSatureate(m_hKestrin, &nValue), 0);
    EXPECT_EQ(nValue, 200);
    EXPECT_EQ(QxLd_GetCircleMarkSatureate(m_hKestrin, nullptr), 0);
}

// With tracing on, a start needs the head at exactly 120 frames per second: at 60 it is refused
// before the callback is set; at 120 it starts; with tracing off any rate starts.
TEST_F(CircleMarkExports, TracingStartsOnlyAt120FramesPerSecond)
{
    ASSERT_EQ(QxLd_BeginDetectCircleMark(m_hKestrin, true), 0);
    ASSERT_EQ(QxLd_EnableTraceMark(m_hKestrin, true), 0);
    ASSERT_TRUE(m_pFeature->Trace());
    SMarkLog oRefused;
    SMarkLog oTraced;
    SMarkLog oPlain;
    ASSERT_EQ(QxLd_SetFrameRate(m_hKestrin, 60), 0);
    EXPECT_EQ(QxLd_StartAutoDetectCircleMark(m_hKestrin, &SMarkLog::OnMarks, &oRefused), QXLD_E_MARK_SPECIAL_MODE);

    ASSERT_EQ(QxLd_SetFrameRate(m_hKestrin, 120), 0);
    ASSERT_EQ(QxLd_StartAutoDetectCircleMark(m_hKestrin, &SMarkLog::OnMarks, &oTraced), 0);
    PushMarks();
    ASSERT_TRUE(qxtest::WaitUntil([&] { return oTraced.Frames() >= 1; }, 10s));
    EXPECT_EQ(QxLd_StopAutoDetectCircleMark(m_hKestrin), 0);
    {
        std::lock_guard<std::mutex> guard(oTraced.oLock);
        ASSERT_EQ(oTraced.vetFrames[0].size(), 2u);
        EXPECT_EQ(oTraced.vetFrames[0][0].dX, 5);  // y 1 before y 2
    }

    ASSERT_EQ(QxLd_EnableTraceMark(m_hKestrin, false), 0);
    ASSERT_EQ(QxLd_SetFrameRate(m_hKestrin, 60), 0);
    ASSERT_EQ(QxLd_StartAutoDetectCircleMark(m_hKestrin, &SMarkLog::OnMarks, &oPlain), 0);
    PushMarks();
    ASSERT_TRUE(qxtest::WaitUntil([&] { return oPlain.Frames() >= 1; }, 10s));
    EXPECT_EQ(QxLd_StopAutoDetectCircleMark(m_hKestrin), 0);
    EXPECT_EQ(oRefused.Frames(), 0u) << "the refused start's callback was never set";
    EXPECT_EQ(oTraced.Frames(), 1u);
}

}  // namespace circle_mark_exports_test
