// Log of the SDK: printf-style lines to stderr and to a rotating file.
#pragma once

#include <cstdarg>
#include <functional>

namespace QxLogUtils {

enum ELogLevel { keLogError = 1, keLogWarning = 2, keLogInfo = 3, keLogDebug = 4 };

// Opens the rotating file "QuilmLog/QxLdSDK.log" under the current directory (10 MiB x 5),
// or under $QXLD_LOG_DIR when set. Lines logged before Init or after Destroy go to stderr.
bool Init();
void Destroy();

// Levels 1 error, 2 warning, 3 information, 4 debug. Thread-safe.
// A line with the same level and text as the line written before it (from any thread) is not
// written again but counted: when another line comes, or at Destroy, the count goes out as
// one line of that level, the repeated text followed by " repeated N times", N the lines not
// written. So a host that calls a dead head in a loop fills neither the file nor stderr. The
// hook still sees every line.
void PrintLog(int nLevel, const char* szFormat, ...) __attribute__((format(printf, 2, 3)));
void PrintLogV(int nLevel, const char* szFormat, va_list args);

// nLevel: highest level written to the file (0 keeps the default, 3).
// nParam bits: 1 copies every written line to stderr (otherwise stderr gets levels 1-2 only),
// 2 writes the file (on by default), 4 admits level 4 whatever nLevel says.
void SetLogParam(int nLevel, int nParam);

// True when a line of this level would be written anywhere.
bool IsEnabled(int nLevel);

// Sees every line, whatever the levels say (tests watch the log through it). Null removes it.
// Returns once no other thread is inside the hook it replaced.
using LogHook = std::function<void(int nLevel, const char* szText)>;
void SetHook(LogHook fnHook);

}  // namespace QxLogUtils
