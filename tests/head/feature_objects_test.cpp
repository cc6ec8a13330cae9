// The head's feature objects against the simulated head: colour camera, laser light, image
// sensor, status and product information, strobe and light outputs, file system, and how
// the head device makes and uses them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device_fixture.h"
#include "head/features/device_sensor_interface.h"
#include "head/features/hardware_laser_light.h"
#include "head/features/hardware_status_info.h"
#include "head/features/inner_file_system_opera.h"
#include "head/features/rgb_camera.h"
#include "head/features/xilinx_hardware_laser_light.h"
#include "head/features/xilinx_hardware_strobe_laser.h"
#include "head/features/xilinx_rgb_camera.h"
#include "head/wire_bytes.h"
#include "head/xilinx_device_data_store.h"
#include "head/xilinx_eye_cmd_executer.h"
#include "head/xilinx_reg_value.h"
#include "kernel/log.h"
#include "support/log_capture.h"

namespace {

// Base of the feature tests. A test opens a device on the simulated head, fetches a feature object
// through the device's accessor, and then compares results with the head's registers, recorded
// writes and recorded requests. Registers can be changed between calls, or before an open to test
// what the device takes over at that point.
class FeatureTest : public qxtest::DeviceTest {
protected:
    // The bit that gives the head a colour camera. PlainHeadTest clears it and then gets no camera
    // object.
    void Configure(SQxSimHeadConfig& c) override { c.nRegCapability = 0x2; }
    // May be called again within a test to open a new device on the same head, whose registers and
    // stored data remain. Requests and writes made by the open are dropped, so later counts cover
    // only what the test does.
    CQxXilinxTrellonDevice* OpenDevice()
    {
        MakeDevice();
        SQxDeviceOpenParam sParam{};
        EXPECT_EQ(Dev()->Open(&sParam), 0);
        m_pHead->ClearRequests();
        m_pHead->Registers().ClearWrites();
        return Dev();
    }
    // Wraps an accessor that fills a T** and returns bool. A refusal is recorded as a non-fatal
    // failure and the reference comes back empty, so the caller runs on.
    template <typename T, typename F>
    QxRef<T> Get(F fnAccessor)
    {
        QxRef<T> ref;
        EXPECT_TRUE(fnAccessor(ref.Out()));
        return ref;
    }
    CQxSimRegisterTable& Regs() { return m_pHead->Registers(); }
    // Returns copies in the order written, so a result stays valid after ClearWrites.
    std::vector<SQxSimRegWrite> WritesTo(uint32_t nAddress)
    {
        std::vector<SQxSimRegWrite> vet;
        for (auto& w : Regs().Writes()) {
            if (w.nAddress == nAddress) {
                vet.push_back(w);
            }
        }
        return vet;
    }
    // Sets the register, then reconnects, after which the device must report that it is capturing.
    // Writes made by the reconnect are cleared so that a test can show a refused call wrote
    // nothing. A failed ASSERT leaves only this helper, not the calling test.
    void MakeCapturing()
    {
        Regs().AddU32(0x200018, 1);
        ASSERT_EQ(Dev()->ReConnectDevice(), 0);
        ASSERT_TRUE(Dev()->IsCapturing());
        Regs().ClearWrites();
    }
    QxRef<IQxRGBCamera> Camera() { return Get<IQxRGBCamera>([&](IQxRGBCamera** pp) { return Dev()->GetRGBCamera(pp); }); }
};

// ---- Colour camera -----------------------------------------------------------------------------

TEST_F(FeatureTest, CameraGainsAreFixedPointAndHDRModesAreChecked)
{
    OpenDevice();
    QxRef<IQxRGBCamera> cam = Camera();
    ASSERT_TRUE(cam);
    // The register holds the gain times 256, cut off and not rounded: 1.5 gives 384, and 0.999
    // gives 255.744, stored as 255.
    const struct {
        float fGain;
        uint32_t nRegister;
    } vetGains[] = {{1.5f, 384}, {0.999f, 255}, {0.0f, 0}};
    for (const auto& c : vetGains) {
        ASSERT_EQ(cam->SetRGBRValue(c.fGain), 0);
        EXPECT_EQ(Regs().PeekU32(0x40002C), c.nRegister) << c.fGain;
    }
    // The way back divides by 256, so 384 reads as 1.5. nError starts at -1 to show that success
    // writes 0.
    Regs().AddU32(0x400030, 384);
    int32_t nError = -1;
    EXPECT_FLOAT_EQ(cam->GetRGBGValue(&nError), 1.5f);
    EXPECT_EQ(nError, 0);

    qxtest::LogCapture oLog;
    EXPECT_EQ(cam->SetRGBHDRImageMode(4), -79993);
    EXPECT_EQ(oLog.Count("Input eMode is not Support: 4"), 1);
    EXPECT_EQ(cam->GetRGBHDRImageMode(), 0);
    // -1 is an accepted mode and reads back as -1, so a negative value from the getter is not a
    // sign of failure.
    EXPECT_EQ(cam->SetRGBHDRImageMode(-1), 0);
    EXPECT_EQ(cam->GetRGBHDRImageMode(), -1);

    // A stored mode of 5 reads as 0 after the next open.
    QxRef<IQxDeviceAppDataStore> store;
    ASSERT_EQ(Dev()->GetDeviceAppDataStore(store.Out()), 0);
    const uint8_t byFive[4] = {5, 0, 0, 0};
    // Writing field 54 directly gets past the range check of SetRGBHDRImageMode, so the value has
    // to be checked again when it is loaded.
    ASSERT_EQ(store->WriteAppData(54, byFive, 4), 0);
    // Both objects came from the device that is about to be replaced, so their references are
    // given back first.
    cam.Reset();
    store.Reset();
    OpenDevice();
    EXPECT_EQ(Camera()->GetRGBHDRImageMode(), 0);
}

TEST_F(FeatureTest, GuardedCameraSwitchesRefuseWhileCapturing)
{
    OpenDevice();
    QxRef<IQxRGBCamera> cam = Camera();
    // Switched on before capturing starts, so that the refused EnableRGB(false) below would show
    // up as a changed cache.
    ASSERT_EQ(cam->EnableRGB(true), 0);
    EXPECT_EQ(Regs().PeekU32(0x400068), 1u);
    EXPECT_TRUE(cam->IsEnableRGB());
    MakeCapturing();
    EXPECT_EQ(cam->EnableRGB(false), -79971);
    const SQxLdROIRect s{0, 64, 0, 64};
    EXPECT_EQ(cam->SetRGBROI(&s), -79971);
    EXPECT_EQ(cam->EnableSyncRGBD(true), -79971);
    // MakeCapturing cleared the list, so an empty one proves that the three calls are refused
    // before they reach a register.
    EXPECT_TRUE(Regs().Writes().empty());
    EXPECT_TRUE(cam->IsEnableRGB()) << "the cache is untouched";
}

TEST_F(FeatureTest, CameraROIFollowsTheColourRaster)
{
    OpenDevice();
    QxRef<IQxRGBCamera> cam = Camera();
    // The fields run left, right, top, bottom: 640 is nRight, and the 32 after it is the top that
    // the odd case below changes to 33.
    const SQxLdROIRect sGood{64, 640, 32, 512};
    ASSERT_EQ(cam->SetRGBROI(&sGood), 0);
    SQxLdROIRect sOut{};
    ASSERT_EQ(cam->GetRGBROI(&sOut), 0);
    EXPECT_EQ(sOut.nRight, 640);
    // Drops the writes of the good rectangle, so one to 0x40003C after this would come from the
    // refused one.
    Regs().ClearWrites();
    const SQxLdROIRect sOdd{64, 640, 33, 512};  // odd top
    EXPECT_EQ(cam->SetRGBROI(&sOdd), -79924);
    EXPECT_TRUE(WritesTo(0x40003C).empty());
}

TEST_F(FeatureTest, ColourFormatFromTheCentreSensor)
{
    struct SCase {
        const char* szName;
        int nGrey;   // -1: register unreadable
        int nType;   // -1: register unreadable
        int32_t nFormat;
        bool bLogged;
    };
    // Grey 1 gives format 7. Otherwise type 0 gives 5 and type 4 gives 10, while an unknown or
    // unreadable type keeps 3. With the grey register unreadable the type is not applied either:
    // type 4 still leaves 3, and nothing is logged.
    const SCase vetCases[] = {
        {"grey", 1, 1, 7, true}, {"type 0", 0, 0, 5, true}, {"type 4", 0, 4, 10, true},
        {"type unreadable", 0, -1, 3, true}, {"type 7 keeps", 0, 7, 3, true}, {"grey unreadable", -1, 4, 3, false},
    };
    // The head keeps its registers from one case to the next, so each round sets or removes both
    // of them.
    for (const SCase& c : vetCases) {
        if (c.nGrey < 0) {
            Regs().Remove(0x400138);
        } else {
            Regs().AddU32(0x400138, static_cast<uint32_t>(c.nGrey));
        }
        if (c.nType < 0) {
            Regs().Remove(0x40013C);
        } else {
            Regs().AddU32(0x40013C, static_cast<uint32_t>(c.nType));
        }
        // Has to exist before the open, because the format is worked out and logged there.
        qxtest::LogCapture oLog;
        OpenDevice();
        EXPECT_EQ(Camera()->GetColorSensorImageType(), c.nFormat) << c.szName;
        EXPECT_EQ(oLog.Count("Color Sensor Image Type") != 0, c.bLogged) << c.szName;
    }
}

TEST_F(FeatureTest, ColourMappingRepliesAreMeasured)
{
    OpenDevice();
    QxRef<IQxRGBCamera> cam = Camera();
    const SQxLd3DPointF pts[3] = {{10, 20, 1}, {30, 40, 1}, {50, 60, 1}};
    const auto* p = static_cast<const int32_t*>(cam->CalcRGBUV(pts, 3));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(int32_t), 0u) << "hosts read them as int32 words";
    // Each point comes back as two int32 words. Index 5 is therefore the second word of the third
    // point, 2 * 2 + 1, and the simulated head returns that point's y of 60.
    EXPECT_EQ(p[0], 10);
    EXPECT_EQ(p[5], 60);

