// Exposure, trigger and range setting exports: their frames on every kind of handle, what
// reaches the simulated head, and the checks made before anything does.
#include <algorithm>

#include "capi/advanced_fixture.h"

namespace exposure_test {

using qxadv::EAt;
using qxadv::ESig;
using qxadv::SFrameCase;

// Tests these exports in two ways: by table, for the codes they give without a usable device, and
// by scenario on m_hKestrin, for what they do to the head. A table row names an export, its
// signature, where its code comes back and the codes expected; both tables are walked before
// QxLd_Init and again on open handles, so a new row is covered in both states. The scenarios set
// registers behind the SDK with Poke and read them with PeekU32, or look at the head's logs of
// writes and requests. Those logs are cleared right before the calls under test, since opening the
// device may have filled them.
const std::vector<SFrameCase> kKestrinRows = {
    {"QxLd_IsSupportMulRate", ESig::BoolStatus, EAt::Status, -60000, -79995, -79995},
    {"QxLd_SetMulInterRate", ESig::Int, EAt::Result, -60000, -79995, -79995},
    {"QxLd_GetMulInterRate", ESig::IntOut, EAt::Inline, -60000, -79995, -79995},
    {"QxLd_SetMulRateCycle", ESig::Int, EAt::Result, -60000, -79995, -79995},
    {"QxLd_GetMulRateCycle", ESig::IntOut, EAt::Inline, -60000, -79995, -79995},
    {"QxLd_SetLowExpNum", ESig::Int, EAt::Result, -60000, -79995, -79995},
    {"QxLd_GetLowExpNum", ESig::IntOut, EAt::Inline, -60000, -79995, -79995},
    {"QxLd_SetHDRConfig", ESig::IntIntInt, EAt::Result, -60000, -79995, -79995},
    {"QxLd_GetHDRConfig", ESig::IntOut3, EAt::Result, -60000, -79995, -79995},
    {"QxLd_IsSupportTrigDelay", ESig::BoolStatus, EAt::Status, -60000, -79995, -79995},
    {"QxLd_SetTrigDelay", ESig::Int, EAt::Result, -60000, -79995, -79995},
    {"QxLd_GetTrigDelay", ESig::IntOut, EAt::Inline, -60000, -79995, -79995},
    {"QxLd_SetPupilDistance", ESig::Int, EAt::Result, -60000, -79995, -89995},
    {"QxLd_GetPupilDistance", ESig::IntOut, EAt::Inline, -60000, -79995, -89995},
    {"QxLd_SetMaxWorkRange", ESig::Doubles, EAt::Result, -60000, -79995, -79995},
    {"QxLd_GetMaxWorkRange", ESig::DoublesOut, EAt::Result, -60000, -79995, -79995},
    {"QxLd_SetAntiReflectCmpsDirType", ESig::Int, EAt::Result, -60000, -79995, -79995},
    {"QxLd_GetAntiReflectCmpsDirType", ESig::IntOut, EAt::Status, -60000, -79995, -79995},
    {"QxLd_SetAntiReflectCmpsDot", ESig::Int, EAt::Result, -60000, -79995, -79995},
    {"QxLd_GetAntiReflectCmpsDot", ESig::IntOut, EAt::Status, -60000, -79995, -79995},
    {"QxLd_EnableAntiReflectDebug", ESig::Bool, EAt::Result, -60000, -79995, -79995},
    {"QxLd_IsEnableAntiReflectDebug", ESig::BoolStatus, EAt::Status, -60000, -79995, -79995},
    {"QxLd_GetLaserContrastRatio", ESig::Ptr, EAt::Result, -60000, -79995, -79995},
    {"QxLd_Enable485Signal", ESig::Bool, EAt::Result, -60000, -79995, -79995},
    {"QxLd_IsEnable485Signal", ESig::BoolStatus, EAt::Status, -79995, -79995, -79995},
    {"QxLd_SetModbusBaudRate", ESig::Int, EAt::Result, -60000, -79995, -89995},
    {"QxLd_GetModbusBaudRate", ESig::IntOut, EAt::Inline, -60000, -79995, -89995},
};
// Rows on any device with a trigger interface (the Dalbox box has one; the Trellon and Corvane
// heads answer -80000).
const std::vector<SFrameCase> kTriggerRows = {
    {"QxLd_HasTriggerSignalToCamera", ESig::BoolStatus, EAt::Status, -60000, -79995, -79995},
    {"QxLd_GetCameraTriggerEncoderData", ESig::Ptr, EAt::Result, -60000, -79995, -79995},
};

// The two fixtures differ in what is ready: this one has handles open on several kinds of device,
// while ExposureBeforeInit gives only a working directory, so the SDK is still down in its test.
class ExposureExports : public qxadv::AdvancedExportTest {};
class ExposureBeforeInit : public qxtest::WorkDirTest {};

TEST_F(ExposureBeforeInit, EachRowReportsItsNoSdkCode)
{
    // The code is taken from each row because it is not the same throughout:
    // QxLd_IsEnable485Signal answers -79995 where the other rows answer -60000.
    qxadv::CheckBeforeInit(kKestrinRows);
    qxadv::CheckBeforeInit(kTriggerRows);
}

TEST_F(ExposureExports, FramesOnEveryKindOfHandle)
{
    CheckFrames(kKestrinRows, {m_hDalbox, m_hTrellon, m_hCorvane});
    // No handles are listed because the last column would not fit them: the Dalbox device has the
    // interface and the other two answer -80000, which is checked one by one below.
    CheckFrames(kTriggerRows, {});
    int nStatus = 0;
    EXPECT_FALSE(QxLd_HasTriggerSignalToCamera(m_hTrellon, &nStatus));
    EXPECT_EQ(nStatus, -80000);
    SQxLdTriggerEncoderData s{};
    EXPECT_EQ(QxLd_GetCameraTriggerEncoderData(m_hCorvane, &s), -80000);
    // The getter returns 0 and puts its code in the status, so the return value alone cannot be
    // told from a real distance of zero.
    EXPECT_EQ(QxLd_GetPupilDistance(m_hTrellon, &nStatus), 0);
    EXPECT_EQ(nStatus, -89995);
}

// Setters write their register; getters read the head, not a remembered value.
TEST_F(ExposureExports, RegisterSettingsRoundTrip)
{
    // Each row pairs a setter and a getter with the register they share, so that one loop can
    // check both against the head.
    const struct {
        const char* szName;
        int (*fnSet)(QxLdDeviceHandle, int);
        int (*fnGet)(QxLdDeviceHandle, int*);
        uint32_t nRegister;
    } kCases[] = {
        {"inter rate", QxLd_SetMulInterRate, QxLd_GetMulInterRate, 0x400320},
        {"cycle", QxLd_SetMulRateCycle, QxLd_GetMulRateCycle, 0x400324},
        {"low exposures", QxLd_SetLowExpNum, QxLd_GetLowExpNum, 0x400328},
        {"trigger delay", QxLd_SetTrigDelay, QxLd_GetTrigDelay, 0x12001C},
        {"pupil distance", QxLd_SetPupilDistance, QxLd_GetPupilDistance, 0x100224},
        {"baud rate", QxLd_SetModbusBaudRate, QxLd_GetModbusBaudRate, 0x120000},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.szName);
        ASSERT_EQ(c.fnSet(m_hKestrin, 37), 0);
        EXPECT_EQ(Regs().PeekU32(c.nRegister), 37u);
        // The register is changed behind the SDK after the setter stored 37. A getter that
        // remembered the set value would return 37 and not 41.
        Poke(c.nRegister, 41);
        // Starting at 1 shows that the getter really writes 0 on success. The call after it passes
        // null, since the status is optional.
        int nStatus = 1;
        EXPECT_EQ(c.fnGet(m_hKestrin, &nStatus), 41);
        EXPECT_EQ(nStatus, 0);
        EXPECT_EQ(c.fnGet(m_hKestrin, nullptr), 41);
    }
    ASSERT_EQ(QxLd_Enable485Signal(m_hKestrin, true), 0);
    EXPECT_EQ(Regs().PeekU32(0x12000C), 1u);
    int nStatus = 1;
    EXPECT_TRUE(QxLd_IsEnable485Signal(m_hKestrin, &nStatus));
    EXPECT_EQ(nStatus, 0);
    int nSupport = 1;
    // Only the status is checked here; whether this head supports the multiple rate is left open.
    QxLd_IsSupportMulRate(m_hKestrin, &nSupport);
    EXPECT_EQ(nSupport, 0);
    EXPECT_TRUE(QxLd_IsSupportTrigDelay(m_hKestrin, &nStatus));  // the head has the register
    EXPECT_EQ(nStatus, 0);

