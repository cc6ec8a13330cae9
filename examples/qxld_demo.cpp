// The SDK's demo: what a host program does, through the public C interface only.
// It grows with the SDK: today it starts the SDK, reports, and shuts it down.
#include <cstdio>

#include <qxld/qxld.h>

namespace {

void Report(const char* szStep, int nCode)
{
    char szText[QXLD_ERROR_TEXT_SIZE] = "";
    QxLd_GetErrorInfo(nCode, szText);
    std::printf("%-28s %6d  %s\n", szStep, nCode, szText);
}

}  // namespace

int main()
{
    QxLd_SetOutputImageFormat(keLdImage_BGR24);
    int nInitValue = 0;
    const int nInit = QxLd_Init(&nInitValue);
    Report("QxLd_Init", nInit);
    if (nInit != 0) {
        return 1;
    }
    int nError = 0;
    const uint32_t nBytes = QxLd_GetUsingMemorySize(&nError);
    std::printf("%-28s %6d  %u bytes in the SDK's pool\n", "QxLd_GetUsingMemorySize", nError, nBytes);
    QxLd_Destroy();
    std::printf("%-28s %6s  done\n", "QxLd_Destroy", "");
    return 0;
}