    m_pHead->Accessories().SetUVCountOffset(-1);  // count 2 of 3
    // A reply whose count differs from the number of points asked for is refused as a whole, not
    // returned in part.
    EXPECT_EQ(cam->CalcRGBUV(pts, 3), nullptr);
    m_pHead->Accessories().SetUVCountOffset(0);
    // The count says 3 but the records are cut: never read past the reply.
    m_pHead->Faults().Add({EQxSimFault::ReplyDataLength, 207, 1, 4 + 8 * 2});
    // Three points need 4 + 8 * 3 = 28 bytes, a count and three records. The fault cuts the reply
    // to 20, so the length has to be checked as well as the count.
    EXPECT_EQ(cam->CalcRGBUV(pts, 3), nullptr);

    const SQxLd3DPointF pt{5, 0, 0};
    // The flag goes to the head inverted: false is sent as 1 and true as 0, as the second argument
    // of ViewSize shows.
    EXPECT_FLOAT_EQ(cam->CalcRGBViewXSize(&pt, false, 2.0f), CQxSimAccessories::ViewSize(5, 1, 2.0f));
    EXPECT_FLOAT_EQ(cam->CalcRGBViewXSize(&pt, true, 2.0f), CQxSimAccessories::ViewSize(5, 0, 2.0f));
    m_pHead->Faults().Add({EQxSimFault::ReplyDataLength, 207, 1, 3});
    // Three bytes cannot hold the float, and the result is 0.0f, the same as for the lost reply
    // below. The caller gets no separate error code.
    EXPECT_EQ(cam->CalcRGBViewXSize(&pt, true, 1.0f), 0.0f);
    m_pHead->Faults().Add({EQxSimFault::DropReply, 207, 1, 0});
    EXPECT_EQ(cam->CalcRGBViewXSize(&pt, true, 1.0f), 0.0f);

