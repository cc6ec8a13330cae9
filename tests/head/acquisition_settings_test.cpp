// Acquisition settings: parameter ranges, frame rate, gain, Gauss filter, HDR, camera
// features, data mode, capture mode, time stamps, the emulation switch, environment presets
// and the anti-reflection gate, against the simulated head.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "device_fixture.h"
#include "head/trellon_info_interface.h"
#include "head/chain/device_debug_interface.h"
#include "head/wire_bytes.h"
#include "head/xilinx_commands.h"

namespace {

using qxtest::DeviceTest;

// Packs each value as four little-endian bytes, the form in which registers are set and writes are
// logged here, so an expected write can be compared byte for byte. {321, 1} becomes 41 01 00 00 01
// 00 00 00.
std::vector<uint8_t> Words(std::initializer_list<uint32_t> lst)
{
    std::vector<uint8_t> vet;
    for (uint32_t n : lst) {
        uint8_t by[4];
        QxWire::PutU32LE(by, n);
        vet.insert(vet.end(), by, by + 4);
    }
    return vet;
}

// Tests add or remove registers on the simulated head and then check the device's return code, its
// outputs and the writes it made. A removed register makes access to it fail with -2, which is how
// the tests provoke refusals.
class AcquisitionTest : public DeviceTest {
protected:
    // Registers changed before this call are what the open sees. Both logs are cleared after the
    // open, so a test finds only its own traffic in them. A gtest ASSERT cannot be used in a
    // function that returns a value, so a failed open is recorded and the device is returned all
    // the same.
    CQxXilinxTrellonDevice* OpenDevice()
    {
        MakeDevice();
        EXPECT_EQ(Dev()->Open(nullptr), 0);
        Regs().ClearWrites();
        m_pHead->ClearRequests();
        return Dev();
    }
    CQxSimRegisterTable& Regs() { return m_pHead->Registers(); }
    // {address, value} of every write since the last clear.
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> Writes()
    {
        // Built as a copy in log order: a list taken earlier stays intact when the test clears the
        // log, and tests may compare positions to check the order of writes.
        std::vector<std::pair<uint32_t, std::vector<uint8_t>>> vet;
        for (auto& w : Regs().Writes()) {
            vet.emplace_back(w.nAddress, w.vetData);
        }
        return vet;
    }
};

TEST_F(AcquisitionTest, QueryParamRangeFollowsItsTable)
{
    // Without the range registers the frame rate comes from the raw left ROI.
    Regs().Remove(0x70000C);
    Regs().Remove(0x710028);
    Regs().Add(0x400214, 24, Words({100, 1500, 0, 0, 0, 0}));  // w 100, h 1500
    CQxXilinxTrellonDevice* p = OpenDevice();
    int32_t nMin = -1, nMax = -1;
    // A non-zero code does not mean the outputs are unset: the failed register read is reported
    // while the limits derived from the ROI are still delivered. 100 x 1500 gives 1 to 2000.
    EXPECT_EQ(p->QueryParamRange(1, &nMin, &nMax), -2) << "the read's code, with the values";
    EXPECT_EQ(nMin, 1);
    EXPECT_EQ(nMax, 2000);
    // Type 5 falls back to the ROI just as type 1 does, with the same code and maximum.
    EXPECT_EQ(p->QueryParamRange(5, &nMin, &nMax), -2);
    EXPECT_EQ(nMax, 2000);

    struct SCase {
        int32_t nType;
        int nResult;
        int32_t nMin, nMax;
    };
    // Type 6 reads 0x70000C only; 4 reads the laser-light range; the rest are constants.
    Regs().Add(0x520008, 8, Words({5, 250}));
    const std::vector<SCase> vetCases = {
        {2, 0, 20, 1000000}, {3, 0, 1, 255}, {9, 0, 1, 255}, {7, 0, 0, 100},
        {8, 0, 20, 1000000}, {4, 0, 5, 250}, {6, -2, -7, -7}, {0, 0, -7, -7}, {10, 0, -7, -7},
    };
    // The outputs are set to -7 before each call, so an untouched one shows. Types 0 and 10 return
    // 0 yet write nothing, so success alone does not prove that the limits were filled. Type 6 has
    // no ROI fallback: it fails with -2 and leaves both alone.
    for (const SCase& c : vetCases) {
        nMin = -7;
        nMax = -7;
        EXPECT_EQ(p->QueryParamRange(c.nType, &nMin, &nMax), c.nResult) << c.nType;
        EXPECT_EQ(nMin, c.nMin) << c.nType;
        EXPECT_EQ(nMax, c.nMax) << c.nType;
    }

    // The head's own range wins, a maximum of 0 becoming 10.
    Regs().Add(0x70000C, 8, Words({3, 0}));
    EXPECT_EQ(p->QueryParamRange(1, &nMin, &nMax), 0);
    EXPECT_EQ(nMin, 3);
    EXPECT_EQ(nMax, 10);
    // The same call failed above; the added register is the one difference, and the maximum of 0
    // becomes 10 here too.
    EXPECT_EQ(p->QueryParamRange(6, &nMin, &nMax), 0);
    EXPECT_EQ(nMax, 10);
    EXPECT_EQ(p->QueryParamRange(1, nullptr, &nMax), -79993);
}

// The cases sit on the edges of the steps. At width 64, height 1024 still gives 3000 and 2048
// gives 2000; at height 2048, widths 128, 256 and 512 give 2000, 1000 and 500. One past either
// limit, width 513 or height 2049, drops to 10, however small the other side is.
TEST_F(AcquisitionTest, FrameRateLimitsFromTheROI)
{
    struct SCase {
        uint32_t w, h;
        int32_t nMax;
    };
    const std::vector<SCase> vetCases = {{64, 1024, 3000}, {64, 2048, 2000}, {128, 2048, 2000}, {256, 2048, 1000},
                                         {512, 2048, 500},  {513, 100, 10},   {64, 2049, 10}};
    for (const SCase& c : vetCases) {
        // The head and its registers outlive the device. Each case drops the old device and opens
        // a new one over the changed ROI, so no device state carries over from the case before.
        m_pDevice.Reset();
        Regs().Remove(0x70000C);
        Regs().Add(0x400214, 24, Words({c.w, c.h, 0, 0, 0, 0}));
        CQxXilinxTrellonDevice* p = OpenDevice();
        int32_t nMin = 0, nMax = 0;
        p->QueryParamRange(1, &nMin, &nMax);
        EXPECT_EQ(nMax, c.nMax) << c.w << " x " << c.h;
    }
}

class FrameRateFlagHeadTest : public AcquisitionTest {
protected:
    // Capability bit 22 changes two things checked below: the word after the frame rate is written
    // as 1 instead of 0, and the range query succeeds with a maximum of 3000.
    void Configure(SQxSimHeadConfig& c) override { c.nRegCapability = 1u << 22; }
};

TEST_F(FrameRateFlagHeadTest, FrameRateWritesRateAndFlagAndRangeComesFromTheSecondRegister)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    EXPECT_EQ(p->SetFrameRate(321), 0);
    const auto vet = Writes();
    ASSERT_EQ(vet.size(), 1u);
    EXPECT_EQ(vet[0].first, 0x400014u);
    EXPECT_EQ(vet[0].second, Words({321, 1}));
    uint16_t n = 0;
    p->GetFrameRate(&n);
    EXPECT_EQ(n, 321);
    int32_t nMin = 0, nMax = 0;
    EXPECT_EQ(p->QueryParamRange(1, &nMin, &nMax), 0);
    EXPECT_EQ(nMax, 3000);
}

