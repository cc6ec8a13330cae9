/* Laser-algorithm registers of a head read and written by name as JSON text.
 *
 * Threads: every call may run at the same time as any other from several host threads on one
 * device; a setting read while another thread changes it comes back whole, old or new. */
#ifndef QXLD_ALGO_PARAM_H
#define QXLD_ALGO_PARAM_H

#include "qxld_platform.h"

QXLD_BEGIN_DECLS

/* szRequest: a JSON object whose member names are register names (values ignored). The
 * answer is an object of those registers the head has, integers or reals by the register's
 * type; "SupportSSPT" (bit 0 of SupportSS, 0 or 1), "DistVarTh" and "MultiMatch" are names as
 * well. *pnSize: in, the capacity of szAnswer in bytes (a null szAnswer is capacity 0); out,
 * the answer's length without its zero, or on -79944 the bytes needed (length + 1).
 * Codes: 0; -60000 no SDK; -79995 null handle; -59998 a null text or size pointer, text
 * that is not JSON, or a root neither object nor null; -80000 not a head with algorithm
 * registers; -79944 the answer does not fit. Reads that fail answer 0 for their member. */
QXLD_API int QxLd_GetAlgoParam(QxLdDeviceHandle hDevice, const char* szRequest, char* szAnswer, unsigned int* pnSize);

/* szParameters: a JSON object of register names and values. Integers and reals are written
 * (converted to the register's type); other values and unknown names are skipped. Members go
 * in ascending byte order of their names; the first write that fails ends the call with its
 * code (those before it stay written). Codes as QxLd_GetAlgoParam, without -79944. */
QXLD_API int QxLd_SetAlgoParam(QxLdDeviceHandle hDevice, const char* szParameters);

QXLD_END_DECLS

#endif