    // The block is eight separate bytes, and checking the first and the last shows that it arrives
    // whole and in order.
    ASSERT_TRUE(Regs().Poke(0x220054, 0, {1, 2, 3, 4, 5, 6, 7, 8}));
    uint8_t byRatio[8] = {};
    ASSERT_EQ(QxLd_GetLaserContrastRatio(m_hKestrin, byRatio), 0);
    EXPECT_EQ(byRatio[0], 1);
    EXPECT_EQ(byRatio[7], 8);
}

// The cycle must hold the low exposures and two interleaves; nothing is written otherwise,
// and a good set goes out as cycle, rate, count.
TEST_F(ExposureExports, HdrConfigCheckedThenWrittenInOrder)
{
    Regs().ClearWrites();
    // The arguments are cycle, rate and count, and the cycle must be at least count + 2 * rate.
    // With rate 3 and count 4 that is 4 + 6 = 10, so 9 is refused and 10 is the smallest cycle
    // accepted.
    EXPECT_EQ(QxLd_SetHDRConfig(m_hKestrin, 9, 3, 4), -59998);
    EXPECT_TRUE(Regs().Writes().empty());
    ASSERT_EQ(QxLd_SetHDRConfig(m_hKestrin, 10, 3, 4), 0);
    std::vector<uint32_t> vetOrder;
    for (const SQxSimRegWrite& w : Regs().Writes()) {
        vetOrder.push_back(w.nAddress);
    }
    // The write order differs from the address order: the cycle at 0x400324 goes before the rate
    // at 0x400320, so a loop over rising addresses would fail here.
    EXPECT_EQ(vetOrder, (std::vector<uint32_t>{0x400324, 0x400320, 0x400328}));
    EXPECT_EQ(Regs().PeekU32(0x400324), 10u);
    EXPECT_EQ(Regs().PeekU32(0x400320), 3u);
    EXPECT_EQ(Regs().PeekU32(0x400328), 4u);
    int nRate = -1;
    // Each output may be null and is then skipped, so a caller can ask for the rate alone.
    EXPECT_EQ(QxLd_GetHDRConfig(m_hKestrin, nullptr, &nRate, nullptr), 0);
    EXPECT_EQ(nRate, 3);
    int nCycle = -1;
    int nCount = -1;
    EXPECT_EQ(QxLd_GetHDRConfig(m_hKestrin, &nCycle, &nRate, &nCount), 0);
    EXPECT_EQ(nCycle, 10);
    EXPECT_EQ(nCount, 4);
}

