// The cases of the tool end tables: a host thread ends, closes or stops a tool while its result
// callback is held on the capture's thread, or ends it and runs it again. A fixture gives the
// tool's handle and its device's, prepares and begins the tool, makes results, holds a head
// command (or a box operation) and opens the device again.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <qxld/qxld_device.h>
#include <qxld/qxld_errors.h>
#include <qxld/qxld_trigger.h>

#include "sim/sim_head.h"
#include "support/test_env.h"

namespace tool_end_cases {

using namespace std::chrono_literals;

// Ends the program with a message when the case has not finished in time.
class CWatchdog {
public:
    explicit CWatchdog(std::string strCase) : m_strCase(std::move(strCase))
    {
        m_oThread = std::thread([this] {
            std::unique_lock<std::mutex> lock(m_oLock);
            if (!m_cv.wait_for(lock, 30s, [this] { return m_bDone; })) {
                std::fprintf(stderr, "FATAL: watchdog: %s hung\n", m_strCase.c_str());
                std::fflush(stderr);
                std::abort();
            }
        });
    }
    ~CWatchdog()
    {
        {
            std::lock_guard<std::mutex> guard(m_oLock);
            m_bDone = true;
        }
        m_cv.notify_all();
        m_oThread.join();
    }

private:
    std::string m_strCase;
    std::mutex m_oLock;
    std::condition_variable m_cv;
    bool m_bDone = false;
    std::thread m_oThread;
};

// Holds the first call that passes while armed until the test lets it go: a fake box operation
// of that name, a head command of that number, or the callback itself.
struct SGate {
    std::mutex oLock;
    std::condition_variable cv;
    bool bArmed = false;
    bool bHeld = false;
    bool bLet = false;
    const char* szOp = nullptr;
    uint32_t nCommand = 0;

    void Arm()
    {
        std::lock_guard<std::mutex> guard(oLock);
        bArmed = true;
    }
    void Pass()
    {
        std::unique_lock<std::mutex> lock(oLock);
        if (!bArmed) {
            return;
        }
        bArmed = false;
        bHeld = true;
        cv.notify_all();
        cv.wait(lock, [&] { return bLet; });
    }
    bool WaitHeld()
    {
        std::unique_lock<std::mutex> lock(oLock);
        return cv.wait_for(lock, 10s, [&] { return bHeld; });
    }
    void Let()
    {
        std::lock_guard<std::mutex> guard(oLock);
        bLet = true;
        cv.notify_all();
    }
};

struct SLetGo {
    SGate& oGate;
    ~SLetGo() { oGate.Let(); }
};

// The gate holds head command nCommand once armed.
inline void HoldHeadCommand(CQxSimHead& oHead, uint32_t nCommand, SGate& oGate)
{
    CQxSimHead::CommandFn fnOld = oHead.Command(nCommand);
    oHead.SetCommand(nCommand, [&oGate, fnOld](const SQxSimPacket& sRequest, std::vector<uint8_t>& vetReply) {
        oGate.Pass();
        return fnOld(sRequest, vetReply);
    });
}

struct STool;

// Counts the callbacks of one run and what the host's call had done when each began; the first
// one does fnFirst.
struct SRecorder {
    std::atomic<int> nEntries{0};
    std::atomic<int> nExits{0};
    std::atomic<int> nLate{0};             // began after the call had returned
    std::atomic<bool> bReturned{false};    // the end, close or stop returned
    void (*fnFirst)(SRecorder*) = nullptr;
    void* hDevice = nullptr;
    void* hTool = nullptr;  // the device for the tools begun on one
    const STool* pTool = nullptr;
    SGate* pGate = nullptr;