    // Mappings from two threads at once.
    std::atomic<int> nBad{0};
    // Both threads use the same camera object, so their requests and replies must not mix.
    // Failures are counted in an atomic and checked after both joins.
    auto fn = [&](float fBase) {
        for (int i = 0; i < 20; ++i) {
            const SQxLd3DPointF q[2] = {{fBase, fBase + 1, 0}, {fBase + 2, fBase + 3, 0}};
            if (cam->CalcRGBUV(q, 2) == nullptr) {
                ++nBad;
            }
        }
    };
    std::thread t1(fn, 100.0f), t2(fn, 200.0f);
    t1.join();
    t2.join();
    EXPECT_EQ(nBad, 0);
}

// The colour size sizes a table of 4 bytes a pixel: a size past the largest sensor is refused
// and the head's image resolution stays.
TEST_F(FeatureTest, ColourImageSizeFromTheHeadIsBoundedByTheLargestSensor)
{
    struct Case {
        uint32_t nWidth;
        uint32_t nHeight;
        bool bTaken;
    };
    // The largest size is taken in both orientations and needs 4096 * 3040 * 4 = 49807360 bytes.
    // 1920 x 4097 has fewer pixels than that but is still refused, so the sides are limited and
    // not just the area. 0xFFFFFFFF would be -1 as an int32_t.
    const Case cases[] = {{4096, 3040, true}, {3040, 4096, true}, {16384, 16384, false},
                          {0xFFFFFFFF, 1200, false}, {1920, 4097, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.nWidth) + "x" + std::to_string(c.nHeight));
        Regs().AddU32(0x740000, c.nWidth);
        Regs().AddU32(0x740004, c.nHeight);
        // Created ahead of the open, since the refusal is logged while the device reads the size.
        qxtest::LogCapture log;
        OpenDevice();
        SQxVideoResolution sHead{};
        // A refused colour size falls back to this resolution, so the expectation is read from the
        // device and not written as fixed numbers.
        Dev()->GetOriResolution(&sHead);
        SQxVideoResolution sColour{};
        Camera()->GetRGBResolution(&sColour);
        if (c.bTaken) {
            EXPECT_EQ(sColour.nWidth, static_cast<int32_t>(c.nWidth));
            EXPECT_EQ(sColour.nHeight, static_cast<int32_t>(c.nHeight));
        } else {
            EXPECT_EQ(sColour.nWidth, sHead.nWidth);
            EXPECT_EQ(sColour.nHeight, sHead.nHeight);
        }
        EXPECT_EQ(log.Count("no sensor is larger"), c.bTaken ? 0 : 1);
        Dev()->Close();
    }
}

TEST_F(FeatureTest, CameraRegistersAndTrigger)
{
    OpenDevice();
    QxRef<IQxRGBCamera> cam = Camera();
    ASSERT_EQ(cam->SetRGBExpose(7000), 0);
    EXPECT_EQ(cam->GetRGBExpose(), 7000);
    const float fMiddle[2] = {1.5f, 2.5f};
    const float fMax[2] = {3.5f, 4.5f};
    // The arguments are the base value, two middle values, two maximum values and the divisor. The
    // getter returns them in the same order.
    ASSERT_EQ(cam->SetRGBASyncParamData(0.5f, fMiddle, fMax, 10), 0);
    float fBase = 0, fM[2] = {}, fX[2] = {};
    int32_t nDiv = 0;
    ASSERT_EQ(cam->GetRGBASyncParamData(&fBase, fM, fX, &nDiv), 0);
    EXPECT_FLOAT_EQ(fM[1], 2.5f);
    EXPECT_FLOAT_EQ(fX[0], 3.5f);
    EXPECT_EQ(nDiv, 10);
    ASSERT_EQ(cam->GenRGBSoftSignal(), 0);
    const auto vet = Seen(16);
    ASSERT_EQ(vet.size(), 1u);
    // The soft trigger is a single request of command 16 whose first payload word is 2.
    EXPECT_EQ(QxWire::GetU32LE(vet[0].vetPayload.data()), 2u);
    EXPECT_EQ(cam->RefreshRGBExpose(), 0);
    SQxVideoResolution sRes{};
    cam->GetRGBResolution(&sRes);
    EXPECT_EQ(sRes.nWidth, 1920u);
    EXPECT_EQ(sRes.nHeight, 1200u);
}

TEST_F(FeatureTest, CameraWithoutDataStore)
{
    OpenDevice();
    QxRef<IQxRGBCamera> cam;
    // The store may be null at creation. Calls that need it then return -80000, and the HDR mode
    // stays 0 although 1 was asked for.
    ASSERT_TRUE(QxCreateXilinxRGBCamera(Dev()->_CmdExecuter(), nullptr, Dev(), cam.Out()));
    Regs().ClearWrites();
    EXPECT_EQ(cam->SetIsSupportRGBHDR(true), -80000);
    EXPECT_EQ(cam->SetRGBHDRImageMode(1), -80000);
    const SQxLdROIRect s{0, 8, 0, 8};
    EXPECT_EQ(cam->ConfigMoltenPoolROI(&s), -80000);
    EXPECT_EQ(cam->GetRGBHDRImageMode(), 0);
    QxRef<IQxRGBCamera> none;
    // Without a command executer no object is made, and the output reference stays empty.
    EXPECT_FALSE(QxCreateXilinxRGBCamera(nullptr, nullptr, Dev(), none.Out()));
    EXPECT_FALSE(none);
}

// ---- Device wiring -------------------------------------------------------------------------------

