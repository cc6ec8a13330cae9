// Head register settings: every plain setter's address, width and value as the head logged
// them, the three getter shapes, the capability bits and the reserved operations.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "head/wire_bytes.h"

namespace {

using qxtest::DeviceTest;

// These helpers build the bytes expected in a register: little-endian, with floating-point values
// stored as their raw bit pattern.
std::vector<uint8_t> U32(uint32_t n)
{
    std::vector<uint8_t> vet(4);
    QxWire::PutU32LE(vet.data(), n);
    return vet;
}

std::vector<uint8_t> F32(float f)
{
    uint32_t n = 0;
    // Copying the bytes keeps the bit pattern, where a cast would convert the number: 1.5f becomes
    // 0x3FC00000 and not 1.
    std::memcpy(&n, &f, 4);
    return U32(n);
}

std::vector<uint8_t> F64(double d)
{
    uint64_t n = 0;
    std::memcpy(&n, &d, 8);
    std::vector<uint8_t> vet(8);
    QxWire::PutU64LE(vet.data(), n);
    return vet;
}

// The first vector is taken by value and extended, so calls can be nested to build longer register
// contents.
std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class RegisterSettingsTest : public DeviceTest {
protected:
    // Opening a device causes traffic of its own. Both records are cleared afterwards, so a test
    // sees only what its own calls send. Open is checked with EXPECT because the ASSERT macros
    // cannot be used in a function that returns a value.
    CQxXilinxTrellonDevice* OpenDevice()
    {
        MakeDevice();
        EXPECT_EQ(Dev()->Open(nullptr), 0);
        m_pHead->Registers().ClearWrites();
        m_pHead->ClearRequests();
        return Dev();
    }
    CQxSimRegisterTable& Regs() { return m_pHead->Registers(); }
};

// Four different bytes, so a wrong byte order or a value cut to fewer bytes cannot pass unnoticed.
constexpr int32_t kInt = 0x11223344;

// Runs one table over all plain setters. Each entry holds a call, the address it must write and
// the exact bytes, whose count also fixes the width: booleans take four bytes, durations eight,
// and a pure trigger none. The string entry includes its terminating zero.
TEST_F(RegisterSettingsTest, EverySetterWritesItsAddressWidthAndValue)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    const uint8_t byTag[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint8_t byData[5] = {9, 8, 7, 6, 5};
    std::vector<uint8_t> vetMap(4096);
    for (size_t i = 0; i < vetMap.size(); ++i) {
        // The pattern runs through all 256 byte values before it repeats, since 7 is odd; index 37
        // gives 259, stored as 3. A shifted or shortened map would therefore differ.
        vetMap[i] = static_cast<uint8_t>(i * 7);
    }
    struct SCase {
        const char* szName;
        std::function<int()> fn;
        uint32_t nAddress;
        std::vector<uint8_t> vetValue;
    };
    const std::vector<uint8_t> vetInt = U32(kInt);
    const std::vector<uint8_t> vetTrue = U32(1);
    const std::vector<SCase> vetCases = {
        {"EnableLaserAccelerator", [&] { return p->EnableLaserAccelerator(true); }, 0x100028, vetTrue},
        {"EnableLaserAccelerator false", [&] { return p->EnableLaserAccelerator(false); }, 0x100028, U32(0)},
        {"SetTriggerMode", [&] { return p->SetTriggerMode(kInt); }, 0x10001C, vetInt},
        {"ConfigDynamicROI", [&] { return p->ConfigDynamicROI(true); }, 0x100020, vetTrue},
        {"SetDeviceTag", [&] { return p->SetDeviceTag(byTag); }, 0x100004, {byTag, byTag + 8}},
        {"WriteReg710000", [&] { return p->WriteReg710000(kInt); }, 0x710000, vetInt},
        {"EnableConvertMatrixData", [&] { return p->EnableConvertMatrixData(true); }, 0x600108, vetTrue},
        {"EnableLowPowerMode", [&] { return p->EnableLowPowerMode(true); }, 0x1000A0, vetTrue},
        {"EnterLowPowerDuration", [&] { return p->EnterLowPowerDuration(2.5); }, 0x1000A4, F64(2.5)},
        {"WriteReg100210", [&] { return p->WriteReg100210(kInt); }, 0x100210, vetInt},
        {"EnableOutputLaserLine", [&] { return p->EnableOutputLaserLine(true); }, 0x1000AC, vetTrue},
        {"EnableOutputCoalData", [&] { return p->EnableOutputCoalData(true); }, 0x1000B0, vetTrue},
        {"SetLimitFPS", [&] { return p->SetLimitFPS(kInt); }, 0x710014, vetInt},
        {"SetRGBDFineTune", [&] { return p->SetRGBDFineTune(1.5f); }, 0x100104, F32(1.5f)},
        {"WriteReg100108", [&] { return p->WriteReg100108(kInt); }, 0x100108, vetInt},
        {"WriteReg10010C", [&] { return p->WriteReg10010C(-0.25f); }, 0x10010C, F32(-0.25f)},
        {"SetRGBOffsetDistance", [&] { return p->SetRGBOffsetDistance(3.0f); }, 0x100118, F32(3.0f)},
        {"SetGraySource", [&] { return p->SetGraySource(kInt); }, 0x1000DC, vetInt},
        {"ResetEncoder", [&] { return p->ResetEncoder(); }, 0x100220, {}},
        {"WriteReg700044", [&] { return p->WriteReg700044("abc"); }, 0x700044, {'a', 'b', 'c', 0}},
        {"WriteReg710024", [&] { return p->WriteReg710024(kInt); }, 0x710024, vetInt},
        {"TriggerReg710020", [&] { return p->TriggerReg710020(); }, 0x710020, {}},
        {"SetOutputLaserInterval", [&] { return p->SetOutputLaserInterval(kInt); }, 0x100200, vetInt},
        {"EnableOnlyOutputTearResult", [&] { return p->EnableOnlyOutputTearResult(true); }, 0x100204, vetTrue},
        {"DisableStreamData", [&] { return p->DisableStreamData(true); }, 0x110000, vetTrue},
        {"WriteReg100208", [&] { return p->WriteReg100208(true); }, 0x100208, vetTrue},
        {"WriteReg10020C", [&] { return p->WriteReg10020C(true); }, 0x10020C, vetTrue},
        {"EnableTrans3DRGBImage", [&] { return p->EnableTrans3DRGBImage(true); }, 0x1000F8, vetTrue},
        {"SetRgbImageRotate180", [&] { return p->SetRgbImageRotate180(true); }, 0x40015C, vetTrue},
        {"SetPupilDistance", [&] { return p->SetPupilDistance(kInt); }, 0x100224, vetInt},
        {"EnableQuickMode", [&] { return p->EnableQuickMode(true); }, 0x100228, vetTrue},
        {"WriteReg740010", [&] { return p->WriteReg740010(byData, 5); }, 0x740010, {byData, byData + 5}},
        {"TriggerReg740014", [&] { return p->TriggerReg740014(); }, 0x740014, {}},
        {"WriteReg740018", [&] { return p->WriteReg740018(byData, 3); }, 0x740018, {byData, byData + 3}},
        {"SetModbusBaudRate", [&] { return p->SetModbusBaudRate(kInt); }, 0x120000, vetInt},
        {"WriteDebugRegister", [&] { return p->WriteDebugRegister(7, 0x55); }, 0x120004, Cat(U32(7), U32(0x55))},
        {"SetSensorColorMapData", [&] { return p->SetSensorColorMapData(vetMap.data()); }, 0x120008, vetMap},
        {"Enable485Signal", [&] { return p->Enable485Signal(true); }, 0x12000C, vetTrue},
        {"SetRGBOutputChannel", [&] { return p->SetRGBOutputChannel(kInt); }, 0x120010, vetInt},
        {"SetLRSensorType", [&] { return p->SetLRSensorType(kInt); }, 0x400218, vetInt},
        {"SetTrigDelay", [&] { return p->SetTrigDelay(kInt); }, 0x12001C, vetInt},
        {"EnableDenoiseMode", [&] { return p->EnableDenoiseMode(true); }, 0x100054, vetTrue},
        {"SetMulInterRate", [&] { return p->SetMulInterRate(kInt); }, 0x400320, vetInt},
        {"SetMulRateCycle", [&] { return p->SetMulRateCycle(kInt); }, 0x400324, vetInt},
        {"SetLowExpNum", [&] { return p->SetLowExpNum(kInt); }, 0x400328, vetInt},
        {"EnableSideCapture", [&] { return p->EnableSideCapture(true); }, 0x400310, vetTrue},
    };
    for (const SCase& c : vetCases) {
        // Cleared for each entry so that the count of 1 below proves that the setter writes one
        // register and nothing besides. That count is asserted because the lines after it index
        // the first element.
        Regs().ClearWrites();
        EXPECT_EQ(c.fn(), 0) << c.szName;
        const auto vet = Regs().Writes();
        ASSERT_EQ(vet.size(), 1u) << c.szName;
        EXPECT_EQ(vet[0].nAddress, c.nAddress) << c.szName;
        EXPECT_EQ(vet[0].vetData, c.vetValue) << c.szName;
    }
}

// A request to write a register carries the 4-byte address followed by the value. A trigger has no
// value, so its payload is exactly 4 bytes long.
TEST_F(RegisterSettingsTest, TriggersSendTheAddressAlone)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    for (auto fn : {&CQxXilinxTrellonDevice::ResetEncoder, &CQxXilinxTrellonDevice::TriggerReg710020,
                    &CQxXilinxTrellonDevice::TriggerReg740014}) {
        m_pHead->ClearRequests();
        EXPECT_EQ((p->*fn)(), 0);
        const auto vet = Seen(2);
        ASSERT_EQ(vet.size(), 1u);
        EXPECT_EQ(vet[0].nPayloadLength, 4u);
    }
}

