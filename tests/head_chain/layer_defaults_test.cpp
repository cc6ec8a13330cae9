/*
 * Checks what a device answers when it relies on the defaults of one layer of the interface chain.
 * Three objects run through the tests: the eye layer over the Dalbox interface, the Trellon layer,
 * and the whole chain. Each is held as an IQxDevice and reached as other interfaces by
 * dynamic_cast, so a cast that succeeds or fails shows where a layer ends. Calls to unsupported
 * operations are made under a LogCapture, which ties the returned code to the warning that goes
 * with it. The last test derives a small device from a layer and checks that its overrides win
 * while the rest keeps the defaults.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "head/chain/dalbox_device.h"
#include "head/chain/device_defaults.h"
#include "head/chain/eye_device_defaults.h"
#include "head/chain/trellon_device_defaults.h"
#include "kernel/safe.h"
#include "support/log_capture.h"

namespace {

// Spelled out as a number, so a layer that starts returning another code fails here.
constexpr int kLayerNotSupported = -80000;

using DalboxDefaults = TQxEyeDeviceDefaults<IQxDalboxDevice>;
using TrellonDefaults = TQxTrellonDeviceDefaults<IQxTrellonDevice>;

// What a device of each layer is, seen from IQxDevice the way the SDK sees sibling devices.
struct LayerCase {
    const char* szName;
    std::function<IQxDevice*()> fnMake;
    // The expected GetDeviceType; the value 4 also marks the row of the whole chain.
    int nKind;
    bool bTrellon;  // also reaches IQxEyeDetectDevice and IQxTrellonDevice
    bool bDalbox;
};

TEST(LayerDefaults, EachLayerIsItsInterfaceAndNothingAbove)
{
    const std::vector<LayerCase> vetCases = {
        {"eye layer over IQxDalboxDevice", [] { return new DalboxDefaults(); }, 0, false, true},
        {"Trellon layer over IQxTrellonDevice", [] { return new TrellonDefaults(); }, 2, true,
         false},
        {"whole chain", [] { return new CQxDeviceChainDefaults(); }, 4, true, false},
    };
    for (const LayerCase& c : vetCases) {
        SCOPED_TRACE(c.szName);
        // QxRef holds the only reference. The count checked at the end is still 1 because
        // dynamic_cast hands out plain pointers and adds no reference.
        QxRef<IQxDevice> oDevice(c.fnMake());
        IQxDevice* pIDevice = oDevice.Get();
        const bool bKestrin = c.nKind == 4;
        EXPECT_EQ(pIDevice->GetDeviceType(), c.nKind);
        EXPECT_NE(dynamic_cast<IQxEyeDevice*>(pIDevice), nullptr);
        // Comparing the outcome of the cast with the flag tests both directions: a missing
        // interface fails, and so does an unexpected one.
        EXPECT_EQ(dynamic_cast<IQxDalboxDevice*>(pIDevice) != nullptr, c.bDalbox);
        EXPECT_EQ(dynamic_cast<IQxEyeDetectDevice*>(pIDevice) != nullptr, c.bTrellon);
        EXPECT_EQ(dynamic_cast<IQxTrellonDevice*>(pIDevice) != nullptr, c.bTrellon);
        EXPECT_EQ(dynamic_cast<IQxKestrinDevice*>(pIDevice) != nullptr, bKestrin);
        // Side interfaces come with the whole chain only.
        EXPECT_EQ(dynamic_cast<IQxDeviceCalibInterface*>(pIDevice) != nullptr, bKestrin);
        EXPECT_EQ(dynamic_cast<IQxDeviceEthConfig*>(pIDevice) != nullptr, bKestrin);
        EXPECT_EQ(pIDevice->GetDeviceInfo(), nullptr);
        EXPECT_FALSE(pIDevice->IsOpen());
        EXPECT_EQ(pIDevice->RefCount(), 1);
    }
}

struct SharedCall {
    const char* szOperation;
    std::function<int(IQxEyeDevice*)> fnCall;
};

// The lower interfaces' operations answer alike on every layer: one list, one answer.
TEST(LayerDefaults, LowerOperationsAnswerAlikeOnEveryLayer)
{
    // The outputs start with recognisable values, so the checks after the loops can tell an
    // untouched output from one that was zeroed.
    SQxVideoResolution sRes{3, 4};
    SQxLdVersionInfo sVersion{};
    uint16_t nRate = 9;
    const std::vector<SharedCall> vetCalls = {
        {"IQxDevice::Open", [](IQxEyeDevice* p) { return p->Open(nullptr); }},
        {"IQxDevice::GetResolution", [&](IQxEyeDevice* p) { return p->GetResolution(&sRes); }},
        {"IQxDevice::GetDeviceConstants",
         [](IQxEyeDevice* p) { return p->GetDeviceConstants(nullptr, nullptr); }},
        {"IQxEyeDevice::GetVersion", [&](IQxEyeDevice* p) { return p->GetVersion(&sVersion); }},
        {"IQxEyeDevice::GetFrameRate", [&](IQxEyeDevice* p) { return p->GetFrameRate(&nRate); }},
        {"IQxEyeDevice::ReservedA", [](IQxEyeDevice* p) { return p->ReservedA(); }},
        {"IQxEyeDevice::ReConnectDevice", [](IQxEyeDevice* p) { return p->ReConnectDevice(); }},
        {"IQxEyeDevice::SetDeviceMac", [](IQxEyeDevice* p) { return p->SetDeviceMac(nullptr); }},
    };
    QxRef<IQxDevice> oDalbox(new DalboxDefaults());
    QxRef<IQxDevice> oTrellon(new TrellonDefaults());
    QxRef<IQxDevice> oChain(new CQxDeviceChainDefaults());
    // The raw pointers are borrowed; the three references above must outlive the loop.
    for (IQxDevice* pIDevice : {oDalbox.Get(), oTrellon.Get(), oChain.Get()}) {
        auto* pIEye = dynamic_cast<IQxEyeDevice*>(pIDevice);
        ASSERT_NE(pIEye, nullptr);
        for (const SharedCall& c : vetCalls) {
            // The device kind is asked before the capture starts, so the call under test is the
            // only one that can add lines to it.
            SCOPED_TRACE(
                std::string(c.szOperation) + " on kind " +
                std::to_string(pIDevice->GetDeviceType()));
            // A new capture for each call keeps the expected line count at one.
            qxtest::LogCapture oLog;
            EXPECT_EQ(c.fnCall(pIEye), kLayerNotSupported);
            const std::vector<qxtest::LogCapture::Line> vetLines = oLog.Lines();
            ASSERT_EQ(vetLines.size(), 1u);
            EXPECT_EQ(vetLines[0].nLevel, 4);
            // The text names the interface that declares the operation, even though the call is
            // made through IQxEyeDevice.
            EXPECT_EQ(vetLines[0].strText, std::string(c.szOperation) + " not supported yet");
        }
    }
    // Failed commands leave their outputs alone.
    EXPECT_EQ(sRes.nWidth, 3);
    EXPECT_EQ(nRate, 9);
    EXPECT_EQ(sVersion.nValidMask, 0u);
}

TEST(LayerDefaults, TrellonLayerKeepsBothReservedSlotsAndTheValueShapes)
{
    qxtest::LogCapture oLog;
    QxRef<IQxDevice> oDevice(new TrellonDefaults());
    auto* pITrellon = dynamic_cast<IQxTrellonDevice*>(oDevice.Get());
    ASSERT_NE(pITrellon, nullptr);
    // The two slots share a name and differ only in their parameters; the separate log texts below
    // prove that each call reached its own slot.
    EXPECT_EQ(pITrellon->ReservedA(), kLayerNotSupported);
    EXPECT_EQ(pITrellon->ReservedA(nullptr, 1), kLayerNotSupported);
    EXPECT_EQ(oLog.Count("IQxEyeDevice::ReservedA not supported yet"), 1);
    EXPECT_EQ(oLog.Count("IQxTrellonDevice::ReservedA not supported yet"), 1);

    // Starts at 0, so the error code found afterwards must have been written by the call.
    int32_t nError = 0;
    EXPECT_FALSE(pITrellon->IsConfigDynamicROI(&nError));
    EXPECT_EQ(nError, kLayerNotSupported);
    EXPECT_EQ(pITrellon->GetTrellonImageDataMode(), 0);
    // A non-null placeholder that is compared but never dereferenced; finding null afterwards
    // shows that the call cleared it.
    IQxRGBCamera* pICamera = reinterpret_cast<IQxRGBCamera*>(&nError);
    EXPECT_FALSE(pITrellon->GetRGBCamera(&pICamera));
    EXPECT_EQ(pICamera, nullptr);
    // Drops the lines of the calls above, so the empty log speaks for the next two getters alone.
    oLog.Clear();
    EXPECT_FALSE(pITrellon->IsCapturing());
    EXPECT_EQ(pITrellon->GetDescriptorWord(), 0u);
    EXPECT_TRUE(oLog.Lines().empty());
}

// A sibling-style device: the layer's defaults plus the few operations it has.
class SmallDalbox : public DalboxDefaults {
public:
    int GetDeviceType() override { return 1; }
    int Open(const SQxDeviceOpenParam* pParam) override
    {
        // A null parameter gives -1 and also leaves the device closed, even if it was open before.
        m_bOpen = pParam != nullptr;
        return m_bOpen ? 0 : -1;
    }
    bool IsOpen() override { return m_bOpen; }
    bool m_bOpen = false;
};

TEST(LayerDefaults, OverridesReachCallersThroughEveryInterface)
{
    qxtest::LogCapture oLog;
    QxRef<IQxDevice> oDevice(new SmallDalbox());
    EXPECT_EQ(oDevice->GetDeviceType(), 1);
    auto* pIDalbox = dynamic_cast<IQxDalboxDevice*>(oDevice.Get());
    ASSERT_NE(pIDalbox, nullptr);
    const SQxDeviceOpenParam sParam{1280, 960, 0, 2, 1, {}};
    // Opened through the Dalbox interface and then queried through the base one, so both must lead
    // to the same override and the same m_bOpen.
    EXPECT_EQ(pIDalbox->Open(&sParam), 0);
    EXPECT_TRUE(oDevice->IsOpen());
    // Close is not overridden here, so the layer's default answers it and logs.
    EXPECT_EQ(pIDalbox->Close(), kLayerNotSupported);
    EXPECT_EQ(oLog.Count("IQxDevice::Close not supported yet"), 1);
    // The default Open would have logged its name; a count of 0 shows that it was not run.
    EXPECT_EQ(oLog.Count("IQxDevice::Open"), 0);
}

}  // namespace