TEST_F(AcquisitionTest, FrameRateIsKeptOnlyWhenWritten)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    EXPECT_EQ(p->SetFrameRate(50), 0);
    EXPECT_EQ(Writes()[0].second, Words({50, 0}));
    // With the register gone, the write of 60 fails. GetFrameRate still answers 50, so it reports
    // the value the device kept from the last accepted write and does not need the head.
    Regs().Remove(0x400014);
    EXPECT_EQ(p->SetFrameRate(60), -2);
    uint16_t n = 0;
    p->GetFrameRate(&n);
    EXPECT_EQ(n, 50);
}

TEST_F(AcquisitionTest, GainGoesToTheSensorsRegisterCutToSixteenBits)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    EXPECT_EQ(p->SetCameraGain(1, 0xABCD), 0);
    EXPECT_EQ(p->SetCameraGain(2, 7), 0);
    // Sensors are numbered 1 and 2. Others are refused with -80000 before anything is written,
    // which is why the log below holds two writes.
    EXPECT_EQ(p->SetCameraGain(3, 7), -80000);
    const auto vet = Writes();
    ASSERT_EQ(vet.size(), 2u);
    EXPECT_EQ(vet[0], std::make_pair(0x40001Cu, Words({0xABCD})));
    EXPECT_EQ(vet[1], std::make_pair(0x400020u, Words({7})));
    // The register is 32 bits wide but the gain output is 16, so the upper half is dropped on
    // reading: 0x12345678 comes back as 0x5678.
    Regs().AddU32(0x40001C, 0x12345678);
    uint16_t n = 0;
    EXPECT_EQ(p->GetCameraGain(1, &n), 0);
    EXPECT_EQ(n, 0x5678);
    EXPECT_EQ(p->GetCameraGain(0, &n), -80000);

    int32_t nCamera = 5, nExpose = 0;
    Regs().AddU32(0x400018, 444);
    EXPECT_EQ(p->GetConfigEyeExpose(&nCamera, &nExpose), 0);
    EXPECT_EQ(nCamera, 0);
    EXPECT_EQ(nExpose, 444);
    // The camera number does not select a register: 9 is accepted and the exposure still goes to
    // 0x400018. The getter likewise overwrites the camera with 0.
    EXPECT_EQ(p->ConfigEyeExpose(9, 555), 0);
    EXPECT_EQ(Regs().PeekU32(0x400018), 555u);
}