// The working range is kept even when the head's store refuses it.
TEST_F(ExposureExports, WorkRangeKeptWhenTheStoreRefuses)
{
    // Command 13 is the one that stores the range; the handler makes the head answer it with -5.
    m_pHead->SetCommand(13, [](const SQxSimPacket&, std::vector<uint8_t>&) { return -5; });
    m_pHead->ClearRequests();
    // The refusal does not reach the caller: the export returns 0, and the getter below still
    // gives the new range.
    EXPECT_EQ(QxLd_SetMaxWorkRange(m_hKestrin, 150.0, 900.0), 0);
    const auto vetRequests = m_pHead->Requests();
    EXPECT_TRUE(std::any_of(vetRequests.begin(), vetRequests.end(),
                            [](const SQxSimRequestRecord& r) { return r.nCommand == 13; }))
        << "the store was never asked, so its refusal was not seen";
    double dNear = 0;
    double dFar = 0;
    ASSERT_EQ(QxLd_GetMaxWorkRange(m_hKestrin, &dNear, &dFar), 0);
    EXPECT_EQ(dNear, 150.0);
    EXPECT_EQ(dFar, 900.0);
}

// The anti-reflection settings need the strobe laser (or an enabled swing motor).
TEST_F(ExposureExports, AntiReflectNeedsStrobeOrSwing)
{
    Regs().ClearWrites();
    int nStatus = 0;
    // The strobe register has not been set yet, so the setting counts as unsupported. The getter
    // reports that through its status and returns 0, while the setters return the code itself and
    // write nothing.
    EXPECT_EQ(QxLd_GetAntiReflectCmpsDot(m_hKestrin, &nStatus), 0);
    EXPECT_EQ(nStatus, -80000);
    EXPECT_EQ(QxLd_SetAntiReflectCmpsDot(m_hKestrin, 4), -80000);
    EXPECT_EQ(QxLd_EnableAntiReflectDebug(m_hKestrin, true), -80000);
    EXPECT_TRUE(Regs().Writes().empty());

    // The same handle accepts the settings as soon as this register reads 1, so support is judged
    // on each call and not once when the device is opened.
    Poke(0x521008, 1);  // the strobe laser reports itself
    ASSERT_EQ(QxLd_SetAntiReflectCmpsDirType(m_hKestrin, 2), 0);
    EXPECT_EQ(Regs().PeekU32(0x521044), 2u);
    ASSERT_EQ(QxLd_SetAntiReflectCmpsDot(m_hKestrin, 4), 0);
    EXPECT_EQ(Regs().PeekU32(0x521048), 4u);
    ASSERT_EQ(QxLd_EnableAntiReflectDebug(m_hKestrin, true), 0);
    EXPECT_EQ(Regs().PeekU32(0x52104C), 1u);
    // The setter stored 4, so reading 6 shows that the value comes from the head. The direction
    // type was not changed from outside and still reads the 2 that was set.
    Poke(0x521048, 6);
    EXPECT_EQ(QxLd_GetAntiReflectCmpsDot(m_hKestrin, &nStatus), 6);
    EXPECT_EQ(nStatus, 0);
    EXPECT_EQ(QxLd_GetAntiReflectCmpsDirType(m_hKestrin, &nStatus), 2);
    EXPECT_TRUE(QxLd_IsEnableAntiReflectDebug(m_hKestrin, &nStatus));
}

