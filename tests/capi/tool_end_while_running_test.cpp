// A circle or circle-mark tool ended while its capture still hands results, through the C
// interface: by its end export, by closing the device, or by QxLd_Destroy without an end. The
// capture may run on after the tool is gone; no result reaches the host's callback once the
// end answered, and none reaches the tool that is gone (shown by ASan).
#include <atomic>
#include <chrono>
#include <string>
#include <tuple>
#include <vector>

#include <qxld/qxld_circle.h>
#include <qxld/qxld_circle_mark_tool.h>

#include "capi/dalbox_box_fixture.h"
#include "capi/tool_rows.h"
#include "sim/sim_marks.h"
#include "support/loaded_fake.h"

namespace tool_end_while_running_test {

using namespace std::chrono_literals;

enum class EEnd { Export, Close, Destroy };
// The C interface starts no mark detection on a Dalbox head (its tracing query answers -80000).
enum class ETool { CircleOnDalbox, MarkOnKestrin };

const char* Name(EEnd e)
{
    switch (e) {
    case EEnd::Export: return "EndExport";
    case EEnd::Close: return "CloseDevice";
    case EEnd::Destroy: return "DestroyWithoutEnd";
    }
    return "?";
}

const char* Name(ETool e)
{
    switch (e) {
    case ETool::CircleOnDalbox: return "CircleOnDalbox";
    case ETool::MarkOnKestrin: return "MarkOnKestrin";
    }
    return "?";
}

std::atomic<int> g_nDelivered{0};

void OnCircle(const SQxLd3DCircleObjectResult*, const SQxLd2DCircleObjectResult*, uint32_t, const SQxLdImageData*,
              const SQxLdImageData*, void*)
{
    ++g_nDelivered;
}

void OnMarks(const SQxCircleMarkPosInfo*, uint32_t, void*) { ++g_nDelivered; }

class ToolEndWhileRunning : public qxpushed::DalboxBoxExportTest,
                            public ::testing::WithParamInterface<std::tuple<ETool, EEnd>> {
protected:
    void SetUp() override
    {
        qxpushed::DalboxBoxExportTest::SetUp();
        g_nDelivered = 0;
    }
    void PushMarks(int nFrames)
    {
        SQxSimMarkFrame sFrame;
        sFrame.vetMarks = {{1, 1, 2, 9, 3}, {2, 5, 1, 9, 4}};
        for (int i = 0; i < nFrames; ++i) {
            m_pStream->PushTypedRaw(QxSimMarkFrame(sFrame, SQxSimFrameLayout{}));
        }
    }
    QxLdDeviceHandle Handle(ETool e) { return e == ETool::MarkOnKestrin ? m_hKestrin : m_hDalbox; }

    // Begins and starts the tool and waits until its results reach the callback.
    void StartDelivering(ETool e)
    {
        const QxLdDeviceHandle h = Handle(e);
        if (e == ETool::CircleOnDalbox) {
            ASSERT_EQ(BoxHook<int (*)(void*, int, int)>("QxFakeSetDalboxDetection")(m_pBox, 12, 0), 0);
            ASSERT_EQ(QxLd_BeginDetectCircle(h), 0);
            ASSERT_EQ(QxLd_StartAutoDetectCircle(h, &OnCircle, nullptr), 0);
        } else {
            ASSERT_EQ(QxLd_BeginDetectCircleMark(h, true), 0);
            ASSERT_EQ(QxLd_StartAutoDetectCircleMark(h, &OnMarks, nullptr), 0);
        }
        More(e, 1);
        ASSERT_TRUE(qxtest::WaitUntil([] { return g_nDelivered >= 1; }, 10s));
    }
    // More results on their way to the capture.
    void More(ETool e, int nCount)
    {
        if (e == ETool::MarkOnKestrin) {
            PushMarks(nCount);
        } else {
            QueueResults(m_nNextIndex, nCount);
        }
        m_nNextIndex += static_cast<uint64_t>(nCount);
    }
    void End(EEnd eEnd, ETool eTool)
    {
        const QxLdDeviceHandle h = Handle(eTool);
        switch (eEnd) {
        case EEnd::Export:
            if (eTool == ETool::CircleOnDalbox) {
                EXPECT_EQ(QxLd_EndDetectCircle(h), 0);
            } else {
                QxLd_EndDetectCircleMark(h);
            }
            break;
        case EEnd::Close: EXPECT_EQ(QxLd_CloseDevice(h), 0); break;
        case EEnd::Destroy: QxLd_Destroy(); break;
        }
    }

    uint64_t m_nNextIndex = 1;
};

TEST_P(ToolEndWhileRunning, NoResultReachesTheCallbackOnceTheEndAnswered)
{
    const auto [eTool, eEnd] = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartDelivering(eTool));
    More(eTool, 40);  // under way while the tool ends
    End(eEnd, eTool);
    const int nAtEnd = g_nDelivered;
    More(eTool, 20);
    if (eEnd == EEnd::Export) {
        // The end stopped the capture its tool started; the results still queued reach nobody.
        EXPECT_EQ(QxLd_CloseDevice(Handle(eTool)), 0);
    }
    EXPECT_EQ(g_nDelivered, nAtEnd);
}

INSTANTIATE_TEST_SUITE_P(EveryToolAndEnd, ToolEndWhileRunning,
                         ::testing::Combine(::testing::Values(ETool::CircleOnDalbox, ETool::MarkOnKestrin),
                                            ::testing::Values(EEnd::Export, EEnd::Close, EEnd::Destroy)),
                         [](const ::testing::TestParamInfo<std::tuple<ETool, EEnd>>& info) {
                             return std::string(Name(std::get<0>(info.param))) + "_" + Name(std::get<1>(info.param));
                         });

}  // namespace tool_end_while_running_test
