// The fake sibling libraries for the C-interface suites. The SDK loads the sibling libraries at
// the first QxLd_Init of a process and keeps them: every test of this binary finds the fakes,
// whichever test happens to initialise the SDK first (the binary may run whole or one test per
// process). What the fakes' hooks recorded lives as long as they do: each fixture test starts
// and ends with it forgotten.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "fakes/fake_entries.h"
#include "support/test_env.h"
#include "support/loaded_fake.h"

namespace qxtest {

// Set before main, so before any test's first QxLd_Init.
inline const bool g_bFakeSiblingDirSet = setenv("QXLD_SIBLING_DIR", QXLD_FAKES_DIR, 1) == 0;

// QxFakeReset of every fake library the process has loaded; one not loaded has nothing to forget.
inline void ResetFakeLibraries()
{
    for (const char* szLibrary : {"libQxDalboxDevice.so", "libQxTrellonDevice.so", "libQxCorvaneDevice.so"}) {
        void* p = LoadedFakeLibrary(szLibrary);
        if (p == nullptr) {
            continue;
        }
        if (auto fn = reinterpret_cast<decltype(&QxFakeReset)>(dlsym(p, "QxFakeReset"))) {
            fn();
        }
        dlclose(p);
    }
}

class FakeSiblingTest : public WorkDirTest {
protected:
    void SetUp() override { ResetFakeLibraries(); }
    void TearDown() override { ResetFakeLibraries(); }
};

}  // namespace qxtest
