// A host that ends, stops or closes from inside a Dalbox-style tool's own result callback (the
// circle, 3D model, gangue and counter tools of a Dalbox box, the mark tool of a Kestrin head):
// the callback runs on the capture's thread, inside the delivery the end would wait for. The
// call must come back: an end, a close or QxLd_Destroy is refused there with a log line and the
// tool goes on; a stop takes effect without waiting. The call runs on the capture's thread, so a
// hang is caught by the test's own wait, which then ends the program with a message.
//
// A host thread may also end the tool while an export called from the callback still holds it
// (held at the head by the test); the tool then ends once that export and the delivery returned.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <tuple>

#include <qxld/qxld_3d_object.h>
#include <qxld/qxld_circle.h>
#include <qxld/qxld_circle_mark_tool.h>
#include <qxld/qxld_counter.h>
#include <qxld/qxld_gangue.h>

#include "capi/dalbox_tool_fixture.h"
#include "capi/tool_rows.h"
#include "sim/sim_marks.h"
#include "support/loaded_fake.h"

namespace tool_end_in_callback_test {

using namespace std::chrono_literals;
using qxhostcall::SGate;
using qxpushed::OnCircle;
using qxpushed::OnLaser;
using qxpushed::OnMarks;
using qxpushed::OnObjects;
using qxpushed::StopCounter;
using tool_end_cases::EFeed;

enum class EAct { End, Stop, Close, Destroy };

const char* Name(EAct e)
{
    switch (e) {
    case EAct::End: return "End";
    case EAct::Stop: return "Stop";
    case EAct::Close: return "CloseDevice";
    case EAct::Destroy: return "Destroy";
    }
    return "?";
}

// What the first result's callback does, and what came of it.
struct SInCallback {
    std::atomic<int> nCalls{0};
    std::atomic<bool> bActed{false};
    std::atomic<int> nCode{0};
    int (*fnAct)(SInCallback*) = nullptr;
    void* hDevice = nullptr;
    const struct STool* pTool = nullptr;
    SGate* pGate = nullptr;

