/* Calls of the C interface made as a C host makes them: in C any int may be passed where an
 * enum type is declared, so values outside the enum reach the SDK without undefined behaviour
 * on the caller's side. */
#include <qxld/qxld.h>

#include "capi/c_host_calls.h"

void QxTestSetOutputImageFormatFromC(int nType)
{
    QxLd_SetOutputImageFormat((EQxLdImageType)nType);
}
