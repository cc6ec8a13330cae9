// Algorithm modules from tests/fakes, found through $QXLD_ALGO_DIR, and an eye device of a
// simulated head to load them for.
#pragma once

#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include "capture/algo_factory.h"
#include "fakes/fake_algo_modules.h"
#include "head/device_fixture.h"
#include "kernel/safe.h"

namespace qxtest {

class AlgoModuleTest : public DeviceTest {
protected:
    void SetUp() override
    {
        setenv("QXLD_ALGO_DIR", QXLD_FAKES_DIR, 1);
        DeviceTest::SetUp();
        ASSERT_TRUE(QxGetEyeAlgoFactory(m_pFactory.Out()));
        MakeDevice();
    }

    void TearDown() override
    {
        m_pFactory.Reset();
        DeviceTest::TearDown();
    }

    // A hook of a fake module the factory has loaded; null when it is not loaded.
    template <typename Fn>
    static Fn Hook(const char* szModule, const char* szName)
    {
        const std::string strPath = std::string(QXLD_FAKES_DIR) + "/lib" + szModule + ".so";
        void* h = dlopen(strPath.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (h == nullptr) {
            return nullptr;
        }
        Fn fn = reinterpret_cast<Fn>(dlsym(h, szName));
        dlclose(h);  // the factory keeps its own reference
        return fn;
    }
    static int Count(const char* szModule, const char* szName) { return Hook<int (*)()>(szModule, szName)(); }

    QxRef<IQxEyeAlgoFactory> m_pFactory;
};

}  // namespace qxtest
