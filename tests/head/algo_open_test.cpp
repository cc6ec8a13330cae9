// What the device's open takes from the laser-algorithm object, the calibration data and the
// compensation area, and the settings that go through them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "device_fixture.h"
#include "head/compensate_data.h"
#include "head/device_app_data_store.h"
#include "head/features/hardware_laser_algo.h"
#include "head/features/xilinx_calib_data_opera.h"
#include "head/wire_bytes.h"
#include "head/xilinx_reg_value.h"
#include "support/log_capture.h"

namespace {

using qxtest::DeviceTest;

// ---- the compensation table's own format ----------------------------------------------

TEST(CompensateData, EntriesFromTheWrittenTable)
{
    // N points give N + 1 ranges: from 0 to the first point with its own value, between neighbours
    // with the mean of their values, and from the last point up to 1e8 with the last value. In the
    // third case that is (1 + 3) / 2 = 2 for 10..20 and (3 - 1) / 2 = 1 for 20..40.
    struct {
        std::vector<float> vetP;
        std::vector<float> vetQ;
        std::vector<SQxHeightCompensation> vetWant;
    } const cases[] = {
        {{}, {}, {}},
        {{10.0f}, {2.0f}, {{0.0f, 10.0f, 2.0f}, {10.0f, 1e8f, 2.0f}}},
        {{10.0f, 20.0f, 40.0f},
         {1.0f, 3.0f, -1.0f},
         {{0.0f, 10.0f, 1.0f}, {10.0f, 20.0f, 2.0f}, {20.0f, 40.0f, 1.0f}, {40.0f, 1e8f, -1.0f}}},
    };
    for (const auto& c : cases) {
        // The round trip goes through the byte area, so the expected ranges come out only if the
        // writer and the parser agree on its layout.
        const std::vector<uint8_t> vetArea = QxBuildCompensateData(c.vetP, c.vetQ);
        ASSERT_EQ(vetArea.size(), kCompensateDataBytes);
        std::vector<float> vetP;
        std::vector<float> vetQ;
        ASSERT_EQ(QxParseCompensateData(vetArea.data(), vetArea.size(), &vetP, &vetQ), 0);
        const std::vector<SQxHeightCompensation> vet = QxBuildHeightCompensation(vetP, vetQ);
        // This must be fatal: the loop below indexes both lists by the size of the first.
        ASSERT_EQ(vet.size(), c.vetWant.size()) << c.vetP.size();
        for (size_t i = 0; i < vet.size(); ++i) {
            EXPECT_FLOAT_EQ(vet[i].fLowerZ, c.vetWant[i].fLowerZ) << i;
            EXPECT_FLOAT_EQ(vet[i].fUpperZ, c.vetWant[i].fUpperZ) << i;
            EXPECT_FLOAT_EQ(vet[i].fCorrection, c.vetWant[i].fCorrection) << i;
        }
    }
}

TEST(CompensateData, CountPastTheAreaIsNoTable)
{
    QxLogUtils::Init();
    qxtest::LogCapture oLog;
    std::vector<uint8_t> vetArea(kCompensateDataBytes, 0);
    // 0xFFFFFFFE is the largest count that is not the erased pattern 0xFFFFFFFF, so it still has
    // to be refused as too big.
    for (uint32_t nCount : {512u, 0xFFFFFFFEu}) {  // 511 is the most that fits
        QxWire::PutU32LE(vetArea.data(), nCount);
        std::vector<float> vetP;
        std::vector<float> vetQ;
        EXPECT_EQ(QxParseCompensateData(vetArea.data(), vetArea.size(), &vetP, &vetQ), -1) << nCount;
        EXPECT_TRUE(vetP.empty());
    }
    // One message for each of the two refused counts; the erased area below must leave the number
    // at two.
    EXPECT_EQ(oLog.Count("does not fit"), 2);
    // An erased area is no table, and no fault.
    {
        QxWire::PutU32LE(vetArea.data(), 0xFFFFFFFFu);
        // Both lists start with an element, so finding them empty shows that the parser clears its
        // outputs instead of leaving them as they were.
        std::vector<float> vetP{1.0f};
        std::vector<float> vetQ{1.0f};
        EXPECT_EQ(QxParseCompensateData(vetArea.data(), vetArea.size(), &vetP, &vetQ), 0);
        EXPECT_TRUE(vetP.empty());
        EXPECT_TRUE(vetQ.empty());
        EXPECT_EQ(oLog.Count("does not fit"), 2);
    }
    // The upper limit itself is accepted. The rest of the area is still zero, so only the number
    // of entries is looked at.
    QxWire::PutU32LE(vetArea.data(), 511);
    std::vector<float> vetP;
    std::vector<float> vetQ;
    EXPECT_EQ(QxParseCompensateData(vetArea.data(), vetArea.size(), &vetP, &vetQ), 0);
    EXPECT_EQ(vetP.size(), 511u);
    QxLogUtils::Destroy();
}

// ---- open --------------------------------------------------------------------------------

class AlgoOpenTest : public DeviceTest {
protected:
    // Makes a device and opens it on each call, while the simulated head stays the same. A test
    // can therefore change registers or flash and call this again to see what the next open takes
    // from them.
    int Open()
    {
        MakeDevice();
        return Dev()->Open(nullptr);
    }
    CQxSimRegisterTable& Regs() { return m_pHead->Registers(); }
};

TEST_F(AlgoOpenTest, OpenHandsOutTheAlgorithmObject)
{
    ASSERT_EQ(Open(), 0);
    QxRef<IQxHardwareLaserAlgo> algo;
    ASSERT_TRUE(Dev()->GetHardwareLaserAlgo(algo.Out()));
    EXPECT_EQ(algo->GetAutoRegCount(), 38u);
    EXPECT_TRUE(Dev()->_Compensation()->empty());  // erased flash: no table
}

TEST_F(AlgoOpenTest, CompensationTableReachesFrameAssembly)
{
    // Two points make three ranges: 0..5, 5..15 with the mean (0.5 + 1.5) / 2 = 1.0, and 15..1e8.
    // The table has to be in flash before Open, as the device is only asked for the result
    // afterwards.
    const std::vector<uint8_t> vet = QxBuildCompensateData({5.0f, 15.0f}, {0.5f, 1.5f});
    m_pHead->Flash().Write(kCompensateDataArea, vet.data(), static_cast<uint32_t>(vet.size()));
    ASSERT_EQ(Open(), 0);
    const auto sp = Dev()->_Compensation();
    ASSERT_EQ(sp->size(), 3u);
    EXPECT_FLOAT_EQ((*sp)[1].fLowerZ, 5.0f);
    EXPECT_FLOAT_EQ((*sp)[1].fUpperZ, 15.0f);
    EXPECT_FLOAT_EQ((*sp)[1].fCorrection, 1.0f);
    EXPECT_FLOAT_EQ((*sp)[2].fUpperZ, 1e8f);
}

TEST_F(AlgoOpenTest, ThreeDReferenceFromTheDebugInterfaceElseTheCalibrationData)
{
    // Three doubles, 8 bytes apart, fill the 24 bytes of the register.
    std::vector<uint8_t> vetRef(24);
    QxRegValue::Put<double>(vetRef.data(), 1.25);
    QxRegValue::Put<double>(vetRef.data() + 8, -2.0);
    QxRegValue::Put<double>(vetRef.data() + 16, 7.0);
    Regs().Add(0x300084, 24, vetRef);
    // These values differ from those in the register, so the integers read back tell which of the
    // two sources was used.
    m_pHead->Debug().Set3DRef(40, -41, 42);
    ASSERT_EQ(Open(), 0);
    // Starting from 9 shows that the getter really fills all three places.
    int32_t nInts[3] = {9, 9, 9};
    Dev()->_FrameParam()->GetConvertParamInts(nInts);
    EXPECT_EQ(nInts[0], 40);
    EXPECT_EQ(nInts[1], -41);
    EXPECT_EQ(nInts[2], 42);

    // With sub-command 31 failing, the next open has to fall back on the register at 0x300084.
    m_pHead->Debug().SetSubCommand(31, [](const uint8_t*, uint32_t, std::vector<uint8_t>&) { return -9; });
    ASSERT_EQ(Open(), 0);
    Dev()->_FrameParam()->GetConvertParamInts(nInts);
    // lround takes halves away from zero: 1.25 * 1024 + 0.5 = 1280.5 gives 1281, and -2.0 * 1024 +
    // 0.5 = -2047.5 gives -2048. The third integer is 0 here although the register holds 7.0.
    EXPECT_EQ(nInts[0], std::lround(1.25 * 1024 + 0.5));
    EXPECT_EQ(nInts[1], std::lround(-2.0 * 1024 + 0.5));
    EXPECT_EQ(nInts[2], 0);
}

TEST_F(AlgoOpenTest, FeatureFlagsTurnStaticCalibrationOn)
{
    // Flag 0x2 alone is not enough: the pupil value must also differ from 100, as 90 and 130 do.
    // Without the flag a pupil value of 90 changes nothing.
    struct {
        uint16_t nFlags;
        uint16_t nPupil;
        uint32_t nWant;
    } const cases[] = {{0x2, 90, 1}, {0x2, 130, 1}, {0x2, 100, 0}, {0x0, 90, 0}};
    for (const auto& c : cases) {
        // Back to 0 for each case, so that a 1 left by the case before cannot pass for this one's
        // result.
        Regs().AddU32(0x300404, 0);
        Regs().Add(0x120018, 255, QxSimFeatureBlock(1, c.nFlags, c.nPupil));
        ASSERT_EQ(Open(), 0);
        EXPECT_EQ(Regs().PeekU32(0x300404), c.nWant) << c.nFlags << " " << c.nPupil;
    }
}

TEST_F(AlgoOpenTest, EnvironmentPresetGoesToRegisterZeroAndTheStore)
{
    ASSERT_EQ(Open(), 0);
    // The pair (0, 5) is refused with the parameter error, before register 0x600004 is set up for
    // the accepted call.
    EXPECT_EQ(Dev()->ConfigDetectEnvLevel(0, 5), -59998);
    Regs().AddU32(0x600004, 0);
    ASSERT_EQ(Dev()->ConfigDetectEnvLevel(1, 3), 0);
    EXPECT_EQ(Regs().PeekU32(0x600004), 3u);  // the preset's laser value
    QxRef<IQxDeviceAppDataStore> store;
    ASSERT_EQ(Dev()->GetDeviceAppDataStore(store.Out()), 0);
    // Key 38 holds the two arguments of the accepted call, 1 and 3, as little-endian words in that
    // order.
    uint8_t by[8] = {};
    ASSERT_EQ(store->ReadAppData(38, by, 8), 0);
    EXPECT_EQ(QxWire::GetU32LE(by), 1u);
    EXPECT_EQ(QxWire::GetU32LE(by + 4), 3u);
}

}  // namespace
