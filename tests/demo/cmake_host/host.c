/* A host program built against the installed CMake package: starts the SDK and ends it. */
#include <stdio.h>

#include <qxld/qxld.h>

int main(void)
{
    int nInit = 0;
    const int nCode = QxLd_Init(&nInit);
    printf("init=%d\n", nCode);
    if (nCode != 0) {
        return 1;
    }
    QxLd_Destroy();
    return 0;
}
