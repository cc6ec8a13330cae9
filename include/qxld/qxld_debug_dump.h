/* The device debug dump: a Kestrin head's calibration state written into one directory of
 * files for support (Q matrices, algorithm registers, colour calibration, the forward,
 * centre, C-mode and fitting maps as text, the swing plane table and the laser tool's
 * motion and encoder settings).
 *
 * Threads: every call may run at the same time as any other from several host threads on one
 * device; a setting read while another thread changes it comes back whole, old or new. */
#ifndef QXLD_DEBUG_DUMP_H
#define QXLD_DEBUG_DUMP_H

#include "qxld_platform.h"

/* Progress of a dump, supplied and owned by a C++ host (may be null). OnProgress gets the
 * bytes written so far and the total; IsContinue answering false stops the dump. Both are
 * called on the dumping thread, at most once per interval, and once more at the end. */
#ifdef __cplusplus
class IQxDebugInfoProgress {
public:
    virtual void OnProgress(uint32_t nDone, uint32_t nTotal) = 0;
    virtual bool IsContinue() = 0;
};
#else
typedef struct IQxDebugInfoProgress IQxDebugInfoProgress;
#endif

QXLD_BEGIN_DECLS

/* Writes the dump into "<szDirectory>/<head serial>", made when missing. dIntervalMs is the
 * least time between two progress reports. 0 when everything was written or the host
 * stopped the dump; -60000 no SDK, -79995 null handle, -80000 no Kestrin head; the code of
 * the directory check when szDirectory does not exist (nothing written, no progress call);
 * -59998 for a null directory, a serial that is no plain file name (holding "/", "\", ".."
 * or control characters) or a path that is too long; otherwise the first failure: a read
 * from the head (that file is not written, the others are), a file that could not be
 * written, or the colour camera's asynchronous parameters. */
QXLD_API int QxLd_SaveDeviceDebugInfo(QxLdDeviceHandle hDevice, const char* szDirectory, double dIntervalMs,
                                      IQxDebugInfoProgress* pIProgress);
/* The byte total the progress counts towards; 0 without SDK, for a null handle or a handle
 * that is no Kestrin head. */
QXLD_API uint32_t QxLd_QueryDeviceDebugDataTotleSize(QxLdDeviceHandle hDevice);

QXLD_END_DECLS

#endif
