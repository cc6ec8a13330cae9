// The multi-head laser tool made by the application over simulated heads: creation, its plain
// operations, the scan start with the heads' scan step, the standard, and the parameter range
// shared by the group's heads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <dlfcn.h>

#include "capture/product_data_reader.h"
#include "fakes/fake_entries.h"
#include "fusion/multi_dev_laser_fixture.h"
#include "head/chain/kestrin_device.h"
#include "head/mul_dev_product_record.h"
#include "kernel/verify_utils.h"
#include "qxld/qxld_device.h"
#include "qxld/qxld_errors.h"
#include "support/log_capture.h"

namespace multi_dev_laser_tool_test {

using multi_dev_laser_fixture::MultiDevLaserTest;
using multi_dev_laser_fixture::RecordingSink;
using multi_source_fixture::SHeadPlan;

class MultiDevLaserTool : public MultiDevLaserTest {
protected:
    // The values written to a register of head k, oldest first.
    std::vector<std::vector<uint8_t>> WritesTo(size_t k, uint32_t nAddress)
    {
        std::vector<std::vector<uint8_t>> vet;
        for (const SQxSimRegWrite& w : m_heads[k].pHead->Registers().Writes()) {
            if (w.nAddress == nAddress) {
                vet.push_back(w.vetData);
            }
        }
        return vet;
    }
};

TEST_F(MultiDevLaserTool, CreationNeedsAGroupAndAnswersTheLaserKind)
{
    AddGroup(2);
    EXPECT_EQ(MakeTool({m_heads[0].device.Get()}), QXLD_E_CREATE_TOOL);
    EXPECT_FALSE(m_tool);
    ASSERT_EQ(MakeTool(), 0);
    ASSERT_TRUE(m_tool);
    EXPECT_EQ(m_tool->GetDetectType(), 0);
    QxRef<IQxDevice> master;
    ASSERT_TRUE(m_tool->GetMasterDevice(master.Out()));
    EXPECT_EQ(master.Get(), m_heads[0].device.Get());
    EXPECT_TRUE(m_tool->IsMasterDev(m_heads[0].device.Get()));
    EXPECT_FALSE(m_tool->IsMasterDev(m_heads[1].device.Get()));
}

TEST_F(MultiDevLaserTool, PlainSlotsAnswerAsTheToolDefinesThem)
{
    AddGroup(2);
    ASSERT_EQ(MakeTool(), 0);
    IQxDetectResult* pIResult = nullptr;
    EXPECT_EQ(m_tool->GetDetectResult(&pIResult), QXLD_E_NO_RESULT);
    EXPECT_EQ(m_tool->GetDetectResult(nullptr), QXLD_E_NULL_INPUT);
    IQxDetectLaserPeakValleyResult* pISlot = nullptr;
    EXPECT_EQ(m_tool->GetSlotResult(&pISlot), -1);

    // The tool has no algorithm object.
    EXPECT_EQ(m_tool->GetAlgo(nullptr), QXLD_E_INVALID_ARG);
    IQxEyeAlgo* pIAlgo = nullptr;
    EXPECT_EQ(m_tool->GetAlgo(&pIAlgo), QXLD_E_NO_ALGO);
    auto* pSet = reinterpret_cast<IQxEyeAlgo*>(&pIAlgo);
    pIAlgo = pSet;
    EXPECT_EQ(m_tool->GetAlgo(&pIAlgo), 0);
    EXPECT_EQ(pIAlgo, pSet);

    // The point interval stays below the master's frame height.
    SQxVideoResolution sRes{};
    m_tool->GetResolution(&sRes);
    ASSERT_GT(sRes.nHeight, 2);
    const auto h = static_cast<uint32_t>(sRes.nHeight);
    EXPECT_EQ(m_tool->SetCaptureInterval(0), QXLD_E_NULL_INPUT);
    EXPECT_EQ(m_tool->SetCaptureInterval(h), QXLD_E_NULL_INPUT);
    EXPECT_EQ(m_tool->GetCaptureInterval(), 1u);
    EXPECT_EQ(m_tool->SetCaptureInterval(h - 1), 0);
    EXPECT_EQ(m_tool->GetCaptureInterval(), h - 1);

    // The run direction signs the speed and, when it changes, the fixed step.
    EXPECT_EQ(m_tool->ConfigObjRunSpeedValue(5), 0);
    EXPECT_EQ(m_tool->SetFixedStep(2), 0);
    m_tool->SetObjRunDirection(1);
    EXPECT_EQ(m_tool->GetObjRunSpeedValue(), -5.0);
    EXPECT_EQ(m_tool->GetFixedStep(), -2.0);
    EXPECT_EQ(m_tool->ConfigObjRunSpeedValue(7), 0);
    EXPECT_EQ(m_tool->GetObjRunSpeedValue(), -7.0);
    m_tool->SetObjRunDirection(0);
    EXPECT_EQ(m_tool->GetObjRunSpeedValue(), 7.0);
    EXPECT_EQ(m_tool->GetFixedStep(), 2.0);
    EXPECT_EQ(m_tool->ConfigObjRunSpeedValue(-1), QXLD_E_BAD_SLOT);
    EXPECT_EQ(m_tool->GetObjRunSpeedValue(), 7.0);

    // The slots the group tool does not have.
    EXPECT_EQ(m_tool->EnableLocalDetect(true), QXLD_E_NOT_SUPPORTED);
    EXPECT_EQ(m_tool->EnableFillPoint(true), QXLD_E_NOT_SUPPORTED);
    EXPECT_EQ(m_tool->SetKeepFrontPoint(true), QXLD_E_NOT_SUPPORTED);
    EXPECT_EQ(m_tool->GetCached3DPointBy2DPos({}, nullptr), QXLD_E_NOT_SUPPORTED);
    EXPECT_EQ(m_tool->GetCachedPointCloudData(nullptr, nullptr, nullptr), QXLD_E_NOT_SUPPORTED);
    EXPECT_EQ(m_tool->ReleaseCachedPointCloudData(0, nullptr), QXLD_E_NOT_SUPPORTED);
    EXPECT_FALSE(m_tool->IsEnableFillPoint());
    EXPECT_FALSE(m_tool->GetKeepFrontPoint());

    // Settings passed on to the group.
    EXPECT_EQ(m_tool->SetMulDevType(1), 0);
    EXPECT_EQ(m_tool->GetMulDevType(), 1);
    EXPECT_EQ(Source()->GetMulDevType(), 1);
    m_tool->SetOverlayProcessType(2);
    EXPECT_EQ(m_tool->GetOverlayProcessType(), 2);
    EXPECT_EQ(m_tool->SetResultDataType(keResultDataType_Position), 0);
    EXPECT_EQ(m_tool->GetResultDataType(), keResultDataType_Position);
}

TEST_F(MultiDevLaserTool, TravelSettingsAreKeptAsGivenNotAsTheSingleHeadToolKeepsThem)
{
    AddGroup(2);
    ASSERT_EQ(MakeTool(), 0);
    // A speed that is no number is not negative: it is taken.
    EXPECT_EQ(m_tool->ConfigObjRunSpeedValue(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_TRUE(std::isnan(m_tool->GetObjRunSpeedValue()));
    EXPECT_EQ(m_tool->ConfigObjRunSpeedValue(3.0), 0);
    EXPECT_EQ(m_tool->GetObjRunSpeedValue(), 3.0);
    // The fixed step is stored as given, a negative one too, and in a reversed run unsigned.
    EXPECT_EQ(m_tool->SetFixedStep(-1.5), 0);
    EXPECT_EQ(m_tool->GetFixedStep(), -1.5);
    m_tool->SetObjRunDirection(1);
    EXPECT_EQ(m_tool->GetFixedStep(), -1.5);
    EXPECT_EQ(m_tool->SetFixedStep(2.5), 0);
    EXPECT_EQ(m_tool->GetFixedStep(), 2.5);
    EXPECT_EQ(m_tool->GetObjRunSpeedValue(), -3.0);
    // The capture distance takes every change, however small.
    EXPECT_EQ(m_tool->SetCaptureDistance(1.0), 0);
    EXPECT_EQ(m_tool->SetCaptureDistance(1.0000001), 0);
    EXPECT_EQ(m_tool->GetCaptureDistance(nullptr), 1.0000001);
    EXPECT_EQ(m_tool->SetPointCloudProcMode(7), 0);
    EXPECT_EQ(m_tool->GetPointCloudProcMode(), 7);
}

TEST_F(MultiDevLaserTool, MissingFilterRangesAnswerInvalidArgument)
{
    AddGroup(2);
    ASSERT_EQ(MakeTool(), 0);
    SQxLaserFilterRange s{};
    int32_t nFlags = 0;
    EXPECT_EQ(m_tool->SetLineFilterRange(0x1, nullptr), QXLD_E_INVALID_ARG);
    EXPECT_EQ(m_tool->GetLineFilterRange(0x1, &s), kMulDevLaserFilterOff);
    ASSERT_EQ(m_tool->SetLineFilterRange(0x1, &s), 0);
    EXPECT_EQ(m_tool->GetLineFilterRange(0x1, nullptr), QXLD_E_INVALID_ARG);
    EXPECT_EQ(m_tool->SetFilterInfo(&s, nullptr, &s, 0), QXLD_E_INVALID_ARG);
    EXPECT_EQ(m_tool->GetFilterInfo(&s, &s, &s, nullptr), QXLD_E_INVALID_ARG);
    ASSERT_EQ(m_tool->GetFilterInfo(&s, &s, &s, &nFlags), 0);
    EXPECT_EQ(nFlags, 0x1);
}

TEST_F(MultiDevLaserTool, LineFiltersSwitchByGroup)
{
    AddGroup(2);
    ASSERT_EQ(MakeTool(), 0);
    const SQxLaserFilterRange r{1.0, 2.0};
    ASSERT_EQ(m_tool->SetLineFilterRange(0x1, &r), 0);
    SQxLaserFilterRange out{};
    EXPECT_EQ(m_tool->GetLineFilterRange(0x3, &out), kMulDevLaserFilterOff);
    EXPECT_EQ(m_tool->GetLineFilterRange(0x1, &out), 0);
    EXPECT_EQ(out.dMax, 2.0);
    struct SCase {
        const char* szName;
        int32_t nBefore;
        int32_t nType;
        bool bEnable;
        int32_t nAfter;
    };
    const SCase cases[] = {
        // Switching on keeps only the type's group.
        {"Z on", 0x101, 0x10, true, 0x10},
        {"X on beside X", 0x200, 0x100, true, 0x300},
        // Overrides the line that switching off turns the type on: it clears the type's bits.
        {"Z off", 0x111, 0x10, false, 0x101},
        {"Y off", 0x3, 0x1, false, 0x2},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.szName);
        ASSERT_EQ(m_tool->SetFilterInfo(&r, &r, &r, c.nBefore), 0);
        m_tool->EnableLineFilter(c.nType, c.bEnable);
        SQxLaserFilterRange x{};
        SQxLaserFilterRange y{};
        SQxLaserFilterRange z{};
        int32_t nFlags = 0;
        ASSERT_EQ(m_tool->GetFilterInfo(&x, &y, &z, &nFlags), 0);
        EXPECT_EQ(nFlags, c.nAfter);
    }
}

// The range starts from the first Kestrin head, never from the caller's variables.
TEST_F(MultiDevLaserTool, ParamRangeIsWhatEveryKestrinHeadAccepts)
{
    AddBox(1);
    SHeadPlan m;
    m.nGroupIndex = 0;
    AddHead(m);
    AddHead(SHeadPlan{});
    SetRateRange(0, 10, 3000);
    SetRateRange(1, 20, 2000);
    // The box stands first in the group.
    ASSERT_EQ(MakeTool({m_boxes[0].Get(), m_heads[0].device.Get(), m_heads[1].device.Get()}), 0);
    ASSERT_EQ(Source()->GetDeviceCount(), 3);
    uint32_t nMin = 5000;
    uint32_t nMax = 1;
    EXPECT_EQ(m_tool->QueryParamRange(1, &nMin, &nMax), 0);
    EXPECT_EQ(nMin, 20u);
    EXPECT_EQ(nMax, 2000u);
}

TEST_F(MultiDevLaserTool, ParamRangeWithoutKestrinHeadsLeavesTheOutputs)
{
    AddBox(0);
    AddBox(1);
    ASSERT_EQ(MakeTool({m_boxes[0].Get(), m_boxes[1].Get()}), 0);
    uint32_t nMin = 7;
    uint32_t nMax = 9;
    EXPECT_EQ(m_tool->QueryParamRange(1, &nMin, &nMax), QXLD_E_NOT_SUPPORTED);
    EXPECT_EQ(nMin, 7u);
    EXPECT_EQ(nMax, 9u);
}

// The standard read at creation switches the transform on; a failed measurement answers the
// group's code and switches it off; clearing the stored standard leaves the tool's own.
TEST_F(MultiDevLaserTool, StandardFollowsTheMasterRecord)
{
    AddGroup(2);
    std::vector<uint8_t> vet(108, 0);
    for (int i = 0; i < 13; ++i) {
        const double d = 1.0 + i;
        std::memcpy(&vet[8 * i], &d, 8);
    }
    vet[104] = QxVerifyUtils::XORDataCheck(vet.data(), 104);
    vet[105] = vet[106] = vet[107] = 0x01;
    ASSERT_EQ(m_heads[0].device->WriteCustomData(1, vet.data(), 108), 0);
    ASSERT_EQ(MakeTool(), 0);
    EXPECT_TRUE(m_tool->IsCalibration());
    EXPECT_EQ(m_tool->ClearStandard(), 0);
    EXPECT_TRUE(m_tool->IsCalibration());
    // Overrides "always 0": an empty rectangle list is the group's -79986.
    const SQxLdROIRect sRect{0, 100, 0, 100};
    EXPECT_EQ(m_tool->SetStandard(10, &sRect, 1, nullptr, 0), -79986);
    EXPECT_FALSE(m_tool->IsCalibration());
}

TEST_F(MultiDevLaserTool, StartProgramsEveryHeadsScanStepByMode)
{
    AddGroup(2);
    ASSERT_EQ(MakeTool(), 0);
    ASSERT_EQ(m_tool->ConfigObjRunSpeedValue(500.0), 0);  // the heads run at 100 frames a second
    m_tool->SetEncoderParamType(1);
    m_tool->SetEncoderDistancePerPulse(0.25);
    ASSERT_EQ(m_tool->SetFixedStep(0.5), 0);
    struct SCase {
        int32_t nMode;
        float fStep;
    };
    for (const SCase& c : {SCase{1, 5.0f}, SCase{2, 0.25f}, SCase{3, 0.5f}, SCase{4, 0.5f}}) {
        SCOPED_TRACE(c.nMode);
        ClearWrites();
        ASSERT_EQ(m_tool->SetPointCloudProcMode(c.nMode), 0);
        QxRef<RecordingSink> sink = Start();
        for (size_t k = 0; k < 2; ++k) {
            const auto vetSwitch = WritesTo(k, 0x100108);
            const auto vetStep = WritesTo(k, 0x10010C);
            ASSERT_EQ(vetSwitch.size(), 1u);
            ASSERT_EQ(vetStep.size(), 1u);
            EXPECT_EQ(QxWire::GetU32LE(vetSwitch[0].data()), 1u);
            float f = 0;
            std::memcpy(&f, vetStep[0].data(), 4);
            EXPECT_EQ(f, c.fStep) << "head " << k;
        }
        ASSERT_EQ(m_tool->StartAutoDetect(false), 0);
        m_tool->ClearResultSink();
    }
}

TEST_F(MultiDevLaserTool, StartWhileRunningAndStopWhileIdleChangeNothing)
{
    AddGroup(2);
    ASSERT_EQ(MakeTool(), 0);
    EXPECT_EQ(m_tool->StartAutoDetect(false), 0);
    EXPECT_FALSE(m_tool->IsAutoDetecting());
    QxRef<RecordingSink> sink = Start();
    EXPECT_TRUE(m_tool->IsAutoDetecting());
    EXPECT_EQ(m_tool->StartAutoDetect(true), 0);
    EXPECT_EQ(m_heads[0].pStream->Starts(), 1u);
    EXPECT_EQ(m_heads[1].pStream->Starts(), 1u);
    ASSERT_TRUE(PushAndWait(sink.Get(), {0, 1}, 2));
    EXPECT_EQ(m_tool->StartAutoDetect(false), 0);
    EXPECT_FALSE(m_tool->IsAutoDetecting());
}

TEST_F(MultiDevLaserTool, FrameStepIsTheMastersCappedRate)
{
    AddGroup(2);
    ASSERT_EQ(MakeTool(), 0);
    auto* pIMaster = dynamic_cast<IQxKestrinDevice*>(m_heads[0].device.Get());
    ASSERT_NE(pIMaster, nullptr);
    ASSERT_EQ(pIMaster->SetFrameRate(500), 0);
    SetRateRange(0, 1, 300);
    ASSERT_EQ(m_tool->ConfigObjRunSpeedValue(600.0), 0);
    int32_t nCode = -1;
    EXPECT_DOUBLE_EQ(m_tool->CalcFrameStep(&nCode), 2.0);
    EXPECT_EQ(nCode, 0);
    ASSERT_EQ(m_tool->SetPointCloudProcMode(3), 0);
    ASSERT_EQ(m_tool->SetFixedStep(0.75), 0);
    EXPECT_DOUBLE_EQ(m_tool->CalcFrameStep(&nCode), 0.75);
    // A master without a frame rate gives no mode-1 step.
    ASSERT_EQ(m_tool->SetPointCloudProcMode(1), 0);
    ASSERT_EQ(pIMaster->SetFrameRate(0), 0);
    EXPECT_EQ(m_tool->CalcFrameStep(&nCode), 0.0);
    EXPECT_EQ(nCode, QXLD_E_INVALID_ARG);
    qxtest::LogCapture log;
    ClearWrites();
    QxRef<RecordingSink> sink = Start();
    EXPECT_EQ(log.Count("frame rate of 0"), 1);
    const auto vetStep = WritesTo(0, 0x10010C);
    ASSERT_EQ(vetStep.size(), 1u);
    float f = -1;
    std::memcpy(&f, vetStep[0].data(), 4);
    EXPECT_EQ(f, 0.0f);
}

// Under the high-frequency trigger with the master's strobe out in mode 1 the heads stamp their
// frames from the encoder count (1 ms a count on the simulated head), else from their clocks.
TEST_F(MultiDevLaserTool, EncoderTimeStampsOnlyUnderHighFrequenceTriggerAndStrobeMode1)
{
    struct SCase {
        const char* szName;
        int32_t nTrigger;
        uint32_t nStrobeOutMode;
        bool bEncoderStamps;
    };
    const SCase cases[] = {
        {"trigger 10, strobe 1", 2, 1, true},
        {"trigger 10, strobe 0", 2, 0, false},
        {"trigger 1, strobe 1", 1, 1, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.szName);
        TearDown();
        SetUp();
        AddGroup(2);
        for (auto& spMotion : m_vetMotion) {
            spMotion->mapEncoder = {{0, 10}, {1, 13}, {2, 17}};
            spMotion->mapTimeStamp = {{0, 5}, {1, 10}, {2, 15}};
        }
        std::vector<uint8_t> vetMode(4);
        QxWire::PutU32LE(vetMode.data(), c.nStrobeOutMode);
        m_heads[0].pHead->Registers().Poke(0x1000F0, 0, vetMode);
        ASSERT_EQ(MakeTool(), 0);
        m_tool->SwitchExternTrigger(c.nTrigger);
        QxRef<RecordingSink> sink = Start();
        // One head's frames make results alone only under trigger mode 10.
        ASSERT_TRUE(PushAndWait(sink.Get(), {0, 1, 2}, 3, c.nTrigger == 2 ? 0 : -1));
        const auto v = sink->Frames();
        const uint64_t d1 = v[1].nTimeStamp - v[0].nTimeStamp;
        const uint64_t d2 = v[2].nTimeStamp - v[1].nTimeStamp;
        EXPECT_EQ(d1, c.bEncoderStamps ? 3000u : 5u);
        EXPECT_EQ(d2, c.bEncoderStamps ? 4000u : 5u);
    }
}

}  // namespace multi_dev_laser_tool_test
