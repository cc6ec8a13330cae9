/* Common macros of the public C interface.
 *
 * Threads: macros only, no calls. */
#ifndef QXLD_PLATFORM_H
#define QXLD_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define QXLD_BEGIN_DECLS extern "C" {
#define QXLD_END_DECLS }
#define QXLD_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
typedef bool QxLdBool;
#else
#include <stdbool.h>
#define QXLD_BEGIN_DECLS
#define QXLD_END_DECLS
#define QXLD_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
typedef _Bool QxLdBool;
#endif

#define QXLD_API __attribute__((visibility("default")))

/* Opaque handle of an open device. */
typedef void* QxLdDeviceHandle;

QXLD_STATIC_ASSERT(sizeof(QxLdBool) == 1, "a boolean crosses the interface as one byte");
QXLD_STATIC_ASSERT(sizeof(void*) == 8, "the SDK is built for 64-bit hosts only");

#endif