TEST_F(RegisterSettingsTest, PostFrameNumWritesBothRegistersAndAnswersTheSecond)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    // Without this register the head answers the first write with -2. The method goes on to the
    // second write all the same and returns only that result, so the caller gets 0 here. The first
    // failure is visible only in the head's own record.
    Regs().Remove(0x100114);  // the head refuses the first
    EXPECT_EQ(p->SetRGBDPostFrameNum(6), 0);
    const auto vet = Regs().Writes();
    ASSERT_EQ(vet.size(), 2u);
    EXPECT_EQ(vet[0].nAddress, 0x100114u);
    EXPECT_EQ(vet[0].nResult, -2);
    EXPECT_EQ(vet[1].nAddress, 0x100100u);
    EXPECT_EQ(vet[1].vetData, U32(6));
    Regs().Remove(0x100100);
    EXPECT_EQ(p->SetRGBDPostFrameNum(6), -2);
}

// Getters of this shape write to the caller's variable only when data of the expected width has
// arrived. The first part reads registers of 4, 8 and 12 bytes; the second makes the read fail in
// different ways and checks that the variable keeps its old value.
TEST_F(RegisterSettingsTest, BufferShapeChangesTheCallersValueOnlyOnSuccess)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    Regs().AddU32(0x710000, 0xCAFE);
    Regs().Add(0x1000A4, 8, F64(7.75));
    Regs().Add(0x100104, 4, F32(0.5f));
    // Three words in one register of 12 bytes; GetEncoderStatus fills the caller's array of three
    // from a single read.
    Regs().Add(0x1000E0, 12, Cat(Cat(U32(1), U32(2)), U32(3)));
    Regs().Add(0x220055, 4, U32(0x55));
    Regs().Add(0x220054, 8, Cat(U32(0x54), U32(0x54)));

    int32_t n = -1;
    EXPECT_EQ(p->ReadReg710000(&n), 0);
    EXPECT_EQ(n, 0xCAFE);
    double d = 0;
    EXPECT_EQ(p->GetLowPowerDuration(&d), 0);
    EXPECT_DOUBLE_EQ(d, 7.75);
    float f = 0;
    EXPECT_EQ(p->GetRGBDFineTune(&f), 0);
    EXPECT_FLOAT_EQ(f, 0.5f);
    uint32_t nStatus[3] = {};
    EXPECT_EQ(p->GetEncoderStatus(nStatus), 0);
    EXPECT_EQ(nStatus[2], 3u);
    // Odd neighbouring addresses are separate keys, each read with its own width.
    EXPECT_EQ(p->GetSwingEncode(&n), 0);
    EXPECT_EQ(n, 0x55);
    uint8_t by[8] = {};
    EXPECT_EQ(p->GetLaserContrastRatio(by), 0);
    EXPECT_EQ(by[0], 0x54);

    // Missing register, a reply of the wrong width, a success without data: untouched.
    struct SCase {
        const char* szName;
        int nExpected;
        std::function<void()> fnSetup;
    };
    // Each setup replaces the state of the same register, so the entries do not depend on each
    // other. The wrong-width reader returns success with 2 bytes where 4 are expected, which the
    // device turns into -79929. Success with no bytes at all counts as 0, yet still stores
    // nothing.
    const std::vector<SCase> vetCases = {
        {"head error", -2, [&] { Regs().Remove(0x710000); }},
        {"wrong width", -79929,
         [&] {
             Regs().AddU32(0x710000, 0, [](const uint8_t*, uint32_t, std::vector<uint8_t>& out) {
                 out.assign(2, 0x77);
                 return 0;
             });
         }},
        {"no data", 0,
         [&] {
             Regs().AddU32(0x710000, 0, [](const uint8_t*, uint32_t, std::vector<uint8_t>& out) {
                 out.clear();
                 return 0;
             });
         }},
    };
    for (const SCase& c : vetCases) {
        c.fnSetup();
        // A known value is put back before each read, so an unchanged 1234 shows that this read
        // stored nothing.
        n = 1234;
        EXPECT_EQ(p->ReadReg710000(&n), c.nExpected) << c.szName;
        EXPECT_EQ(n, 1234) << c.szName;
    }
    // A null output pointer has an error code of its own.
    EXPECT_EQ(p->ReadReg710000(nullptr), -79993);
}

