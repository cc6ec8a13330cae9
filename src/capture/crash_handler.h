// Process-wide crash handling: on SIGSEGV, SIGBUS, SIGFPE, SIGILL or SIGABRT a dump with the
// signal, the fault address, the registers and a backtrace is written, then the process ends
// with that signal (default disposition, raised again).
//
// The dump goes to the name the dump-name callback leaves in its 256-byte buffer (used as it
// stands, relative names from the current directory), else to
// "QuilmLog/QxLdSDKDump_%04d_%02d_%02d_%02d_%02d_%02d.DMP" (local time) when the directory
// QuilmLog exists in the current directory; otherwise no dump is written.
//
// The handler runs on an alternate signal stack on the thread that installed it (other
// threads use their own stack, or an alternate stack of their own).
#pragma once

// Called INSIDE the signal handler of a crashing process: it may only use async-signal-safe
// calls (no allocation, no locks, no stdio). It gets a zero-filled buffer of 256 bytes and may
// write a file name into it; a name of 256 characters is cut to 255.
using QxDumpNameCallback = void (*)(char* szPath);

// Replaces the callback for the whole process; null removes it. Thread-safe.
void QxSetDumpNameCallback(QxDumpNameCallback fnCallback);

// Installs the handler for the five signals. Calls are counted: the first installs and keeps
// the handlers it replaces, the matching last QxRemoveCrashHandler puts them back (where no
// one has replaced ours since), so nothing points at this library after its last user is gone.
// The local-time offset of the default name is taken here. Thread-safe.
bool QxInstallCrashHandler();
void QxRemoveCrashHandler();
