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
#include "capi/host_call_probe.h"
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
using qxhostcall::CHostCall;
using qxhostcall::CWatchdog;
using qxhostcall::SGate;
using qxhostcall::SLetGo;
using qxhostcall::SRecorder;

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
    uint32_t nToolCommand;         // the head command it sends
    int (*fnDeviceExport)(void* h);  // an export of the device
    const char* szDeviceOp;          // the Corvane library's operation it calls; null: head command 1
};

void PrintTo(const STool& t, std::ostream* os) { *os << t.szName; }

// The trigger mode, read from a Kestrin head register (command 1).
constexpr uint32_t kRegisterRead = 1;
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
     [](void* h) { return QxLd_StopAutoDetectAggregates(h); }, 6, TriggerMode, nullptr},
    {"FaceMarkOnKestrin", EFeed::Marks, [](void* h) { return QxLd_BeginDetectCircleMark(h, false); },
     [](void* h, SRecorder* p) { return QxLd_StartAutoDetectCircleMark(h, OnMarks, p); },
     [](void* h) { return QxLd_StopAutoDetectCircleMark(h); }, [](void* h) { QxLd_EndDetectCircleMark(h); },
     [](void* h) { return QxLd_SetCircleMarkDiameter(h, 9); }, 100, TriggerMode, nullptr},
    // The colour-mark settings stay in the tool's algorithm: none reaches the head. The
    // Corvane library answers the colour correction switch, not the trigger mode.
    {"ColorMarkOnCorvane", EFeed::Pairs, [](void* h) { return QxLd_BeginDetectColorMark(h); },
     [](void* h, SRecorder* p) { return QxLd_StartColorMarkAutoDetect(h, OnColorMarks, p); },
     [](void* h) { return QxLd_StopColorMarkAutoDetect(h); }, [](void* h) { QxLd_EndDetectColorMark(h); }, nullptr,
     0, [](void* h) { return QxLd_EnableColorCortectMatrix(h, true); }, "EnableColorCortectMatrix"},
};

constexpr const char* kCorvaneLibrary = "libQxCorvaneDevice.so";

class ToolHostMoreTest : public qxadv::AdvancedExportTest {
protected:
    virtual const STool& _Tool() const = 0;

    void _Configure(SQxSimHeadConfig& cfg) override
    {
        cfg.nWidth = 320;
        cfg.nHeight = 256;
    }
    // The conveyor streams at 200 frames a second for the aggregate tool; the other heads push
    // only what a case sends, with the mark settings installed.
    void _BeforeOpen() override
    {
        setenv("QXLD_ALGO_DIR", QXLD_FAKES_DIR, 1);
        SQxSimStreamConfig sStream;
        if (_Tool().eFeed == EFeed::Conveyor) {
            sStream.dRate = 200.0;
            sStream.fnShapeFrame = [this](uint32_t nIndex, SQxSimLaserFrame& f) {
                std::lock_guard<std::mutex> guard(m_oSceneLock);
                QxSimConveyor::Apply(m_sConveyor, nIndex, f);
            };
        } else {
            m_pMarks = std::make_unique<CQxSimMarkSettings>(*m_pHead);
            sStream.dRate = 0;
            sStream.sFrame.bLongLayout = true;
        }
        m_pStream = std::make_unique<CQxSimStream>(*m_pHead, sStream);
    }
    void TearDown() override
    {
        m_oGate.Let();
        QxLd_Destroy();
        m_pStream.reset();
        qxadv::AdvancedExportTest::TearDown();
        _ReleaseCorvane();
        m_pMarks.reset();
        if (auto fn = Hook<void (*)(void (*)(const char*, void*), void*)>(kCorvaneLibrary, "QxFakeSetOpHook")) {
            fn(nullptr, nullptr);
        }
        if (auto fn = Hook<FnFakeMarkReset>("libAlgoColorMark.so", "fakeMarkReset")) {
            fn();
        }
    }

    QxLdDeviceHandle Handle(const STool& t) { return t.eFeed == EFeed::Pairs ? m_hCorvane : m_hKestrin; }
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
            fn(qxhostcall::OnFakeOp, &m_oGate);
            return;
        }
        CQxSimHead::CommandFn fnOld = m_pHead->Command(nCommand);
        m_pHead->SetCommand(nCommand, [this, fnOld](const SQxSimPacket& sRequest, std::vector<uint8_t>& vetReply) {
            m_oGate.Pass();
            return fnOld(sRequest, vetReply);
        });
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

    std::mutex m_oSceneLock;
    SQxSimConveyor m_sConveyor;
    std::unique_ptr<CQxSimMarkSettings> m_pMarks;
    std::unique_ptr<CQxSimStream> m_pStream;
    void* m_pCorvane = nullptr;
    uint64_t m_nNextIndex = 1;
    SGate m_oGate;
};

