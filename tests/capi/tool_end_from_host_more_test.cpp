// The host-thread end tables for more tools: the aggregate tool on a Kestrin head streaming a
// conveyor, the colour-mark tool on a Corvane head, and the infrared face-mark tool on a Kestrin
// head with the mark settings. A host thread ends, closes or stops the tool while its callback is
// held inside an export of the tool or of the device, or just slow: the call waits for the
// callback and none begins after. A tool ended, its device reopened, or stopped, runs again and
// its new run delivers; the old callback is not called again.
//
// The line, rectangle and triangle detectors take no callback: nothing of theirs can be held.
#include <atomic>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <qxld/qxld_aggregate.h>
#include <qxld/qxld_circle_mark_tool.h>
#include <qxld/qxld_color_mark.h>
#include <qxld/qxld_camera.h>
#include <qxld/qxld_service.h>
#include <qxld/qxld_trigger.h>

#include "capi/advanced_fixture.h"
#include "capi/tool_end_cases.h"
#include "capi/tool_rows.h"
#include "fakes/fake_color_mark_module.h"
#include "kernel/unknown.h"
#include "sim/sim_conveyor.h"
#include "sim/sim_mark_settings.h"
#include "sim/sim_marks.h"
#include "sim/sim_stream.h"
#include "support/loaded_fake.h"

namespace tool_end_from_host_more_test {

using namespace std::chrono_literals;
using tool_end_cases::CaseName;
using tool_end_cases::EAgain;
using tool_end_cases::EHeld;
using tool_end_cases::EStorm;
using tool_end_cases::kRegisterRead;
using tool_end_cases::SGate;
using tool_end_cases::SRecorder;

// The start's and the stop's announcements come from the host's thread; the frames' work states
// from the tool's processing thread.
void OnAggregate(int32_t nState, const SQxLd3DPosition*, uint32_t, void* pUser)
{
    static_cast<SRecorder*>(pUser)->OnCallback(nState == QXLD_WORK_STATE_WORK);
}
void OnColorMarks(const SQxLdColorMarkResult*, uint32_t, const SQxLdImageData*, const SQxLdImageData*, void* pUser)
{
    static_cast<SRecorder*>(pUser)->OnCallback(true);
}
void OnMarks(const SQxCircleMarkPosInfo*, uint32_t, void* pUser) { static_cast<SRecorder*>(pUser)->OnCallback(true); }

// How the results are made: the Kestrin head's conveyor stream, its pushed mark frames, or the
// Corvane head's image pairs.
enum class EFeed { Conveyor, Marks, Pairs };

struct STool {
    const char* szName;
    EFeed eFeed;
    int (*fnBegin)(void* h);
    int (*fnStart)(void* h, SRecorder* p);
    int (*fnStop)(void* h);
    void (*fnEnd)(void* h);
    int (*fnToolExport)(void* h);  // an export of the tool that reaches the head (none: null)
    const char* szToolOp;          // always null: it sends head command nToolCommand
    uint32_t nToolCommand;
    int (*fnDeviceExport)(void* h);  // an export of the device
    const char* szDeviceOp;          // the Corvane library's operation it calls; null: head command 1
    int nStopGone = qxtoolrows::kNoTool;  // what the stop answers once the tool is gone
    int (*fnBeside)(void* h, int nTurn) = nullptr;  // a mode switch or single detection (none: null)
};

void PrintTo(const STool& t, std::ostream* os) { *os << t.szName; }

// The trigger mode, read from a Kestrin head register (command 1).
int TriggerMode(void* h)
{
    int nError = 0;
    QxLd_GetTriggerMode(h, &nError);
    return nError;
}

const STool kTools[] = {
    // Switch one: every frame is delivered. Inside the callback a stop is not waited for: it
    // stops the head's stream (command 6) while the tool's delivery is in progress.
    {"Aggregate", EFeed::Conveyor, [](void* h) { return QxLd_BeginDetectAggregate(h); },
     [](void* h, SRecorder* p) {
         const int n = QxLd_SwitchAggragateDetect(h, 1);
         return n != 0 ? n : QxLd_StartAutoDetectAggregates(h, 0, OnAggregate, p);
     },
     [](void* h) { return QxLd_StopAutoDetectAggregates(h); }, [](void* h) { QxLd_EndDetectAggregates(h); },
     [](void* h) { return QxLd_StopAutoDetectAggregates(h); }, nullptr, 6, TriggerMode, nullptr, qxtoolrows::kNoTool,
     // Beside a start: continuous mode off and on, and a single detection.
     [](void* h, int nTurn) {
         return nTurn % 3 == 2 ? QxLd_DetectAggregateLaser(h)
                               : QxLd_SwitchAggragateDetect(h, static_cast<unsigned char>(nTurn % 3));
     }},
    {"FaceMarkOnKestrin", EFeed::Marks, [](void* h) { return QxLd_BeginDetectCircleMark(h, false); },
     [](void* h, SRecorder* p) { return QxLd_StartAutoDetectCircleMark(h, OnMarks, p); },
     [](void* h) { return QxLd_StopAutoDetectCircleMark(h); }, [](void* h) { QxLd_EndDetectCircleMark(h); },
     [](void* h) { return QxLd_SetCircleMarkDiameter(h, 9); }, nullptr, 100, TriggerMode, nullptr},
    // The colour-mark settings stay in the tool's algorithm: none reaches the head. The
    // Corvane library answers the colour correction switch, not the trigger mode.
    {"ColorMarkOnCorvane", EFeed::Pairs, [](void* h) { return QxLd_BeginDetectColorMark(h); },
     [](void* h, SRecorder* p) { return QxLd_StartColorMarkAutoDetect(h, OnColorMarks, p); },
     [](void* h) { return QxLd_StopColorMarkAutoDetect(h); }, [](void* h) { QxLd_EndDetectColorMark(h); }, nullptr,
     nullptr, 0, [](void* h) { return QxLd_EnableColorCortectMatrix(h, true); }, "EnableColorCortectMatrix"},
};

constexpr const char* kCorvaneLibrary = "libQxCorvaneDevice.so";

class ToolHostMoreTest : public qxtoolrows::BulkHeadExportTest {
protected:
    virtual const STool& _Tool() const = 0;