TEST_F(FeatureTest, CameraAtOpenAndCaptureModeTwo)
{
    OpenDevice();
    EXPECT_TRUE(Camera());
    // The registers are changed between the two opens, because the test is about what a newly
    // opened device takes over from the head.
    Regs().Remove(0x120014);
    Regs().AddU32(0x400068, 1);  // the camera is enabled
    OpenDevice();
    int32_t nMode = 0;
    ASSERT_EQ(Dev()->GetCaptureMode(&nMode), 0);
    EXPECT_EQ(nMode, 2);
    // The multi-rate probe clears the camera's HDR support.
    bool bHDR = true;
    ASSERT_EQ(Camera()->IsSupportRGBHDR(&bHDR), 0);
    // bHDR was set to true before the call, so false is the answer written by the query.
    EXPECT_FALSE(bHDR);
}

class PlainHeadTest : public FeatureTest {
protected:
    void Configure(SQxSimHeadConfig& c) override { c.nRegCapability = 0; }
};

TEST_F(PlainHeadTest, NoCameraWithoutItsBitButTheOtherObjects)
{
    OpenDevice();
    // A plain pointer is used because the Get helper would record the expected refusal as a
    // failure.
    IQxRGBCamera* pICam = nullptr;
    EXPECT_FALSE(Dev()->GetRGBCamera(&pICam));
    EXPECT_TRUE(Get<IQxHardwareStatusInfo>([&](auto pp) { return Dev()->GetHardwareStatusInfo(pp); }));
    EXPECT_TRUE(Get<IQxHardwareLaserLight>([&](auto pp) { return Dev()->GetHardwareLaserLight(pp); }));
    EXPECT_TRUE(Get<IQxHardwareStrobeLaser>([&](auto pp) { return Dev()->GetHardwareStrobeLaser(pp); }));
    EXPECT_TRUE(Get<IQxDeviceSensorInterface>([&](auto pp) { return Dev()->GetDeviceSensorInterface(pp); }));
    EXPECT_TRUE(Get<IQxKestrinProductInterface>([&](auto pp) { return Dev()->GetKestrinProductInterface(pp); }));
    EXPECT_TRUE(Get<IQxInnerFileSystemOpera>([&](auto pp) { return Dev()->GetInnerFileSystemOpera(pp); }));
}

TEST_F(FeatureTest, StrobeFollowsExposureGatesAntiReflectionAndGoesOffAtClose)
{
    OpenDevice();
    ASSERT_EQ(Dev()->ConfigEyeExpose(0, 1234), 0);
    EXPECT_TRUE(WritesTo(0x521014).empty()) << "no strobe support: no strobe time";
    EXPECT_EQ(Dev()->SetAntiReflectGainType(1), -80000);

    // The register appears after the open and the next exposure already follows it, so strobe
    // support is not fixed at open time.
    Regs().AddU32(0x521008, 1);  // strobe supported
    ASSERT_EQ(Dev()->ConfigEyeExpose(0, 1000), 0);
    // One exposure call now writes 1000 to two registers, the exposure and the strobe time.
    EXPECT_EQ(Regs().PeekU32(0x400018), 1000u);
    EXPECT_EQ(Regs().PeekU32(0x521014), 1000u);
    EXPECT_EQ(Dev()->SetAntiReflectGainType(1), 0);

    // Switched on through the register and not through the strobe object. Close still writes 0,
    // unlike the automatic off, which leaves such a light alone.
    Regs().AddU32(0x52100C, 1);
    Regs().ClearWrites();
    ASSERT_EQ(Dev()->Close(), 0);
    ASSERT_EQ(WritesTo(0x52100C).size(), 1u);
    EXPECT_EQ(Regs().PeekU32(0x52100C), 0u);
}

class StrobeProductTest : public FeatureTest {
protected:
    void Configure(SQxSimHeadConfig& c) override { c.nRegCapability = 0; }
};

TEST_F(StrobeProductTest, FeatureFlagsWithPupilDistanceSwitchTheStrobeOn)
{
    struct SCase {
        uint16_t nFlags, nPupil;
        bool bStrobe;
    };
    // Flag 0x2 and the pupil distance must both fit: 90 and 130 switch on, 100 does not, and 90
    // without the flag does not either.
    const SCase vetCases[] = {{0x2, 90, true}, {0x2, 130, true}, {0x2, 100, false}, {0x0, 90, false}};
    for (const SCase& c : vetCases) {
        Regs().Add(0x120018, 255, QxSimFeatureBlock(1, c.nFlags, c.nPupil));
        // Back to 0 in each round, or the 1 left by an earlier case would make the two false cases
        // fail.
        Regs().AddU32(0x521010, 0);
        Regs().AddU32(0x521008, 1);
        MakeDevice();
        SQxDeviceOpenParam sParam{};
        ASSERT_EQ(Dev()->Open(&sParam), 0);
        EXPECT_EQ(Regs().PeekU32(0x521010), c.bStrobe ? 1u : 0u) << c.nFlags << "/" << c.nPupil;
    }
}

// ---- Strobe object ---------------------------------------------------------------------------

class StrobeTest : public FeatureTest {
protected:
    // Makes a strobe object separate from the device's own, sharing its executer and data store
    // but reading time from m_tpNow. The clock captures the fixture, so the object must not
    // outlive the test.
    QxRef<IQxHardwareStrobeLaser> MakeStrobe()
    {
        QxRef<IQxDeviceAppDataStore> store;
        EXPECT_EQ(Dev()->GetDeviceAppDataStore(store.Out()), 0);
        QxRef<IQxHardwareStrobeLaser> strobe;
        EXPECT_TRUE(QxCreateXilinxHardwareStrobeLaser(Dev()->_CmdExecuter(), store.Get(), strobe.Out(),
                                                      [this] { return m_tpNow; }));
        return strobe;
    }
    // Moved by hand, so no test has to wait for minutes to pass. It starts five hours past the
    // clock's zero, so a recorded switch-on time differs from a default time_point.
    std::chrono::steady_clock::time_point m_tpNow = std::chrono::steady_clock::time_point{} + std::chrono::hours(5);
};

