// libQxTrellonDevice.so: a fake of the Trellon sibling library. Its finder lists Trellon and
// Corvane heads held in memory; its device is the Trellon layer's defaults over
// IQxTrellonDevice plus the operations the SDK calls on an open head.
#include <mutex>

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
    explicit CQxFakeTrellonDevice(const SQxLdEyeDeviceInfoEx* pInfo)
        : TQxFakeDevice(QXLD_DEVICE_TRELLON, pInfo, sizeof(*pInfo), "trellon-fake")
    {
    }
    // The bulk tools set option 0 when they are made.
    void EnableReservedMode(bool bEnable) override { QxFakeRecordOp("EnableReservedMode", bEnable ? "1" : "0"); }
};

struct STrellonCalls {
    std::mutex oLock;
    int nLogLevelCount = 0;
    int nLastLogLevel = 0;
    int nEthConfigCount = 0;
    void* pLastEthConfig = nullptr;
    bool bDeclineEthConfig = false;
};

STrellonCalls& Calls()
{
    static STrellonCalls s;
    return s;
}

}  // namespace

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

int QxFakeLastLogLevel(int* pnLevel)
{
    STrellonCalls& s = Calls();
    std::lock_guard<std::mutex> guard(s.oLock);
    if (pnLevel != nullptr) {
        *pnLevel = s.nLastLogLevel;
    }
    return s.nLogLevelCount;
}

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
    s.bDeclineEthConfig = bDecline != 0;
}

}  // extern "C"
