// The cases of the tool end tables: a host thread ends, closes or stops a tool while its result
// callback is held on the capture's thread, or ends it and runs it again. A fixture gives the
// tool's handle and its device's, prepares and begins the tool, makes results, holds a head
// command (or a box operation) and opens the device again. The tool rows may be of another
// table's kind: the same fields, an end that returns nothing, and a device export of their own.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <type_traits>
#include <vector>

#include <qxld/qxld_device.h>
#include <qxld/qxld_errors.h>
#include <qxld/qxld_trigger.h>

#include "capi/host_call_probe.h"
#include "support/test_env.h"

namespace tool_end_cases {

using namespace std::chrono_literals;
using qxhostcall::CHostCall;
using qxhostcall::CWatchdog;
using qxhostcall::HoldHeadCommand;
using qxhostcall::OnFakeOp;
using qxhostcall::SGate;
using qxhostcall::SLetGo;
using qxhostcall::SRecorder;

// How the results are made: the box's laser results (LoadLaser: passed on once the box announced
// a load), its model scene, its circles, the Kestrin head's mark or laser frames, or the blocks
// of a head that divides its scan, or the parcels of a logistics head.
enum class EFeed { Laser, LoadLaser, Model, Circle, Marks, HeadLaser, DivRebar, Parcels };

struct STool {
    const char* szName;
    EFeed eFeed;
    int (*fnBegin)(void* h);
    int (*fnStart)(void* h, SRecorder* p);
    int (*fnStop)(void* h);
    int (*fnEnd)(void* h);   // 0 for the void ends
    int (*fnToolExport)(void* h);  // an export of the tool that reaches the box or the head (none: null)
    const char* szToolOp;          // the box operation it calls; null: head command nToolCommand
    uint32_t nToolCommand;
    int nStopGone = QXLD_E_NO_TOOL;  // what the stop answers once the tool is gone
    int (*fnBeside)(void* h, int nTurn) = nullptr;  // a mode switch or single detection (none: null)
};

inline void PrintTo(const STool& t, std::ostream* os) { *os << t.szName; }

// The device export the callback calls: the trigger mode, read from the box or from a head
// register (command 1).
constexpr const char* kDeviceOp = "GetTriggerMode";
constexpr uint32_t kRegisterRead = 1;
inline int DeviceExport(void* h)
{
    int nError = 0;
    QxLd_GetTriggerMode(h, &nError);
    return nError;
}

// The first result's callback calls its export, once the gate is armed.
inline void ArmAndExport(SRecorder* p)
{
    p->pGate->Arm();
    p->fnExport(p->hExport);
}

// The tool's end; 0 for the ends that return nothing.
template <class T>
int EndTool(const T& t, void* h)
{
    if constexpr (std::is_void_v<decltype(t.fnEnd(h))>) {
        t.fnEnd(h);
        return 0;
    } else {
        return t.fnEnd(h);
    }
}

// Table 1: the callback is held inside an export of the tool, of the device, or slow; a host
// thread ends the tool, closes the device, or stops the tool and a third thread ends it.
enum class EHeld { ToolExportEnd, DeviceExportEnd, DeviceExportClose, SlowStopThenEnd };

inline const char* Name(EHeld e)
{
    switch (e) {
    case EHeld::ToolExportEnd: return "EndInToolExport";
    case EHeld::DeviceExportEnd: return "EndInDeviceExport";
    case EHeld::DeviceExportClose: return "CloseInDeviceExport";
    case EHeld::SlowStopThenEnd: return "StopWhileSlowThenEnd";
    }
    return "?";
}

template <class F, class T>
void EndWhileHeld(F& f, const T& t, EHeld eHeld, const char* szSuite = "ToolEndWhileCallbackHeld")
{
    CWatchdog oDog(std::string(szSuite) + " " + t.szName + "_" + Name(eHeld));
    ASSERT_NO_FATAL_FAILURE(f.Prepare(t));
    ASSERT_NO_FATAL_FAILURE(f.Begin(t));
    const auto h = f.Handle(t);
    const QxLdDeviceHandle hDevice = f.DeviceHandle(t);
    SRecorder r;
    r.pGate = &f.m_oGate;
    switch (eHeld) {
    case EHeld::ToolExportEnd:
        if (t.fnToolExport == nullptr) {
            GTEST_SKIP() << t.szName << ": no export of the tool reaches the head while it runs";
        }
        ASSERT_NO_FATAL_FAILURE(f.HoldAt(t.szToolOp, t.nToolCommand));
        r.fnExport = t.fnToolExport;
        r.hExport = h;
        r.fnFirst = ArmAndExport;
        break;
    case EHeld::DeviceExportEnd:
    case EHeld::DeviceExportClose:
        // A row may name its own device export and the fake library's operation it reaches.
        if constexpr (requires { t.fnDeviceExport; }) {
            ASSERT_NO_FATAL_FAILURE(f.HoldAt(t.szDeviceOp, kRegisterRead));
            r.fnExport = t.fnDeviceExport;
        } else {
            ASSERT_NO_FATAL_FAILURE(f.HoldAt(F::OnHead(t) ? nullptr : kDeviceOp, kRegisterRead));
            r.fnExport = DeviceExport;
        }
        r.hExport = hDevice;
        r.fnFirst = ArmAndExport;
        break;
    case EHeld::SlowStopThenEnd:
        r.fnFirst = [](SRecorder* p) {
            p->pGate->Arm();
            p->pGate->Pass();
        };
        break;
    }
    ASSERT_EQ(t.fnStart(h, &r), 0);
    ASSERT_NO_FATAL_FAILURE(f.More(t, 1));
    ASSERT_TRUE(f.m_oGate.WaitHeld()) << "the callback never reached the hold";

    std::atomic<int> nCode{-12345};
    std::atomic<int> nEndCode{-12345};
    {
        CHostCall oCall(r, [&] {
            if (eHeld == EHeld::DeviceExportClose) {
                nCode = QxLd_CloseDevice(hDevice);
            } else if (eHeld == EHeld::SlowStopThenEnd) {
                nCode = t.fnStop(h);
            } else {
                nCode = EndTool(t, h);
            }
        });
        SLetGo oLetOnFailure{f.m_oGate};  // before the join, should an assertion leave early
        ASSERT_TRUE(oCall.WaitReturnedOrWaiting());
        EXPECT_FALSE(oCall.Returned()) << "the call returned while the callback was held";
        if (eHeld == EHeld::SlowStopThenEnd) {
            SRecorder rEnd;
            CHostCall oEnd(rEnd, [&] { nEndCode = EndTool(t, h); });
            SLetGo oLetEnd{f.m_oGate};
            ASSERT_TRUE(oEnd.WaitReturnedOrWaiting());
            EXPECT_FALSE(oEnd.Returned()) << "the end returned while the callback was held";
            const bool bEndEarly = oEnd.Returned() && r.nEntries.load() != r.nExits.load();
            f.m_oGate.Let();
            EXPECT_FALSE(bEndEarly) << "the end returned with a callback inside";
        } else {
            f.m_oGate.Let();
        }
        ASSERT_TRUE(qxtest::WaitUntil([&] { return oCall.Returned(); }, 20s));
        EXPECT_EQ(oCall.InsideAtReturn(), 0) << "a callback was still running when the call returned";
    }
    EXPECT_EQ(nCode.load(), 0);
    if (eHeld == EHeld::SlowStopThenEnd) {
        EXPECT_EQ(nEndCode.load(), 0);
    }
    // Nothing more reaches the callback.
    ASSERT_NO_FATAL_FAILURE(f.More(t, 3));
    if (eHeld != EHeld::DeviceExportClose) {
        // The end stopped the capture: the box keeps what it queued, and a close ends the rest.
        EXPECT_EQ(t.fnStop(h), t.nStopGone) << "the tool outlived its end";
        EXPECT_EQ(QxLd_CloseDevice(hDevice), 0);
    }
    EXPECT_EQ(r.nLate.load(), 0) << "a callback began after the call returned";
    EXPECT_EQ(r.nEntries.load(), r.nExits.load());
}

// Table 2: a running tool is ended without a stop, its device closed and opened again, or it
// is stopped; then it begins and starts again and its new run delivers.
enum class EAgain { EndWithoutStop, CloseAndReopen, Stop };

inline const char* Name(EAgain e)
{
    switch (e) {
    case EAgain::EndWithoutStop: return "EndWithoutStop";
    case EAgain::CloseAndReopen: return "CloseAndReopen";
    case EAgain::Stop: return "Stop";
    }
    return "?";
}

// Table 3: host threads at once on one tool's run controls: two threads each stopping and
// starting it; one starting while another ends and begins it; one starting and stopping beside
// another switching what a run does or detecting once. None hangs or touches freed memory; the
// storm's last stop leaves no callback behind, and the tool, begun again, delivers a new run.
// With it, held at a known point: a host thread stops the tool while its callback is held, and
// the callback, let go, stops its own tool while that stop waits for it.
enum class EStorm { TwoStopAndStart, StartBesideEndAndBegin, StartBesideSwitch, OwnStopBesideHostStop };

inline const char* Name(EStorm e)
{
    switch (e) {
    case EStorm::TwoStopAndStart: return "TwoThreadsStopAndStart";
    case EStorm::StartBesideEndAndBegin: return "StartBesideEndAndBegin";
    case EStorm::StartBesideSwitch: return "StartBesideSwitch";
    case EStorm::OwnStopBesideHostStop: return "OwnStopBesideHostStop";
    }
    return "?";
}

// Names a case of either table: its tool and its way.
struct SCaseName {
    template <class T, class E>
    std::string operator()(const ::testing::TestParamInfo<std::tuple<T, E>>& info) const
    {
        return std::string(std::get<0>(info.param).szName) + "_" + Name(std::get<1>(info.param));
    }
};
inline constexpr SCaseName CaseName{};

// Both runs count results only: announcements may come before them.
template <class F, class T>
void RunAgain(F& f, const T& t, EAgain eAgain, const char* szSuite = "ToolRunsAgain")
{
    CWatchdog oDog(std::string(szSuite) + " " + t.szName + "_" + Name(eAgain));
    ASSERT_NO_FATAL_FAILURE(f.Prepare(t));
    ASSERT_NO_FATAL_FAILURE(f.Begin(t));
    SRecorder rOld;
    ASSERT_EQ(t.fnStart(f.Handle(t), &rOld), 0);
    ASSERT_NO_FATAL_FAILURE(f.More(t, 1));
    ASSERT_TRUE(qxtest::WaitUntil([&] { return rOld.nResults.load() >= 1; }, 10s)) << "the first run delivered nothing";

    switch (eAgain) {
    case EAgain::EndWithoutStop: EXPECT_EQ(EndTool(t, f.Handle(t)), 0); break;
    case EAgain::CloseAndReopen: ASSERT_NO_FATAL_FAILURE(f.Reopen(t)); break;
    case EAgain::Stop: EXPECT_EQ(t.fnStop(f.Handle(t)), 0); break;
    }
    rOld.bReturned = true;
    EXPECT_EQ(rOld.nEntries.load(), rOld.nExits.load()) << "a callback was still running when the call returned";
    if (eAgain != EAgain::Stop) {
        ASSERT_NO_FATAL_FAILURE(f.Begin(t));
    }
    SRecorder rNew;
    EXPECT_EQ(t.fnStart(f.Handle(t), &rNew), 0);
    ASSERT_NO_FATAL_FAILURE(f.More(t, 2));
    EXPECT_TRUE(qxtest::WaitUntil([&] { return rNew.nResults.load() >= 1; }, 10s)) << "the new run delivered nothing";
    t.fnStop(f.Handle(t));
    EXPECT_EQ(rOld.nLate.load(), 0) << "the old callback was called after the call returned";
}

// The storm's threads run for this long (or this many turns each), the test thread feeding the
// tool meanwhile.
constexpr auto kStormTime = 1500ms;
constexpr int kStormTurns = 400;

// The host's stop holds the tool's controls while it waits for the held callback; the callback's
// own stop must not wait for them in turn.
template <class F, class T>
void OwnStopBesideHostStop(F& f, const T& t)
{
    const auto h = f.Handle(t);
    SRecorder r;
    r.pGate = &f.m_oGate;
    r.fnExport = t.fnStop;
    r.hExport = h;
    r.fnFirst = [](SRecorder* p) {
        p->pGate->Arm();
        p->pGate->Pass();
        p->nExportCode = p->fnExport(p->hExport);
    };
    ASSERT_EQ(t.fnStart(h, &r), 0);
    ASSERT_NO_FATAL_FAILURE(f.More(t, 1));
    ASSERT_TRUE(f.m_oGate.WaitHeld()) << "the callback never reached the hold";
    std::atomic<int> nCode{-12345};
    {
        CHostCall oStop(r, [&] { nCode = t.fnStop(h); });
        SLetGo oLetOnFailure{f.m_oGate};
        ASSERT_TRUE(oStop.WaitReturnedOrWaiting());
        EXPECT_FALSE(oStop.Returned()) << "the stop returned while the callback was held";
        f.m_oGate.Let();
        ASSERT_TRUE(qxtest::WaitUntil([&] { return oStop.Returned(); }, 20s)) << "the stops wait for each other";
        EXPECT_EQ(oStop.InsideAtReturn(), 0) << "a callback was still running when the stop returned";
    }
    EXPECT_EQ(nCode.load(), 0);
    EXPECT_EQ(r.nExportCode.load(), 0) << "the callback's own stop";
    EXPECT_EQ(r.nLate.load(), 0) << "a callback began after the stop returned";
}

template <class F, class T>
void Storm(F& f, const T& t, EStorm eStorm, const char* szSuite = "ToolControlStorm")
{
    CWatchdog oDog(std::string(szSuite) + " " + t.szName + "_" + Name(eStorm));
    int (*fnBeside)(void*, int) = nullptr;
    if constexpr (requires { t.fnBeside; }) {
        fnBeside = t.fnBeside;
    }
    if (eStorm == EStorm::StartBesideSwitch && fnBeside == nullptr) {
        GTEST_SKIP() << t.szName << ": no switch of what a run does and no single detection";
    }
    if (eStorm == EStorm::StartBesideEndAndBegin && t.fnBegin == nullptr) {
        GTEST_SKIP() << t.szName << ": each begin makes a new handle";
    }
    ASSERT_NO_FATAL_FAILURE(f.Prepare(t));
    ASSERT_NO_FATAL_FAILURE(f.Begin(t));
    const auto h = f.Handle(t);
    if (eStorm == EStorm::OwnStopBesideHostStop) {
        ASSERT_NO_FATAL_FAILURE(OwnStopBesideHostStop(f, t));
    }
    SRecorder rStorm;
    std::atomic<bool> bStop{false};
    const auto fnTurns = [&](auto fnTurn) {
        return std::thread([&bStop, fnTurn] {
            for (int i = 0; i < kStormTurns && !bStop.load(); ++i) {
                fnTurn(i);
            }
        });
    };
    std::vector<std::thread> vetThreads;
    switch (eStorm) {
    case EStorm::OwnStopBesideHostStop:
        break;
    case EStorm::TwoStopAndStart:
        for (int n = 0; n < 2; ++n) {
            vetThreads.push_back(fnTurns([&](int) {
                t.fnStop(h);
                t.fnStart(h, &rStorm);
            }));
        }
        break;
    case EStorm::StartBesideEndAndBegin:
        vetThreads.push_back(fnTurns([&](int) { t.fnStart(h, &rStorm); }));
        vetThreads.push_back(fnTurns([&](int) {
            EndTool(t, h);
            t.fnBegin(h);
        }));
        break;
    case EStorm::StartBesideSwitch:
        vetThreads.push_back(fnTurns([&](int) {
            t.fnStart(h, &rStorm);
            t.fnStop(h);
        }));
        vetThreads.push_back(fnTurns([&](int i) { fnBeside(h, i); }));
        break;
    }
    const auto tpEnd = std::chrono::steady_clock::now() + kStormTime;
    while (!vetThreads.empty() && std::chrono::steady_clock::now() < tpEnd) {
        f.More(t, 1);
        std::this_thread::sleep_for(5ms);  // the head's pace
    }
    bStop = true;
    for (std::thread& th : vetThreads) {
        th.join();
    }
    // The last stop: no callback of the storm's runs after it returns.
    t.fnStop(h);
    rStorm.bReturned = true;
    EXPECT_EQ(rStorm.nEntries.load(), rStorm.nExits.load()) << "a callback still ran after the last stop";

    // Begun again (the storm may have left it ended), it starts once more and delivers.
    EndTool(t, h);
    ASSERT_NO_FATAL_FAILURE(f.Begin(t));
    const auto hNew = f.Handle(t);
    SRecorder rNew;
    ASSERT_EQ(t.fnStart(hNew, &rNew), 0);
    ASSERT_NO_FATAL_FAILURE(f.More(t, 2));
    EXPECT_TRUE(qxtest::WaitUntil([&] { return rNew.nResults.load() >= 1; }, 10s)) << "the new run delivered nothing";
    EXPECT_EQ(t.fnStop(hNew), 0);
    EXPECT_EQ(rStorm.nLate.load(), 0) << "a callback of the storm came after its last stop";
}

}  // namespace tool_end_cases