    void OnResult()
    {
        const bool bFirst = nEntries.fetch_add(1) == 0;
        if (bReturned.load()) {
            ++nLate;
        }
        if (bFirst && fnFirst != nullptr) {
            fnFirst(this);
        }
        ++nExits;
    }
};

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

// A call of the host on a thread of its own, and what the callbacks did around its return.
class CHostCall {
public:
    template <typename Fn>
    CHostCall(SRecorder& r, Fn fn)
    {
        m_oThread = std::thread([this, &r, fn] {
            m_nTid = static_cast<pid_t>(syscall(SYS_gettid));
            m_bCalled = true;
            fn();
            r.bReturned = true;
            m_nInside = r.nEntries.load() - r.nExits.load();
            m_bReturned = true;
        });
    }
    ~CHostCall() { m_oThread.join(); }
    // The call returned, or its thread waits inside it.
    bool WaitReturnedOrWaiting()
    {
        return qxtest::WaitUntil([&] { return m_bReturned.load() || (m_bCalled.load() && _Sleeping()); }, 10s);
    }
    bool Returned() const { return m_bReturned.load(); }
    int InsideAtReturn() const { return m_nInside.load(); }

private:
    bool _Sleeping() const
    {
        std::ifstream in("/proc/self/task/" + std::to_string(m_nTid.load()) + "/stat");
        std::string str((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t n = str.rfind(')');
        return n != std::string::npos && n + 2 < str.size() && (str[n + 2] == 'S' || str[n + 2] == 'D');
    }

    std::atomic<pid_t> m_nTid{0};
    std::atomic<bool> m_bCalled{false};
    std::atomic<bool> m_bReturned{false};
    std::atomic<int> m_nInside{-1};
    std::thread m_oThread;
};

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

template <class F>
void EndWhileHeld(F& f, const STool& t, EHeld eHeld)
{
    CWatchdog oDog(std::string("ToolEndWhileCallbackHeld ") + t.szName + "_" + Name(eHeld));
    ASSERT_NO_FATAL_FAILURE(f.Prepare(t));
    ASSERT_NO_FATAL_FAILURE(f.Begin(t));
    const auto h = f.Handle(t);
    const QxLdDeviceHandle hDevice = f.DeviceHandle(t);
    SRecorder r;
    r.hDevice = hDevice;
    r.hTool = h;
    r.pTool = &t;
    r.pGate = &f.m_oGate;
    switch (eHeld) {
    case EHeld::ToolExportEnd:
        if (t.fnToolExport == nullptr) {
            GTEST_SKIP() << t.szName << ": no export of the tool reaches the head while it runs";
        }
        f.HoldAt(t.szToolOp, t.nToolCommand);
        r.fnFirst = [](SRecorder* p) {
            p->pGate->Arm();
            p->pTool->fnToolExport(p->hTool);
        };
        break;
    case EHeld::DeviceExportEnd:
    case EHeld::DeviceExportClose:
        f.HoldAt(F::OnHead(t) ? nullptr : kDeviceOp, kRegisterRead);
        r.fnFirst = [](SRecorder* p) {
            p->pGate->Arm();
            DeviceExport(p->hDevice);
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
                nCode = t.fnEnd(h);
            }
        });
        SLetGo oLetOnFailure{f.m_oGate};  // before the join, should an assertion leave early
        ASSERT_TRUE(oCall.WaitReturnedOrWaiting());
        EXPECT_FALSE(oCall.Returned()) << "the call returned while the callback was held";
        if (eHeld == EHeld::SlowStopThenEnd) {
            SRecorder rEnd;
            CHostCall oEnd(rEnd, [&] { nEndCode = t.fnEnd(h); });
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
    f.More(t, 3);
    if (eHeld != EHeld::DeviceExportClose) {
        // The end stopped the capture: the box keeps what it queued, and a close ends the rest.
        EXPECT_EQ(t.fnStop(h), t.nStopGone) << "the tool outlived its end";
        EXPECT_EQ(QxLd_CloseDevice(hDevice), 0);
    }
    EXPECT_EQ(r.nLate.load(), 0) << "a callback began after the call returned";
    EXPECT_EQ(r.nEntries.load(), r.nExits.load());
}

inline std::string HeldName(const ::testing::TestParamInfo<std::tuple<STool, EHeld>>& info)
{
    return std::string(std::get<0>(info.param).szName) + "_" + Name(std::get<1>(info.param));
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

template <class F>
void RunAgain(F& f, const STool& t, EAgain eAgain)
{
    CWatchdog oDog(std::string("ToolRunsAgain ") + t.szName + "_" + Name(eAgain));
    ASSERT_NO_FATAL_FAILURE(f.Prepare(t));
    ASSERT_NO_FATAL_FAILURE(f.Begin(t));
    SRecorder rOld;
    ASSERT_EQ(t.fnStart(f.Handle(t), &rOld), 0);
    ASSERT_NO_FATAL_FAILURE(f.More(t, 1));
    ASSERT_TRUE(qxtest::WaitUntil([&] { return rOld.nEntries.load() >= 1; }, 10s)) << "the first run delivered nothing";

    switch (eAgain) {
    case EAgain::EndWithoutStop: EXPECT_EQ(t.fnEnd(f.Handle(t)), 0); break;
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
    EXPECT_TRUE(qxtest::WaitUntil([&] { return rNew.nEntries.load() >= 1; }, 10s)) << "the new run delivered nothing";
    t.fnStop(f.Handle(t));
    EXPECT_EQ(rOld.nLate.load(), 0) << "the old callback was called after the call returned";
}

}  // namespace tool_end_cases