    // The conveyor streams at 200 frames a second for the aggregate tool; the other heads push
    // only what a case sends, with the mark settings installed.
    void _ShapeStream(SQxSimStreamConfig& sStream) override
    {
        if (_Tool().eFeed == EFeed::Conveyor) {
            return;
        }
        m_pMarks = std::make_unique<CQxSimMarkSettings>(*m_pHead);
        sStream.dRate = 0;
        sStream.fnShapeFrame = nullptr;
        sStream.sFrame.bLongLayout = true;
    }
    void TearDown() override
    {
        m_oGate.Let();
        qxtoolrows::BulkHeadExportTest::TearDown();
        _ReleaseCorvane();
        m_pMarks.reset();
        if (auto fn = Hook<void (*)(void (*)(const char*, void*), void*)>(kCorvaneLibrary, "QxFakeSetOpHook")) {
            fn(nullptr, nullptr);
        }
        if (auto fn = Hook<FnFakeMarkReset>("libAlgoColorMark.so", "fakeMarkReset")) {
            fn();
        }
    }

public:
    // What the shared case bodies call.
    QxLdDeviceHandle Handle(const STool& t) { return t.eFeed == EFeed::Pairs ? m_hCorvane : m_hKestrin; }
    QxLdDeviceHandle DeviceHandle(const STool& t) { return Handle(t); }
    void Begin(const STool& t) { ASSERT_EQ(t.fnBegin(Handle(t)), 0); }
    // A hook of the fake Corvane library called with the device the test holds.
    template <typename Fn, typename... A>
    int OnCorvane(const char* szName, A... a)
    {
        auto fn = Hook<Fn>(kCorvaneLibrary, szName);
        EXPECT_NE(fn, nullptr) << szName;
        return m_pCorvane != nullptr && fn != nullptr ? fn(static_cast<IQxDevice*>(m_pCorvane), a...) : -1;
    }
    // The Corvane device behind the handle is held, so pairs can be queued on it after a close
    // too; its pairs are the disc scene, made before the tool reads the resolution.
    void Prepare(const STool& t)
    {
        if (t.eFeed != EFeed::Pairs) {
            return;
        }
        _ReleaseCorvane();
        m_pCorvane = QxLd_QueryHandle(m_hCorvane);
        ASSERT_NE(m_pCorvane, nullptr);
        ASSERT_EQ((OnCorvane<int (*)(IQxDevice*, int, int)>("QxFakeSetDiscScene", 160, 120)), 0);
    }
    void _ReleaseCorvane()
    {
        if (m_pCorvane != nullptr) {
            static_cast<IQxUnknown*>(m_pCorvane)->Release();
            m_pCorvane = nullptr;
        }
    }
    // nCount more results on their way to the tool: mark frames, or pairs each with a mark the
    // colour-mark module answers. The conveyor streams on by itself.
    void More(const STool& t, int nCount)
    {
        if (t.eFeed == EFeed::Marks) {
            SQxSimMarkFrame sFrame;
            sFrame.vetMarks = {{1, 1, 2, 9, 3}, {2, 5, 1, 9, 4}};
            for (int i = 0; i < nCount; ++i) {
                m_pStream->PushTypedRaw(QxSimMarkFrame(sFrame, SQxSimFrameLayout{}));
            }
        } else if (t.eFeed == EFeed::Pairs) {
            // The module may be gone with the tool: then the pairs alone.
            auto fnAnswer = Hook<FnFakeMarkQueueAnswer>("libAlgoColorMark.so", "fakeMarkQueueAnswer");
            auto pAnswer = std::make_unique<SQxFakeMarkAnswer>();
            pAnswer->nCount = 1;
            pAnswer->arrMarks[0].nId = 1;
            pAnswer->arrMarks[0].dZ = 500;
            for (int i = 0; i < nCount && fnAnswer != nullptr; ++i) {
                fnAnswer(pAnswer.get());
            }
            ASSERT_EQ((OnCorvane<int (*)(IQxDevice*, int, int, uint64_t)>("QxFakeQueuePairs", nCount, 0,
                                                                           m_nNextIndex)),
                      0);
            m_nNextIndex += static_cast<uint64_t>(nCount);
        }
    }
    // The gate holds the Corvane library's operation szOp, or the head command, once armed.
    void HoldAt(const char* szOp, uint32_t nCommand)
    {
        if (szOp != nullptr) {
            m_oGate.szOp = szOp;
            auto fn = Hook<void (*)(void (*)(const char*, void*), void*)>(kCorvaneLibrary, "QxFakeSetOpHook");
            ASSERT_NE(fn, nullptr);
            fn(tool_end_cases::OnFakeOp, &m_oGate);
            return;
        }
        tool_end_cases::HoldHeadCommand(*m_pHead, nCommand, m_oGate);
    }
    // Closes the device and opens it again.
    void Reopen(const STool& t)
    {
        if (t.eFeed == EFeed::Pairs) {
            ASSERT_EQ(QxLd_CloseDevice(m_hCorvane), 0);
            m_hCorvane = qxcapi::OpenSearched(0x6, "Corvane-A", nullptr);
            ASSERT_NE(m_hCorvane, nullptr);
            ASSERT_NO_FATAL_FAILURE(Prepare(t));
            return;
        }
        ASSERT_EQ(QxLd_CloseDevice(m_hKestrin), 0);
        m_hKestrin = qxcapi::OpenSearched(0x10, nullptr, nullptr);
        ASSERT_NE(m_hKestrin, nullptr);
    }