TEST_F(AcquisitionTest, GaussWritesSecondThenFirstAndReadsTwoBitsEach)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    EXPECT_EQ(p->EnableGauss(true, false), 0);
    EXPECT_EQ(Writes()[0], std::make_pair(0x100054u, Words({0, 1})));

    struct SCase {
        uint32_t nValue;
        bool bFirst, bSecond;
    };
    // The write uses two words, the second switch first, but the read decodes bits of one word.
    // Bits 0 and 2 (values 1 and 4) stand for the first switch, bits 1 and 3 (values 2 and 8) for
    // the second, and either bit of a pair is enough.
    for (const SCase& c : {SCase{4, true, false}, SCase{1, true, false}, SCase{8, false, true}, SCase{2, false, true},
                           SCase{0, false, false}, SCase{0xF, true, true}}) {
        Regs().AddU32(0x100054, c.nValue);
        // Both start as the opposite of what is expected, so an output left unwritten fails the
        // check.
        bool b1 = !c.bFirst, b2 = !c.bSecond;
        EXPECT_EQ(p->IsEnableGauss(&b1, &b2), 0);
        EXPECT_EQ(b1, c.bFirst) << c.nValue;
        EXPECT_EQ(b2, c.bSecond) << c.nValue;
    }
    Regs().AddU32(0x100054, 4);
    bool b1 = false;
    EXPECT_EQ(p->IsEnableGauss(&b1, nullptr), 0) << "a null second pointer is skipped";
    EXPECT_TRUE(b1);
    EXPECT_TRUE(p->IsEnableDenoiseMode());
    // IsEnableDenoiseMode returns a bool and has no way to report an error, so a failed read comes
    // out as off.
    Regs().Remove(0x100054);
    EXPECT_FALSE(p->IsEnableDenoiseMode());
}

