// libQxCorvaneDevice.so: a fake of the Corvane sibling library. Its devices are the Trellon
// layer's defaults over IQxTrellonDevice, of kind 3, plus the operations the SDK calls on an
// open head. Its heads are found by the Trellon library's finder.
#include <atomic>

#include "fake_device.h"
#include "fake_entries.h"
#include "fake_library_state.h"
#include "head/chain/trellon_device_defaults.h"

namespace {

constexpr uint32_t kSmallHeadFlag = 0x1000;
constexpr uint32_t kHeadFlag = 0x2000;

class CQxFakeCorvaneDevice final
    : public TQxFakeDevice<TQxTrellonDeviceDefaults<IQxTrellonDevice>> {
public:
    CQxFakeCorvaneDevice(const SQxLdEyeDeviceInfoEx* pInfo, const char* szVersion)
        : TQxFakeDevice(QXLD_DEVICE_CORVANE, pInfo, sizeof(*pInfo), szVersion)
    {
    }
};

std::atomic<uint32_t> g_nLastCreatedModel{0};

// A Corvane device when the record is a Corvane head carrying nFlag.
bool Create(
    const SQxLdEyeDeviceInfoEx* pInfo, uint32_t nFlag, const char* szVersion, IQxDevice** ppIDevice)
{
    if (pInfo == nullptr || ppIDevice == nullptr ||
        pInfo->sBase.nDeviceType != QXLD_DEVICE_CORVANE || (pInfo->nModelCode & nFlag) == 0) {
        return false;
    }
    *ppIDevice = new CQxFakeCorvaneDevice(pInfo, szVersion);
    g_nLastCreatedModel = nFlag;
    return true;
}

}  // namespace

void QxFakeResetLibrary()
{
    g_nLastCreatedModel = 0;
}

extern "C" {

bool QxCreateSmartDevice(
    const SQxLdEyeDeviceInfoEx* pInfo, IQxSurfacePool* /*pISurfacePool*/,
    IQxRandomMemBlockPool* /*pIMemPool*/, IQxDevice** ppIDevice)
{
    return Create(pInfo, kHeadFlag, "corvane-fake", ppIDevice);
}

bool QxCreateSmallSmartDevice(
    const SQxLdEyeDeviceInfoEx* pInfo, IQxSurfacePool* /*pISurfacePool*/,
    IQxRandomMemBlockPool* /*pIMemPool*/, IQxDevice** ppIDevice)
{
    return Create(pInfo, kSmallHeadFlag, "corvane-small-fake", ppIDevice);
}

uint32_t QxFakeLastCreatedModel(void)
{
    return g_nLastCreatedModel.load();
}

}  // extern "C"
