/*
 * Keeps the settings record, the device-list path, the device IP list and the test factory in one
 * heap object behind a single mutex. Setters write under that lock. The path, list and factory
 * getters take it too and return copies or a new reference, while the record itself is read
 * through one fixed pointer.
 */
#include "kernel/global_setting.h"

#include <cstring>
#include <mutex>
#include <utility>

#include "kernel/service_clock.h"

namespace {

struct Store {
    std::mutex oLock;
    SQxGlobalSetting sSetting;
    std::string strDeviceList;
    std::vector<SQxLdDeviceIp> vetIpList;
    IQxUnknown* pITestFactory = nullptr;  // one reference
};

// Made on first use and never deleted, so threads still running while the process exits find the
// mutex and the strings alive.
Store& S()
{
    static Store* s = new Store();
    return *s;
}

}  // namespace

namespace QxGlobalSetting {

const SQxGlobalSetting* GetSetting() { return &S().sSetting; }

void SetOutputImageFormat(uint32_t eType)
{
    std::lock_guard<std::mutex> guard(S().oLock);
    S().sSetting.eOutputImageType = eType;
}

void SetOutputROIPicMode(bool bEnable)
{
    std::lock_guard<std::mutex> guard(S().oLock);
    S().sSetting.bOutputROIPic = bEnable ? 1 : 0;
}

void EnableEveryNetSearch(bool bEnable)
{
    std::lock_guard<std::mutex> guard(S().oLock);
    S().sSetting.bEveryNetSearch = bEnable ? 1 : 0;
}

void SetHeartBeat(bool bEnable)
{
    {
        // The inner scope drops the lock before Wake runs, so nothing Wake does can block on a
        // mutex this thread still holds.
        std::lock_guard<std::mutex> guard(S().oLock);
        S().sSetting.bHeartBeat = bEnable ? 1 : 0;
    }
    QxServiceClock::Wake();  // heartbeats come due again, or no longer
}

void SetCoalSwitch(bool bEnable)
{
    std::lock_guard<std::mutex> guard(S().oLock);
    S().sSetting.bCoalSwitch = bEnable ? 1 : 0;
}

void SetBinModeROI(bool bEnable)
{
    std::lock_guard<std::mutex> guard(S().oLock);
    S().sSetting.bBinModeROI = bEnable ? 1 : 0;
}

void SetAutoChangeSwingROI(bool bEnable)
{
    std::lock_guard<std::mutex> guard(S().oLock);
    S().sSetting.bAutoChangeSwingROI = bEnable ? 1 : 0;
}

void SetStopStreamOnRelease(bool bEnable)
{
    std::lock_guard<std::mutex> guard(S().oLock);
    S().sSetting.bStopStreamOnRelease = bEnable ? 1 : 0;
}

void SetTestFactoryObject(IQxUnknown* pIFactory)
{
    // Counting the new pointer before the swap matters when the same object is set twice: its
    // count goes up, then down, and cannot reach zero in between.
    SafeAddRef(pIFactory);
    IQxUnknown* pIOld = nullptr;
    {
        std::lock_guard<std::mutex> guard(S().oLock);
        pIOld = std::exchange(S().pITestFactory, pIFactory);
    }
    SafeRelease(&pIOld);  // outside the lock: its destructor may take it
}

QxRef<IQxUnknown> GetTestFactoryObject()
{
    std::lock_guard<std::mutex> guard(S().oLock);
    return QxRef<IQxUnknown>::Share(S().pITestFactory);
}

void SetDeviceList(const char* szPath)
{
    std::lock_guard<std::mutex> guard(S().oLock);
    S().strDeviceList = szPath != nullptr ? szPath : "";
}

std::string GetDeviceList()
{
    std::lock_guard<std::mutex> guard(S().oLock);
    return S().strDeviceList;
}

void SetDeviceIpList(uint32_t nCount, const SQxLdDeviceIp* pList)
{
    std::lock_guard<std::mutex> guard(S().oLock);
    S().vetIpList.clear();
    if (pList != nullptr && nCount > 0) {
        S().vetIpList.assign(pList, pList + nCount);
        for (SQxLdDeviceIp& ip : S().vetIpList) {
            // Ends the text even when the host filled the whole array; the last byte is given up
            // for it.
            ip.szIP[sizeof(ip.szIP) - 1] = '\0';
        }
    }
}

std::vector<SQxLdDeviceIp> GetDeviceIpList()
{
    std::lock_guard<std::mutex> guard(S().oLock);
    return S().vetIpList;
}

void ResetForTest()
{
    {
        std::lock_guard<std::mutex> guard(S().oLock);
        const uint32_t eFormat = S().sSetting.eOutputImageType;
        // Assigning into the record rather than replacing it keeps pointers from GetSetting valid.
        S().sSetting = SQxGlobalSetting{};
        S().sSetting.eOutputImageType = eFormat;
        S().strDeviceList.clear();
        S().vetIpList.clear();
    }
    // Takes the same non-recursive mutex, so it must follow the scope above.
    SetTestFactoryObject(nullptr);
}

}  // namespace QxGlobalSetting
