// The laser output switches of a Kestrin head and the laser tool's tear data through their
// exports, against a simulated head.
#include <gtest/gtest.h>

#include "detect/detect_laser.h"
#include "kestrin_export_fixture.h"
#include "qxld/qxld_errors.h"
#include "qxld/qxld_laser_output.h"
#include "qxld/qxld_laser_tool.h"
#include "sdk/exports/export_frame.h"

namespace {

using namespace qxtest;

// The tests read and write these registers directly in the simulated head, so a switch that
// changed nothing but host state would fail.
constexpr uint32_t kRegInterval = 0x100200;
constexpr uint32_t kRegOnlyTear = 0x100204;

class LaserOutputExports : public KestrinExportTest {};

TEST_F(LaserOutputExports, SwitchesReachTheHeadsRegisters)
{
    ASSERT_EQ(QxLd_EnableOnlyOutputTearResult(m_hHead, true), 0);
    EXPECT_EQ(m_pHead->Registers().PeekU32(kRegOnlyTear), 1u);
    // Starting at 5 shows that the call itself writes the 0, the code of a read that worked.
    int nError = 5;
    EXPECT_TRUE(QxLd_IsEnableOnlyOutputTearResult(m_hHead, &nError));
    EXPECT_EQ(nError, 0);
    ASSERT_EQ(QxLd_EnableOnlyOutputTearResult(m_hHead, false), 0);
    EXPECT_EQ(m_pHead->Registers().PeekU32(kRegOnlyTear), 0u);
    // A null error pointer is accepted here, while the interval getter refuses a null output.
    EXPECT_FALSE(QxLd_IsEnableOnlyOutputTearResult(m_hHead, nullptr));

    ASSERT_EQ(QxLd_SetOutputLaserInterval(m_hHead, 7), 0);
    EXPECT_EQ(m_pHead->Registers().PeekU32(kRegInterval), 7u);
    // The register is changed behind the SDK's back: 7 was set and 9 is now stored, low byte
    // first, so an answer from a host-side copy would still say 7.
    m_pHead->Registers().Poke(kRegInterval, 0, {9, 0, 0, 0});
    int nInterval = 0;
    ASSERT_EQ(QxLd_GetOutputLaserInterval(m_hHead, &nInterval), 0);
    EXPECT_EQ(nInterval, 9) << "read from the head";
}

TEST_F(LaserOutputExports, IntervalIntoANullPointerIsRefusedWithoutTheHead)
{
    // Emptying the log first makes the zero count below cover this one call.
    m_pHead->ClearRequests();
    EXPECT_EQ(QxLd_GetOutputLaserInterval(m_hHead, nullptr), QXLD_E_INVALID_ARG);
    EXPECT_EQ(RequestsOf(1), 0u);
}

TEST_F(LaserOutputExports, OtherHeadsAndMissingHandles)
{
    void* hTrellon = OpenFake(2);
    void* hDalbox = OpenFake(1);
    int nInterval = 0;
    // Both handles are open, so the answer concerns the kind of head and not the handle.
    for (void* h : {hTrellon, hDalbox}) {
        EXPECT_EQ(QxLd_EnableOnlyOutputTearResult(h, true), QXLD_E_NOT_SUPPORTED);
        EXPECT_EQ(QxLd_SetOutputLaserInterval(h, 3), QXLD_E_NOT_SUPPORTED);
        EXPECT_EQ(QxLd_GetOutputLaserInterval(h, &nInterval), QXLD_E_NOT_SUPPORTED);
    }
    // A non-null value that no open call returned, so the refusal cannot come from a null check
    // alone.
    void* const hUnknown = reinterpret_cast<void*>(0x5151);
    EXPECT_EQ(QxLd_EnableOnlyOutputTearResult(nullptr, true), QXLD_E_BAD_HANDLE);
    EXPECT_EQ(QxLd_SetOutputLaserInterval(hUnknown, 3), QXLD_E_BAD_HANDLE);
    EXPECT_EQ(QxLd_GetOutputLaserInterval(hUnknown, &nInterval), QXLD_E_BAD_HANDLE);

    // The error variable hears only the head's own read code.
    m_pHead->Registers().Poke(kRegOnlyTear, 0, {1, 0, 0, 0});
    for (void* h : {hTrellon, hDalbox, static_cast<void*>(nullptr), hUnknown}) {
        int nError = 12345;
        EXPECT_FALSE(QxLd_IsEnableOnlyOutputTearResult(h, &nError));
        EXPECT_EQ(nError, 12345);
    }
    // Once the SDK is down, the handle that worked before gives the not-initialised code instead
    // of the bad-handle one.
    SDKDestroy();
    int nError = 12345;
    EXPECT_FALSE(QxLd_IsEnableOnlyOutputTearResult(m_hHead, &nError));
    EXPECT_EQ(nError, 12345);
    EXPECT_EQ(QxLd_EnableOnlyOutputTearResult(m_hHead, true), QXLD_E_NOT_INIT);
}

TEST_F(LaserOutputExports, TearDataGoesToTheBegunLaserTool)
{
    // The head is valid here but has no laser tool begun, which has its own code.
    EXPECT_EQ(QxLd_EnableOutputTearData(m_hHead, true), QXLD_E_NO_TOOL);
    EXPECT_EQ(QxLd_EnableOutputTearData(nullptr, true), QXLD_E_BAD_HANDLE);
    ASSERT_EQ(QxLd_BeginDetectLaser(m_hHead), 0);
    QxRef<IQxDetectLaser> tool;
    ASSERT_TRUE(qxexp::QueryDetectTool<IQxDetectLaser>(m_hHead, keDetectType_Laser, tool.Out()));
    EXPECT_EQ(QxLd_EnableOutputTearData(m_hHead, true), 0);
    EXPECT_TRUE(tool->IsEnableOutputTearData());
    EXPECT_EQ(QxLd_EnableOutputTearData(m_hHead, false), 0);
    EXPECT_FALSE(tool->IsEnableOutputTearData());
    // The test gives up its own reference before the tool is ended.
    tool.Reset();
    QxLd_EndDetectLaser(m_hHead);
    EXPECT_EQ(QxLd_EnableOutputTearData(m_hHead, true), QXLD_E_NO_TOOL);
}

}  // namespace
