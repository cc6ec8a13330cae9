// A host that leaves main (or calls exit()) without QxLd_Destroy: at exit the SDK is destroyed as
// QxLd_Destroy would, on a thread of its own, and the exit waits for that at most a bound. What
// has not ended by then (a host callback that does not return, a call of the host's own threads
// that holds what the destroy needs) is left to the end of the process, never waited for: the
// statics those threads use are never destroyed. An exit() called inside a callback of the SDK
// destroys nothing: the destroy would wait for that very callback.
#pragma once

namespace QxExitGuard {

// Once per process, from the first QxLd_Init; a later call does nothing.
void Arm();

}  // namespace QxExitGuard