// Table 1: the callback is held inside an export of the tool, of the device, or slow; a host
// thread ends the tool, closes the device, or stops the tool and a third thread ends it.
enum class EHeld { ToolExportEnd, DeviceExportEnd, DeviceExportClose, SlowStopThenEnd };

const char* Name(EHeld e)
{
    switch (e) {
    case EHeld::ToolExportEnd: return "EndInToolExport";
    case EHeld::DeviceExportEnd: return "EndInDeviceExport";
    case EHeld::DeviceExportClose: return "CloseInDeviceExport";
    case EHeld::SlowStopThenEnd: return "StopWhileSlowThenEnd";
    }
    return "?";
}

class MoreToolEndWhileCallbackHeld : public ToolHostMoreTest,
                                     public ::testing::WithParamInterface<std::tuple<STool, EHeld>> {
protected:
    const STool& _Tool() const override { return std::get<0>(GetParam()); }
};

TEST_P(MoreToolEndWhileCallbackHeld, TheCallWaitsForTheCallbackAndNoneBeginsAfter)
{
    const auto& [t, eHeld] = GetParam();
    CWatchdog oDog(std::string("MoreToolEndWhileCallbackHeld ") + t.szName + "_" + Name(eHeld));
    const QxLdDeviceHandle h = Handle(t);
    ASSERT_NO_FATAL_FAILURE(Prepare(t));
    ASSERT_EQ(t.fnBegin(h), 0);
    SRecorder r;
    r.hDevice = h;
    r.pGate = &m_oGate;
    switch (eHeld) {
    case EHeld::ToolExportEnd:
        if (t.fnToolExport == nullptr) {
            GTEST_SKIP() << t.szName << ": no export of the tool reaches the head while it runs";
        }
        HoldAt(nullptr, t.nToolCommand);
        r.fnExport = t.fnToolExport;
        r.fnFirst = [](SRecorder* p) {
            p->pGate->Arm();
            p->fnExport(p->hDevice);
        };
        break;
    case EHeld::DeviceExportEnd:
    case EHeld::DeviceExportClose:
        ASSERT_NO_FATAL_FAILURE(HoldAt(t.szDeviceOp, kRegisterRead));
        r.fnExport = t.fnDeviceExport;
        r.fnFirst = [](SRecorder* p) {
            p->pGate->Arm();
            p->fnExport(p->hDevice);
        };
        break;
    case EHeld::SlowStopThenEnd:
        r.fnFirst = [](SRecorder* p) {
            p->pGate->Arm();
            p->pGate->Pass();
        };
        break;
    }
    ASSERT_EQ(t.fnStart(h, &r), 0);
    ASSERT_NO_FATAL_FAILURE(More(t, 1));
    ASSERT_TRUE(m_oGate.WaitHeld()) << "the callback never reached the hold";

    std::atomic<int> nCode{-12345};
    std::atomic<int> nEndCode{-12345};
    {
        CHostCall oCall(r, [&] {
            if (eHeld == EHeld::DeviceExportClose) {
                nCode = QxLd_CloseDevice(h);
            } else if (eHeld == EHeld::SlowStopThenEnd) {
                nCode = t.fnStop(h);
            } else {
                t.fnEnd(h);
                nCode = 0;
            }
        });
        SLetGo oLetOnFailure{m_oGate};  // before the join, should an assertion leave early
        ASSERT_TRUE(oCall.WaitReturnedOrWaiting());
        EXPECT_FALSE(oCall.Returned()) << "the call returned while the callback was held";
        if (eHeld == EHeld::SlowStopThenEnd) {
            SRecorder rEnd;
            CHostCall oEnd(rEnd, [&] {
                t.fnEnd(h);
                nEndCode = 0;
            });
            SLetGo oLetEnd{m_oGate};
            ASSERT_TRUE(oEnd.WaitReturnedOrWaiting());
            EXPECT_FALSE(oEnd.Returned()) << "the end returned while the callback was held";
            const bool bEndEarly = oEnd.Returned() && r.nEntries.load() != r.nExits.load();
            m_oGate.Let();
            EXPECT_FALSE(bEndEarly) << "the end returned with a callback inside";
        } else {
            m_oGate.Let();
        }
        ASSERT_TRUE(qxtest::WaitUntil([&] { return oCall.Returned(); }, 20s));
        EXPECT_EQ(oCall.InsideAtReturn(), 0) << "a callback was still running when the call returned";
    }
    EXPECT_EQ(nCode.load(), 0);
    if (eHeld == EHeld::SlowStopThenEnd) {
        EXPECT_EQ(nEndCode.load(), 0);
    }
    // Nothing more reaches the callback.
    ASSERT_NO_FATAL_FAILURE(More(t, 3));
    if (eHeld != EHeld::DeviceExportClose) {
        EXPECT_EQ(t.fnStop(h), qxtoolrows::kNoTool) << "the tool outlived its end";
        EXPECT_EQ(QxLd_CloseDevice(h), 0);
    }
    EXPECT_EQ(r.nLate.load(), 0) << "a callback began after the call returned";
    EXPECT_EQ(r.nEntries.load(), r.nExits.load());
}

