// Diagnostics exports.
#include "qxld/qxld_debug.h"

#include "capture/crash_handler.h"
#include "sdk/exports/export_frame.h"

using namespace qxexp;

extern "C" {

// Hands fnCallback on as it comes, null included; GuardedVoid wraps the call, with no SDK check.
QXLD_API void QxLd_RegisterDumpCB(PQxLdDumpNameCB fnCallback)
{
    GuardedVoid("QxLd_RegisterDumpCB", [&] { QxSetDumpNameCallback(fnCallback); });
}

}  // extern "C"