TEST_F(ExposureExports, TriggerCountersFromTheirRegisters)
{
    // Three little-endian 32-bit words, of which the low 16 bits are kept: 0x00012345 gives 0x2345
    // and 0x0002ABCD gives 0xABCD. The second has its top bit set and must come out as 43981, not
    // as a negative number.
    ASSERT_TRUE(Regs().Poke(0x1000E0, 0, {0x45, 0x23, 0x01, 0x00, 0xCD, 0xAB, 0x02, 0x00, 7, 0, 0, 0}));
    // Two 16-bit halves share this register, and each is reported times ten: the low half 5
    // becomes 50 and the high half 3 becomes 30.
    Poke(0x10021C, (3u << 16) | 5u);
    SQxLdTriggerEncoderData s{};
    ASSERT_EQ(QxLd_GetCameraTriggerEncoderData(m_hKestrin, &s), 0);
    EXPECT_EQ(s.nEncoder0, 0x2345);
    EXPECT_EQ(s.nEncoder1, 0xABCD);
    EXPECT_EQ(s.nEncoder2, 7);
    EXPECT_EQ(s.nCameraTriggerLow, 50);
    EXPECT_EQ(s.nCameraTriggerHigh, 30);
    // A null output gives -1 here, not the -59998 of the other getters that are tested with one.
    EXPECT_EQ(QxLd_GetCameraTriggerEncoderData(m_hKestrin, nullptr), -1);
    int nStatus = 1;
    EXPECT_TRUE(QxLd_HasTriggerSignalToCamera(m_hKestrin, &nStatus));
    EXPECT_EQ(nStatus, 0);
    // The signal was present while this register held 0x30005 and is gone once it reads zero. The
    // null status is accepted as well.
    Poke(0x10021C, 0);
    EXPECT_FALSE(QxLd_HasTriggerSignalToCamera(m_hKestrin, nullptr));
}

TEST_F(ExposureExports, NullOutputsNeverReachTheHead)
{
    m_pHead->ClearRequests();
    double d = 0;
    // One missing output is enough to refuse the call, unlike QxLd_GetHDRConfig, which skips a
    // null output and fills the others.
    EXPECT_EQ(QxLd_GetMaxWorkRange(m_hKestrin, nullptr, &d), -59998);
    EXPECT_EQ(QxLd_GetMaxWorkRange(m_hKestrin, &d, nullptr), -59998);
    EXPECT_EQ(QxLd_GetLaserContrastRatio(m_hKestrin, nullptr), -59998);
    EXPECT_TRUE(m_pHead->Requests().empty());
}

}  // namespace exposure_test
