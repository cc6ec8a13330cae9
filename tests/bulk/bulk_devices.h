// In-memory heads for the cases that need no stream: a Trellon head that records the option
// the tools set, and the fake modules loaded into the factory through it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <vector>

#include "capture/algo_factory.h"
#include "head/chain/trellon_device_defaults.h"
#include "kernel/safe.h"

namespace qxbulk {

class RecordingTrellon final : public TQxTrellonDeviceDefaults<IQxTrellonDevice> {
public:
    void EnableReservedMode(bool bEnable) override
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        m_vetOptions.push_back(bEnable);
    }
    bool IsCapturing() override { return false; }
    std::vector<bool> Options()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_vetOptions;
    }

private:
    std::mutex m_oLock;
    std::vector<bool> m_vetOptions;
};

// Loads the slot through the factory as the tools do; 0 when the module is there.
inline int LoadFakeModule(int nSlot)
{
    setenv("QXLD_ALGO_DIR", QXLD_FAKES_DIR, 1);
    QxRef<IQxEyeAlgoFactory> factory;
    EXPECT_TRUE(QxGetEyeAlgoFactory(factory.Out()));
    QxRef<RecordingTrellon> device(new RecordingTrellon());
    return factory->LoadAlgoModule(nSlot, device.Get());
}

}  // namespace qxbulk