INSTANTIATE_TEST_SUITE_P(MoreToolsAndHold, MoreToolEndWhileCallbackHeld,
                         ::testing::Combine(::testing::ValuesIn(kTools),
                                            ::testing::Values(EHeld::ToolExportEnd, EHeld::DeviceExportEnd,
                                                              EHeld::DeviceExportClose, EHeld::SlowStopThenEnd)),
                         [](const ::testing::TestParamInfo<std::tuple<STool, EHeld>>& info) {
                             return std::string(std::get<0>(info.param).szName) + "_" +
                                    Name(std::get<1>(info.param));
                         });

// Table 2: a running tool is ended without a stop, its device closed and opened again, or it
// is stopped; then it begins and starts again and its new run delivers.
enum class EAgain { EndWithoutStop, CloseAndReopen, Stop };

const char* Name(EAgain e)
{
    switch (e) {
    case EAgain::EndWithoutStop: return "EndWithoutStop";
    case EAgain::CloseAndReopen: return "CloseAndReopen";
    case EAgain::Stop: return "Stop";
    }
    return "?";
}

class MoreToolRunsAgain : public ToolHostMoreTest, public ::testing::WithParamInterface<std::tuple<STool, EAgain>> {
protected:
    const STool& _Tool() const override { return std::get<0>(GetParam()); }
};

TEST_P(MoreToolRunsAgain, TheNewRunDeliversAndTheOldCallbackIsNotCalledAgain)
{
    const auto& [t, eAgain] = GetParam();
    CWatchdog oDog(std::string("MoreToolRunsAgain ") + t.szName + "_" + Name(eAgain));
    ASSERT_NO_FATAL_FAILURE(Prepare(t));
    ASSERT_EQ(t.fnBegin(Handle(t)), 0);
    SRecorder rOld;
    ASSERT_EQ(t.fnStart(Handle(t), &rOld), 0);
    ASSERT_NO_FATAL_FAILURE(More(t, 1));
    ASSERT_TRUE(qxtest::WaitUntil([&] { return rOld.nResults.load() >= 1; }, 10s)) << "the first run delivered nothing";

    switch (eAgain) {
    case EAgain::EndWithoutStop: t.fnEnd(Handle(t)); break;
    case EAgain::CloseAndReopen: ASSERT_NO_FATAL_FAILURE(Reopen(t)); break;
    case EAgain::Stop: EXPECT_EQ(t.fnStop(Handle(t)), 0); break;
    }
    rOld.bReturned = true;
    EXPECT_EQ(rOld.nEntries.load(), rOld.nExits.load()) << "a callback was still running when the call returned";
    if (eAgain != EAgain::Stop) {
        ASSERT_EQ(t.fnBegin(Handle(t)), 0);
    }
    SRecorder rNew;
    EXPECT_EQ(t.fnStart(Handle(t), &rNew), 0);
    ASSERT_NO_FATAL_FAILURE(More(t, 2));
    EXPECT_TRUE(qxtest::WaitUntil([&] { return rNew.nResults.load() >= 1; }, 10s)) << "the new run delivered nothing";
    t.fnStop(Handle(t));
    EXPECT_EQ(rOld.nLate.load(), 0) << "the old callback was called after the call returned";
}

INSTANTIATE_TEST_SUITE_P(MoreToolsAndEnd, MoreToolRunsAgain,
                         ::testing::Combine(::testing::ValuesIn(kTools),
                                            ::testing::Values(EAgain::EndWithoutStop, EAgain::CloseAndReopen,
                                                              EAgain::Stop)),
                         [](const ::testing::TestParamInfo<std::tuple<STool, EAgain>>& info) {
                             return std::string(std::get<0>(info.param).szName) + "_" +
                                    Name(std::get<1>(info.param));
                         });

}  // namespace tool_end_from_host_more_test
