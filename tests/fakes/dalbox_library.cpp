// libQxDalboxDevice.so: a fake of the Dalbox sibling library. Its finder lists two boxes held
// in memory; its device is the eye layer's defaults over IQxDalboxDevice plus the operations
// the SDK calls on a box.
#include <cstddef>
#include <cstring>
#include <mutex>

#include "fake_dalbox_enumrator.h"
#include "fake_device.h"
#include "fake_entries.h"
#include "fake_library_state.h"
#include "head/chain/dalbox_device.h"
#include "head/chain/eye_device_defaults.h"

namespace {

class CQxFakeDalboxDevice final : public TQxFakeDevice<TQxEyeDeviceDefaults<IQxDalboxDevice>> {
public:
    explicit CQxFakeDalboxDevice(const void* pRecord736)
        : TQxFakeDevice(QXLD_DEVICE_DALBOX, pRecord736, kDalboxRecordSize, "dalbox-fake")
    {
    }
};

struct SDalboxCalls {
    std::mutex oLock;
    int nResetResult = 0;
    int nResetCount = 0;
    void* pResetHost = nullptr;
    void* pResetSurfacePool = nullptr;
    void* pResetMemPool = nullptr;
    int nTestLaserCount = 0;
    void* pTestLaserData = nullptr;
};

SDalboxCalls& Calls()
{
    static SDalboxCalls s;
    return s;
}

}  // namespace

void QxFakeResetLibrary()
{
    SDalboxCalls& s = Calls();
    std::lock_guard<std::mutex> guard(s.oLock);
    s.nResetResult = 0;
    s.nResetCount = 0;
    s.pResetHost = s.pResetSurfacePool = s.pResetMemPool = nullptr;
    s.nTestLaserCount = 0;
    s.pTestLaserData = nullptr;
}

extern "C" {

bool QxCreateDalboxDevice(
    const void* pRecord736, IQxSurfacePool* /*pISurfacePool*/, IQxRandomMemBlockPool* /*pIMemPool*/,
    IQxDevice** ppIDevice)
{
    if (pRecord736 == nullptr || ppIDevice == nullptr) {
        return false;
    }
    int32_t nKind = 0;
    std::memcpy(
        &nKind, static_cast<const uint8_t*>(pRecord736) + offsetof(SQxLdDalboxInfo, nDeviceType),
        sizeof(nKind));
    if (nKind != QXLD_DEVICE_DALBOX) {
        return false;
    }
    *ppIDevice = new CQxFakeDalboxDevice(pRecord736);
    return true;
}

int QxResetDalboxDevice(
    void* pHost, IQxSurfacePool* pISurfacePool, IQxRandomMemBlockPool* pIMemPool)
{
    SDalboxCalls& s = Calls();
    std::lock_guard<std::mutex> guard(s.oLock);
    ++s.nResetCount;
    s.pResetHost = pHost;
    s.pResetSurfacePool = pISurfacePool;
    s.pResetMemPool = pIMemPool;
    return s.nResetResult;
}

int QxTestLaserData(void* pData)
{
    SDalboxCalls& s = Calls();
    std::lock_guard<std::mutex> guard(s.oLock);
    ++s.nTestLaserCount;
    s.pTestLaserData = pData;
    return 0;
}

bool QxCreateDalboxEnumrator(IQxDalboxEnumrator** ppIFinder)
{
    if (ppIFinder == nullptr) {
        return false;
    }
    *ppIFinder = new CQxFakeDalboxEnumrator();
    return true;
}

int QxFakeLastReset(void** ppHost, void** ppSurfacePool, void** ppMemPool)
{
    SDalboxCalls& s = Calls();
    std::lock_guard<std::mutex> guard(s.oLock);
    if (ppHost != nullptr) {
        *ppHost = s.pResetHost;
    }
    if (ppSurfacePool != nullptr) {
        *ppSurfacePool = s.pResetSurfacePool;
    }
    if (ppMemPool != nullptr) {
        *ppMemPool = s.pResetMemPool;
    }
    return s.nResetCount;
}

void QxFakeSetResetResult(int nResult)
{
    SDalboxCalls& s = Calls();
    std::lock_guard<std::mutex> guard(s.oLock);
    s.nResetResult = nResult;
}

int QxFakeLastTestLaserData(void** ppData)
{
    SDalboxCalls& s = Calls();
    std::lock_guard<std::mutex> guard(s.oLock);
    if (ppData != nullptr) {
        *ppData = s.pTestLaserData;
    }
    return s.nTestLaserCount;
}

}  // extern "C"