TEST_F(AcquisitionTest, HDRConfigIsCheckedAndWrittenInOrder)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    // The first value must be at least the third plus twice the second. With 3 and 4 the limit is
    // 10, so 10 passes and 9 is refused below with -59998.
    EXPECT_EQ(p->SetHDRConfig(10, 3, 4), 0) << "10 is not below 4 + 2 x 3";
    const auto vet = Writes();
    ASSERT_EQ(vet.size(), 3u);
    EXPECT_EQ(vet[0], std::make_pair(0x400324u, Words({10})));
    EXPECT_EQ(vet[1], std::make_pair(0x400320u, Words({3})));
    EXPECT_EQ(vet[2], std::make_pair(0x400328u, Words({4})));
    Regs().ClearWrites();
    EXPECT_EQ(p->SetHDRConfig(9, 3, 4), -59998);
    // As an unsigned number -1 is 4294967295, far above the limit of 10, so the check lets it
    // through.
    EXPECT_EQ(p->SetHDRConfig(-1, 3, 4), 0) << "compared as unsigned";
    Regs().ClearWrites();
    Regs().Remove(0x400320);
    EXPECT_EQ(p->SetHDRConfig(10, 3, 4), -2);
    // The log also counts refused attempts: the two entries are the accepted write to 0x400324 and
    // the failed one to 0x400320. 0x400328 is never tried, and the first register keeps its new
    // value.
    EXPECT_EQ(Writes().size(), 2u) << "stops at the first failure";

    int32_t nCycle = 0, nInter = 0, nCount = 0;
    // Reading follows the order of writing, so a failure leaves the outputs partly filled: the
    // cycle is already read, the count is not.
    EXPECT_EQ(p->GetHDRConfig(&nCycle, &nInter, &nCount), -2);
    EXPECT_EQ(nCycle, 10);
    EXPECT_EQ(nCount, 0) << "not read after the failure";
}

TEST_F(AcquisitionTest, CamFeatureDataWritesTheFrameAndAdjustsTheSensors)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    // The argument packs two fields: the low 16 bits are the flags, here 0x18 for bits 3 and 4,
    // and the high 16 bits are the pupil distance, here 0x5A. The getter returns them packed the
    // same way.
    EXPECT_EQ(p->SetCamFeatureData(0x005A0018), 0);
    auto vet = Writes();
    ASSERT_GE(vet.size(), 1u);
    EXPECT_EQ(vet[0].first, 0x120018u);
    ASSERT_EQ(vet[0].second.size(), 255u);
    CQxTrellonInfoInterface oInfo;
    SQxCamFeatureData s{};
    ASSERT_EQ(oInfo.DecodeFrame(vet[0].second.data(), 255, &s), 0);
    EXPECT_EQ(s.nVersion, 1);
    EXPECT_EQ(s.nFlags, 0x18);
    EXPECT_EQ(s.nPupilDistance, 0x5A);
    // The frame has a fixed length of 255 bytes; what follows the encoded fields must be zero, not
    // leftover memory.
    for (size_t i = 14; i < 255; ++i) {
        ASSERT_EQ(vet[0].second[i], 0) << i;
    }
    // Bit 3: sensor type 1, channel 1; bit 4: exposure 100 and gains 1.
    const std::vector<std::pair<uint32_t, std::vector<uint8_t>>> vetExpected = {
        {0x120018, vet[0].second}, {0x400218, Words({1})}, {0x120010, Words({1})},
        {0x400018, Words({100})},  {0x40001C, Words({1})}, {0x400020, Words({1})}};
    EXPECT_EQ(vet, vetExpected);
    int32_t nFlags = 0;
    EXPECT_EQ(p->GetCamFeatureData(&nFlags), 0);
    EXPECT_EQ(nFlags, 0x005A0018);
    int32_t nLeft = 0, nRight = 0;
    p->_GetSensorImageTypes(&nLeft, &nRight);
    EXPECT_EQ(nLeft, 3) << "refreshed from the sensor type just written";

    // Without bit 3 the output channel is set to 0 and then 3.
    Regs().ClearWrites();
    // With bit 4 clear too, exposure and gains are left alone, so four writes remain: the frame,
    // the sensor type and the output channel twice.
    EXPECT_EQ(p->SetCamFeatureData(0), 0);
    vet = Writes();
    ASSERT_EQ(vet.size(), 4u);
    EXPECT_EQ(vet[1], std::make_pair(0x400218u, Words({0})));
    EXPECT_EQ(vet[2], std::make_pair(0x120010u, Words({0})));
    EXPECT_EQ(vet[3], std::make_pair(0x120010u, Words({3})));

    // A refused frame changes nothing.
    Regs().Remove(0x120018);
    // The frame is written first, so its refusal ends the call before the sensors are touched, and
    // the kept flags stay at the 0 of the previous call instead of becoming 0x10.
    EXPECT_EQ(p->SetCamFeatureData(0x10), -2);
    p->GetCamFeatureData(&nFlags);
    EXPECT_EQ(nFlags, 0);
}

