// The pushed-head devices with the mark settings on the Kestrin head, and the fake Dalbox box
// behind the Dalbox handle held for the test's hooks: the box outlives its handle, so results
// can be queued on it after a close or a destroy too.
#pragma once

#include <cstdint>
#include <numeric>
#include <vector>

#include "capi/pushed_head_fixture.h"
#include "kernel/unknown.h"
#include "sim/sim_mark_settings.h"

namespace qxpushed {

class DalboxBoxExportTest : public PushedHeadExportTest<CQxSimMarkSettings> {
protected:
    void SetUp() override
    {
        PushedHeadExportTest<CQxSimMarkSettings>::SetUp();
        m_pBox = QxLd_QueryHandle(m_hDalbox);
        ASSERT_NE(m_pBox, nullptr);
    }
    void TearDown() override
    {
        PushedHeadExportTest<CQxSimMarkSettings>::TearDown();
        if (m_pBox != nullptr) {
            static_cast<IQxUnknown*>(m_pBox)->Release();
        }
    }
    template <typename Fn>
    Fn BoxHook(const char* szName)
    {
        auto fn = Hook<Fn>("libQxDalboxDevice.so", szName);
        EXPECT_NE(fn, nullptr) << szName;
        return fn;
    }
    // Results of the box with indexes nFirst and up, due at once.
    void QueueResults(uint64_t nFirst, int nCount)
    {
        std::vector<uint64_t> vet(static_cast<size_t>(nCount));
        std::iota(vet.begin(), vet.end(), nFirst);
        ASSERT_EQ(BoxHook<int (*)(void*, const uint64_t*, int)>("QxFakeQueueResults")(m_pBox, vet.data(), nCount), 0);
    }
    int PendingResults() { return BoxHook<int (*)(void*)>("QxFakePendingResults")(m_pBox); }

    void* m_pBox = nullptr;
};

}  // namespace qxpushed