// A switch-on that comes while the automatic off decides stays on: the off belongs to the
// old switch-on only.
TEST_F(StrobeTest, SwitchOnDuringTheAutomaticOffIsNotUndone)
{
    OpenDevice();
    QxRef<IQxDeviceAppDataStore> store;
    ASSERT_EQ(Dev()->GetDeviceAppDataStore(store.Out()), 0);
    std::atomic<bool> bArmed{false};
    IQxHardwareStrobeLaser* pIStrobe = nullptr;
    std::thread oOther;
    auto fnClock = [&] {
        // The exchange lets the hook run once only. The other thread's own clock reading finds
        // false and does not start a further thread.
        if (bArmed.exchange(false)) {
            // Another caller switches on just as the check reads the clock.
            auto pDone = std::make_shared<std::promise<void>>();
            std::future<void> done = pDone->get_future();
            oOther = std::thread([pIStrobe, pDone] {
                pIStrobe->TurnOnStrobeLaser(true);
                pDone->set_value();
            });
            // The wait is bounded on purpose. If the check holds a lock while it reads the clock,
            // the other switch-on cannot finish until the check returns, and an endless wait would
            // deadlock.
            done.wait_for(std::chrono::milliseconds(150));
        }
        return m_tpNow;
    };
    QxRef<IQxHardwareStrobeLaser> strobe;
    ASSERT_TRUE(QxCreateXilinxHardwareStrobeLaser(Dev()->_CmdExecuter(), store.Get(), strobe.Out(), fnClock));
    pIStrobe = strobe.Get();
    // The hook is not armed yet, so this switch-on just records the current time.
    ASSERT_EQ(strobe->TurnOnStrobeLaser(true), 0);
    // Two minutes exceed the default limit of one, so the check finds the light due.
    m_tpNow += std::chrono::minutes(2);
    bArmed = true;
    strobe->CheckAutoTurnOffStrobeLaser();
    // The switch-on may still be running when the check returns, so the register is read only
    // after the join.
    oOther.join();
    EXPECT_EQ(Regs().PeekU32(0x52100C), 1u) << "the fresh switch-on holds";
    EXPECT_TRUE(static_cast<CQxXilinxHardwareStrobeLaser*>(strobe.Get())->_HasSwitchOnTime());
}

TEST_F(StrobeTest, AutomaticTurnOffOnlyOfWhatTheObjectSwitchedOn)
{
    OpenDevice();
    QxRef<IQxHardwareStrobeLaser> strobe = MakeStrobe();
    int32_t nMinutes = 0;
    strobe->GetAutoTurnOffStrobeLaserTime(&nMinutes);
    EXPECT_EQ(nMinutes, 1);
    EXPECT_EQ(strobe->AutoTurnOffDueInMs(), -1) << "nothing to switch off";

    ASSERT_EQ(strobe->TurnOnStrobeLaser(true), 0);
    // One minute in milliseconds, counted from the switch-on.
    EXPECT_EQ(strobe->AutoTurnOffDueInMs(), 60000);
    Regs().ClearWrites();
    m_tpNow += std::chrono::seconds(59);
    EXPECT_EQ(strobe->AutoTurnOffDueInMs(), 1000) << "what the service thread sleeps for";
    strobe->CheckAutoTurnOffStrobeLaser();
    EXPECT_TRUE(WritesTo(0x52100C).empty());
    // The limit itself counts as due: at exactly 60 seconds the remaining time is 0 and the check
    // switches off.
    m_tpNow += std::chrono::seconds(1);
    EXPECT_EQ(strobe->AutoTurnOffDueInMs(), 0);
    strobe->CheckAutoTurnOffStrobeLaser();
    ASSERT_EQ(WritesTo(0x52100C).size(), 1u);
    EXPECT_EQ(Regs().PeekU32(0x52100C), 0u);
    // A successful off clears the switch-on time, which is why the check five minutes later writes
    // nothing.
    EXPECT_EQ(strobe->AutoTurnOffDueInMs(), -1);
    m_tpNow += std::chrono::minutes(5);
    strobe->CheckAutoTurnOffStrobeLaser();
    EXPECT_EQ(WritesTo(0x52100C).size(), 1u) << "not written again";

    // Switched on by a register write of someone else: never touched.
    ASSERT_EQ(Dev()->_CmdExecuter()->WriteReg(0x52100C, "\1\0\0\0", 4), 0);
    Regs().ClearWrites();
    m_tpNow += std::chrono::minutes(10);
    strobe->CheckAutoTurnOffStrobeLaser();
    EXPECT_TRUE(WritesTo(0x52100C).empty());

    // A failed automatic off keeps the time, so the next check tries again.
    ASSERT_EQ(strobe->TurnOnStrobeLaser(true), 0);
    m_tpNow += std::chrono::minutes(2);
    // Command 2 is the register write. Its reply is lost once, so the first off fails and the
    // second goes through.
    m_pHead->Faults().Add({EQxSimFault::DropReply, 2, 1, 0});
    strobe->CheckAutoTurnOffStrobeLaser();
    EXPECT_TRUE(static_cast<CQxXilinxHardwareStrobeLaser*>(strobe.Get())->_HasSwitchOnTime());
    // The light is a minute overdue here, yet the result is 0 and not negative, since -1 already
    // means that nothing is to be switched off.
    EXPECT_EQ(strobe->AutoTurnOffDueInMs(), 0) << "still due";
    // The failed attempt may have been recorded as a write too, so the list is cleared before the
    // retry is counted.
    Regs().ClearWrites();
    strobe->CheckAutoTurnOffStrobeLaser();
    EXPECT_EQ(WritesTo(0x52100C).size(), 1u);
    EXPECT_FALSE(static_cast<CQxXilinxHardwareStrobeLaser*>(strobe.Get())->_HasSwitchOnTime());
}

