/*
 * Formats printf-style lines and passes them to an optional hook and, through spdlog, to stderr
 * and a rotating file. PrintLogV copies the logger and the hook out of the one shared LogState
 * under oLock, calls the hook with no lock held, then WriteLine counts repeats and Emit writes.
 * Without a logger, which Init makes and Destroy drops, errors and warnings still reach stderr.
 * Level and parameter bits live in LogState apart from the sinks, so they may be set before Init
 * and outlast Destroy.
 */
#include "kernel/log.h"

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <utility>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace QxLogUtils {
namespace {

constexpr size_t kMaxFileBytes = 10u * 1024u * 1024u;
constexpr size_t kMaxFiles = 5;

struct LogState {
    std::mutex oLock;
    std::shared_ptr<spdlog::logger> pLogger;  // null: stderr fallback only
    std::shared_ptr<spdlog::sinks::sink> pStderr;
    std::shared_ptr<spdlog::sinks::sink> pFile;
    int nFileLevel = keLogInfo;
    int nParam = 2;
    // Shared, so that a call under way keeps the function alive after SetHook has replaced it.
    std::shared_ptr<LogHook> pHook;
    // Calls of a hook in progress, and the thread of each: a replaced hook is waited for.
    std::condition_variable cvHookLeft;
    std::vector<std::pair<const LogHook*, std::thread::id>> vetHookCalls;
    // The last line written and how often it came again since, under oWriteLock (taken
    // after oLock, never before it), which also keeps lines in the order they were counted.
    std::mutex oWriteLock;
    bool bRunHeld = false;
    int nRunLevel = 0;
    std::string strRunText;
    uint64_t nRunRepeats = 0;
};

LogState& State()
{
    static LogState* s = new LogState();  // outlives static destructors of other objects
    return *s;
}

// Levels here rise with detail, in spdlog with severity; a value outside 1 to 4 becomes debug.
spdlog::level::level_enum ToSpd(int nLevel)
{
    switch (nLevel) {
    case keLogError: return spdlog::level::err;
    case keLogWarning: return spdlog::level::warn;
    case keLogInfo: return spdlog::level::info;
    default: return spdlog::level::debug;
    }
}

int EffectiveFileLevel(const LogState& s) { return (s.nParam & 4) ? keLogDebug : s.nFileLevel; }

// Call under oLock whenever sinks or settings change. The logger passes debug and above, and each
// sink filters for itself: with nFileLevel 3, nParam 2 gives the file info and stderr warnings,
// while nParam 3 brings stderr to info too.
void ApplyLevels(LogState& s)
{
    const int nFile = EffectiveFileLevel(s);
    if (s.pFile) {
        s.pFile->set_level((s.nParam & 2) ? ToSpd(nFile) : spdlog::level::off);
    }
    if (s.pStderr) {
        s.pStderr->set_level((s.nParam & 1) ? ToSpd(nFile) : spdlog::level::warn);
    }
    if (s.pLogger) {
        s.pLogger->set_level(spdlog::level::debug);
        s.pLogger->flush_on(spdlog::level::warn);
    }
}

std::string LogDirectory()
{
    const char* szDir = std::getenv("QXLD_LOG_DIR");
    if (szDir != nullptr && *szDir != '\0') {
        return szDir;
    }
    return "QuilmLog";
}

// Under oLock: whether a sink takes a line of this level.
bool IsWritten(const LogState& s, int nLevel)
{
    if (!s.pLogger) {
        return nLevel <= keLogWarning;
    }
    const int nFile = EffectiveFileLevel(s);
    // These tests mirror the sink levels of ApplyLevels; if the two drift apart, a line that a
    // sink would take is dropped before it gets there.
    const bool bStderr = (s.nParam & 1) ? nLevel <= nFile : nLevel <= keLogWarning;
    const bool bFile = s.pFile && (s.nParam & 2) != 0 && nLevel <= nFile;
    return bStderr || bFile;
}

void Emit(const std::shared_ptr<spdlog::logger>& pLogger, int nLevel, const char* szText)
{
    if (pLogger) {
        // The text goes in as an argument, since braces in it would be read as placeholders if it
        // were the format.
        pLogger->log(ToSpd(nLevel), "{}", szText);
    } else if (nLevel <= keLogWarning) {
        std::fprintf(stderr, "qxld %c %s\n", nLevel == keLogError ? 'E' : 'W', szText);
    }
}

// Under oWriteLock: the count of the line held, when it came again, and nothing held after.
void FlushRun(LogState& s, const std::shared_ptr<spdlog::logger>& pLogger)
{
    if (s.bRunHeld && s.nRunRepeats != 0) {
        const std::string strCount =
            s.strRunText + " repeated " + std::to_string(static_cast<unsigned long long>(s.nRunRepeats)) + " times";
        Emit(pLogger, s.nRunLevel, strCount.c_str());
    }
    s.bRunHeld = false;
    s.nRunRepeats = 0;
    s.strRunText.clear();
}

// A line the same as the one before (text and level) is counted, not written.
void WriteLine(LogState& s, const std::shared_ptr<spdlog::logger>& pLogger, int nLevel, const char* szText)
{
    std::lock_guard<std::mutex> guard(s.oWriteLock);
    // A text logged three times in a row is written once and leaves nRunRepeats at 2. Lines no
    // sink takes do not get here, so a filtered debug line between two equal warnings does not end
    // the run.
    if (s.bRunHeld && s.nRunLevel == nLevel && s.strRunText == szText) {
        ++s.nRunRepeats;
        return;
    }
    FlushRun(s, pLogger);
    Emit(pLogger, nLevel, szText);
    s.bRunHeld = true;
    s.nRunLevel = nLevel;
    s.strRunText = szText;
}

}  // namespace

bool Init()
{
    LogState& s = State();
    std::lock_guard<std::mutex> guard(s.oLock);
    if (s.pLogger) {
        return true;
    }
    std::vector<spdlog::sink_ptr> vetSinks;
    s.pStderr = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    vetSinks.push_back(s.pStderr);
    bool bFile = true;
    try {
        const std::string strDir = LogDirectory();
        std::error_code ec;
        // This form reports failure in ec instead of throwing; a file that then cannot be opened
        // is caught below.
        std::filesystem::create_directories(strDir, ec);
        s.pFile = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(strDir + "/QxLdSDK.log", kMaxFileBytes,
                                                                         kMaxFiles);
        vetSinks.push_back(s.pFile);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "QxLogUtils::Init no log file: %s\n", e.what());
        s.pFile.reset();
        bFile = false;
    }
    s.pLogger = std::make_shared<spdlog::logger>("qxld", vetSinks.begin(), vetSinks.end());
    s.pLogger->set_pattern("%Y-%m-%d %H:%M:%S.%e [%t] %L %v");
    // Brings in what SetLogParam stored before the sinks existed.
    ApplyLevels(s);
    return bFile;
}