// Getters of this shape read into a local that starts at zero and copy it out whenever the head
// reports success. An empty reply therefore yields 0, while an error still leaves the caller's
// variable alone.
TEST_F(RegisterSettingsTest, CopyShapeStoresAZeroedLocalOnSuccessAndTheLowestByteForBools)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    Regs().AddU32(0x10001C, 9);
    int32_t n = -1;
    EXPECT_EQ(p->GetTriggerMode(&n), 0);
    EXPECT_EQ(n, 9);
    // Unlike the buffer shape, a success without data stores the zeroed local.
    Regs().AddU32(0x10001C, 0, [](const uint8_t*, uint32_t, std::vector<uint8_t>& out) {
        out.clear();
        return 0;
    });
    n = -1;
    EXPECT_EQ(p->GetTriggerMode(&n), 0);
    EXPECT_EQ(n, 0);
    Regs().Remove(0x10001C);
    n = -1;
    EXPECT_EQ(p->GetTriggerMode(&n), -2);
    EXPECT_EQ(n, -1);

    bool b = true;
    // 0x100 is sent as the bytes 00 01 00 00, whose lowest byte is 0, so the flag reads false
    // although the register is not zero. 0x101 has 1 in that byte and reads true.
    Regs().AddU32(0x1000A0, 0x100);  // set, but not in the lowest byte
    EXPECT_EQ(p->IsEnableLowPowerMode(&b), 0);
    EXPECT_FALSE(b);
    Regs().AddU32(0x100228, 0x101);
    EXPECT_EQ(p->IsEnableQuickMode(&b), 0);
    EXPECT_TRUE(b);
}