TEST_F(AcquisitionTest, DataModeValuesAndTheAutoSwitch)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    struct SCase {
        int32_t nMode;
        bool bOriOnly;
        uint32_t nValue;
    };
    // The rotate-image switch of the debug interface (on from the open) adds 0x10.
    for (const bool bRotate : {true, false}) {
        ASSERT_EQ(p->_DebugInterface()->EnableRotateImage(bRotate), 0);
        // Mode 0 writes 1 and mode 1 writes 5, unless only original images are sent, when it
        // writes 2. Mode 2 writes 2, and so does the unlisted 7. With rotation on, mode 1 becomes
        // 0x15.
        for (const SCase& c : {SCase{0, false, 1}, SCase{1, false, 5}, SCase{1, true, 2}, SCase{2, false, 2},
                               SCase{7, false, 2}}) {
            p->OnlyTransOriImage(c.bOriOnly);
            Regs().ClearWrites();
            EXPECT_EQ(p->SwitchTrellonImageDataMode(c.nMode), 0);
            const uint32_t nValue = c.nValue + (bRotate ? 0x10 : 0);
            EXPECT_EQ(Writes()[0], std::make_pair(0x10002Cu, Words({nValue})));
        }
    }
    EXPECT_EQ(p->GetTrellonImageDataMode(), 0) << "the plain switch does not change the kept mode";
    // The mode argument counts only when the auto switch is turned on: (false, 1) leaves the kept
    // mode at 0, (true, 2) makes it 2.
    EXPECT_EQ(p->EnableAutoSwitchMode(false, 1), 0);
    EXPECT_EQ(p->GetTrellonImageDataMode(), 0);
    EXPECT_EQ(p->EnableAutoSwitchMode(true, 2), 0);
    EXPECT_EQ(p->GetTrellonImageDataMode(), 2);
}

TEST_F(AcquisitionTest, KeptSwitchesFollowOnlyAcceptedWrites)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    struct SCase {
        const char* szName;
        uint32_t nAddress;
        std::function<int(bool)> fnSet;
        std::function<int(bool*)> fnGet;
    };
    const std::vector<SCase> vetCases = {
        {"multi-rate", 0x40031C, [&](bool b) { return p->EnableMulRate(b); }, [&](bool* b) { return p->IsEnableMulRate(b); }},
        {"low exposure", 0x400318, [&](bool b) { return p->EnableLowExp(b); }, [&](bool* b) { return p->IsEnableLowExp(b); }},
        {"time stamps", 0x120024, [&](bool b) { return p->EnableTimeStamp(b); },
         [&](bool* b) { return p->IsEnableTimeStamp(b); }},
    };
    // Each switch is first turned on with its register present, then turned off with it gone. The
    // getter must still say on, since the head never accepted the change.
    for (const SCase& c : vetCases) {
        EXPECT_EQ(c.fnSet(true), 0) << c.szName;
        bool b = false;
        EXPECT_EQ(c.fnGet(&b), 0);
        EXPECT_TRUE(b) << c.szName;
        Regs().Remove(c.nAddress);
        EXPECT_EQ(c.fnSet(false), -2) << c.szName;
        EXPECT_EQ(c.fnGet(&b), 0);
        EXPECT_TRUE(b) << c.szName << ": kept as it was";
    }

    Regs().Remove(0x40030C);
    // The refused 777 must not be kept, so the getter below still reports 0. Once the register
    // exists the same call succeeds and the value is kept. The camera number 3 is not kept: the
    // getter reports 0.
    EXPECT_EQ(p->ConfigSideCaptureExpose(3, 777), -2) << "no side camera register on this head";
    int32_t nCamera = 1, nExpose = 0;
    EXPECT_EQ(p->GetSideCaptureExpose(&nCamera, &nExpose), 0);
    EXPECT_EQ(nCamera, 0);
    EXPECT_EQ(nExpose, 0);
    Regs().AddU32(0x40030C, 0);
    EXPECT_EQ(p->ConfigSideCaptureExpose(3, 777), 0);
    p->GetSideCaptureExpose(&nCamera, &nExpose);
    EXPECT_EQ(nExpose, 777);

    EXPECT_EQ(p->SetRGBRotateType(2), 0);
    int32_t nType = 0;
    EXPECT_EQ(p->GetRGBRotateType(&nType), 0);
    EXPECT_EQ(nType, 2);
}

