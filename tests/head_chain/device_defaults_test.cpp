/*
 * These tests pin down what a device answers when it overrides nothing, using one
 * CQxDeviceChainDefaults held as an IQxDevice and reached by casts. Int-result commands return
 * -80000 and log one warning, value queries return zero and put the code in an optional error
 * pointer, and accessors and plain flags stay silent. Tables of named lambdas run the same checks
 * over many interfaces, and the log capture is cleared before each table entry so that its counts
 * belong to that entry alone. The last part derives a device that overrides two operations and
 * checks that the rest keep their default answers.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "head/chain/device_defaults.h"
#include "kernel/safe.h"
#include "support/log_capture.h"

namespace {

constexpr int kNotSupported = -80000;

// Every sub-object of one device, reached the way callers reach them: one IQxDevice and casts.
class ChainDefaultsTest : public ::testing::Test {
public:
    // The reference takes over the new object's initial count instead of adding to it, which is
    // why a test can expect a RefCount of exactly 1.
    ChainDefaultsTest() : m_oDevice(new CQxDeviceChainDefaults()) {}

    // The pointers from these helpers are borrowed: they stay valid only while m_oDevice lives and
    // must not be released by a test.
    IQxDevice* Device() { return m_oDevice.Get(); }
    // This and the helpers below cast at run time, so an interface that is no longer part of the
    // device shows up as null here, not as a build error.
    IQxKestrinDevice* Kestrin() { return dynamic_cast<IQxKestrinDevice*>(Device()); }
    IQxTrellonDevice* Trellon() { return dynamic_cast<IQxTrellonDevice*>(Device()); }
    IQxEyeDevice* Eye() { return dynamic_cast<IQxEyeDevice*>(Device()); }
    IQxDeviceCalibInterface* Calib() { return dynamic_cast<IQxDeviceCalibInterface*>(Device()); }
    IQxTriggerInterface* Trigger() { return dynamic_cast<IQxTriggerInterface*>(Device()); }
    IQxDeviceEthConfig* Eth() { return dynamic_cast<IQxDeviceEthConfig*>(Device()); }
    IQxDeviceUpdateInterface* Update() { return dynamic_cast<IQxDeviceUpdateInterface*>(Device()); }
    IQxXilinxDeviceTCPTransferCallBack* Push()
    {
        return dynamic_cast<IQxXilinxDeviceTCPTransferCallBack*>(Device());
    }

protected:
    // Declared before the log capture, so the device is built before capturing begins and
    // destroyed after it ends. The captured lines therefore come from the calls a test makes.
    QxRef<IQxDevice> m_oDevice;
    qxtest::LogCapture m_oLog;
};

TEST_F(ChainDefaultsTest, EveryInterfaceIsReachedFromIQxDeviceWithoutAReference)
{
    ASSERT_NE(Eye(), nullptr);
    ASSERT_NE(dynamic_cast<IQxEyeDetectDevice*>(Device()), nullptr);
    ASSERT_NE(Trellon(), nullptr);
    ASSERT_NE(Kestrin(), nullptr);
    ASSERT_NE(Calib(), nullptr);
    ASSERT_NE(Trigger(), nullptr);
    ASSERT_NE(Eth(), nullptr);
    ASSERT_NE(Update(), nullptr);
    ASSERT_NE(Push(), nullptr);

    // Each side interface is a sub-object of the same device.
    EXPECT_EQ(dynamic_cast<IQxDevice*>(Calib()), Device());
    EXPECT_EQ(dynamic_cast<IQxDevice*>(Eth()), Device());
    EXPECT_EQ(dynamic_cast<IQxDevice*>(Update()), Device());
    // A cast straight from one side interface to another, without going through IQxDevice first.
    EXPECT_EQ(dynamic_cast<IQxDeviceUpdateInterface*>(Calib()), Update());
    // None of the casts above may have raised the count; a caller that releases a cast pointer
    // would drop the fixture's own reference.
    EXPECT_EQ(Device()->RefCount(), 1);
}

TEST_F(ChainDefaultsTest, KindIsKestrinAndTheTrellonDefaultIsTrellon)
{
    // Called virtually, this reaches the most derived answer, 4. The qualified call below switches
    // virtual dispatch off and so runs the Trellon interface's own body, which answers 2.
    EXPECT_EQ(Device()->GetDeviceType(), 4);
    // The Trellon interface's own answer, for devices that stop there.
    EXPECT_EQ(Trellon()->IQxTrellonDevice::GetDeviceType(), 2);
    EXPECT_EQ(Device()->GetDeviceInfo(), nullptr);
    EXPECT_FALSE(Device()->IsOpen());
}

// The operation text is both the trace label and the exact start of the expected log line, so it
// has to match the interface and method that really log, not the one the call was made through.
struct CommandCase {
    const char* szOperation;
    std::function<int(ChainDefaultsTest&)> fnCall;
};

// Int-result operations across every interface: -80000 and one warning naming the operation.
TEST_F(ChainDefaultsTest, CommandsAnswerNotSupportedAndLogTheOperation)
{
    // Output targets for the lambdas that capture by reference; they must outlive the table. Other
    // entries pass null instead, which works only because a default answers without touching its
    // arguments.
    SQxVideoResolution sRes{};
    SQxLdROIRect sLeft{}, sRight{};
    int32_t nValue = 0;
    bool bValue = false;
    double adMatrix[16] = {};
    const std::vector<CommandCase> vetCases = {
        {"IQxDevice::Open", [](ChainDefaultsTest& t) { return t.Device()->Open(nullptr); }},
        {"IQxDevice::GetResolution",
         [&](ChainDefaultsTest& t) { return t.Device()->GetResolution(&sRes); }},
        {"IQxDevice::ReadCustomData",
         [&](ChainDefaultsTest& t) { return t.Device()->ReadCustomData(1, nullptr, 0, nullptr); }},
        {"IQxEyeDevice::GetConfigDetectROI",
         [&](ChainDefaultsTest& t) { return t.Eye()->GetConfigDetectROI(&sLeft, &sRight); }},
        {"IQxEyeDevice::ReservedA", [](ChainDefaultsTest& t) { return t.Eye()->ReservedA(); }},
        {"IQxTrellonDevice::ReservedA",
         [](ChainDefaultsTest& t) { return t.Trellon()->ReservedA(nullptr, 0); }},
        {"IQxTrellonDevice::StartCapture",
         [](ChainDefaultsTest& t) { return t.Trellon()->StartCapture(0, nullptr, nullptr); }},
        {"IQxTrellonDevice::Detect",
         [](ChainDefaultsTest& t) { return t.Trellon()->Detect(nullptr); }},
        {"IQxKestrinDevice::Detect",
         [](ChainDefaultsTest& t) { return t.Kestrin()->Detect(18, nullptr); }},
        {"IQxKestrinDevice::SetLimitFPS",
         [](ChainDefaultsTest& t) { return t.Kestrin()->SetLimitFPS(30); }},
        {"IQxKestrinDevice::GetLowPowerDuration",
         [&](ChainDefaultsTest& t) { return t.Kestrin()->GetLowPowerDuration(adMatrix); }},
        {"IQxKestrinDevice::IsEnableCompress",
         [&](ChainDefaultsTest& t) { return t.Kestrin()->IsEnableCompress(&bValue); }},
        {"IQxKestrinDevice::GetTrackingScanPara",
         [](ChainDefaultsTest& t) { return t.Kestrin()->GetTrackingScanPara(nullptr); }},
        {"IQxKestrinDevice::SetLaserLightLevel",
         [](ChainDefaultsTest& t) { return t.Kestrin()->SetLaserLightLevel(3); }},
        {"IQxXilinxDeviceTCPTransferCallBack::OnRecvPacket",
         [](ChainDefaultsTest& t) { return t.Push()->OnRecvPacket(nullptr, nullptr); }},
        {"IQxDeviceCalibInterface::EnableCalibROI",
         [](ChainDefaultsTest& t) { return t.Calib()->EnableCalibROI(true); }},
        {"IQxTriggerInterface::GetTriggerDelay",
         [&](ChainDefaultsTest& t) { return t.Trigger()->GetTriggerDelay(2, &nValue); }},
        {"IQxTriggerInterface::GetCameraTriggerEncoderData",
         [](ChainDefaultsTest& t) { return t.Trigger()->GetCameraTriggerEncoderData(nullptr); }},
        {"IQxDeviceEthConfig::ChangeEthernetIPType",
         [](ChainDefaultsTest& t) { return t.Eth()->ChangeEthernetIPType(1); }},
        {"IQxDeviceUpdateInterface::UpdateFromFile",
         [](ChainDefaultsTest& t) {
             return t.Update()->UpdateFromFile(0, "p", "v", "f", nullptr);
         }},
    };
    for (const CommandCase& c : vetCases) {
        SCOPED_TRACE(c.szOperation);
        // Without this, the second entry would find two lines and fail the exact count.
        m_oLog.Clear();
        EXPECT_EQ(c.fnCall(*this), kNotSupported);
        const std::vector<qxtest::LogCapture::Line> vetLines = m_oLog.Lines();
        // Fatal on purpose, since the next checks index the first line. A failure here also ends
        // the loop, so later entries are not run.
        ASSERT_EQ(vetLines.size(), 1u);
        EXPECT_EQ(vetLines[0].nLevel, 4);
        // For the first entry the whole line must read "IQxDevice::Open not supported yet".
        EXPECT_EQ(vetLines[0].strText, std::string(c.szOperation) + " not supported yet");
    }
}

// An int-result operation that fails leaves its out-pointers as they were.
TEST_F(ChainDefaultsTest, FailedCommandsLeaveOutputsUntouched)
{
    // A nonzero start value, so that a default which cleared its output would be noticed; the same
    // goes for the rectangles and the time stamp below.
    int32_t nMode = 7;
    EXPECT_EQ(Trellon()->GetTriggerMode(&nMode), kNotSupported);
    EXPECT_EQ(nMode, 7);
    SQxLdROIRect sLeft{1, 2, 3, 4}, sRight{5, 6, 7, 8};
    EXPECT_EQ(Kestrin()->GetCalibROI(&sLeft, &sRight), kNotSupported);
    // The rectangle's second field is nRight and its fourth nBottom, so {1, 2, 3, 4} gives 2 here
    // and {5, 6, 7, 8} gives 8 below.
    EXPECT_EQ(sLeft.nRight, 2);
    EXPECT_EQ(sRight.nBottom, 8);
    uint64_t nStamp = 99;
    EXPECT_EQ(Kestrin()->GetTimeStamp(&nStamp), kNotSupported);
    EXPECT_EQ(nStamp, 99u);
}

// Results differ in type (bool, number, range), so each lambda reduces its own to one yes or no
// and a single loop can check them all.
struct ValueCase {
    const char* szOperation;
    // Calls the operation with the error pointer; answers whether the value was the zero one.
    std::function<bool(ChainDefaultsTest&, int32_t*)> fnCall;
};

TEST_F(ChainDefaultsTest, ValuesAnswerZeroAndPutNotSupportedInTheErrorPointer)
{
    const std::vector<ValueCase> vetCases = {
        {"IQxTrellonDevice::IsConfigDynamicROI",
         [](ChainDefaultsTest& t, int32_t* p) { return !t.Trellon()->IsConfigDynamicROI(p); }},
        {"IQxKestrinDevice::GetSystemRuntime",
         [](ChainDefaultsTest& t, int32_t* p) { return t.Kestrin()->GetSystemRuntime(p) == 0.0; }},
        {"IQxKestrinDevice::QueryRunningFPS",
         [](ChainDefaultsTest& t, int32_t* p) { return t.Kestrin()->QueryRunningFPS(p) == 0; }},
        {"IQxKestrinDevice::IsEnableBinMode",
         [](ChainDefaultsTest& t, int32_t* p) { return !t.Kestrin()->IsEnableBinMode(p); }},
        {"IQxKestrinDevice::GetExtLaserLightRange",
         [](ChainDefaultsTest& t, int32_t* p) {
             const SQxLdLaserLightRange s = t.Kestrin()->GetExtLaserLightRange(p);
             return s.nMin == 0 && s.nMax == 0;
         }},
        {"IQxKestrinDevice::IsTurnOffLaserLight",
         [](ChainDefaultsTest& t, int32_t* p) { return !t.Kestrin()->IsTurnOffLaserLight(p); }},
        {"IQxDeviceCalibInterface::GetCModeParallaxOffset",
         [](ChainDefaultsTest& t, int32_t* p) {
             return t.Calib()->GetCModeParallaxOffset(p) == 0;
         }},
        {"IQxTriggerInterface::GetTriggerPolar",
         [](ChainDefaultsTest& t, int32_t* p) { return !t.Trigger()->GetTriggerPolar(p); }},
    };
    for (const ValueCase& c : vetCases) {
        SCOPED_TRACE(c.szOperation);
        m_oLog.Clear();
        // Starts at 0, so the -80000 expected below can only have been written by the call.
        int32_t nError = 0;
        EXPECT_TRUE(c.fnCall(*this, &nError));
        EXPECT_EQ(nError, kNotSupported);
        // The error pointer is optional.
        EXPECT_TRUE(c.fnCall(*this, nullptr));
        // Two lines, one for each call: leaving out the error pointer must not silence the
        // warning.
        EXPECT_EQ(m_oLog.Count(std::string(c.szOperation) + " not supported yet"), 2);
    }
}

TEST_F(ChainDefaultsTest, QueriesWithoutErrorPointerAnswerTheirFailureValue)
{
    EXPECT_FALSE(Eye()->CheckHeartBeat());
    EXPECT_EQ(Kestrin()->GetCapability(), 0u);
    EXPECT_EQ(Eth()->GetEthernetIPType(), 0);
    // Unlike the int-result commands, this query does write its output on failure: the 5 must
    // become 0, so a caller looping over the count never touches the null array.
    int32_t nCount = 5;
    EXPECT_EQ(Update()->GetSystemPrjArray(&nCount), nullptr);
    EXPECT_EQ(nCount, 0);
    EXPECT_EQ(m_oLog.Count("IQxDeviceUpdateInterface::GetSystemPrjArray not supported yet"), 1);
}

TEST_F(ChainDefaultsTest, AccessorsHandOutNothingQuietly)
{
    // A non-null marker that is never dereferenced; it only shows that the accessor overwrites the
    // caller's pointer with null.
    auto* pDummy = reinterpret_cast<IQxSwingMotorDevice*>(this);
    IQxSwingMotorDevice* pISwing = pDummy;
    EXPECT_FALSE(Trellon()->GetSwingMotorDevice(&pISwing));
    EXPECT_EQ(pISwing, nullptr);
    // A null out-pointer is accepted as well and gives the same answer.
    EXPECT_FALSE(Trellon()->GetSwingMotorDevice(nullptr));

    auto* pIStrobe = reinterpret_cast<IQxHardwareStrobeLaser*>(this);
    EXPECT_FALSE(Kestrin()->GetHardwareStrobeLaser(&pIStrobe));
    EXPECT_EQ(pIStrobe, nullptr);

    auto* pIStore = reinterpret_cast<IQxDeviceAppDataStore*>(this);
    // This accessor fails with -1, not -80000, so callers cannot test for the usual code here.
    EXPECT_EQ(Kestrin()->GetDeviceAppDataStore(&pIStore), -1);
    EXPECT_EQ(pIStore, nullptr);
    EXPECT_TRUE(m_oLog.Lines().empty());
}

TEST_F(ChainDefaultsTest, FlagsAnswerZeroWithoutLogging)
{
    EXPECT_EQ(Device()->GetDetectCapability(), 0u);
    EXPECT_FALSE(Trellon()->IsCapturing());
    EXPECT_EQ(Trellon()->GetDescriptorWord(), 0u);
    EXPECT_EQ(Kestrin()->GetROIMaxWidth(), 0);
    EXPECT_FALSE(Kestrin()->IsConnected());
    EXPECT_FALSE(Calib()->IsSupportCMode());
    EXPECT_FALSE(Trigger()->IsSupportBiPhaseEncoder());
    EXPECT_TRUE(m_oLog.Lines().empty());
}

TEST_F(ChainDefaultsTest, ActionsWithoutResultStillLog)
{
    // These return nothing, so the log line is the only sign that the call did no work.
    Device()->Stop();
    Kestrin()->CheckAutoTurnOffStrobeLaser();
    Calib()->PrepareCalibMap();
    EXPECT_EQ(m_oLog.Count("IQxDevice::Stop not supported yet"), 1);
    EXPECT_EQ(m_oLog.Count("IQxKestrinDevice::CheckAutoTurnOffStrobeLaser not supported yet"), 1);
    EXPECT_EQ(m_oLog.Count("IQxDeviceCalibInterface::PrepareCalibMap not supported yet"), 1);
}

// A device that implements a few operations; everything else keeps the default answer.
class PartialDevice : public CQxDeviceChainDefaults {
public:
    int SetLimitFPS(int32_t nFPS) override
    {
        m_nLimit = nFPS;
        return 0;
    }
    // Only the eye interface's matrix: the calibration interface's operation must stay apart.
    using CQxDeviceChainDefaults::GetImageCalibMatrix;
    // An override replaces every inherited virtual function with the same parameter list. The
    // calibration interface's operation therefore stays separate only as long as its parameters
    // differ from these.
    int GetImageCalibMatrix(double* pdQMatrix) override
    {
        pdQMatrix[0] = 1.0;
        return 0;
    }
    int32_t m_nLimit = 0;
};

TEST(ChainOverride, OverridesReachEveryCallerAndLeaveTheRestAlone)
{
    qxtest::LogCapture oLog;
    QxRef<IQxDevice> oDevice(new PartialDevice());
    auto* pIKestrin = dynamic_cast<IQxKestrinDevice*>(oDevice.Get());
    ASSERT_NE(pIKestrin, nullptr);
    EXPECT_EQ(pIKestrin->SetLimitFPS(25), 0);
    // The downcast gets at the recorded value, proving that the call through the interface ran the
    // override.
    EXPECT_EQ(static_cast<PartialDevice*>(pIKestrin)->m_nLimit, 25);
    EXPECT_EQ(pIKestrin->GetDeviceType(), 4);

    double adMatrix[16] = {};
    EXPECT_EQ(pIKestrin->GetImageCalibMatrix(adMatrix), 0);
    EXPECT_EQ(adMatrix[0], 1.0);
    auto* pICalib = dynamic_cast<IQxDeviceCalibInterface*>(oDevice.Get());
    ASSERT_NE(pICalib, nullptr);
    // The same device and the same argument, but through the other interface: the default still
    // answers, although the call above succeeded.
    EXPECT_EQ(pICalib->GetImageCalibMatrix(adMatrix), kNotSupported);
    EXPECT_EQ(oLog.Count("IQxDeviceCalibInterface::GetImageCalibMatrix not supported yet"), 1);
    // The override replaces the default body together with its warning, so a supported operation
    // leaves no line.
    EXPECT_EQ(oLog.Count("IQxKestrinDevice::SetLimitFPS"), 0);
}

// One MAC setter serves both interfaces that declare it.
TEST_F(ChainDefaultsTest, MacSetterIsTheSameThroughEyeAndEthConfig)
{
    const uint8_t abyMac[6] = {0, 1, 2, 3, 4, 5};
    EXPECT_EQ(Eye()->SetDeviceMac(abyMac), kNotSupported);
    EXPECT_EQ(Eth()->SetDeviceMac(abyMac), kNotSupported);
    // The text leaves out the interface name because both calls end in one shared function; the
    // two lines are counted whichever interface it names.
    EXPECT_EQ(m_oLog.Count("::SetDeviceMac not supported yet"), 2);
}

}  // namespace
