/*
 * Stores the number of calls and the last arguments' text for each operation name, behind one
 * mutex. Recording a call then runs an optional hook, which a reset leaves installed.
 */
#include "fake_op_log.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <utility>

namespace {

struct OpLog {
    std::mutex oLock;
    std::map<std::string, std::pair<int, std::string>> mapOps;  // name -> count, last arguments
    void (*fnHook)(const char*, void*) = nullptr;
    void* pHookUser = nullptr;
};

OpLog& Log()
{
    static OpLog s_oLog;
    return s_oLog;
}

}  // namespace

void QxFakeRecordOp(const char* szOp, const std::string& strArgs)
{
    void (*fnHook)(const char*, void*) = nullptr;
    void* pHookUser = nullptr;
    {
        std::lock_guard<std::mutex> guard(Log().oLock);
        // The first call of a name creates its entry with count 0, so the increment gives 1.
        auto& entry = Log().mapOps[szOp];
        ++entry.first;
        entry.second = strArgs;
        // Copied as a pair under the lock and called after its release, so the hook may block or
        // query the log without a deadlock. A replaced hook can still be running, so its pUser
        // must outlive that call.
        fnHook = Log().fnHook;
        pHookUser = Log().pHookUser;
    }
    if (fnHook != nullptr) {
        fnHook(szOp, pHookUser);
    }
}

int QxFakeLastOp(const char* szOp, char* szArgs, uint32_t nCapacity)
{
    if (szOp == nullptr) {
        return 0;
    }
    std::lock_guard<std::mutex> guard(Log().oLock);
    const auto it = Log().mapOps.find(szOp);
    if (it == Log().mapOps.end()) {
        return 0;
    }
    if (szArgs != nullptr && nCapacity > 0) {
        // Longer text is cut to nCapacity - 1 characters plus the terminator.
        std::snprintf(szArgs, nCapacity, "%s", it->second.second.c_str());
    }
    return it->second.first;
}

void QxFakeResetOps()
{
    std::lock_guard<std::mutex> guard(Log().oLock);
    Log().mapOps.clear();
}

void QxFakeSetOpHook(void (*fnHook)(const char* szOp, void* pUser), void* pUser)
{
    std::lock_guard<std::mutex> guard(Log().oLock);
    Log().fnHook = fnHook;
    Log().pHookUser = pUser;
}
