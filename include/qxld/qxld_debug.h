/* Diagnostics exports.
 *
 * Threads: every call may run at the same time as any other from several host threads on one
 * device; a setting read while another thread changes it comes back whole, old or new. */
#ifndef QXLD_DEBUG_H
#define QXLD_DEBUG_H

#include "qxld_platform.h"

QXLD_BEGIN_DECLS

/* Names the crash dump. Called INSIDE the signal handler of a crashing process (SIGSEGV,
 * SIGBUS, SIGFPE, SIGILL, SIGABRT), so it may only use async-signal-safe calls: no malloc,
 * no locks, no stdio. It gets a zero-filled buffer of 256 bytes and may write a file name
 * there (255 characters at most; a 256th is cut off). Left empty, the dump goes to
 * "QuilmLog/QxLdSDKDump_<local time>.DMP" when the directory QuilmLog exists in the current
 * directory, else nowhere. */
typedef void (*PQxLdDumpNameCB)(char* szPath);

/* Keeps the callback for the whole process, before or after QxLd_Init; a later call
 * replaces it, null removes it. Thread-safe. */
QXLD_API void QxLd_RegisterDumpCB(PQxLdDumpNameCB fnCallback);

QXLD_END_DECLS

#endif
