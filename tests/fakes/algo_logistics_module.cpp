// A logistics module: handles and named objects, counted so tests see what was given back.
#include <atomic>
#include <cstring>

#include "kernel/unknown.h"

#define QX_FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::atomic<int> s_nLiveHandles{0};
std::atomic<int> s_nLiveObjects{0};
std::atomic<bool> s_bNullHandle{false};

class CFakeNamedAlgo final : public IQxUnknown {
public:
    CFakeNamedAlgo() { ++s_nLiveObjects; }
    ~CFakeNamedAlgo() override { --s_nLiveObjects; }
};

int MakeNamed(void** ppObject, char* szVersion)
{
    *ppObject = static_cast<IQxUnknown*>(new CFakeNamedAlgo());
    std::strcpy(szVersion, "4.5.6");
    return 0;
}

}  // namespace

QX_FAKE_EXPORT void* getQxLogisticAPIHandle()
{
    if (s_bNullHandle.load()) {
        return nullptr;
    }
    ++s_nLiveHandles;
    return new int(3);
}

QX_FAKE_EXPORT void delQxLogisticAPIHandle(void* p)
{
    if (p != nullptr) {
        --s_nLiveHandles;
        delete static_cast<int*>(p);
    }
}

QX_FAKE_EXPORT int createQxCartonSlicer(void** ppObject, char* szVersion) { return MakeNamed(ppObject, szVersion); }
QX_FAKE_EXPORT int createQxLabelScanner(void** ppObject, char* szVersion) { return MakeNamed(ppObject, szVersion); }

QX_FAKE_EXPORT void fakeLogisticsSetNullHandle(int n) { s_bNullHandle.store(n != 0); }
QX_FAKE_EXPORT int fakeLogisticsLiveHandles() { return s_nLiveHandles.load(); }
QX_FAKE_EXPORT int fakeLogisticsLiveObjects() { return s_nLiveObjects.load(); }