TEST_F(StrobeTest, RangesStoreAndRatio)
{
    OpenDevice();
    QxRef<IQxHardwareStrobeLaser> strobe = MakeStrobe();
    const struct {
        uint32_t n;
        int nResult;
    } vetFreq[] = {{9, -59998}, {10, 0}, {50000, 0}, {50001, -59998}};
    for (const auto& c : vetFreq) {
        Regs().ClearWrites();
        EXPECT_EQ(strobe->SetCh3Freq(c.n), c.nResult) << c.n;
        EXPECT_EQ(WritesTo(0x521060).size(), c.nResult == 0 ? 1u : 0u) << c.n;
    }
    EXPECT_EQ(strobe->SetAutoTurnOffStrobeLaserTime(0), -59998);
    EXPECT_EQ(strobe->SetAutoTurnOffStrobeLaserTime(-5), -59998);
    ASSERT_EQ(strobe->SetAutoTurnOffStrobeLaserTime(3), 0);
    int32_t nMinutes = 0;
    MakeStrobe()->GetAutoTurnOffStrobeLaserTime(&nMinutes);
    EXPECT_EQ(nMinutes, 3) << "a new object starts with the stored time";

    const struct {
        uint32_t nExpose, nRate;
        float fRatio;
    } vetRatio[] = {{1000, 50, 5.0f}, {100000, 200, 100.0f}};
    QxRef<IQxDeviceAppDataStore> store;
    ASSERT_EQ(Dev()->GetDeviceAppDataStore(store.Out()), 0);
    for (const auto& c : vetRatio) {
        Regs().AddU32(0x400018, c.nExpose);
        Regs().Add(0x400014, 4, QxWire::WordsLE({static_cast<int32_t>(c.nRate)}));
        float f = 0;
        ASSERT_EQ(strobe->GetStrobeTimeRatio(&f), 0);
        EXPECT_FLOAT_EQ(f, c.fRatio);
        uint8_t by[4];
        // Asking for the ratio also stores it, as a 4-byte float in field 39.
        ASSERT_EQ(store->ReadAppData(39, by, 4), 0);
        EXPECT_FLOAT_EQ(QxRegValue::Get<float>(by), c.fRatio);
    }

    bool b = true;
    Regs().Remove(0x521000);
    EXPECT_NE(strobe->IsSupportStrobeByPl(&b), 0);
    EXPECT_FALSE(b) << "written false after a failed read";
    b = true;
    Regs().Remove(0x52105C);
    EXPECT_NE(strobe->IsEnableCh3(&b), 0);
    EXPECT_TRUE(b) << "untouched after a failed read";
}

// ---- Laser light ---------------------------------------------------------------------------------

TEST_F(FeatureTest, LaserLevelRemapping)
{
    OpenDevice();
    struct SCase {
        int32_t nMin, nMax;
        std::vector<std::pair<int32_t, int32_t>> vetHostHead;
        int32_t nReportMin, nReportMax;
    };
    // The pairs follow one pattern: add the head's minimum to the host level, then swap 0 and 2.
    // With minimum 1, host 1 becomes 2 and then 0, and host 2 becomes 3. The reported range is
    // shifted down by the minimum, so 1 to 5 reads as 0 to 4.
    const SCase vetCases[] = {
        {1, 5, {{0, 1}, {1, 0}, {2, 3}}, 0, 4},
        {0, 4, {{0, 2}, {2, 0}, {1, 1}}, 0, 4},
    };
    for (const SCase& c : vetCases) {
        Regs().Add(0x520008, 8, QxWire::WordsLE({c.nMin, c.nMax}));
        // A new object for each case, made after its range is in the registers.
        QxRef<IQxHardwareLaserLight> light;
        ASSERT_TRUE(QxCreateXilinxHardwareLaserLight(Dev()->_CmdExecuter(), light.Out()));
        int32_t nMin = -1, nMax = -1;
        ASSERT_EQ(light->GetExtLaserLightRange(&nMin, &nMax), 0);
        EXPECT_EQ(nMin, c.nReportMin);
        EXPECT_EQ(nMax, c.nReportMax);
        for (const auto& [nHost, nHead] : c.vetHostHead) {
            ASSERT_EQ(light->SetLaserLightLevel(true, nHost), 0);
            EXPECT_EQ(static_cast<int32_t>(Regs().PeekU32(0x520004)), nHead) << c.nMin << ": " << nHost;
            int32_t nBack = -1;
            ASSERT_EQ(light->GetLaserLightLevel(true, &nBack), 0);
            // Reading with the flag set undoes the mapping, so the host sees the level it has set.
            EXPECT_EQ(nBack, nHost);
            // With the flag false the level goes to the register as it is: host 2 writes 2, where
            // the mapped call wrote 3 for minimum 1.
            ASSERT_EQ(light->SetLaserLightLevel(false, nHost), 0);
            EXPECT_EQ(static_cast<int32_t>(Regs().PeekU32(0x520004)), nHost) << "without remapping";
        }
    }
    QxRef<IQxHardwareLaserLight> light;
    ASSERT_TRUE(QxCreateXilinxHardwareLaserLight(Dev()->_CmdExecuter(), light.Out()));
    m_pHead->Faults().Add({EQxSimFault::DropReply, 1, 1, 0});
    int32_t nError = 0;
    // False is returned for a failed read as well, so a caller has to look at nError before
    // trusting it.
    EXPECT_FALSE(light->IsTurnOffLaserLight(&nError));
    EXPECT_NE(nError, 0);
}

