// Process-level services: the named single-instance lock and the process priority.
#pragma once

#include <string>

namespace QxProcessUtils {

// Exclusive lock named szName: a lock file "<runtime dir>/<szName>.lock", the runtime dir being
// $XDG_RUNTIME_DIR or else /tmp. The kernel drops the lock when the process dies.
// Returns a handle (>= 0) when this process now holds it, -1 when another process holds it
// or the file cannot be opened.
int AcquireNamedLock(const char* szName);
void ReleaseNamedLock(int nHandle);
std::string NamedLockPath(const char* szName);

// Asks for a higher scheduling priority for the whole process; a refusal is only logged.
bool RaiseProcessPriority();

}  // namespace QxProcessUtils
