// Process-level services: the named single-instance lock and the process priority.
#pragma once

#include <string>

namespace QxProcessUtils {

// Exclusive lock named szName: flock on the file "<runtime dir>/<szName>.lock", the runtime dir
// being $XDG_RUNTIME_DIR or else /tmp. The lock goes with its holder (the kernel drops it when
// the process dies); the file stays and means nothing by itself. New files are made 0644 and
// opened read-only where read-write is refused, so any user can take the lock after another
// user's process. A leftover file this user cannot open at all (another owner, mode 0600) is
// replaced by the per-user file "<szName>.<uid>.lock" beside it rather than refusing.
// Returns a handle (>= 0) when this process now holds it, -1 when another process holds it
// or no lock file can be opened.
int AcquireNamedLock(const char* szName);
void ReleaseNamedLock(int nHandle);
std::string NamedLockPath(const char* szName, bool bPerUser = false);

// Asks for a higher scheduling priority for the whole process; a refusal is only logged.
bool RaiseProcessPriority();

}  // namespace QxProcessUtils