TEST_F(AcquisitionTest, CaptureModeIsWrittenOnlyWhereSupported)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    EXPECT_TRUE(p->IsSupportCaptureMode());
    EXPECT_EQ(p->SetCaptureMode(3), 0);
    EXPECT_EQ(Regs().PeekU32(0x120014), 3u);
    m_pDevice.Reset();
    Regs().Remove(0x120014);
    p = OpenDevice();
    EXPECT_FALSE(p->IsSupportCaptureMode());
    // On a head without the register the call succeeds and the mode is kept, but nothing is sent.
    // A return of 0 therefore does not show that the head changed mode; IsSupportCaptureMode tells
    // the two apart.
    EXPECT_EQ(p->SetCaptureMode(4), 0);
    EXPECT_TRUE(Writes().empty());
    int32_t n = 0;
    EXPECT_EQ(p->GetCaptureMode(&n), 0);
    EXPECT_EQ(n, 4);
}

TEST_F(AcquisitionTest, TimeStampIsTheHeadClockInHundredthsOrZeroWhenOff)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    // Starts at 99 to show that the call writes 0 itself when time stamps are off, and still
    // returns success.
    uint64_t n = 99;
    EXPECT_EQ(p->GetTimeStamp(&n), 0);
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(Seen(1).empty()) << "no head access while time stamps are off";
    ASSERT_EQ(p->EnableTimeStamp(true), 0);
    uint8_t byClock[8];
    QxWire::PutU64LE(byClock, 123456789);
    Regs().Add(0x120028, 8, std::vector<uint8_t>(byClock, byClock + 8));
    EXPECT_EQ(p->GetTimeStamp(&n), 0);
    // The division by 100 drops the remainder: 123456789 gives 1234567.
    EXPECT_EQ(n, 1234567u);
}

// Mend: a second switch-on must not save the emulation's own trigger mode over the saved one.
TEST_F(AcquisitionTest, EmulationSwitchRestoresTheTriggerModeOfTheFirstSwitchOn)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    Regs().AddU32(0x10001C, 3);
    // The return value is a result code, not a bool: 0 means supported, and a failed read gives
    // -2.
    EXPECT_EQ(p->IsSupportEmulationMode(), 0);
    EXPECT_EQ(p->EnableEmulationMode(true), 0);
    EXPECT_EQ(Regs().PeekU32(0x10001C), 6u);
    bool b = false;
    EXPECT_EQ(p->IsEnableEmulationMode(&b), 0);
    EXPECT_TRUE(b);
    // The trigger register now holds 6. If this call saved it again, the switch-off below would
    // restore 6 instead of the head's own 3.
    EXPECT_EQ(p->EnableEmulationMode(true), 0);
    EXPECT_EQ(p->EnableEmulationMode(false), 0);
    EXPECT_EQ(Regs().PeekU32(0x10001C), 3u);
    EXPECT_EQ(p->IsEnableEmulationMode(&b), 0);
    EXPECT_FALSE(b);

    // A refused switch changes nothing; the read of the switch always writes the bool.
    Regs().Remove(0x100234);
    // The trigger mode must not be left at 6 when the switch itself was refused, or the head would
    // stay in the emulation's trigger mode with emulation off.
    EXPECT_EQ(p->EnableEmulationMode(true), -2);
    EXPECT_EQ(Regs().PeekU32(0x10001C), 3u);
    b = true;
    EXPECT_EQ(p->IsEnableEmulationMode(&b), -2);
    EXPECT_FALSE(b);
    Regs().Remove(0x100230);
    EXPECT_EQ(p->IsSupportEmulationMode(), -2);

    SQxVideoResolution s{640, 480};
    EXPECT_EQ(p->ConfigEmulationResolution(&s), 0);
    SQxVideoResolution sBack{};
    EXPECT_EQ(p->GetEmulationResolution(&sBack), 0);
    EXPECT_EQ(sBack.nWidth, 640);
    EXPECT_EQ(sBack.nHeight, 480);
}

