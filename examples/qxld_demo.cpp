// The SDK's demo: what a host program does, through the public C interface only.
// It expects heads listed in DeviceList.ini in the current directory (scripts/demo.sh starts a
// simulated head and writes that file): it searches, lists, opens the first head, reports
// what the head says about itself, and shuts everything down.
#include <cstdio>
#include <cstring>
#include <vector>

#include <qxld/qxld.h>

namespace {

int Report(const char* szStep, int nCode)
{
    char szText[QXLD_ERROR_TEXT_SIZE] = "";
    QxLd_GetErrorInfo(nCode, szText);
    std::printf("%-30s %7d  %s\n", szStep, nCode, szText);
    return nCode;
}

void OnStatus(int nStatus, void*)
{
    std::printf("  device status %d\n", nStatus);
}

void ShowHead(QxLdDeviceHandle hDevice)
{
    SQxLdVersionInfo sVersion;
    if (Report("QxLd_GetVersion", QxLd_GetVersion(hDevice, &sVersion)) == 0) {
        for (int i = 0; i < QXLD_VERSION_FIELDS; ++i) {
            if (sVersion.nValidMask & (1u << i)) {
                std::printf("  version field %d: %s\n", i, sVersion.szText[i]);
            }
        }
    }
    SQxLdEyeDeviceInfoEx sInfo;
    std::memset(&sInfo, 0, sizeof(sInfo));
    sInfo.sBase.nSize = sizeof(sInfo);
    if (Report("QxLd_GetDeviceInfo", QxLd_GetDeviceInfo(hDevice, &sInfo)) == 0) {
        std::printf("  %s at %s, serial %s, firmware %s, %ux%u\n", sInfo.sBase.szName, sInfo.szDeviceIP,
                    sInfo.sBase.szSN, sInfo.szFirmwareVersion, sInfo.nImageWidth, sInfo.nImageHeight);
    }
    SQxVideoResolution sRes{};
    if (Report("QxLd_GetResolution", QxLd_GetResolution(hDevice, &sRes)) == 0) {
        std::printf("  stream resolution %dx%d\n", sRes.nWidth, sRes.nHeight);
    }
    int nError = 0;
    const int nFps = QxLd_QueryRunningFPS(hDevice, &nError);
    Report("QxLd_QueryRunningFPS", nError);
    if (nError == 0) {
        std::printf("  running at %d frames per second\n", nFps);
    }
}

}  // namespace

int main()
{
    QxLd_SetOutputImageFormat(keLdImage_BGR24);
    int nInitValue = 0;
    if (Report("QxLd_Init", QxLd_Init(&nInitValue)) != 0) {
        return 1;
    }
    int nExit = 0;
    Report("QxLd_ResearchDevice(0x10)", QxLd_ResearchDevice(0x10));
    int nCount = 0;
    QxLd_GetDalboxDeviceInfo(nullptr, &nCount);
    std::vector<SQxLdDalboxInfo> vetHeads(static_cast<size_t>(nCount));
    QxLd_GetDalboxDeviceInfo(vetHeads.data(), &nCount);
    std::printf("%d head(s) found\n", nCount);
    for (const SQxLdDalboxInfo& s : vetHeads) {
        std::printf("  kind %d  %-16s %-15s serial %s\n", s.nDeviceType, s.szName, s.szIP, s.szSN);
    }
    if (!vetHeads.empty()) {
        int nError = 0;
        QxLdDeviceHandle hDevice = QxLd_OpenDevice(&vetHeads[0], nullptr, &nError);
        Report("QxLd_OpenDevice", nError);
        if (hDevice != nullptr) {
            QxLd_SetDeviceStatusNotify(hDevice, &OnStatus, nullptr);
            ShowHead(hDevice);
            Report("QxLd_CloseDevice", QxLd_CloseDevice(hDevice));
        } else {
            nExit = 1;
        }
    } else {
        nExit = 1;
    }
    int nError = 0;
    const uint32_t nBytes = QxLd_GetUsingMemorySize(&nError);
    std::printf("%-30s %7d  %u bytes in the SDK's pool\n", "QxLd_GetUsingMemorySize", nError, nBytes);
    QxLd_Destroy();
    std::printf("%-30s %7s  done\n", "QxLd_Destroy", "");
    return nExit;
}