// Getters of this shape return the value itself and report the result code through an optional
// pointer. On failure the value is 0 or false, so only the code can tell a failure from a real
// zero.
TEST_F(RegisterSettingsTest, ValueShapeAnswersTheValueAndTheCodeSeparately)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    // Two flags hold the same 0x100 but are read differently: IsOnlyResult compares the whole word
    // with 0 and answers true, IsConfigDynamicROI looks at the lowest byte and answers false.
    Regs().AddU32(0x220040, 0x100);
    Regs().AddU32(0x100020, 0x100);
    // Chosen to exceed 16 bits: 70000 - 65536 = 4464 is what remains for QueryRunningFPS.
    Regs().AddU32(0x710010, 70000);
    Regs().AddU32(0x710014, static_cast<uint32_t>(-5));
    Regs().Add(0x700024, 8, F64(3600.5));
    // Starts at a value that is not a success code, so the 0 checked below must have been written
    // by the call.
    int32_t nError = 1;
    EXPECT_TRUE(p->IsOnlyResult(&nError)) << "not 0";
    EXPECT_EQ(nError, 0);
    EXPECT_FALSE(p->IsConfigDynamicROI(&nError)) << "the lowest byte";
    EXPECT_EQ(p->QueryRunningFPS(&nError), 4464) << "the low 16 bits of 70000";
    EXPECT_EQ(p->GetLimitFPS(), -5);
    EXPECT_DOUBLE_EQ(p->GetSystemRuntime(&nError), 3600.5);

    Regs().Remove(0x220040);
    Regs().Remove(0x710010);
    Regs().Remove(0x700024);
    nError = 0;
    EXPECT_FALSE(p->IsOnlyResult(&nError));
    EXPECT_EQ(nError, -2);
    EXPECT_EQ(p->QueryRunningFPS(&nError), 0);
    EXPECT_EQ(nError, -2);
    // The error pointer may be left out or null, in which case the caller sees only the value.
    EXPECT_EQ(p->GetSystemRuntime(), 0.0);
    EXPECT_FALSE(p->IsEnableOutputLaserLine(nullptr));
}

