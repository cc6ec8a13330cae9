// libQxTrellonDevice.so: a fake of the Trellon sibling library. Its finder lists Trellon and
// Corvane heads held in memory; its device is the Trellon layer's defaults over
// IQxTrellonDevice plus the operations the SDK calls on an open head.
#include <initializer_list>
#include <mutex>
#include <string>

#include "fake_device.h"
#include "fake_eth_config_wrapper.h"
#include "fake_entries.h"
#include "fake_library_state.h"
#include "fake_op_log.h"
#include "fake_trellon_enumrator.h"
#include "head/chain/trellon_device_defaults.h"
#include "head/chain/ethernet_eye_config.h"

namespace {

class CQxFakeTrellonDevice final
    : public TQxFakeDevice<TQxTrellonDeviceDefaults<IQxTrellonDevice>> {
public:
    // The size passed on is that of the whole extended record, not only of its sBase part. The
    // factory below has already refused a null pInfo.
    explicit CQxFakeTrellonDevice(const SQxLdEyeDeviceInfoEx* pInfo)
        : TQxFakeDevice(QXLD_DEVICE_TRELLON, pInfo, sizeof(*pInfo), "trellon-fake")
    {
    }
    // The bulk tools set option 0 when they are made.
    void EnableReservedMode(bool bEnable) override { QxFakeRecordOp("EnableReservedMode", bEnable ? "1" : "0"); }

    // The operations the built-in head refuses: each records its arguments and answers 7.
    int SetCustomCommand(uint16_t nGroup, uint16_t nCommand, uint32_t nValue) override
    {
        return _Record("SetCustomCommand", {nGroup, nCommand, nValue});
    }
    int GetCustomCommand(uint16_t nGroup, uint16_t nCommand, void* pResult) override
    {
        // Four bytes are written, so a non-null pResult must have room for a uint32_t. The value
        // is filled in although the call still answers 7.
        if (pResult != nullptr) {
            *static_cast<uint32_t*>(pResult) = 0xC0FFEEu;
        }
        return _Record("GetCustomCommand", {nGroup, nCommand});
    }
    int SetSPICustomData(const void* pData, int32_t nLength) override
    {
        // Only the first byte and the length are logged. A byte is 0 to 255, so -1 can only mean a
        // null pointer. A non-null pointer must have at least one readable byte, even with length
        // 0.
        return _Record("SetSPICustomData", {pData != nullptr ? *static_cast<const uint8_t*>(pData) : -1LL, nLength});
    }
    int EnableHeartBeat(bool bEnable, bool bAutoReconnect, uint32_t nValue, int32_t nInterval) override
    {
        // The flags are logged as 1 or 0, so (true, false, 5, 100) becomes "1,0,5,100".
        return _Record("EnableHeartBeat", {bEnable, bAutoReconnect, nValue, nInterval});
    }
    int EnableStreamListener(bool bEnable, int32_t nValue) override
    {
        return _Record("EnableStreamListener", {bEnable, nValue});
    }
    int EnableCheckTriggerStatus(bool bEnable) override { return _Record("EnableCheckTriggerStatus", {bEnable}); }
    int SetDeviceGap(uint16_t nGap) override { return _Record("SetDeviceGap", {nGap}); }
    int SetDeviceTriggerN(uint32_t nFirst, uint32_t nSecond) override
    {
        return _Record("SetDeviceTriggerN", {nFirst, nSecond});
    }

private:
    static int _Record(const char* szOp, std::initializer_list<long long> lstArgs)
    {
        std::string strArgs;
        for (long long n : lstArgs) {
            // The parentheses matter: without them the plus would bind to the comma only, and the
            // first number would be dropped from the text.
            strArgs += (strArgs.empty() ? "" : ",") + std::to_string(n);
        }
        QxFakeRecordOp(szOp, strArgs);
        return 7;
    }
};

// What the exported functions below were called with, shared by all callers in the process and
// read or written under oLock.
struct STrellonCalls {
    std::mutex oLock;
    int nLogLevelCount = 0;
    int nLastLogLevel = 0;
    int nEthConfigCount = 0;
    // Kept for comparison only. No reference is held, so the object may be gone by the time a test
    // reads the pointer.
    void* pLastEthConfig = nullptr;
    bool bDeclineEthConfig = false;
};

STrellonCalls& Calls()
{
    // Made on the first call and kept until the process ends; the language makes this first
    // construction safe across threads.
    static STrellonCalls s;
    return s;
}

}  // namespace

