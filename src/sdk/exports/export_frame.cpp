#include "sdk/exports/export_frame.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "sdk/application.h"
#include "sdk/device_center.h"

namespace qxexp {

bool ConvertDevice(void* hDevice, IQxDevice** ppIDevice)
{
    CQxApplication* pApp = GetApplication();
    QxRef<CQxSDKDeviceCenter> center;
    if (pApp == nullptr || ppIDevice == nullptr || !pApp->QueryDeviceCenter(center.Out())) {
        return false;
    }
    IQxDevice* pIDevice = nullptr;
    if (center->GetDevice(hDevice, &pIDevice) != 0 || pIDevice == nullptr) {
        return false;
    }
    *ppIDevice = pIDevice;
    return true;
}

bool QueryDetectTool(void* hDevice, int eDetectType, IQxDetect** ppIDetect)
{
    CQxApplication* pApp = GetApplication();
    QxRef<CQxSDKDeviceCenter> center;
    if (pApp == nullptr || ppIDetect == nullptr || !IsValidDetectType(eDetectType) ||
        !pApp->QueryDeviceCenter(center.Out())) {
        return false;
    }
    IQxDetect* pIDetect = nullptr;
    if (center->GetDetect(hDevice, eDetectType, &pIDetect) != 0 || pIDetect == nullptr) {
        return false;
    }
    *ppIDetect = pIDetect;
    return true;
}

int CheckSdkAndHandle(const SFrame& frame, void* hDevice)
{
    const bool bSdk = frame.eOrder == ECheckOrder::NoSdk || GetApplication() != nullptr;
    const bool bHandle = hDevice != nullptr;
    if (frame.eOrder == ECheckOrder::HandleFirst) {
        if (!bHandle) {
            return frame.nNullHandleCode;
        }
        if (!bSdk) {
            return frame.nNoSdkCode;
        }
    } else {
        if (!bSdk) {
            return frame.nNoSdkCode;
        }
        if (!bHandle) {
            return frame.nNullHandleCode;
        }
    }
    return 0;
}

int CopyArrayOut(const void* pRecords, int nCount, size_t nRecordSize, void* pDestination, int* pCapacity)
{
    if (pCapacity == nullptr) {
        return -1;
    }
    const int nAvailable = nCount > 0 ? nCount : 0;
    const int n = std::min(nAvailable, *pCapacity);
    if (n > 0 && pRecords != nullptr && pDestination != nullptr) {
        std::memcpy(pDestination, pRecords, static_cast<size_t>(n) * nRecordSize);
    }
    *pCapacity = nAvailable;
    return 0;
}

void SafeStrcpy(char* szDestination, unsigned nCapacity, const char* szSource)
{
    if (szDestination == nullptr || nCapacity == 0 || szSource == nullptr) {
        return;
    }
    const size_t n = std::min<size_t>(std::strlen(szSource), nCapacity - 1);
    std::memcpy(szDestination, szSource, n);
    szDestination[n] = '\0';
}

void SafeSprintf(char* szBuffer, unsigned nCapacity, const char* szFormat, ...)
{
    if (szBuffer == nullptr || nCapacity == 0 || szFormat == nullptr) {
        return;
    }
    va_list args;
    va_start(args, szFormat);
    std::vsnprintf(szBuffer, nCapacity, szFormat, args);
    va_end(args);
}

}  // namespace qxexp