TEST_F(AcquisitionTest, EnvironmentPresets)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    // Each pair breaks one bound: level 5 is one past the top, types 2 and -1 lie outside 0 and 1,
    // and level -1 is below 0. The check comes before any write, so a bad pair leaves the head
    // untouched.
    for (auto [nType, nLevel] : {std::pair{0, 5}, std::pair{2, 0}, std::pair{-1, 0}, std::pair{0, -1}}) {
        EXPECT_EQ(p->ConfigDetectEnvLevel(nType, nLevel), -59998);
    }
    EXPECT_TRUE(Writes().empty());
    // The preset ends in the laser algorithm's register 0; the level is kept once all steps took.
    Regs().AddU32(0x400018, 444);
    m_pHead->ClearRequests();
    EXPECT_EQ(p->ConfigDetectEnvLevel(1, 3), 0);
    EXPECT_NE(Regs().PeekU32(0x400018), 444u) << "exposure not changed";
    EXPECT_EQ(Regs().PeekU32(0x600004), 3u);
    // Filled as type, then level; the range query below fills its array as lowest, then highest
    // level.
    int32_t nLevel[2] = {};
    EXPECT_EQ(p->GetConfigDetectEnvLevel(nLevel), 0);
    EXPECT_EQ(nLevel[0], 1);
    EXPECT_EQ(nLevel[1], 3);
    int32_t nRange[2] = {};
    EXPECT_EQ(p->GetDetectEnvLevelRange(1, nRange), 0);
    EXPECT_EQ(nRange[0], 0);
    EXPECT_EQ(nRange[1], 4);
}

TEST_F(AcquisitionTest, AntiReflectionAndColourOutputNeedTheirSubDevices)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    // Set to a value no getter would have to return, so the check after the calls shows that a
    // refused getter leaves its output alone.
    int32_t n = 5;
    bool b = true;
    EXPECT_EQ(p->SetAntiReflectGainType(2), -80000);
    EXPECT_EQ(p->GetAntiReflectGainType(&n), -80000);
    EXPECT_EQ(p->SetAntiReflectCmpsDirType(2), -80000);
    EXPECT_EQ(p->GetAntiReflectCmpsDirType(&n), -80000);
    EXPECT_EQ(p->SetAntiReflectCmpsDot(2), -80000);
    EXPECT_EQ(p->GetAntiReflectCmpsDot(&n), -80000);
    EXPECT_EQ(p->EnableAntiReflectDebug(true), -80000);
    EXPECT_EQ(p->IsEnableAntiReflectDebug(&b), -80000);
    EXPECT_EQ(p->EnableOutputColor2D(true), -80000);
    EXPECT_EQ(n, 5);
    // Refused after asking the strobe for its support, without any other head access.
    for (const auto& r : m_pHead->Requests()) {
        // Command 1 is a read whose payload begins with the register address. The command is
        // asserted first, so the payload is decoded as an address only for a read.
        ASSERT_EQ(r.nCommand, 1u);
        EXPECT_EQ(QxWire::GetU32LE(r.vetPayload.data()), 0x521008u);
    }
}

}  // namespace