// Clears the recorded calls and the decline switch in one locked step. Finders, wrappers and
// devices already handed out are not affected.
void QxFakeResetLibrary()
{
    STrellonCalls& s = Calls();
    std::lock_guard<std::mutex> guard(s.oLock);
    s.nLogLevelCount = 0;
    s.nLastLogLevel = 0;
    s.nEthConfigCount = 0;
    s.pLastEthConfig = nullptr;
    s.bDeclineEthConfig = false;
}

extern "C" {

bool QxCreateTrellonDeviceEnumrator(IQxEyeDeviceEnumrator** ppIFinder)
{
    if (ppIFinder == nullptr) {
        return false;
    }
    *ppIFinder = new CQxFakeTrellonEnumrator();
    return true;
}

bool QxCreateTrellonEthernetEyeConfig(IQxEthernetEyeConfig* pIOwn, IQxEthernetEyeConfig** ppIConfig)
{
    STrellonCalls& s = Calls();
    std::lock_guard<std::mutex> guard(s.oLock);
    // Counted before the arguments are checked, so refused calls show in
    // QxFakeLastEthernetEyeConfig as well. On refusal the output is not written.
    ++s.nEthConfigCount;
    s.pLastEthConfig = pIOwn;
    if (pIOwn == nullptr || ppIConfig == nullptr || s.bDeclineEthConfig) {
        return false;
    }
    // The wrapper keeps its own reference to the SDK's object.
    *ppIConfig = new CQxFakeEthConfigWrapper(pIOwn);
    return true;
}

bool QxCreateTrellonDevice(
    const SQxLdEyeDeviceInfoEx* pInfo, IQxSurfacePool* /*pISurfacePool*/,
    IQxRandomMemBlockPool* /*pIMemPool*/, IQxDevice** ppIDevice)
{
    // Corvane heads are refused here even though the finder lists them. The two pools are not
    // used.
    if (pInfo == nullptr || ppIDevice == nullptr ||
        pInfo->sBase.nDeviceType != QXLD_DEVICE_TRELLON) {
        return false;
    }
    *ppIDevice = new CQxFakeTrellonDevice(pInfo);
    return true;
}

void QxConfigTrellonLogLevel(int nLevel)
{
    STrellonCalls& s = Calls();
    std::lock_guard<std::mutex> guard(s.oLock);
    ++s.nLogLevelCount;
    s.nLastLogLevel = nLevel;
}

// Returns how often a level was set, which tells a level of 0 that was set from one never set. The
// level itself is optional output.
int QxFakeLastLogLevel(int* pnLevel)
{
    STrellonCalls& s = Calls();
    std::lock_guard<std::mutex> guard(s.oLock);
    if (pnLevel != nullptr) {
        *pnLevel = s.nLastLogLevel;
    }
    return s.nLogLevelCount;
}

// Gives the number of config requests and the object passed in the latest one, which may be null.
int QxFakeLastEthernetEyeConfig(void** ppIOwn)
{
    STrellonCalls& s = Calls();
    std::lock_guard<std::mutex> guard(s.oLock);
    if (ppIOwn != nullptr) {
        *ppIOwn = s.pLastEthConfig;
    }
    return s.nEthConfigCount;
}

void QxFakeSetDeclineEthernetEyeConfig(int bDecline)
{
    STrellonCalls& s = Calls();
    std::lock_guard<std::mutex> guard(s.oLock);
    // Any nonzero value declines, and it stays in force until it is set to 0 or the library is
    // reset.
    s.bDeclineEthConfig = bDecline != 0;
}

}  // extern "C"
