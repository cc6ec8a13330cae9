/* A host program built only from what `cmake --install` put in place, found by pkg-config. */
#include <stdio.h>

#include <qxld/qxld.h>

int main(void)
{
    char szText[QXLD_ERROR_TEXT_SIZE] = "";
    QxLd_SetOutputImageFormat(keLdImage_BGR24);
    const int nCode = QxLd_GetErrorInfo(QXLD_E_NO_RGB_CAMERA, szText);
    printf("%d %s\n", nCode, szText);
    return nCode == 0 ? 0 : 1;
}