    SGate m_oGate;

protected:
    std::unique_ptr<CQxSimMarkSettings> m_pMarks;
    void* m_pCorvane = nullptr;
    uint64_t m_nNextIndex = 1;
};

class MoreToolEndWhileCallbackHeld : public ToolHostMoreTest,
                                     public ::testing::WithParamInterface<std::tuple<STool, EHeld>> {
protected:
    const STool& _Tool() const override { return std::get<0>(GetParam()); }
};

TEST_P(MoreToolEndWhileCallbackHeld, TheCallWaitsForTheCallbackAndNoneBeginsAfter)
{
    tool_end_cases::EndWhileHeld(*this, std::get<0>(GetParam()), std::get<1>(GetParam()),
                                 "MoreToolEndWhileCallbackHeld");
}

INSTANTIATE_TEST_SUITE_P(MoreToolsAndHold, MoreToolEndWhileCallbackHeld,
                         ::testing::Combine(::testing::ValuesIn(kTools),
                                            ::testing::Values(EHeld::ToolExportEnd, EHeld::DeviceExportEnd,
                                                              EHeld::DeviceExportClose, EHeld::SlowStopThenEnd)),
                         CaseName);

class MoreToolRunsAgain : public ToolHostMoreTest, public ::testing::WithParamInterface<std::tuple<STool, EAgain>> {
protected:
    const STool& _Tool() const override { return std::get<0>(GetParam()); }
};

TEST_P(MoreToolRunsAgain, TheNewRunDeliversAndTheOldCallbackIsNotCalledAgain)
{
    tool_end_cases::RunAgain(*this, std::get<0>(GetParam()), std::get<1>(GetParam()), "MoreToolRunsAgain");
}

INSTANTIATE_TEST_SUITE_P(MoreToolsAndEnd, MoreToolRunsAgain,
                         ::testing::Combine(::testing::ValuesIn(kTools),
                                            ::testing::Values(EAgain::EndWithoutStop, EAgain::CloseAndReopen,
                                                              EAgain::Stop)),
                         CaseName);

class MoreToolControlStorm : public ToolHostMoreTest,
                             public ::testing::WithParamInterface<std::tuple<STool, EStorm>> {
protected:
    const STool& _Tool() const override { return std::get<0>(GetParam()); }
};

TEST_P(MoreToolControlStorm, NoHangNoFreedMemoryAndTheToolRunsAgain)
{
    tool_end_cases::Storm(*this, std::get<0>(GetParam()), std::get<1>(GetParam()), "MoreToolControlStorm");
}

INSTANTIATE_TEST_SUITE_P(MoreToolsAndStorm, MoreToolControlStorm,
                         ::testing::Combine(::testing::ValuesIn(kTools),
                                            ::testing::Values(EStorm::TwoStopAndStart, EStorm::StartBesideEndAndBegin,
                                                              EStorm::StartBesideSwitch,
                                                              EStorm::OwnStopBesideHostStop)),
                         CaseName);

}  // namespace tool_end_from_host_more_test
