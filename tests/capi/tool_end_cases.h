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
#include <tuple>
#include <type_traits>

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

}  // namespace tool_end_cases
