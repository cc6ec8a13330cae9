#pragma once
// The SDK loads the fake sibling libraries itself; dlopen with RTLD_NOLOAD hands back that
// copy, so hooks reached through it see the SDK's calls. Null when the SDK has not loaded it.
#include <dlfcn.h>

#include <cstdio>

inline void* LoadedFakeLibrary(const char* szLibrary)
{
    char szPath[1024];
    std::snprintf(szPath, sizeof(szPath), "%s/%s", QXLD_FAKES_DIR, szLibrary);
    return dlopen(szPath, RTLD_NOW | RTLD_NOLOAD);
}

// An entry point of a fake library the SDK loaded (one test file's helper once; shared so that
// test files batched together do not define it twice).
template <typename Fn>
Fn Hook(const char* szLibrary, const char* szName)
{
    void* p = LoadedFakeLibrary(szLibrary);
    return p != nullptr ? reinterpret_cast<Fn>(dlsym(p, szName)) : nullptr;
}
