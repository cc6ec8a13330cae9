// Probes for a host call made while a tool's callback is held: a watchdog per case, a gate that
// holds one operation of a fake library or one head command (or the callback itself), a recorder
// of the callbacks around the call's return, and the host call on a thread of its own.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/sim_head.h"
#include "support/test_env.h"

namespace qxhostcall {

// Ends the program with a message when the case has not finished in time.
class CWatchdog {
public:
    explicit CWatchdog(std::string strCase) : m_strCase(std::move(strCase))
    {
        m_oThread = std::thread([this] {
            std::unique_lock<std::mutex> lock(m_oLock);
            if (!m_cv.wait_for(lock, std::chrono::seconds(30), [this] { return m_bDone; })) {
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

// Holds the first call that passes while armed until the test lets it go: a fake library's
// operation of that name, a head command, or the callback itself.
struct SGate {
    std::mutex oLock;
    std::condition_variable cv;
    bool bArmed = false;
    bool bHeld = false;
    bool bLet = false;
    const char* szOp = nullptr;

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
        return cv.wait_for(lock, std::chrono::seconds(10), [&] { return bHeld; });
    }
    void Let()
    {
        std::lock_guard<std::mutex> guard(oLock);
        bLet = true;
        cv.notify_all();
    }
};

// Lets the gate go on every way out of a scope, so a failed assertion joins no held thread.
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

// The operation hook of a fake library (QxFakeSetOpHook) that passes the gate at its operation.
inline void OnFakeOp(const char* szOp, void* pUser)
{
    auto* p = static_cast<SGate*>(pUser);
    if (p->szOp != nullptr && std::strcmp(szOp, p->szOp) == 0) {
        p->Pass();
    }
}

// Counts the callbacks of one run and what the host's call had done when each began. The first
// result (a callback that carries one, not an announcement) does fnFirst.
struct SRecorder {
    std::atomic<int> nEntries{0};
    std::atomic<int> nExits{0};
    std::atomic<int> nResults{0};
    std::atomic<int> nLate{0};             // began after the call had returned
    std::atomic<bool> bReturned{false};    // the end, close or stop returned
    void (*fnFirst)(SRecorder*) = nullptr;
    int (*fnExport)(void*) = nullptr;  // an export fnFirst may call on hExport
    void* hExport = nullptr;
    std::atomic<int> nExportCode{-12345};  // what that export answered, when fnFirst keeps it
    SGate* pGate = nullptr;

    void OnCallback(bool bResult)
    {
        ++nEntries;
        if (bReturned.load()) {
            ++nLate;
        }
        if (bResult && nResults.fetch_add(1) == 0 && fnFirst != nullptr) {
            fnFirst(this);
        }
        ++nExits;
    }
    void OnResult() { OnCallback(true); }
};

// The thread of kernel id nTid sleeps (waits for something), as /proc tells.
inline bool TaskSleeping(pid_t nTid)
{
    std::ifstream in("/proc/self/task/" + std::to_string(nTid) + "/stat");
    std::string str((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t n = str.rfind(')');
    return n != std::string::npos && n + 2 < str.size() && (str[n + 2] == 'S' || str[n + 2] == 'D');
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
        return qxtest::WaitUntil([&] { return m_bReturned.load() || (m_bCalled.load() && _Sleeping()); },
                                 std::chrono::seconds(10));
    }
    bool Returned() const { return m_bReturned.load(); }
    int InsideAtReturn() const { return m_nInside.load(); }

private:
    bool _Sleeping() const { return TaskSleeping(m_nTid.load()); }

    std::atomic<pid_t> m_nTid{0};
    std::atomic<bool> m_bCalled{false};
    std::atomic<bool> m_bReturned{false};
    std::atomic<int> m_nInside{-1};
    std::thread m_oThread;
};

}  // namespace qxhostcall