// The capability word is read in two ways. GetCapability asks the head on each call and so returns
// 0 once the connection is gone, while the IsSupport queries use the word the device has kept and
// go on answering for bits 15 and 20.
TEST_F(RegisterSettingsTest, OfflineHeadGetCapabilityIsZeroButTheKeptWordAnswers)
{
    // The head is restarted before the device exists, so that the changed configuration is in
    // force when the device opens.
    m_pHead->Stop();
    m_sConfig.nRegCapability = (1u << 15) | (1u << 20);
    StartHead();
    CQxXilinxTrellonDevice* p = OpenDevice();
    EXPECT_EQ(p->GetCapability(), m_sConfig.nRegCapability | 0x10u) << "with the tick bit the head offers";
    m_pHead->CutConnections();
    ASSERT_TRUE(NoConnectionsWithin(2000));
    // Gives the device time to notice the cut as well, since the calls below expect the answers of
    // a device that is offline.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(p->GetCapability(), 0u);
    EXPECT_TRUE(p->IsSupportBin());
    EXPECT_TRUE(p->IsSupportAsyncRGB());
    // Starts true so that the write can be seen: this getter sets false even when it fails with
    // -79996, unlike the getters that leave the caller's variable alone on an error.
    bool b = true;
    EXPECT_EQ(p->IsRgbImageRotate180(&b), -79996);
    EXPECT_FALSE(b) << "always written";
}

// Tests each bit from both sides: first with the other bits set and its own clear, then with its
// own bit alone. A query that looks at a neighbouring bit fails one of the two.
TEST_F(RegisterSettingsTest, CapabilityQueriesAnswerTheirOwnBit)
{
    struct SCase {
        const char* szName;
        bool (CQxXilinxTrellonDevice::*fn)();
        uint32_t nBit;
    };
    const std::vector<SCase> vetCases = {
        {"IsSupportCapBit14", &CQxXilinxTrellonDevice::IsSupportCapBit14, 14},
        {"IsSupportBin", &CQxXilinxTrellonDevice::IsSupportBin, 15},
        {"IsSupportIntensityData", &CQxXilinxTrellonDevice::IsSupportIntensityData, 18},
        {"IsSupportAsyncRGB", &CQxXilinxTrellonDevice::IsSupportAsyncRGB, 20},
        {"IsSupportEndAngleThres", &CQxXilinxTrellonDevice::IsSupportEndAngleThres, 25},
        {"IsSupportHighFrequenceFallingEdge", &CQxXilinxTrellonDevice::IsSupportHighFrequenceFallingEdge, 28},
    };
    for (const SCase& c : vetCases) {
        // The queries answer from a word the device keeps, so changing the register under an open
        // device would not be enough. The old device is released and a new one opened for each
        // value.
        m_pDevice.Reset();
        // The mask keeps bits 0 to 28, of which 28 is the highest one tested, and bit 8 is left
        // clear throughout. For bit 14 the register becomes 0x1FFFBEFF.
        Regs().AddU32(0x100034, ~(1u << c.nBit) & 0x1FFFFFFF & ~0x100u);
        CQxXilinxTrellonDevice* p = OpenDevice();
        EXPECT_FALSE((p->*c.fn)()) << c.szName;
        m_pDevice.Reset();
        Regs().AddU32(0x100034, 1u << c.nBit);
        p = OpenDevice();
        EXPECT_TRUE((p->*c.fn)()) << c.szName;
    }
}