    void OnResult()
    {
        if (nCalls.fetch_add(1) == 0) {
            nCode = fnAct(this);
            bActed = true;
        }
    }
};


struct STool {
    const char* szName;
    EFeed eFeed;
    int (*fnBegin)(void* h);
    int (*fnStart)(void* h, SInCallback* p);
    int (*fnStop)(void* h);  // kNoTool once the tool is gone
    int (*fnEnd)(void* h);   // the end export's code, 0 for the void ones
    const char* szEnd;       // the end export's name
    int nEndRefused;         // what the end export answers when it refuses
    int (*fnToHead)(void* h);  // an export of the tool that reaches the head
    const char* szBoxOp;       // the fake box's operation it calls; null: command 100 of the head
};

const STool kTools[] = {
    {"Circle", EFeed::Circle, [](void* h) { return QxLd_BeginDetectCircle(h); },
     [](void* h, SInCallback* p) { return QxLd_StartAutoDetectCircle(h, OnCircle<SInCallback>, p); },
     [](void* h) { return QxLd_StopAutoDetectCircle(h); }, [](void* h) { return QxLd_EndDetectCircle(h); },
     "QxLd_EndDetectCircle", QXLD_E_FAILED, [](void* h) { return QxLd_SetCircleDetectOutputParam(h, 2.5, 1); },
     "SendCommand"},
    {"Model3D", EFeed::Model, [](void* h) { return QxLd_BeginDetect3DObject(h); },
     [](void* h, SInCallback* p) { return QxLd_StartAutoDetect3DObject(h, OnObjects<SInCallback>, p); },
     [](void* h) { return QxLd_StopAutoDetect3DObject(h); }, [](void* h) { return QxLd_EndDetect3DObject(h); },
     "QxLd_EndDetect3DObject", QXLD_E_FAILED, [](void* h) { return QxLd_ConfigDetect3DObjectDistance(h, 10, 90); },
     "ConfigDetectDistance"},
    {"Gangue", EFeed::LoadLaser, [](void* h) { return QxLd_BeginDetectGangue(h); },
     [](void* h, SInCallback* p) { return QxLd_StartAutoDetectGangue(h, 0, OnLaser<SInCallback>, p); },
     [](void* h) { return QxLd_StopAutoDetectGangue(h); },
     [](void* h) {
         QxLd_EndDetectGangue(h);
         return 0;
     },
     "QxLd_EndDetectGangue", 0, [](void* h) { return QxLd_SetGanguePointInterval(h, 3); }, "SendCommand"},
    {"Counter", EFeed::Laser, [](void* h) { return QxLd_BeginDetectCounter(h, 1); },
     [](void* h, SInCallback* p) { return QxLd_CounterStartFromLaser(h, 0, OnLaser<SInCallback>, p); }, StopCounter,
     [](void* h) {
         QxLd_EndDetectCounter(h);
         return 0;
     },
     "QxLd_EndDetectCounter", 0, [](void* h) { return QxLd_EnableSimpleResultMode(h, 1); }, "SendCommand"},
    {"MarkOnKestrin", EFeed::Marks, [](void* h) { return QxLd_BeginDetectCircleMark(h, true); },
     [](void* h, SInCallback* p) { return QxLd_StartAutoDetectCircleMark(h, OnMarks<SInCallback>, p); },
     [](void* h) { return QxLd_StopAutoDetectCircleMark(h); },
     [](void* h) {
         QxLd_EndDetectCircleMark(h);
         return 0;
     },
     "QxLd_EndDetectCircleMark", 0, [](void* h) { return QxLd_SetCircleMarkDiameter(h, 9); }, nullptr},
};

int ActEnd(SInCallback* p) { return p->pTool->fnEnd(p->hDevice); }
int ActStop(SInCallback* p) { return p->pTool->fnStop(p->hDevice); }
int ActToHead(SInCallback* p)
{
    p->pGate->Arm();
    return p->pTool->fnToHead(p->hDevice);
}
int ActClose(SInCallback* p) { return QxLd_CloseDevice(p->hDevice); }
int ActDestroy(SInCallback*)
{
    QxLd_Destroy();
    return 0;
}

class DalboxCallbackTest : public qxpushed::DalboxToolTest {
protected:
    // The source was stopped: the box holds the nCount results nobody took, or the head was
    // told to stop its stream.
    bool Stopped(const STool& t, int nCount)
    {
        if (t.eFeed == EFeed::Marks) {
            return qxtest::WaitUntil([&] { return !m_pHead->IsStreaming(); }, 10s);
        }
        return PendingResults() == nCount;
    }
    // The call made from the callback came back; a hang there would hang the program, so it ends
    // it with a message instead.
    static void AwaitActed(const SInCallback& s, const char* szWhat)
    {
        ASSERT_TRUE(qxtest::WaitUntil([&] { return s.nCalls.load() >= 1; }, 10s)) << "no result reached the callback";
        if (!qxtest::WaitUntil([&] { return s.bActed.load(); }, 30s)) {
            std::fprintf(stderr, "FATAL: %s from the tool's own result callback never returned\n", szWhat);
            std::fflush(stderr);
            std::_Exit(3);
        }
    }
    static std::string LogText()
    {
        std::ifstream in("QuilmLog/QxLdSDK.log");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The tool goes on: more results reach the callback.
    void StillDelivers(const STool& t, SInCallback& s)
    {
        const int nBefore = s.nCalls.load();
        More(t, 3);
        EXPECT_TRUE(qxtest::WaitUntil([&] { return s.nCalls.load() >= nBefore + 3; }, 10s));
    }

    // The tool's export that reaches the head waits at the head, once armed, until let go.
    void HoldAtHead(const STool& t)
    {
        constexpr uint32_t kMarkCommand = 100;
        HoldAt(t.szBoxOp, kMarkCommand);
    }
};

class ToolEndInCallback : public DalboxCallbackTest,
                          public ::testing::WithParamInterface<std::tuple<STool, EAct>> {};

TEST_P(ToolEndInCallback, TheCallComesBackAndTheToolIsLeftSound)
{
    const auto& [t, eAct] = GetParam();
    const QxLdDeviceHandle h = Handle(t);
    ASSERT_NO_FATAL_FAILURE(Prepare(t));
    ASSERT_EQ(t.fnBegin(h), 0);
    ASSERT_NO_FATAL_FAILURE(AfterBegin(t));
    SInCallback s;
    s.hDevice = h;
    s.pTool = &t;
    s.fnAct = eAct == EAct::End ? ActEnd : eAct == EAct::Stop ? ActStop : eAct == EAct::Close ? ActClose : ActDestroy;
    ASSERT_EQ(t.fnStart(h, &s), 0);
    ASSERT_NO_FATAL_FAILURE(More(t, 1));
    ASSERT_NO_FATAL_FAILURE(AwaitActed(s, Name(eAct)));

    switch (eAct) {
    case EAct::End:
        EXPECT_EQ(s.nCode.load(), t.nEndRefused);
        EXPECT_NE(LogText().find(std::string(t.szEnd) + ": refused on the tool's own result thread"),
                  std::string::npos);
        StillDelivers(t, s);
        // From the host's thread the end goes through.
        EXPECT_EQ(t.fnStop(h), 0);
        EXPECT_EQ(t.fnEnd(h), 0);
        EXPECT_EQ(t.fnStop(h), qxtoolrows::kNoTool);
        break;
    case EAct::Stop: {
        EXPECT_EQ(s.nCode.load(), 0);
        // The capture stopped: the box's results stay queued, the head's stream ends, none
        // reaches the callback.
        const int nAtStop = s.nCalls.load();
        More(t, 5);
        EXPECT_TRUE(Stopped(t, 5));
        EXPECT_EQ(s.nCalls.load(), nAtStop);
        // The tool starts again from the host's thread.
        ASSERT_EQ(t.fnStart(h, &s), 0);
        StillDelivers(t, s);
        EXPECT_EQ(t.fnStop(h), 0);
        break;
    }
    case EAct::Close:
        EXPECT_EQ(s.nCode.load(), QXLD_E_FAILED);
        EXPECT_NE(LogText().find("QxLd_CloseDevice: refused in a result callback of the device's tools"),
                  std::string::npos);
        StillDelivers(t, s);
        EXPECT_EQ(t.fnStop(h), 0);
        EXPECT_EQ(QxLd_CloseDevice(h), 0);
        EXPECT_EQ(t.fnStop(h), qxtoolrows::kNoTool);
        break;
    case EAct::Destroy:
        EXPECT_NE(LogText().find("QxLd_Destroy: refused in a tool's result callback"), std::string::npos);
        StillDelivers(t, s);
        EXPECT_EQ(t.fnStop(h), 0);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryToolAndCall, ToolEndInCallback,
                         ::testing::Combine(::testing::ValuesIn(kTools),
                                            ::testing::Values(EAct::End, EAct::Stop, EAct::Close, EAct::Destroy)),
                         [](const ::testing::TestParamInfo<std::tuple<STool, EAct>>& info) {
                             return std::string(std::get<0>(info.param).szName) + "_" +
                                    Name(std::get<1>(info.param));
                         });

// The host's thread ends the tool while an export called from the tool's callback holds it,
// waiting at the head. The export and the callback come back, the tool is gone (and freed with
// nothing of it touched after, shown by ASan), and no later result reaches the callback.
class ToolEndBesideCallbackExport : public DalboxCallbackTest, public ::testing::WithParamInterface<STool> {};

TEST_P(ToolEndBesideCallbackExport, TheToolEndsOnceTheExportAndTheDeliveryReturned)
{
    const STool& t = GetParam();
    const QxLdDeviceHandle h = Handle(t);
    ASSERT_NO_FATAL_FAILURE(Prepare(t));
    ASSERT_EQ(t.fnBegin(h), 0);
    ASSERT_NO_FATAL_FAILURE(AfterBegin(t));
    HoldAtHead(t);
    SInCallback s;
    s.hDevice = h;
    s.pTool = &t;
    s.pGate = &m_oGate;
    s.fnAct = ActToHead;
    ASSERT_EQ(t.fnStart(h, &s), 0);
    ASSERT_NO_FATAL_FAILURE(More(t, 1));
    ASSERT_TRUE(m_oGate.WaitHeld()) << "the export never reached the head";
    // From another host thread the end takes the tool out of the table at once, and returns only
    // once the export and the callback it runs in have returned.
    std::atomic<int> nEnd{1};
    std::atomic<bool> bEndReturned{false};
    std::thread oEnder([&] {
        nEnd.store(t.fnEnd(h));
        bEndReturned.store(true);
    });
    // The tool's own exports would wait for the held one; the end is given time to return.
    EXPECT_FALSE(qxtest::WaitUntil([&] { return bEndReturned.load(); }, 300ms))
        << "the end returned while its callback ran";
    EXPECT_FALSE(s.bActed.load());
    m_oGate.Let();
    oEnder.join();
    EXPECT_EQ(nEnd.load(), 0);
    EXPECT_TRUE(s.bActed.load()) << "the end returned before its callback";
    EXPECT_EQ(s.nCode.load(), 0);
    // The end stopped the capture; what still comes reaches nobody.
    const int nAtEnd = s.nCalls.load();
    More(t, 5);
    EXPECT_EQ(QxLd_CloseDevice(h), 0);
    EXPECT_EQ(s.nCalls.load(), nAtEnd);
}

INSTANTIATE_TEST_SUITE_P(EveryTool, ToolEndBesideCallbackExport, ::testing::ValuesIn(kTools),
                         [](const ::testing::TestParamInfo<STool>& info) { return std::string(info.param.szName); });

}  // namespace tool_end_in_callback_test
