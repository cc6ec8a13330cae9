// The tool end tables for the multi-head laser tool over two simulated heads: a host thread
// ends the tool, closes the master head or stops the tool while the fused result's callback
// is held; or the tool is ended, its master closed and opened again, or stopped, and then runs
// again. The device export and the close go to the master head.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "capi/tool_end_cases.h"
#include "fusion/multi_dev_laser_fixture.h"
#include "qxld/qxld_device.h"
#include "qxld/qxld_laser.h"
#include "qxld/qxld_mul_dev_laser.h"

namespace tool_end_mul_dev_test {

using namespace tool_end_cases;

void OnLaser(const SQxLd3DPosition*, const SQxLd2DPosition*, uint32_t, uint64_t, double, double,
             const SQxLdImageData*, const SQxLdImageData*, void* pUser)
{
    static_cast<SRecorder*>(pUser)->OnResult();
}

// The tool's handle is the first argument; the end takes it by address and clears a copy. The
// tool's export that reaches the heads reads their frame-rate range registers (command 1).
const STool kMulDevTools[] = {
    {"MulDevLaser", EFeed::HeadLaser, nullptr,
     [](void* h, SRecorder* p) { return QxLd_StartMulDeviceAutoDetect(h, OnLaser, p); },
     [](void* h) { return QxLd_StopMulDeviceAutoDetect(h); },
     [](void* h) {
         QxLdMulDevLaserHandle hTool = h;
         return QxLd_EndMultiDeviceDetectLaser(&hTool);
     },
     [](void* h) {
         int nMin = 0;
         int nMax = 0;
         return QxLd_QueryMulDevParamRange(h, 1, &nMin, &nMax);
     },
     nullptr, 1, QXLD_E_TOOL_MISSING, [](void* h, int) { return QxLd_MulDevDetectLaser(h); }},
};

class MulDevHostTest : public multi_dev_laser_fixture::MultiDevLaserTest {
public:
    void SetUp() override
    {
        MultiDevLaserTest::SetUp();
        AddGroup(2);
    }
    void TearDown() override
    {
        m_oGate.Let();
        if (m_hTool != nullptr) {
            QxLd_StopMulDeviceAutoDetect(m_hTool);
            QxLd_EndMultiDeviceDetectLaser(&m_hTool);
        }
        MultiDevLaserTest::TearDown();
    }
    static bool OnHead(const STool&) { return true; }
    void* Handle(const STool&) { return m_hTool; }
    QxLdDeviceHandle DeviceHandle(const STool&) { return m_vetHandles.empty() ? nullptr : m_vetHandles[0]; }
    void Prepare(const STool&) {}
    void Begin(const STool&)
    {
        m_vetHandles = Handles(Devices());
        m_hTool = QxLd_BeginMultiDeviceDetectLaser(m_vetHandles.data(), static_cast<int>(m_vetHandles.size()), nullptr);
        ASSERT_NE(m_hTool, nullptr);
    }
    // The same frame indexes on both heads make nCount fused results.
    void More(const STool&, int nCount)
    {
        for (int i = 0; i < nCount; ++i) {
            for (size_t k = 0; k < m_heads.size(); ++k) {
                Push(k, {m_nNextIndex});
            }
            ++m_nNextIndex;
        }
    }
    void HoldAt(const char*, uint32_t nCommand) { HoldHeadCommand(*m_heads[0].pHead, nCommand, m_oGate); }
    void Reopen(const STool&)
    {
        ASSERT_EQ(QxLd_CloseDevice(m_vetHandles[0]), 0);
        // The group tool outlives its head's close as a handle of the host's, which ends it.
        EXPECT_EQ(QxLd_EndMultiDeviceDetectLaser(&m_hTool), 0);
        SQxDeviceOpenParam sParam{};
        ASSERT_EQ(m_heads[0].device->Open(&sParam), 0);
    }

    SGate m_oGate;

private:
    std::vector<void*> m_vetHandles;
    QxLdMulDevLaserHandle m_hTool = nullptr;
    uint32_t m_nNextIndex = 1;
};

class MulDevToolEndWhileCallbackHeld : public MulDevHostTest,
                                       public ::testing::WithParamInterface<std::tuple<STool, EHeld>> {};

TEST_P(MulDevToolEndWhileCallbackHeld, TheCallWaitsForTheCallbackAndNoneBeginsAfter)
{
    EndWhileHeld(*this, std::get<0>(GetParam()), std::get<1>(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(MulDevAndHold, MulDevToolEndWhileCallbackHeld,
                         ::testing::Combine(::testing::ValuesIn(kMulDevTools),
                                            ::testing::Values(EHeld::ToolExportEnd, EHeld::DeviceExportEnd,
                                                              EHeld::DeviceExportClose, EHeld::SlowStopThenEnd)),
                         CaseName);

class MulDevToolRunsAgain : public MulDevHostTest, public ::testing::WithParamInterface<std::tuple<STool, EAgain>> {};

TEST_P(MulDevToolRunsAgain, TheNewRunDeliversAndTheOldCallbackIsNotCalledAgain)
{
    RunAgain(*this, std::get<0>(GetParam()), std::get<1>(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(MulDevAndEnd, MulDevToolRunsAgain,
                         ::testing::Combine(::testing::ValuesIn(kMulDevTools),
                                            ::testing::Values(EAgain::EndWithoutStop, EAgain::CloseAndReopen,
                                                              EAgain::Stop)),
                         CaseName);

class MulDevToolControlStorm : public MulDevHostTest,
                               public ::testing::WithParamInterface<std::tuple<STool, EStorm>> {};

TEST_P(MulDevToolControlStorm, NoHangNoFreedMemoryAndTheToolRunsAgain)
{
    Storm(*this, std::get<0>(GetParam()), std::get<1>(GetParam()), "MulDevToolControlStorm");
}

INSTANTIATE_TEST_SUITE_P(MulDevAndStorm, MulDevToolControlStorm,
                         ::testing::Combine(::testing::ValuesIn(kMulDevTools),
                                            ::testing::Values(EStorm::TwoStopAndStart, EStorm::StartBesideSwitch,
                                                              EStorm::OwnStopBesideHostStop)),
                         CaseName);

}  // namespace tool_end_mul_dev_test