// A head without a support register says so, which the caller can tell from a failed read.
TEST_F(FeatureTest, LaserSupportQueriesOfAHeadWithoutTheRegisters)
{
    OpenDevice();
    QxRef<IQxHardwareLaserLight> light;
    ASSERT_TRUE(QxCreateXilinxHardwareLaserLight(Dev()->_CmdExecuter(), light.Out()));
    using Query = int (IQxHardwareLaserLight::*)(bool*);
    // Each query is paired with the register it reads, so both go through the same three outcomes.
    const std::pair<uint32_t, Query> kQueries[] = {
        {0x52000C, &IQxHardwareLaserLight::IsSupportTurnOffLaserLight},
        {0x520010, &IQxHardwareLaserLight::IsSupportChangeLaserLightLevel},
    };
    for (const auto& [nRegister, fnQuery] : kQueries) {
        SCOPED_TRACE(nRegister);
        bool b = false;
        ASSERT_EQ((light.Get()->*fnQuery)(&b), 0);
        // Two bytes are too few for the register value and give the length error. The fault lasts
        // for one reply, while removing the register lasts, so the removal comes last.
        m_pHead->Faults().Add({EQxSimFault::ReplyDataLength, 1, 1, 2});
        EXPECT_EQ((light.Get()->*fnQuery)(&b), QXLD_E_REG_LENGTH);
        Regs().Remove(nRegister);
        EXPECT_EQ((light.Get()->*fnQuery)(&b), QXLD_E_HEAD_NOT_SUPPORTED);
    }
}

// ---- Image sensor ------------------------------------------------------------------------------

TEST_F(FeatureTest, SensorDataTablesAndThreshold)
{
    OpenDevice();
    QxRef<IQxDeviceSensorInterface> s =
        Get<IQxDeviceSensorInterface>([&](auto pp) { return Dev()->GetDeviceSensorInterface(pp); });
    std::vector<uint8_t> vet(100, 0xEE);
    // Goes in as the buffer's capacity and comes back as the number of bytes delivered. The byte
    // at index 40 keeps its 0xEE.
    uint32_t nSize = 100;
    ASSERT_EQ(s->QuerySensorData(vet.data(), &nSize), 0);
    EXPECT_EQ(nSize, 40u);
    EXPECT_EQ(vet[39], 0xA0 + 39);
    EXPECT_EQ(vet[40], 0xEE);
    nSize = 0;
    // With a capacity of 0 a null buffer is accepted and the count comes back as 0, so this call
    // cannot be used to ask for the needed size.
    ASSERT_EQ(s->QuerySensorData(nullptr, &nSize), 0);
    EXPECT_EQ(nSize, 0u);

    int32_t nError = -1;
    EXPECT_EQ(s->ReadSensorTableA(nullptr, 0, &nError), 16);
    EXPECT_EQ(nError, 0);
    m_pHead->Accessories().SetSensorTable(true, std::vector<uint8_t>(6, 1));
    // The result counts whole 4-byte entries: 6 bytes make 1, and 64 bytes make 16.
    EXPECT_EQ(s->ReadSensorTableA(nullptr, 0, nullptr), 1);
    // At most the capacity is copied, the count is the head's.
    m_pHead->Accessories().SetSensorTable(true, std::vector<uint8_t>(64, 7));
    std::vector<uint8_t> vetSmall(9, 0);
    // The capacity is in bytes while the result is in entries. Eight bytes are copied, the ninth
    // stays 0, and the result is still 16.
    EXPECT_EQ(s->ReadSensorTableA(vetSmall.data(), 8, nullptr), 16);
    EXPECT_EQ(vetSmall[7], 7);
    EXPECT_EQ(vetSmall[8], 0);

    EXPECT_EQ(s->GetSensorThreshold(nullptr), 0x34);
    ASSERT_EQ(s->SetSensorThreshold(200), 0);
    EXPECT_EQ(s->GetSensorThreshold(&nError), 200);
    ASSERT_EQ(s->SetSensorLenType(3), 0);
    int32_t nLens = 0;
    ASSERT_EQ(s->GetSensorLenType(&nLens), 0);
    EXPECT_EQ(nLens, 3);
    ASSERT_EQ(s->SendSensorCommand(), 0);
    // The request just sent is the last one recorded for command 200, and its first payload word
    // is 19.
    EXPECT_EQ(QxWire::GetU32LE(Seen(200).back().vetPayload.data()), 19u);
}

// ---- Status and product ---------------------------------------------------------------------------

TEST_F(FeatureTest, ChipReadingsTextAndProductCapability)
{
    OpenDevice();
    QxRef<IQxHardwareStatusInfo> st = Get<IQxHardwareStatusInfo>([&](auto pp) { return Dev()->GetHardwareStatusInfo(pp); });
    float a = -1, b = -1, c = -1;
    // 0 and 5 lie just outside the accepted indexes. The call refuses them without writing to the
    // outputs, which keep their -1.
    for (int32_t nIndex : {0, 5}) {
        EXPECT_EQ(st->QueryChipInfo(nIndex, &a, &b, &c), -80000);
    }
    EXPECT_EQ(a, -1.0f);
    ASSERT_EQ(st->QueryChipInfo(3, &a, &b, &c), 0);
    EXPECT_FLOAT_EQ(a, 30.0f);
    EXPECT_FLOAT_EQ(c, 32.0f);

    // An empty text is asked for again; a full 32-byte text without NUL comes back terminated.
    m_pHead->ClearRequests();
    // An empty text is not kept. This first call returns a pointer but still leaves the next one
    // to read the register again.
    ASSERT_NE(st->QueryInfoText(), nullptr);
    Regs().Add(0x100094, 32, std::vector<uint8_t>(32, 'T'));
    const char* sz = st->QueryInfoText();
    ASSERT_NE(sz, nullptr);
    EXPECT_EQ(std::string(sz), std::string(32, 'T'));
    EXPECT_EQ(Seen(1).size(), 2u);
    // The same pointer comes back without another read, so the object owns the text and the caller
    // must not free it.
    EXPECT_EQ(st->QueryInfoText(), sz);
    EXPECT_EQ(Seen(1).size(), 2u) << "kept once read";

    QxRef<IQxKestrinProductInterface> prod =
        Get<IQxKestrinProductInterface>([&](auto pp) { return Dev()->GetKestrinProductInterface(pp); });
    uint32_t nCap = 0;
    ASSERT_EQ(prod->GetProductCap(&nCap), 0);
    EXPECT_EQ(nCap & 1u, 1u);
    uint8_t byTag[6] = {};
    ASSERT_EQ(prod->GetProductTag(byTag), 0);
    EXPECT_EQ(byTag[0], 'K');
}