// Takes the locks one after the other: copy the logger, write the count still held, then flush and
// drop the sinks. The count must go out before the reset or it would miss the file. A thread that
// copied the logger earlier can still finish its line on it.
void Destroy()
{
    LogState& s = State();
    std::shared_ptr<spdlog::logger> pLogger;
    {
        std::lock_guard<std::mutex> guard(s.oLock);
        pLogger = s.pLogger;
    }
    {
        std::lock_guard<std::mutex> guard(s.oWriteLock);
        FlushRun(s, pLogger);
    }
    std::lock_guard<std::mutex> guard(s.oLock);
    if (s.pLogger) {
        s.pLogger->flush();
    }
    s.pLogger.reset();
    s.pFile.reset();
    s.pStderr.reset();
}

void SetLogParam(int nLevel, int nParam)
{
    LogState& s = State();
    std::lock_guard<std::mutex> guard(s.oLock);
    // A level outside 1 to 4 leaves the last one in force, while nParam is taken as it comes.
    if (nLevel >= keLogError && nLevel <= keLogDebug) {
        s.nFileLevel = nLevel;
    }
    s.nParam = nParam;
    ApplyLevels(s);
}

void SetHook(LogHook fnHook)
{
    LogState& s = State();
    std::unique_lock<std::mutex> guard(s.oLock);
    // pOld is held through the wait, so the address by which its calls are recognised cannot be
    // reused by another hook.
    std::shared_ptr<LogHook> pOld = std::move(s.pHook);
    s.pHook = fnHook ? std::make_shared<LogHook>(std::move(fnHook)) : nullptr;
    // Returns once no other thread is inside the old hook: its owner may go then. A hook that
    // replaces itself is not waited for.
    const auto fnOtherInside = [&] {
        for (const auto& call : s.vetHookCalls) {
            if (call.first == pOld.get() && call.second != std::this_thread::get_id()) {
                return true;
            }
        }
        return false;
    };
    if (pOld) {
        // The wait gives up oLock, which PrintLogV needs to take its entry out of vetHookCalls.
        s.cvHookLeft.wait(guard, [&] { return !fnOtherInside(); });
    }
}