// These operations return a fixed code, 0 or -80000, whatever their arguments are. They do so
// before and after Open, so they depend neither on the connection nor on the device's state.
TEST_F(RegisterSettingsTest, ReservedOperationsAnswerWithoutTouchingTheHead)
{
    MakeDevice();
    CQxXilinxTrellonDevice* p = Dev();
    // Both interfaces have a ReservedA with different parameters, so each one is called through a
    // pointer to its own interface.
    IQxEyeDevice* pIEye = p;
    IQxTrellonDevice* pITrellon = p;
    struct SCase {
        const char* szName;
        std::function<int()> fn;
        int nExpected;
    };
    const std::vector<SCase> vetCases = {
        {"IQxEyeDevice::ReservedA", [&] { return pIEye->ReservedA(); }, 0},
        {"IQxTrellonDevice::ReservedA", [&] { return pITrellon->ReservedA(nullptr, 1); }, 0},
        {"ReservedB", [&] { return p->ReservedB(1); }, -80000},
        {"ReservedC", [&] { return p->ReservedC(); }, -80000},
        {"ReservedD", [&] { return p->ReservedD(1); }, -80000},
        {"SetDeviceGap", [&] { return p->SetDeviceGap(1); }, -80000},
        {"SetDeviceTriggerN", [&] { return p->SetDeviceTriggerN(1, 2); }, -80000},
        {"SetCustomCommand", [&] { return p->SetCustomCommand(1, 2, 3); }, -80000},
        {"GetCustomCommand", [&] { return p->GetCustomCommand(1, 2, nullptr); }, -80000},
        {"EnableHeartBeat", [&] { return p->EnableHeartBeat(true, true, 1, 1); }, -80000},
        {"SetSPICustomData", [&] { return p->SetSPICustomData(nullptr, 0); }, -80000},
        {"ReservedE", [&] { return p->ReservedE(); }, -80000},
        {"EnableCheckTriggerStatus", [&] { return p->EnableCheckTriggerStatus(true); }, -80000},
        {"EnableStreamListener", [&] { return p->EnableStreamListener(true, 1); }, -80000},
        {"EnableTrellonSwitchModeWhenDetect", [&] { return p->EnableTrellonSwitchModeWhenDetect(true); }, 0},
    };
    for (int nPass = 0; nPass < 2; ++nPass) {  // before and after Open
        for (const SCase& c : vetCases) {
            EXPECT_EQ(c.fn(), c.nExpected) << c.szName;
        }
        // Two switches that take a call without effect: reserved mode still reads true after being
        // disabled, and the switch-mode flag still reads false although enabling it returned 0.
        p->EnableReservedMode(false);
        EXPECT_TRUE(p->IsEnableReservedMode());
        EXPECT_FALSE(p->IsEnableTrellonSwitchModeWhenDetect());
        if (nPass == 0) {
            ASSERT_EQ(p->Open(nullptr), 0);
            // Drops the requests caused by Open itself, so that the final check for an empty list
            // covers exactly the second pass.
            m_pHead->ClearRequests();
        }
    }
    EXPECT_TRUE(m_pHead->Requests().empty());
}

// Without Open, each getter shape reports -79988 in its own way: as the return value where the
// result goes through a pointer, through the error pointer where the value is returned.
// GetCapability has no way to report a code, so it answers 0.
TEST_F(RegisterSettingsTest, AClosedDeviceAnswersNotOpen)
{
    MakeDevice();
    CQxXilinxTrellonDevice* p = Dev();
    int32_t n = 0;
    bool b = false;
    int32_t nError = 0;
    EXPECT_EQ(p->SetTriggerMode(1), -79988);
    EXPECT_EQ(p->ReadReg710000(&n), -79988);
    EXPECT_EQ(p->GetTriggerMode(&n), -79988);
    EXPECT_EQ(p->IsEnableQuickMode(&b), -79988);
    EXPECT_FALSE(p->IsOnlyResult(&nError));
    EXPECT_EQ(nError, -79988);
    EXPECT_EQ(p->GetCapability(), 0u);
}

}  // namespace