// ---- File system ---------------------------------------------------------------------------------

TEST_F(FeatureTest, UploadsGoInChunksOf4096)
{
    OpenDevice();
    QxRef<IQxInnerFileSystemOpera> fs = Get<IQxInnerFileSystemOpera>([&](auto pp) { return Dev()->GetInnerFileSystemOpera(pp); });
    struct SCase {
        uint32_t nBytes;
        std::vector<uint32_t> vetChunks;
    };
    const SCase vetCases[] = {{4096, {4096}}, {4097, {4096, 1}}};
    for (const SCase& c : vetCases) {
        std::vector<char> vetData(c.nBytes);
        for (size_t i = 0; i < vetData.size(); ++i) {
            // A changing pattern, so that lost or shifted bytes show up when the stored file is
            // compared.
            vetData[i] = static_cast<char>(i * 7);
        }
        // The temporary stream is destroyed at the end of the statement, which closes the file
        // before the upload reads it.
        std::ofstream("up.bin", std::ios::binary).write(vetData.data(), static_cast<std::streamsize>(vetData.size()));
        m_pHead->ClearRequests();
        ASSERT_EQ(fs->UploadFile("up.bin", "app/up.bin"), 0) << c.nBytes;
        const auto vet = Seen(19);
        // One request comes before the chunks and one after them, so chunk i is found at index 1 +
        // i. Its length stands at byte 8 of the payload.
        ASSERT_EQ(vet.size(), c.vetChunks.size() + 2);
        for (size_t i = 0; i < c.vetChunks.size(); ++i) {
            EXPECT_EQ(QxWire::GetU32LE(vet[1 + i].vetPayload.data() + 8), c.vetChunks[i]);
        }
        std::vector<uint8_t> vetStored;
        ASSERT_TRUE(m_pHead->FileSystem().GetFile("app/up.bin", &vetStored));
        EXPECT_EQ(vetStored, std::vector<uint8_t>(vetData.begin(), vetData.end()));
    }
    // Creates a file of zero bytes. It is refused with the same code as a file that does not
    // exist.
    std::ofstream("empty.bin", std::ios::binary).flush();
    m_pHead->ClearRequests();
    EXPECT_EQ(fs->UploadFile("empty.bin", "app/e.bin"), -89997);
    EXPECT_EQ(fs->UploadFile("missing.bin", "app/e.bin"), -89997);
    EXPECT_EQ(fs->UploadFile("up.bin", std::string(4400, 'n').c_str()), -59998);
    // All three uploads, including the one with the 4400-character target path, are refused before
    // any request goes out.
    EXPECT_TRUE(Seen(19).empty());
}

TEST_F(FeatureTest, FileCommandsAndRecords)
{
    OpenDevice();
    QxRef<IQxInnerFileSystemOpera> fs = Get<IQxInnerFileSystemOpera>([&](auto pp) { return Dev()->GetInnerFileSystemOpera(pp); });
    ASSERT_EQ(fs->FileCommand9(), 0);
    auto vet = Seen(19);
    ASSERT_EQ(vet.size(), 1u);
    // The request is 1024 bytes long, while the simulated head has kept the first 64 of them for
    // comparison.
    EXPECT_EQ(vet[0].nPayloadLength, 1024u);
    EXPECT_EQ(QxWire::GetU32LE(vet[0].vetPayload.data()), 9u);
    EXPECT_EQ(vet[0].vetPayload, [] {
        std::vector<uint8_t> v(64, 0);
        v[0] = 9;
        return v;
    }()) << "the code and zeros";

    ASSERT_EQ(fs->FileCommand1("logs"), 0);
    EXPECT_TRUE(m_pHead->FileSystem().HasDir("logs"));
    ASSERT_EQ(fs->FileCommand1Pair("logs", "old"), 0);
    EXPECT_TRUE(m_pHead->FileSystem().HasDir("old"));
    EXPECT_NE(fs->FileCommand1("/etc"), 0) << "the head keeps to its root";
    EXPECT_NE(fs->FileCommand2("a/../../b"), 0);
    m_pHead->ClearRequests();
    // The 4-byte code and 1020 characters fill the 1024 bytes completely and leave no room for a
    // terminating NUL, so the path is refused without a request.
    EXPECT_EQ(fs->FileCommand4(std::string(1020, 'p').c_str()), -59998);
    EXPECT_TRUE(Seen(19).empty());

    uint8_t byDir[280];
    std::memset(byDir, 0xEE, sizeof(byDir));
    ASSERT_EQ(fs->ReadDir(byDir), 0);
    EXPECT_EQ(QxWire::GetU32LE(byDir), 1u);
    // One byte short of the 280-byte record. The reply is refused before anything is copied, so
    // both ends of the buffer keep their fill.
    m_pHead->FileSystem().SetDirRecordBytes(279);
    std::memset(byDir, 0xEE, sizeof(byDir));
    EXPECT_EQ(fs->ReadDir(byDir), -79951);
    EXPECT_EQ(byDir[0], 0xEE);
    EXPECT_EQ(byDir[279], 0xEE);

    char szCommon[256] = {};
    ASSERT_EQ(fs->QueryCommon(szCommon), 0);
    EXPECT_EQ(std::string(szCommon), CQxSimFileSystem::CommonText());
}

}  // namespace