bool IsEnabled(int nLevel)
{
    LogState& s = State();
    std::lock_guard<std::mutex> guard(s.oLock);
    if (!s.pLogger) {
        return nLevel <= keLogWarning;
    }
    return nLevel <= EffectiveFileLevel(s) || nLevel <= keLogWarning;
}

void PrintLogV(int nLevel, const char* szFormat, va_list args)
{
    if (szFormat == nullptr) {
        return;
    }
    char szStack[1024];
    std::vector<char> vetHeap;
    const char* szText = szStack;
    va_list copy;
    // The first vsnprintf uses up the list it is given, so args is kept fresh for the second.
    va_copy(copy, args);
    const int n = std::vsnprintf(szStack, sizeof(szStack), szFormat, copy);
    va_end(copy);
    if (n < 0) {
        return;
    }
    // n leaves out the closing zero: 1023 characters fit the stack buffer, 1024 need a heap buffer
    // of 1025 bytes.
    if (static_cast<size_t>(n) >= sizeof(szStack)) {
        vetHeap.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(vetHeap.data(), vetHeap.size(), szFormat, args);
        szText = vetHeap.data();
    }

    std::shared_ptr<spdlog::logger> pLogger;
    std::shared_ptr<LogHook> pHook;
    bool bWritten = false;
    {
        LogState& s = State();
        std::lock_guard<std::mutex> guard(s.oLock);
        pLogger = s.pLogger;
        bWritten = IsWritten(s, nLevel);
        pHook = s.pHook;
        if (pHook) {
            // Entered under the same lock that read pHook; otherwise SetHook could see no call and
            // return just before this thread enters the old hook.
            s.vetHookCalls.emplace_back(pHook.get(), std::this_thread::get_id());
        }
    }
    if (pHook) {
        (*pHook)(nLevel, szText);
        LogState& s = State();
        std::lock_guard<std::mutex> guard(s.oLock);
        // Nested calls from one thread have equal entries; erasing just one keeps the outer call
        // counted.
        const auto it = std::find(s.vetHookCalls.begin(), s.vetHookCalls.end(),
                                  std::make_pair(static_cast<const LogHook*>(pHook.get()), std::this_thread::get_id()));
        if (it != s.vetHookCalls.end()) {
            s.vetHookCalls.erase(it);
        }
        s.cvHookLeft.notify_all();
    }
    if (bWritten) {
        WriteLine(State(), pLogger, nLevel, szText);
    }
}

void PrintLog(int nLevel, const char* szFormat, ...)
{
    va_list args;
    va_start(args, szFormat);
    PrintLogV(nLevel, szFormat, args);
    va_end(args);
}

}  // namespace QxLogUtils
