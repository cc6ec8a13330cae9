/*
 * Tests the call frames that exports are built on: they check that the SDK runs, resolve a handle
 * to a device, tool or result interface, run a lambda on it, and turn misses and exceptions into
 * codes. A frame carries the export's name, its miss code and the order of the first checks.
 * Devices are registered through the fixture, and reference counts read afterwards show whether a
 * helper kept one. Array and string copying, resolution by device kind and optional features
 * follow, and at the end real exports run against a head that throws.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "head/chain/dalbox_device.h"
#include "head/chain/device_debug_interface.h"
#include "head/chain/device_defaults.h"
#include "head/chain/eye_device_defaults.h"
#include "head/features/hardware_laser_algo.h"
#include "head/features/rgb_camera_defaults.h"
#include "head/features/swing_motor_device.h"
#include "qxld/qxld.h"
#include "sdk/exports/export_frame.h"
#include "sdk_fixture.h"

namespace {

using namespace qxexp;
using qxtest::FakeDevice;
using qxtest::FakeTool;
using qxtest::IFakeKestrin;

// A frame with only a name checks the SDK before the handle and answers QXLD_E_NOT_SUPPORTED when
// the device lacks the interface.
const SFrame kSdkFirst{"Test_SdkFirst"};
// The second field replaces the miss code, so a device without the interface reads as a bad
// handle. HandleFirst makes a null handle win over a stopped SDK.
const SFrame kHandleFirst{"Test_HandleFirst", QXLD_E_BAD_HANDLE, ECheckOrder::HandleFirst};

struct CheckCase {
    const char* szName;
    const SFrame* pFrame;
    bool bSdk;
    bool bHandle;
    int nExpected;
};

// No SDK is started for these tests, which is what makes the QXLD_E_NOT_INIT answers reachable.
class ExportFrameNoSdk : public qxtest::WorkDirTest {};

TEST_F(ExportFrameNoSdk, CheckOrderDecidesWhichCodeComesFirst)
{
    int aDummy[4] = {};
    const CheckCase aCases[] = {
        {"sdk-first, nothing", &kSdkFirst, false, false, QXLD_E_NOT_INIT},
        {"sdk-first, handle only", &kSdkFirst, false, true, QXLD_E_NOT_INIT},
        {"handle-first, nothing", &kHandleFirst, false, false, QXLD_E_BAD_HANDLE},
        {"handle-first, handle only", &kHandleFirst, false, true, QXLD_E_NOT_INIT},
    };
    for (const CheckCase& c : aCases) {
        SCOPED_TRACE(c.szName);
        bool bCalled = false;
        // aDummy was never registered. It only has to be non-null, because the frame must answer
        // before it gets as far as the device, and bCalled confirms that the lambda did not run.
        const int n = DeviceCall<IQxDevice>(*c.pFrame, c.bHandle ? aDummy : nullptr, [&](IQxDevice*) {
            bCalled = true;
            return 0;
        });
        EXPECT_EQ(n, c.nExpected);
        EXPECT_FALSE(bCalled);
    }
    // This frame takes no handle, so the SDK check alone stops it; the lambda's 5 must not come
    // through.
    EXPECT_EQ(SdkCall("Test_Sdk", [] { return 5; }), QXLD_E_NOT_INIT);
}

class ExportFrameTest : public qxtest::RunningSdkTest {};

TEST_F(ExportFrameTest, DeviceCallResolvesOrAnswersItsMissCode)
{
    QxRef<IFakeKestrin> kestrin(new IFakeKestrin(4));
    QxRef<FakeDevice> plain(new FakeDevice(1));
    void* hKestrin = Register(kestrin.Get());
    void* hPlain = Register(plain.Get());
    int aForeign[8] = {};

    // On success the lambda's own result is the answer, here the fake's 7.
    EXPECT_EQ(DeviceCall<IFakeKestrin>(kSdkFirst, hKestrin, [](IFakeKestrin* p) { return p->Answer(); }), 7);
    // The same device and the same missing interface give two different codes, each taken from its
    // frame.
    EXPECT_EQ(DeviceCall<IFakeKestrin>(kSdkFirst, hPlain, [](IFakeKestrin*) { return 0; }), QXLD_E_NOT_SUPPORTED);
    EXPECT_EQ(DeviceCall<IFakeKestrin>(kHandleFirst, hPlain, [](IFakeKestrin*) { return 0; }), QXLD_E_BAD_HANDLE);
    // A non-null address that was never registered gets the frame's miss code, while null on the
    // next line is QXLD_E_BAD_HANDLE under the same frame.
    EXPECT_EQ(DeviceCall<IQxDevice>(kSdkFirst, aForeign, [](IQxDevice*) { return 0; }), QXLD_E_NOT_SUPPORTED);
    EXPECT_EQ(DeviceCall<IQxDevice>(kSdkFirst, nullptr, [](IQxDevice*) { return 0; }), QXLD_E_BAD_HANDLE);
    // No reference is left behind on any path.
    EXPECT_EQ(kestrin->RefCount(), 2);
    EXPECT_EQ(plain->RefCount(), 2);
}

TEST_F(ExportFrameTest, ExceptionsBecomeTheFailureCode)
{
    QxRef<FakeDevice> dev(new FakeDevice());
    void* h = Register(dev.Get());
    // The throw happens while the frame holds the device, so the count of 2 below shows that the
    // reference is dropped during unwinding as well.
    EXPECT_EQ(DeviceCall<IQxDevice>(kSdkFirst, h, [](IQxDevice*) -> int { throw std::runtime_error("boom"); }),
              QXLD_E_FAILED);
    EXPECT_EQ(dev->RefCount(), 2);
}

TEST_F(ExportFrameTest, ValueGetterWritesStatusAndKeepsDefaultOnFailure)
{
    QxRef<IFakeKestrin> kestrin(new IFakeKestrin(4));
    QxRef<FakeDevice> plain(new FakeDevice(1));
    void* hKestrin = Register(kestrin.Get());
    void* hPlain = Register(plain.Get());

    // Starts at 1 so that the 0 expected after the success must have been written by the frame.
    int nStatus = 1;
    EXPECT_EQ(DeviceValue<IFakeKestrin>(kSdkFirst, hKestrin, &nStatus, 0,
                                        [](IFakeKestrin* p, int&) { return p->Answer(); }),
              7);
    EXPECT_EQ(nStatus, 0);
    // The argument after the status pointer is the default. On a miss it is returned in place of a
    // value, and the frame's miss code goes to the status.
    EXPECT_EQ(DeviceValue<IFakeKestrin>(kHandleFirst, hPlain, &nStatus, 8, [](IFakeKestrin*, int&) { return 1; }),
              8);
    EXPECT_EQ(nStatus, QXLD_E_BAD_HANDLE);
    // The lambda can report a failure through its status parameter. A nonzero status discards the
    // returned 3 and the caller gets the default 8.
    EXPECT_EQ(DeviceValue<IQxDevice>(kSdkFirst, hPlain, &nStatus, 8,
                                     [](IQxDevice*, int& s) {
                                         s = QXLD_E_TIMEOUT;
                                         return 3;
                                     }),
              8);
    EXPECT_EQ(nStatus, QXLD_E_TIMEOUT);
    // A null status pointer is allowed.
    EXPECT_EQ(DeviceValue<IQxDevice>(kSdkFirst, nullptr, nullptr, 0, [](IQxDevice*, int&) { return 1; }), 0);
    // A flag call has no status output, so a miss can only read as false. The lambda would return
    // true, which shows that it was not run.
    EXPECT_FALSE(DeviceFlag<IFakeKestrin>(kSdkFirst, hPlain, [](IFakeKestrin*) { return true; }));
    EXPECT_TRUE(DeviceFlag<IFakeKestrin>(kSdkFirst, hKestrin, [](IFakeKestrin*) { return true; }));
}

TEST_F(ExportFrameTest, ToolAndResultLookups)
{
    QxRef<FakeDevice> dev(new FakeDevice());
    void* h = Register(dev.Get());
    const SFrame tool{"Test_Tool", QXLD_E_NO_TOOL};

    EXPECT_EQ(ToolCall<IQxDetect>(tool, h, 0, [](IQxDetect*) { return 0; }), QXLD_E_NO_TOOL);
    QxRef<FakeTool> laser(new FakeTool(0));
    ASSERT_EQ(Begin(h, 0, laser.Get()), 0);
    EXPECT_EQ(ToolCall<IQxDetect>(tool, h, 0, [](IQxDetect* p) { return p->StartAutoDetect(true); }), 0);
    EXPECT_TRUE(laser->m_bAuto);
    // Slot 24 is refused by the registry as an invalid argument, but the frame folds that into its
    // own miss code.
    EXPECT_EQ(ToolCall<FakeTool>(tool, h, 24, [](FakeTool*) { return 0; }), QXLD_E_NO_TOOL);
    EXPECT_EQ(laser->RefCount(), 2);

    int nStatus = 5;
    EXPECT_TRUE(ToolFlag<IQxDetect>(tool, h, 0, &nStatus, [](IQxDetect* p) { return p->IsAutoDetecting(); }));
    EXPECT_EQ(nStatus, 0);
    // Slot 13 is empty: the answer is false although the lambda would say true, and only the
    // status tells this from a genuine no.
    EXPECT_FALSE(ToolFlag<IQxDetect>(tool, h, 13, &nStatus, [](IQxDetect*) { return true; }));
    EXPECT_EQ(nStatus, QXLD_E_NO_TOOL);

    // The fake tool has no current result.
    EXPECT_EQ(ResultCall<IQxDetectResult>(tool, h, 0, true, [](IQxDetectResult*) { return 0; }), QXLD_E_NO_RESULT);
    // The fourth argument decides how a null handle is reported: false gives the no-result code,
    // true gives QXLD_E_BAD_HANDLE.
    EXPECT_EQ(ResultCall<IQxDetectResult>(tool, nullptr, 0, false, [](IQxDetectResult*) { return 0; }),
              QXLD_E_NO_RESULT);
    EXPECT_EQ(ResultCall<IQxDetectResult>(tool, nullptr, 0, true, [](IQxDetectResult*) { return 0; }),
              QXLD_E_BAD_HANDLE);
    IQxDetectResult** ppNoOut = nullptr;
    // A null output pointer must end in a plain false, with no write through it.
    EXPECT_FALSE(QueryDetectResult<IQxDetectResult>(h, 0, ppNoOut));
}

TEST_F(ExportFrameTest, ConvertDetectDeviceLeavesOutputAloneOnFailure)
{
    QxRef<FakeDevice> plain(new FakeDevice(1));
    void* h = Register(plain.Get());
    // The sentinel is compared and not dereferenced. Starting from null would hide a helper that
    // clears the output on failure.
    IFakeKestrin* pSentinel = reinterpret_cast<IFakeKestrin*>(0x1);
    IFakeKestrin* p = pSentinel;
    EXPECT_FALSE(ConvertDetectDevice<IFakeKestrin>(h, &p));
    EXPECT_EQ(p, pSentinel);
    EXPECT_EQ(plain->RefCount(), 2);
}

// With bCapacity false a null capacity pointer is passed, and nCapacity and nExpectedCapacityAfter
// play no part.
struct CopyCase {
    const char* szName;
    int nCount;
    bool bCapacity;
    int nCapacity;
    int nExpectedResult;
    int nExpectedCopied;
    int nExpectedCapacityAfter;
};

TEST(CopyArrayOut, CopiesTheSmallerAndReportsTheFullCount)
{
    const CopyCase aCases[] = {
        {"room for two of five", 5, true, 2, 0, 2, 5},
        {"capacity zero", 5, true, 0, 0, 0, 5},
        {"more room than records", 3, true, 10, 0, 3, 3},
        {"null capacity pointer", 5, false, 0, -1, 0, 0},
        {"no records", 0, true, 4, 0, 0, 0},
    };
    for (const CopyCase& c : aCases) {
        SCOPED_TRACE(c.szName);
        std::vector<int32_t> src(static_cast<size_t>(c.nCount));
        for (int i = 0; i < c.nCount; ++i) {
            src[static_cast<size_t>(i)] = 100 + i;
        }
        // Twelve slots exceed the largest copy in the table, and -1 is not a source value, so a
        // record written too far shows up.
        std::vector<int32_t> dst(12, -1);
        int nCapacity = c.nCapacity;
        // The capacity goes in as room and comes out as the full count. With five records and room
        // for two, 100 and 101 are copied, the capacity becomes 5 and the result is still 0, so a
        // caller finds truncation by comparing the two counts.
        const int n = CopyArrayOut(src.data(), c.nCount, sizeof(int32_t), dst.data(), c.bCapacity ? &nCapacity : nullptr);
        EXPECT_EQ(n, c.nExpectedResult);
        if (c.bCapacity) {
            EXPECT_EQ(nCapacity, c.nExpectedCapacityAfter);
        }
        for (int i = 0; i < 12; ++i) {
            EXPECT_EQ(dst[static_cast<size_t>(i)], i < c.nExpectedCopied ? 100 + i : -1) << i;
        }
    }
}

TEST(SafeStrcpy, CopiesWithinCapacityOrLeavesTheDestination)
{
    char sz[8] = "keep";
    // No capacity, like the null source below, leaves the old text whole; it is not even cut to an
    // empty string.
    SafeStrcpy(sz, 0, "new");
    EXPECT_STREQ(sz, "keep");
    SafeStrcpy(sz, sizeof(sz), nullptr);
    EXPECT_STREQ(sz, "keep");
    // Eight bytes hold seven characters and the terminator, so the copy stops after '6'. The
    // formatted "1234-5678" is cut the same way to "1234-56".
    SafeStrcpy(sz, sizeof(sz), "0123456789");
    EXPECT_STREQ(sz, "0123456");
    SafeSprintf(sz, sizeof(sz), "%d-%d", 1234, 5678);
    EXPECT_STREQ(sz, "1234-56");
}

// A head of any kind with two sizes: the current image and the sensor's own.
class SizedHead : public CQxDeviceChainDefaults {
public:
    explicit SizedHead(int nKind) : m_nKind(nKind) {}
    int GetDeviceType() override { return m_nKind; }
    int GetResolution(SQxVideoResolution* p) override
    {
        *p = {640, 480};
        return 0;
    }
    int GetOriResolution(SQxVideoResolution* p) override
    {
        *p = {2048, 1536};
        return 0;
    }
    bool IsSupportHighFrequenceFallingEdge() override { return true; }

private:
    int m_nKind;
};

// Gives one size, which the table below expects for both the current and the original resolution.
class SizedDalbox : public TQxEyeDeviceDefaults<IQxDalboxDevice> {
public:
    int GetDeviceType() override { return 1; }
    int GetResolution(SQxVideoResolution* p) override
    {
        *p = {1280, 960};
        return 0;
    }
};

TEST_F(ExportFrameTest, ResolutionHelpersFollowTheDeviceKind)
{
    struct Case {
        const char* szName;
        IQxDevice* pIDevice;
        SQxVideoResolution sCurrent;
        SQxVideoResolution sOriginal;
    };
    QxRef<SizedDalbox> dalbox(new SizedDalbox());
    QxRef<SizedHead> trellon(new SizedHead(2)), corvane(new SizedHead(3)), kestrin(new SizedHead(4)),
        kindFive(new SizedHead(5)), kindNine(new SizedHead(9));
    QxRef<FakeDevice> plainKestrin(new FakeDevice(4));  // kind 4 without the eye interfaces
    // No fake reports 7 by 7, so finding it afterwards proves that the helper did not write.
    const SQxVideoResolution kUntouched{7, 7};
    // Kinds 4 and 5 answer the original size from the sensor query. Kinds 2 and 3 use the same
    // fake, which would report 2048 by 1536, yet must give 640 by 480, so for them the current
    // size serves as the original.
    const Case aCases[] = {
        {"dalbox", dalbox.Get(), {1280, 960}, {1280, 960}},
        {"trellon", trellon.Get(), {640, 480}, {640, 480}},
        {"corvane", corvane.Get(), {640, 480}, {640, 480}},
        {"kestrin", kestrin.Get(), {640, 480}, {2048, 1536}},
        {"kind 5", kindFive.Get(), {640, 480}, {2048, 1536}},
        {"unknown kind", kindNine.Get(), kUntouched, kUntouched},
        {"kind without its interface", plainKestrin.Get(), kUntouched, kUntouched},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szName);
        void* h = Register(c.pIDevice);
        SQxVideoResolution s = kUntouched;
        GetDeviceResolution(h, &s);
        EXPECT_EQ(s.nWidth, c.sCurrent.nWidth);
        EXPECT_EQ(s.nHeight, c.sCurrent.nHeight);
        s = kUntouched;
        // The result is 0 even for a kind that leaves the output untouched. It cannot tell a
        // caller whether a size was written, so the output needs a known value beforehand.
        EXPECT_EQ(GetDeviceOriResolution(h, &s), 0);
        EXPECT_EQ(s.nWidth, c.sOriginal.nWidth);
        EXPECT_EQ(s.nHeight, c.sOriginal.nHeight);
    }
    SQxVideoResolution s = kUntouched;
    int aForeign[4] = {};
    // Foreign and null handles also leave the structure as it was.
    GetDeviceResolution(aForeign, &s);
    EXPECT_EQ(GetDeviceOriResolution(nullptr, &s), 0);
    EXPECT_EQ(s.nWidth, 7u);
}

TEST_F(ExportFrameTest, FeatureHelpersAnswerTheirMissCodes)
{
    QxRef<SizedHead> kestrin(new SizedHead(4));
    QxRef<SizedDalbox> dalbox(new SizedDalbox());
    void* hKestrin = Register(kestrin.Get());
    void* hDalbox = Register(dalbox.Get());
    // Taken after registration, so the registry's reference is included and any later difference
    // comes from the helpers.
    const int nRefs = kestrin->RefCount();

    // The head objects have no swing motor, laser algorithm or debug interface yet.
    FeatureRef<IQxSwingMotorDevice> swing;
    FeatureRef<IQxHardwareLaserAlgo> algo;
    // A registered head without the feature answers QXLD_E_NOT_SUPPORTED, and a null handle
    // QXLD_E_BAD_HANDLE, so the two misses stay distinct.
    EXPECT_EQ(GetSwingMotorFromHandle(hKestrin, &swing), QXLD_E_NOT_SUPPORTED);
    EXPECT_EQ(GetHardwareLaserAlgoFromHandle(hKestrin, &algo), QXLD_E_NOT_SUPPORTED);
    EXPECT_EQ(GetSwingMotorFromHandle(hDalbox, &swing), QXLD_E_NOT_SUPPORTED);
    EXPECT_EQ(GetSwingMotorFromHandle(nullptr, &swing), QXLD_E_BAD_HANDLE);
    EXPECT_EQ(GetHardwareLaserAlgoFromHandle(nullptr, &algo), QXLD_E_BAD_HANDLE);
    EXPECT_FALSE(swing);
    EXPECT_FALSE(algo);
    EXPECT_EQ(swing.Device(), nullptr) << "a miss holds no head either";
    FeatureRef<IQxDeviceDebugInterface> debug;
    EXPECT_FALSE(QueryDeviceDebugInterface(hKestrin, &debug));
    EXPECT_FALSE(QueryDeviceDebugInterface(hDalbox, &debug));
    EXPECT_FALSE(debug);

    bool bSupport = false;
    EXPECT_EQ(IsSupportHighFrequenceFallingEdgeFromHandle(hKestrin, &bSupport), 0);
    EXPECT_TRUE(bSupport);
    bSupport = false;
    // For the dalbox this helper answers QXLD_E_BAD_HANDLE, although the handle is registered; the
    // swing motor helper answers QXLD_E_NOT_SUPPORTED for the same device. The flag was reset
    // before the call so that a stray true would show.
    EXPECT_EQ(IsSupportHighFrequenceFallingEdgeFromHandle(hDalbox, &bSupport), QXLD_E_BAD_HANDLE);
    EXPECT_EQ(IsSupportHighFrequenceFallingEdgeFromHandle(nullptr, &bSupport), QXLD_E_BAD_HANDLE);
    EXPECT_FALSE(bSupport);
    EXPECT_EQ(kestrin->RefCount(), nRefs) << "a helper kept a reference";
}

TEST_F(ExportFrameNoSdk, FeatureHelpersWithoutSdk)
{
    int aDummy[4] = {};
    FeatureRef<IQxSwingMotorDevice> swing;
    FeatureRef<IQxHardwareLaserAlgo> algo;
    bool b = false;
    EXPECT_EQ(GetSwingMotorFromHandle(aDummy, &swing), QXLD_E_NOT_INIT);
    // Null is used on purpose: without an SDK it must give QXLD_E_NOT_INIT, which shows that these
    // helpers check the SDK before the handle.
    EXPECT_EQ(GetHardwareLaserAlgoFromHandle(nullptr, &algo), QXLD_E_NOT_INIT);
    EXPECT_EQ(IsSupportHighFrequenceFallingEdgeFromHandle(nullptr, &b), QXLD_E_NOT_INIT);
}

// A head whose value operations throw, and whose colour camera's do.
class ThrowingCamera : public CQxRGBCameraDefaults {
public:
    bool IsEnableRGB(int32_t*) override { throw std::runtime_error("camera gone"); }
    int32_t GetRGBExpose(int32_t*) override { throw std::runtime_error("camera gone"); }
};
class ThrowingHead : public CQxDeviceChainDefaults {
public:
    int GetSwingEncode(int32_t*) override { throw std::runtime_error("head gone"); }
    bool IsEnableAutoRotateSwingToStopAngle() override { throw std::runtime_error("head gone"); }
    // Each call creates a new camera and hands its first reference to the caller, who has to
    // release it even when the camera then throws.
    bool GetRGBCamera(IQxRGBCamera** ppICamera) override
    {
        *ppICamera = new ThrowingCamera();
        return true;
    }
};

// A value getter whose device call throws answers its default with a failure status, never
// with the status of a success.
TEST_F(ExportFrameTest, AThrowingValueCallReportsAFailure)
{
    QxRef<ThrowingHead> head(new ThrowingHead());
    void* h = Register(head.Get());
    const struct {
        const char* szExport;
        // Returning double lets integer and boolean exports share one table; the flags are mapped
        // to 1.0 and 0.0, so false compares equal to the default 0.0.
        std::function<double(int*)> fn;
    } kCases[] = {
        {"QxLd_GetSwingEncode", [&](int* p) { return QxLd_GetSwingEncode(h, p); }},
        {"QxLd_IsEnableAutoRotateSwingToStopAngle",
         [&](int* p) { return QxLd_IsEnableAutoRotateSwingToStopAngle(h, p) ? 1.0 : 0.0; }},
        {"QxLd_IsEnableRGB", [&](int* p) { return QxLd_IsEnableRGB(h, p) ? 1.0 : 0.0; }},
        {"QxLd_GetRGBExpose", [&](int* p) { return QxLd_GetRGBExpose(h, p); }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.szExport);
        // Starts at the success value, so an export that swallowed the exception without setting a
        // status would fail the check below.
        int nStatus = 0;
        EXPECT_EQ(c.fn(&nStatus), 0.0);
        EXPECT_EQ(nStatus, QXLD_E_FAILED);
    }
    EXPECT_EQ(head->RefCount(), 2) << "no reference left behind";

    // The tool query frame, likewise.
    QxRef<FakeTool> tool(new FakeTool(0));
    // The tool is begun on the head whose value calls throw; here only the lambda throws.
    ASSERT_EQ(Begin(h, 0, tool.Get()), 0);
    int nStatus = 0;
    EXPECT_FALSE(ToolFlag<IQxDetect>({"Test_ToolFlag", QXLD_E_NO_TOOL}, h, 0, &nStatus,
                                     [](IQxDetect*) -> bool { throw std::runtime_error("tool gone"); }));
    EXPECT_EQ(nStatus, QXLD_E_FAILED);
    // Starts nonzero this time, so the 0 checked at the end has to come from the successful call.
    nStatus = 1;
    EXPECT_TRUE(ToolFlag<IQxDetect>({"Test_ToolFlag", QXLD_E_NO_TOOL}, h, 0, &nStatus, [](IQxDetect*) { return true; }));
    EXPECT_EQ(nStatus, 0);
}

}  // namespace
