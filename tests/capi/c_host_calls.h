/* Calls of the C interface compiled as C (c_host_calls.c), for the tests of values a C host may
 * pass and a C++ caller cannot without undefined behaviour. */
#ifndef QXLD_TEST_C_HOST_CALLS_H
#define QXLD_TEST_C_HOST_CALLS_H

#ifdef __cplusplus
extern "C" {
#endif

/* QxLd_SetOutputImageFormat with the int as the enum argument. */
void QxTestSetOutputImageFormatFromC(int nType);

#ifdef __cplusplus
}
#endif

#endif
