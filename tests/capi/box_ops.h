// What reached the fake Dalbox box, read through the hooks of its library (loaded by the SDK,
// found here without loading it again), and the box device behind a handle for its hooks.
#pragma once

#include <dlfcn.h>

#include <string>

#include <qxld/qxld_service.h>

#include "fakes/fake_op_log.h"

namespace qxboxops {

// A hook of the fake box library by name; null when the library is not loaded.
template <typename Fn>
Fn BoxHook(const char* szName)
{
    void* p = dlopen(QXLD_FAKES_DIR "/libQxDalboxDevice.so", RTLD_NOW | RTLD_NOLOAD);
    Fn fn = p != nullptr ? reinterpret_cast<Fn>(dlsym(p, szName)) : nullptr;
    if (p != nullptr) {
        dlclose(p);  // the SDK keeps it loaded
    }
    return fn;
}

inline void ResetOps()
{
    if (auto fn = BoxHook<void (*)()>("QxFakeResetOps")) {
        fn();
    }
}

// The last arguments of szOp at the box ("" when it never came); its number of calls.
inline std::string LastOp(const char* szOp, int* pnCalls = nullptr)
{
    char sz[128] = {};
    auto fn = BoxHook<decltype(&QxFakeLastOp)>("QxFakeLastOp");
    const int nCalls = fn != nullptr ? fn(szOp, sz, sizeof(sz)) : 0;
    if (pnCalls != nullptr) {
        *pnCalls = nCalls;
    }
    return nCalls > 0 ? std::string(sz) : std::string();
}

inline int Calls(const char* szOp)
{
    int n = 0;
    LastOp(szOp, &n);
    return n;
}

// The device object of a handle, with one reference the caller gives back with Release.
inline void* DeviceOf(QxLdDeviceHandle h) { return QxLd_QueryHandle(h); }

}  // namespace qxboxops
