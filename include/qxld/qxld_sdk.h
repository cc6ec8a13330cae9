/* SDK lifetime and information exports.
 * QxLd_Init and QxLd_Destroy are called from one host thread while no other export runs;
 * the other exports here are thread-safe. */
#ifndef QXLD_SDK_H
#define QXLD_SDK_H

#include "qxld_types.h"

QXLD_BEGIN_DECLS

/* Starts the SDK. 0, -59998 for a null pointer, -60000 when it cannot start (for example
 * another process holds it). A second call while running returns 0 and changes nothing. */
QXLD_API int QxLd_Init(int* pInitValue);

/* Stops the SDK: closes every device and ends every thread. Harmless without QxLd_Init. */
QXLD_API void QxLd_Destroy(void);

/* Writes the text of an error code into szBuffer (at most QXLD_ERROR_TEXT_SIZE bytes,
 * terminator included). Always 0. */
QXLD_API int QxLd_GetErrorInfo(int nErrorCode, char* szBuffer);

/* Bytes held by the SDK's memory pool; the code goes to pError when it is not null. */
QXLD_API uint32_t QxLd_GetUsingMemorySize(int* pError);

/* Format of every image handed to the host from now on (EQxLdImageType; 0 keeps each
 * image's own). Works before QxLd_Init as well. */
QXLD_API void QxLd_SetOutputImageFormat(EQxLdImageType eType);

QXLD_END_DECLS

#endif
