// Colour-camera exports through the C interface, each export found by name in the library:
// simulated Kestrin heads with and without a colour camera, and the fake sibling libraries.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <qxld/qxld.h>

#include "capi/fake_sibling_fixture.h"
#include "capi/open_device.h"
#include "sim/sim_app_store.h"
#include "sim/sim_color_camera.h"
#include "sim/sim_head.h"
#include "sim/sim_stream.h"
#include "support/test_env.h"

namespace rgb_camera_exports_test {

using namespace std::chrono_literals;

// Calls the colour-camera functions of the C interface on simulated heads and checks their codes,
// values, status words and the registers they write. The fixture starts the heads, lists their
// addresses in DeviceList.ini, initialises the library and opens the heads by name, followed by
// two sibling devices; teardown undoes this from the library end. Derived fixtures change the set
// of heads or remove a register before the library opens them. Some tests call by name through a
// table of rows that fixes each signature, others call the declared functions directly. Head 0 is
// the one under test and head 1 the contrast, except in the two-head suite, where both capture.
constexpr uint16_t kColorWidth = 40;
constexpr uint16_t kColorHeight = 40;

// The caller supplies the signature as Fn and nothing compares it with the function found, so a
// wrong shape in a row would call through the wrong type.
template <typename Fn>
Fn Export(const char* szName)
{
    auto fn = reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, szName));
    EXPECT_NE(fn, nullptr) << szName;
    return fn;
}

// The test's own loopback address with its last part moved on by n: one address per head.
std::string HeadAddress(size_t n)
{
    const std::string strBase = qxtest::UniqueLoopback();
    const size_t nDot = strBase.rfind('.');
    const unsigned nLast = static_cast<unsigned>(std::stoul(strBase.substr(nDot + 1)));
    // Runs through 1 to 254 and wraps, so the last part is never 0 or 255. With a last part of
    // 253, n = 1 gives 1 + 253 % 254 = 254 and n = 2 gives 1 + 254 % 254 = 1. Addresses stay
    // distinct for up to 254 heads.
    return strBase.substr(0, nDot + 1) + std::to_string(1 + (nLast - 1 + n) % 254);
}

// How a camera row is called.
enum class EShape { SetInt, SetFloat, SetBool, Record, Signal, ValInt, ValFloat, ValBool };

// One export of the table: the shape picks the signature in CallRow, so name and shape have to
// agree.
struct SRow {
    const char* szName;
    EShape eShape;
    double dDefault;  // value of a getter whose lookup failed
};

// Every row of the camera frame.
const SRow kCameraRows[] = {
    {"QxLd_EnableRGB", EShape::SetBool, 0},           {"QxLd_IsEnableRGB", EShape::ValBool, 0},
    {"QxLd_SetRGBROI", EShape::Record, 0},            {"QxLd_GetRGBROI", EShape::Record, 0},
    {"QxLd_EnableRGBAWB", EShape::SetBool, 0},        {"QxLd_IsEnableRGBAWB", EShape::ValBool, 0},
    {"QxLd_SetRGBRValue", EShape::SetFloat, 0},       {"QxLd_SetRGBGValue", EShape::SetFloat, 0},
    {"QxLd_SetRGBBValue", EShape::SetFloat, 0},       {"QxLd_GetRGBRValue", EShape::ValFloat, 0},
    {"QxLd_GetRGBGValue", EShape::ValFloat, 0},       {"QxLd_GetRGBBValue", EShape::ValFloat, 0},
    {"QxLd_SetRGBFrameRate", EShape::SetInt, 0},      {"QxLd_GetRGBFrameRate", EShape::ValInt, 0},
    {"QxLd_SetRGBExpose", EShape::SetInt, 0},         {"QxLd_GetRGBExpose", EShape::ValInt, 0},
    {"QxLd_SetRGBGain", EShape::SetInt, 0},           {"QxLd_GetRGBGain", EShape::ValInt, 0},
    {"QxLd_SetRGBTriggerMode", EShape::SetInt, 0},    {"QxLd_GetRGBTriggerMode", EShape::ValInt, -1},
    {"QxLd_GenRGBSoftSignal", EShape::Signal, 0},     {"QxLd_EnableRGBAutoExpose", EShape::SetBool, 0},
    {"QxLd_IsEnableRGBAutoExpose", EShape::ValBool, 0}, {"QxLd_SetRGBAutoExposeThres", EShape::SetFloat, 0},
    {"QxLd_GetRGBAutoExposeThres", EShape::ValFloat, -1.0}, {"QxLd_SetRGBAutoAdjustTimeOut", EShape::SetInt, 0},
    {"QxLd_SetRGBColorCortectMatrix", EShape::Record, 0}, {"QxLd_GetRGBColorCortectMatrix", EShape::Record, 0},
    {"QxLd_EnableSyncRGBD", EShape::SetBool, 0},      {"QxLd_IsEnableSyncRGBD", EShape::ValBool, 0},
    {"QxLd_GetRGBResolution", EShape::Record, 0},     {"QxLd_SetIsSupportRGBHDR", EShape::SetBool, 0},
    {"QxLd_IsSupportRGBHDR", EShape::ValBool, 0},     {"QxLd_EnableRGBHDR", EShape::SetBool, 0},
    {"QxLd_IsEnableRGBHDR", EShape::ValBool, 0},      {"QxLd_SetRGBHDRHighExpose", EShape::SetInt, 0},
    {"QxLd_GetRGBHDRHighExpose", EShape::ValInt, 0},  {"QxLd_SetRGBHDRLowExpose", EShape::SetInt, 0},
    {"QxLd_GetRGBHDRLowExpose", EShape::ValInt, 0},   {"QxLd_SetRGBHDRImageMode", EShape::SetInt, 0},
    {"QxLd_GetRGBHDRImageMode", EShape::ValInt, 0},   {"QxLd_ConfigMoltenPoolROI", EShape::Record, 0},
    {"QxLd_GetConfigMoltenPoolROI", EShape::Record, 0},
};

// One call of a row: its code (a getter's status), the value and whether the status was written.
struct SCall {
    int nCode = 0;
    double dValue = 0;
    // Stays false for the setter, record and signal shapes, which have no status pointer.
    bool bStatusWritten = false;
};

// Looks the row up by name, calls it in its shape and folds both styles of answer into one SCall:
// a setter's return value and a getter's status both end in nCode. Setters send fixed arguments
// (1, 1.0f or false), because callers compare the code and not what was set.
SCall CallRow(const SRow& r, QxLdDeviceHandle h, void* pRecord)
{
    SCall c;
    // A marker that none of the expected codes equals, so a status still holding it was not
    // written.
    constexpr int kUnwritten = 12345;
    int nStatus = kUnwritten;
    switch (r.eShape) {
    case EShape::SetInt: c.nCode = Export<int (*)(QxLdDeviceHandle, int)>(r.szName)(h, 1); break;
    case EShape::SetFloat: c.nCode = Export<int (*)(QxLdDeviceHandle, float)>(r.szName)(h, 1.0f); break;
    case EShape::SetBool: c.nCode = Export<int (*)(QxLdDeviceHandle, QxLdBool)>(r.szName)(h, false); break;
    // Setters and getters of different records share this shape: each takes one pointer, passed
    // here as void*. The buffer has to be large enough for the largest record in the table.
    case EShape::Record: c.nCode = Export<int (*)(QxLdDeviceHandle, void*)>(r.szName)(h, pRecord); break;
    case EShape::Signal: c.nCode = Export<int (*)(QxLdDeviceHandle)>(r.szName)(h); break;
    case EShape::ValInt: c.dValue = Export<int (*)(QxLdDeviceHandle, int*)>(r.szName)(h, &nStatus); break;
    case EShape::ValFloat: c.dValue = Export<float (*)(QxLdDeviceHandle, int*)>(r.szName)(h, &nStatus); break;
    case EShape::ValBool: c.dValue = Export<QxLdBool (*)(QxLdDeviceHandle, int*)>(r.szName)(h, &nStatus); break;
    }
    // Relies on the order of EShape, where the three Val shapes come last. A new shape without a
    // status pointer has to go before ValInt, or its return code would be overwritten by the
    // marker.
    if (r.eShape >= EShape::ValInt) {
        c.bStatusWritten = nStatus != kUnwritten;
        c.nCode = nStatus;
    }
    return c;
}

// What the colour callback of one head saw.
struct ColorLog {
    // The test polls this count while frames are still being delivered, hence the atomics.
    std::atomic<size_t> nFrames{0};
    std::atomic<bool> bPatternHolds{true};
    std::atomic<bool> bForeign{false};
    // A plain pointer, so it is set before the capture starts and left alone while callbacks can
    // run.
    void* pExpectedUser = nullptr;
    // Checks each frame on delivery and leaves only flags and a count behind, so the test needs no
    // copy of the image.
    static void OnColor(const SQxLdImageData* pImage, const SQxLdFrameInfo* pInfo, void* pUser)
    {
        auto* p = static_cast<ColorLog*>(pUser);
        if (p->pExpectedUser != pUser || pInfo == nullptr) {
            p->bForeign = true;
        }
        // Pixel (c, r) of a colour frame of the simulated camera is 5 + 3c + 7r; the host gets
        // it turned a quarter (the head's default colour rotation).
        bool bHolds = pImage->nWidth == kColorWidth && pImage->nHeight == kColorHeight && pImage->nChannels == 1 &&
                      pImage->pData != nullptr;
        for (uint32_t r = 0; bHolds && r < pImage->nHeight; ++r) {
            for (uint32_t c = 0; c < pImage->nWidth; ++c) {
                // Host pixel (c, r) comes from camera column r and row 39 - c, a clockwise quarter
                // turn. The host's top right pixel (39, 0) is the camera's (0, 0) with value 5;
                // its top left (0, 0) is the camera's (0, 39), 5 + 7 * 39 = 278, which the cast to
                // a byte makes 22.
                bHolds = bHolds && pImage->pData[r * pImage->nWidth + c] ==
                                     static_cast<uint8_t>(5 + 3 * r + 7 * (kColorHeight - 1 - c));
            }
        }
        if (!bHolds) {
            // Only ever cleared, so one wrong frame stays visible however many good ones follow.
            p->bPatternHolds = false;
        }
        // Counted last: a test that sees n frames also sees the flags those frames have set.
        ++p->nFrames;
    }
};

// One simulated head, streaming, with or without colour camera.
struct SHead {
    // Stream and camera are built on *pHead, and the camera also gets the stream's pointer.
    // Members are destroyed in reverse order, so this declaration order takes the users down
    // before what they use.
    std::unique_ptr<CQxSimHead> pHead;
    std::unique_ptr<CQxSimStream> pStream;
    std::unique_ptr<CQxSimColorCamera> pColor;
    QxLdDeviceHandle h = nullptr;
};

// Owns the simulated heads and the handles opened on them; a suite varies it through Heads() and
// _ShapeHead().
class RgbCameraExports : public qxtest::FakeSiblingTest {
protected:
    struct SHeadPlan {
        const char* szName;
        bool bColor;
        // The camera's enabled state before the library touches it, which a capture has to
        // restore.
        bool bColorOn;
        bool bSideCamera;
    };
    // SetUp calls this several times and matches the results by index, so an override has to
    // return the same list each time. Colour() and Plain() need at least two entries.
    virtual std::vector<SHeadPlan> Heads() const
    {
        return {{"Colour", true, false, false}, {"Plain", false, false, false}};
    }

    // The order matters: heads run first, then the list is written, then the library starts and
    // opens them. A failed ASSERT ends SetUp and the test body is skipped, but TearDown still
    // runs.
    void SetUp() override
    {
        FakeSiblingTest::SetUp();
        // With two heads the file reads DeviceCount=2 followed by the entries Device0 and Device1.
        std::string strList = "[Global]\nDeviceCount=" + std::to_string(Heads().size()) + "\n";
        for (const SHeadPlan& plan : Heads()) {
            SHead s;
            SQxSimHeadConfig cfg;
            cfg.strAddress = HeadAddress(m_vetHeads.size());
            cfg.strName = plan.szName;
            cfg.nWidth = 320;
            cfg.nHeight = 256;
            s.pHead = std::make_unique<CQxSimHead>(cfg);
            std::string strError;
            ASSERT_TRUE(s.pHead->Start(&strError)) << strError;
            // Comes before the stream and camera are built and long before the handle is opened,
            // so the library meets the head already changed.
            _ShapeHead(m_vetHeads.size(), *s.pHead);
            SQxSimStreamConfig sStream;
            sStream.dRate = 50.0;
            s.pStream = std::make_unique<CQxSimStream>(*s.pHead, sStream);
            if (plan.bColor) {
                SQxSimColorCameraConfig sColor;
                sColor.dRate = 40.0;
                sColor.bEnabled = plan.bColorOn;
                // Image and sensor size are set alike, so the camera delivers its whole 40 x 40
                // sensor, the size OnColor insists on. Being square, the picture keeps its size
                // when turned.
                sColor.nWidth = sColor.nSensorWidth = kColorWidth;
                sColor.nHeight = sColor.nSensorHeight = kColorHeight;
                sColor.bSideCamera = plan.bSideCamera;
                s.pColor = std::make_unique<CQxSimColorCamera>(*s.pHead, sColor, s.pStream.get());
            }
            // The vector's size is this head's index until the push_back below, which is why the
            // entry is written before it. The address above depends on the same count.
            strList += "Device" + std::to_string(m_vetHeads.size()) + "=" + cfg.strAddress + "\n";
            m_vetHeads.push_back(std::move(s));
        }
        // The list has to be on disk before the library is initialised and searches for devices.
        m_oDir.WriteFile("DeviceList.ini", strList);
        int nInit = 0;
        ASSERT_EQ(QxLd_Init(&nInit), 0);
        const std::vector<SHeadPlan> vetPlans = Heads();
        for (size_t i = 0; i < vetPlans.size(); ++i) {
            // Heads are found by name, so the handle at index i belongs to plan i whatever order
            // the search reports them in. This needs distinct names in one plan.
            m_vetHeads[i].h = qxcapi::OpenSearched(0x10, vetPlans[i].szName, nullptr);
            ASSERT_NE(m_vetHeads[i].h, nullptr) << vetPlans[i].szName;
        }
        SQxLdOpenParam sParam{3, 7, false, {}};
        m_hDalbox = qxcapi::OpenSearched(0x1, "Dalbox-A", &sParam);
        m_hTrellon = qxcapi::OpenSearched(0x2, "Trellon-A", nullptr);
        ASSERT_TRUE(m_hDalbox && m_hTrellon);
    }
    // Lets a suite change head n before the SDK opens it.
    virtual void _ShapeHead(size_t, CQxSimHead&) {}

    // Some tests have already called QxLd_Destroy themselves, so here it may run a second time.
    void TearDown() override
    {
        // The library goes first, while the heads still answer; then the camera, the stream it was
        // given, and the head.
        QxLd_Destroy();
        for (SHead& s : m_vetHeads) {
            s.pColor.reset();
            s.pStream.reset();
            s.pHead->Stop();
        }
        FakeSiblingTest::TearDown();
    }

    // Simply head 0: in the side-camera suite this is the head named Side.
    QxLdDeviceHandle Colour() const { return m_vetHeads[0].h; }
    // Head 1, which has no camera in the default plan. The two-head suite gives it one and
    // therefore uses m_vetHeads directly.
    QxLdDeviceHandle Plain() const { return m_vetHeads[1].h; }
    CQxSimHead& ColourHead() { return *m_vetHeads[0].pHead; }
    CQxSimHead& PlainHead() { return *m_vetHeads[1].pHead; }

    std::vector<SHead> m_vetHeads;
    QxLdDeviceHandle m_hDalbox = nullptr;
    QxLdDeviceHandle m_hTrellon = nullptr;
};

TEST_F(RgbCameraExports, EveryCameraRowAnswersTheLookupCodesAndItsDefault)
{
    // One zeroed buffer serves every record row. A getter that wrote something in spite of the
    // failed lookup would show in the loop at the end.
    uint8_t abyRecord[72] = {};
    struct SCase {
        const char* szWhat;
        QxLdDeviceHandle h;
        int nCode;
    } aCases[] = {
        {"null handle", nullptr, -79995},
        {"head without camera", Plain(), -80000},
        {"Dalbox", m_hDalbox, -80000},
    };
    for (const SCase& c : aCases) {
        for (const SRow& r : kCameraRows) {
            SCOPED_TRACE(std::string(c.szWhat) + " " + r.szName);
            const SCall call = CallRow(r, c.h, abyRecord);
            EXPECT_EQ(call.nCode, c.nCode);
            // Setters leave dValue at 0 and their rows say 0, so this matters for getters: the
            // trigger mode and the auto-expose threshold answer -1, the others 0 or false.
            EXPECT_DOUBLE_EQ(call.dValue, r.dDefault);
            EXPECT_TRUE(r.eShape < EShape::ValInt || call.bStatusWritten);
        }
        // The lookup code is this getter's value, and the status stays as it was.
        int nStatus = 12345;
        // This is why the function has no row in the table: CallRow would take the untouched
        // status for its code.
        EXPECT_EQ(QxLd_GetRGBAutoAdjustTimeOut(c.h, &nStatus), c.nCode) << c.szWhat;
        EXPECT_EQ(nStatus, 12345) << c.szWhat;
    }
    for (const uint8_t by : abyRecord) {
        ASSERT_EQ(by, 0);
    }
}

TEST_F(RgbCameraExports, NullRecordsAreRefusedWithoutTraffic)
{
    // Forgets the writes made while the head was opened, so the check at the end covers these
    // calls alone.
    ColourHead().Registers().ClearWrites();
    for (const SRow& r : kCameraRows) {
        if (r.eShape == EShape::Record) {
            // This head has a camera, so the lookup succeeds and the code can only stem from the
            // null record. -59998 differs from the -79995 of a null handle.
            EXPECT_EQ(CallRow(r, Colour(), nullptr).nCode, -59998) << r.szName;
        }
    }
    // Takes a pointer to rectangles as well but is not in the table, so it is checked on its own.
    EXPECT_EQ(QxLd_GetRGBAsyncRect(Colour(), nullptr), -59998);
    EXPECT_TRUE(ColourHead().Registers().Writes().empty());
}

TEST_F(RgbCameraExports, CameraRowsReachTheHead)
{
    ASSERT_EQ(QxLd_EnableRGB(Colour(), true), 0);
    // Starts at 1, so the 0 expected below has to be written by the getter.
    int nStatus = 1;
    EXPECT_TRUE(QxLd_IsEnableRGB(Colour(), &nStatus));
    EXPECT_EQ(nStatus, 0);
    ASSERT_EQ(QxLd_SetRGBExpose(Colour(), 1234), 0);
    EXPECT_EQ(QxLd_GetRGBExpose(Colour(), &nStatus), 1234);
    EXPECT_EQ(nStatus, 0);
    SQxVideoResolution sRes{};
    ASSERT_EQ(QxLd_GetRGBResolution(Colour(), &sRes), 0);
    EXPECT_EQ(sRes.nWidth, kColorWidth);
    EXPECT_EQ(sRes.nHeight, kColorHeight);
    ASSERT_EQ(QxLd_SetRGBHDRImageMode(Colour(), 2), 0);
    EXPECT_EQ(QxLd_GetRGBHDRImageMode(Colour(), &nStatus), 2);
    EXPECT_EQ(nStatus, 0);
}

TEST_F(RgbCameraExports, ColourImageAndROIFormatting)
{
    ASSERT_EQ(QxLd_EnableRGB(Colour(), true), 0);
    SQxLdImageData* pImage = nullptr;
    ASSERT_EQ(QxLd_GetRGBImage(Colour(), &pImage), 0);
    ASSERT_NE(pImage, nullptr);
    EXPECT_GT(pImage->nDataSize, 0u);
    // The data is packed, one byte per sample and no row padding: 40 x 40 with one channel would
    // be 1600 bytes.
    EXPECT_EQ(pImage->nDataSize, pImage->nWidth * pImage->nHeight * pImage->nChannels);
    EXPECT_NE(pImage->pData, nullptr);
    QxLd_ReleaseImage(&pImage);
    EXPECT_EQ(QxLd_GetRGBImage(Colour(), nullptr), -59998);
    EXPECT_EQ(QxLd_GetRGBImage(Plain(), &pImage), -80000);
    // A Dalbox gets the code of a wrong handle here, while the camera rows answer -80000 for it.
    EXPECT_EQ(QxLd_GetRGBImage(m_hDalbox, &pImage), -79995);
    // After the release and the refused calls the host's pointer has to be null, so it cannot
    // reach the released image.
    EXPECT_EQ(pImage, nullptr);

    // Deliberately unusable: one edge is negative and 9000 lies far outside the head's 320 x 256
    // frame. The call has to turn it into a non-empty rectangle.
    SQxLdROIRect sROI{300, -20, 10, 9000};
    ASSERT_EQ(QxLd_FormatRGBROI(Colour(), &sROI), 0);
    SQxVideoResolution sRes{};
    // The limits come from the head's own resolution and not from QxLd_GetRGBResolution, which
    // reports the 40 x 40 camera.
    ASSERT_EQ(QxLd_GetResolution(Colour(), &sRes), 0);
    EXPECT_GE(sROI.nLeft, 0);
    EXPECT_LE(sROI.nRight, sRes.nWidth);
    EXPECT_LE(sROI.nBottom, sRes.nHeight);
    EXPECT_LT(sROI.nLeft, sROI.nRight);
    EXPECT_EQ(QxLd_FormatRGBROI(Colour(), nullptr), -59998);
}

TEST_F(RgbCameraExports, HDRImageModeAboveThreeIsRefusedFirst)
{
    // A mode above three is refused before the handle is looked at and before the library's state
    // is checked. The four calls separate the steps: 4 gives -79993 with a good handle and with
    // none, while 3 gets past the check and meets -79995 for the null handle.
    EXPECT_EQ(QxLd_SetRGBHDRImageMode(Colour(), 4), -79993);
    EXPECT_EQ(QxLd_SetRGBHDRImageMode(nullptr, 3), -79995);
    QxLd_Destroy();
    EXPECT_EQ(QxLd_SetRGBHDRImageMode(nullptr, 4), -79993);
    // With the library shut down the lookup reports that first, so the same null handle now gives
    // -60000 instead of -79995.
    EXPECT_EQ(QxLd_SetRGBHDRImageMode(nullptr, 3), -60000);
}

// Rows of the head device: the inline-code rows leave the status alone for the first checks.
TEST_F(RgbCameraExports, HeadRowsCheckOrdersAndInlineCodes)
{
    using FlagFn = QxLdBool (*)(QxLdDeviceHandle, int*);
    for (const char* szName : {"QxLd_IsEnableRotateRGBImage", "QxLd_IsRgbImageRotate180"}) {
        const FlagFn fn = Export<FlagFn>(szName);
        int nStatus = 12345;
        EXPECT_FALSE(fn(nullptr, &nStatus)) << szName;
        // A null handle returns false without touching the status, so a host has to preset the
        // status to notice it. A handle of another kind does write a code.
        EXPECT_EQ(nStatus, 12345) << szName;
        EXPECT_FALSE(fn(m_hDalbox, &nStatus)) << szName;
        EXPECT_EQ(nStatus, -89995) << szName;
    }
    int nType = 0;
    // The failed value is -1 because 0 is a valid rotate type, which the register test sets and
    // reads back.
    EXPECT_EQ(QxLd_GetRGBRotateType(m_hDalbox, &nType), -1);
    EXPECT_EQ(nType, -80000);
    ASSERT_EQ(QxLd_SetRGBOffsetDistance(Colour(), 20.0f), 0);
    EXPECT_FLOAT_EQ(QxLd_GetRGBOffsetDistance(Colour(), &nType), 20.0f);

    // From here on the calls run without an initialised library, and Colour() returns a handle
    // from before the shutdown.
    QxLd_Destroy();
    using ValueFn = int (*)(QxLdDeviceHandle, int*);
    for (const char* szName : {"QxLd_GetRGBOutputChannel", "QxLd_GetLRRGBExpose"}) {
        int nStatus = 0;
        Export<ValueFn>(szName)(nullptr, &nStatus);
        EXPECT_EQ(nStatus, -79995) << szName << ": the null handle comes before the SDK";
    }
    for (const char* szName : {"QxLd_IsEnableRotateRGBImage", "QxLd_IsRgbImageRotate180"}) {
        int nStatus = 12345;
        // The old handle is not null, so this reaches the check of the library's state, which also
        // returns false and leaves the status alone.
        EXPECT_FALSE(Export<FlagFn>(szName)(Colour(), &nStatus)) << szName;
        EXPECT_EQ(nStatus, 12345) << szName;
    }
    // Answers 0 even after the shutdown, so a 0 from this call does not prove that a head was
    // reached.
    EXPECT_EQ(QxLd_EnableOutputColor2D(Colour(), true), 0);
}

// Head rows that keep their setting in a register: what the setter writes there, what the
// getter reads back, and the setter's code on a handle of another kind.
TEST_F(RgbCameraExports, HeadRowsWriteTheirRegisterAndReadItBack)
{
    // Puts number settings and on/off switches behind one int signature so that a single loop can
    // drive them. The lambdas capture nothing and so convert to plain function pointers.
    struct SCase {
        const char* szName;
        uint32_t nRegister;
        int (*fnSet)(QxLdDeviceHandle, int);
        int (*fnGet)(QxLdDeviceHandle, int*);  // the value read; its status in the pointer
        // The setter's code for a Dalbox handle, which differs from row to row; a null handle
        // gives -79995 in all of them.
        int nMiss;
    };
    const SCase aCases[] = {
        {"rotate type", 0x400160, [](QxLdDeviceHandle h, int n) { return QxLd_SetRGBRotateType(h, n); },
         [](QxLdDeviceHandle h, int* s) { return QxLd_GetRGBRotateType(h, s); }, -80000},
        {"rotate 180", 0x40015C, [](QxLdDeviceHandle h, int n) { return QxLd_SetRgbImageRotate180(h, n != 0); },
         [](QxLdDeviceHandle h, int* s) { return int(QxLd_IsRgbImageRotate180(h, s)); }, -89995},
        {"3D colour image", 0x1000F8, [](QxLdDeviceHandle h, int n) { return QxLd_EnableTrans3DRGBImage(h, n != 0); },
         [](QxLdDeviceHandle h, int* s) { return int(QxLd_IsEnableTrans3DRGBImage(h, s)); }, -79995},
        {"output channel", 0x120010, [](QxLdDeviceHandle h, int n) { return QxLd_SetRGBOutputChannel(h, n); },
         [](QxLdDeviceHandle h, int* s) { return QxLd_GetRGBOutputChannel(h, s); }, -79995},
        {"centre sensor grey", 0x400138,
         [](QxLdDeviceHandle h, int n) { return QxLd_SetCenterSensorImageType(h, n != 0); },
         [](QxLdDeviceHandle h, int* s) { return int(QxLd_GetCenterSensorImageType(h, s)); }, -79995},
    };
    for (const SCase& c : aCases) {
        SCOPED_TRACE(c.szName);
        // The rotate type and the output channel hold a number, so 3 shows that it passes through
        // whole. The others are switches: their lambdas reduce the argument to n != 0, and a 3
        // would come back as 1.
        const int nOn = c.nRegister == 0x400160 || c.nRegister == 0x120010 ? 3 : 1;
        // The 0 after the nonzero value shows that the register follows the setter both ways, and
        // it leaves the setting off.
        for (const int nValue : {nOn, 0}) {
            ColourHead().Registers().ClearWrites();
            ASSERT_EQ(c.fnSet(Colour(), nValue), 0);
            // Reads the simulated register directly, so a value that the library merely remembered
            // would not pass.
            EXPECT_EQ(ColourHead().Registers().PeekU32(c.nRegister), uint32_t(nValue));
            // The log was cleared for this value, so even setting 0 has to produce a write of its
            // own.
            EXPECT_FALSE(ColourHead().Registers().Writes().empty());
            int nStatus = 12345;
            EXPECT_EQ(c.fnGet(Colour(), &nStatus), nValue);
            EXPECT_EQ(nStatus, 0);
        }
        EXPECT_EQ(c.fnSet(m_hDalbox, 1), c.nMiss);
        EXPECT_EQ(c.fnSet(nullptr, 1), -79995);
    }
    // The centre sensor belongs to the colour camera: a head without one answers -80000, untouched.
    PlainHead().Registers().ClearWrites();
    // Another lookup result than for a Dalbox: this is a head, but it has no colour camera. The
    // Dalbox below answers -79995.
    EXPECT_EQ(QxLd_SetCenterSensorImageType(Plain(), true), -80000);
    int nStatus = 0;
    EXPECT_FALSE(QxLd_GetCenterSensorImageType(Plain(), &nStatus));
    EXPECT_EQ(nStatus, -80000);
    EXPECT_FALSE(QxLd_GetCenterSensorImageType(m_hDalbox, &nStatus));
    EXPECT_EQ(nStatus, -79995);
    EXPECT_TRUE(PlainHead().Registers().Writes().empty());
    EXPECT_FALSE(QxLd_IsEnableTrans3DRGBImage(m_hDalbox, &nStatus));
}

TEST_F(RgbCameraExports, HostSideRotationAndExposureRows)
{
    // The rotation switch is the device object's own flag: nothing goes to the head.
    ColourHead().Registers().ClearWrites();
    // Both states are tried, so a getter that always gave the same answer would fail.
    for (const bool bOn : {true, false}) {
        ASSERT_EQ(QxLd_EnableRotateRGBImage(Colour(), bOn), 0);
        int nStatus = 12345;
        EXPECT_EQ(bool(QxLd_IsEnableRotateRGBImage(Colour(), &nStatus)), bOn);
        EXPECT_EQ(nStatus, 0);
    }
    EXPECT_TRUE(ColourHead().Registers().Writes().empty());
    EXPECT_EQ(QxLd_EnableRotateRGBImage(m_hDalbox, true), -89995);
    EXPECT_EQ(QxLd_EnableRotateRGBImage(nullptr, true), -79995);

    // The side cameras' colour exposure is kept in the head's store (record 47).
    ASSERT_EQ(QxLd_SetLRRGBExpose(Colour(), 8000), 0);
    int nStatus = 1;
    EXPECT_EQ(QxLd_GetLRRGBExpose(Colour(), &nStatus), 8000);
    EXPECT_EQ(nStatus, 0);
    uint8_t abyRecord[6] = {};
    // Reads the simulated flash directly at the start of record 47, counted in whole records from
    // the primary area.
    ColourHead().Flash().Read(kSimAppStorePrimaryArea + 47u * kSimAppStoreRecordSize, abyRecord, sizeof(abyRecord));
    // The first two bytes, low byte first, hold 4, which is also the size of the int32_t that
    // follows them.
    EXPECT_EQ(abyRecord[0] | abyRecord[1] << 8, 4);
    int32_t nStored = 0;
    // The value starts at offset 2, which need not be aligned for an int32_t, so it is copied out
    // instead of read through a cast pointer.
    std::memcpy(&nStored, abyRecord + 2, sizeof(nStored));
    EXPECT_EQ(nStored, 8000);
    EXPECT_EQ(QxLd_SetLRRGBExpose(m_hDalbox, 1), -79995);

    // A head that answers its rotation register supports the rotate type.
    EXPECT_TRUE(QxLd_IsSupportRGBRotateType(Colour()));
    EXPECT_FALSE(QxLd_IsSupportRGBRotateType(m_hDalbox));
    EXPECT_FALSE(QxLd_IsSupportRGBRotateType(nullptr));
}

// A head whose firmware has no colour-image rotation register.
class RgbCameraNoRotateType : public RgbCameraExports {
protected:
    void _ShapeHead(size_t nIndex, CQxSimHead& oHead) override
    {
        // Only head 1 loses the register; head 0 keeps it and shows that the answer differs per
        // head.
        if (nIndex == 1) {
            oHead.Registers().Remove(0x400160);
        }
    }
};

TEST_F(RgbCameraNoRotateType, HeadWithoutTheRegisterDoesNotSupportTheRotateType)
{
    EXPECT_TRUE(QxLd_IsSupportRGBRotateType(Colour()));
    EXPECT_FALSE(QxLd_IsSupportRGBRotateType(Plain()));
    int nStatus = 0;
    // The getter fails in the same way as for a Dalbox: -1 as the value and -80000 in the status.
    EXPECT_EQ(QxLd_GetRGBRotateType(Plain(), &nStatus), -1);
    EXPECT_EQ(nStatus, -80000);
}

TEST_F(RgbCameraExports, HDRQueriesWithoutCameraAnswerFalseAndTheLookupCode)
{
    for (const char* szName : {"QxLd_IsSupportRGBHDR", "QxLd_IsEnableRGBHDR"}) {
        // Starts at 0, the success value, so the lookup code has to be written over it.
        int nStatus = 0;
        EXPECT_FALSE(Export<QxLdBool (*)(QxLdDeviceHandle, int*)>(szName)(Plain(), &nStatus)) << szName;
        EXPECT_EQ(nStatus, -80000) << szName;
    }
}

TEST_F(RgbCameraExports, CalibrationOfOtherKindsWritesNothingAndNullPointersAreRefused)
{
    float afCamera[9] = {};
    float afRT[16] = {};
    int anSize[2] = {};
    void* pMap = nullptr;
    for (QxLdDeviceHandle h : {m_hTrellon, m_hDalbox}) {
        // Devices of other kinds answer 0 although nothing is filled in. The code alone does not
        // tell a host whether it got a calibration, so the zeroed buffers are checked afterwards.
        EXPECT_EQ(QXLD_GetRGBCalibParam(h, afCamera, afRT, anSize, &pMap), 0);
        EXPECT_EQ(QXLD_ReleaseRGBMapData(h, &pMap), 0);
    }
    EXPECT_EQ(anSize[0], 0);
    EXPECT_EQ(afCamera[0], 0.0f);
    EXPECT_EQ(pMap, nullptr);
    // Each pointer is null in turn while the others are valid, so every argument is shown to be
    // checked by itself.
    EXPECT_EQ(QXLD_GetRGBCalibParam(Colour(), nullptr, afRT, anSize, &pMap), -79995);
    EXPECT_EQ(QXLD_GetRGBCalibParam(Colour(), afCamera, nullptr, anSize, &pMap), -79995);
    EXPECT_EQ(QXLD_GetRGBCalibParam(Colour(), afCamera, afRT, nullptr, &pMap), -79995);
    EXPECT_EQ(QXLD_ReleaseRGBMapData(Colour(), nullptr), -79995);
    // Filled with 7 so that a pixel written by a refused or ignored call would show.
    int anPixel[2] = {7, 7};
    EXPECT_EQ(QxLd_CalcColor2DFrom3D(Colour(), nullptr, anPixel), -79995);
    EXPECT_EQ(anPixel[0], 7);
    const SQxLd3DPoint sPoint{1, 2, 3};
    // As with the calibration, another kind of device gets 0 and the pixel keeps its old value.
    EXPECT_EQ(QxLd_CalcColor2DFrom3D(m_hTrellon, &sPoint, anPixel), 0);
    EXPECT_EQ(anPixel[0], 7);
}

TEST_F(RgbCameraExports, ColourResultOfASiblingTrellonIsRefused)
{
    SQxLdImageData* pImage = nullptr;
    EXPECT_EQ(QxLd_GetAutoDetectResultSurface(m_hTrellon, &pImage), -79995);
    EXPECT_EQ(pImage, nullptr);
    EXPECT_EQ(QxLd_GetAutoDetectResultSurface(Colour(), &pImage), -79989);  // no automatic run yet
    unsigned nWidth = 0;
    EXPECT_EQ(QxLd_GetRGBViewXSize(m_hTrellon, &nWidth), -89995);
}

TEST_F(RgbCameraExports, ColourCaptureSwitchesTheCameraOnAndPutsEverythingBack)
{
    int nStatus = 1;
    // Camera off and mode 0 are the known starting state. Without these the restore at the end
    // could not be told from a start that changed nothing.
    ASSERT_FALSE(QxLd_IsEnableRGB(Colour(), &nStatus));
    ASSERT_EQ(QxLd_GetCaptureMode(Colour(), &nStatus), 0);
    ColorLog oLog;
    oLog.pExpectedUser = &oLog;
    // The start itself switches the camera on and sets capture mode 1; both are read back next.
    ASSERT_EQ(QxLd_StartRGBCapture(Colour(), &ColorLog::OnColor, &oLog), 0);
    EXPECT_TRUE(QxLd_IsEnableRGB(Colour(), &nStatus));
    EXPECT_EQ(QxLd_GetCaptureMode(Colour(), &nStatus), 1);
    // At 40 frames per second three frames take about 75 ms; the 10 s are only the limit for a
    // slow machine.
    ASSERT_TRUE(qxtest::WaitUntil([&] { return oLog.nFrames >= 3; }, 10s));
    // A second start is refused, and the stop that follows still restores the state from before
    // the first one.
    EXPECT_EQ(QxLd_StartRGBCapture(Colour(), &ColorLog::OnColor, &oLog), -79971);
    ASSERT_EQ(QxLd_StopRGBCapture(Colour()), 0);
    // Read after the stop, so the flags cover the whole capture and not just the first three
    // frames.
    EXPECT_TRUE(oLog.bPatternHolds);
    EXPECT_FALSE(oLog.bForeign);
    EXPECT_EQ(QxLd_GetCaptureMode(Colour(), &nStatus), 0);
    EXPECT_FALSE(QxLd_IsEnableRGB(Colour(), &nStatus));

    // Idle: nothing to stop, nothing touched.
    ColourHead().Registers().ClearWrites();
    EXPECT_EQ(QxLd_StopRGBCapture(Colour()), 0);
    EXPECT_TRUE(ColourHead().Registers().Writes().empty());
    EXPECT_EQ(QxLd_StartRGBCapture(Colour(), nullptr, nullptr), -59993);
    // A head without a camera gets a code of the capture call here and not the lookup's -80000.
    EXPECT_EQ(QxLd_StartRGBCapture(Plain(), &ColorLog::OnColor, &oLog), -79917);
}

// A plain capture stopped through the colour export is only stopped: the camera and the mode
// stay as the host set them.
TEST_F(RgbCameraExports, StoppingAPlainCaptureChangesNothingElse)
{
    ASSERT_EQ(QxLd_EnableRGB(Colour(), true), 0);
    ASSERT_EQ(QxLd_SetCaptureMode(Colour(), 1), 0);
    ColorLog oLog;
    oLog.pExpectedUser = &oLog;
    ASSERT_EQ(QxLd_StartRGBCapture(Colour(), &ColorLog::OnColor, &oLog), 0);  // saves RGB on, mode 1
    ASSERT_EQ(QxLd_StopRGBCapture(Colour()), 0);
    // Differs from the mode 1 saved by the colour capture above. If the stop below restored that
    // saved state again, the mode would read 1 instead of 2.
    ASSERT_EQ(QxLd_SetCaptureMode(Colour(), 2), 0);
    auto fnPlain = [](const SQxLdImageData*, const SQxLdImageData*, const SQxLdImageData*, const SQxLdFrameInfo*,
                      void*) {};
    ASSERT_EQ(QxLd_StartCapture(Colour(), fnPlain, nullptr), 0);
    // Stops the plain capture although it was started by another export.
    ASSERT_EQ(QxLd_StopRGBCapture(Colour()), 0);
    int nStatus = 1;
    EXPECT_FALSE(QxLd_IsCapturing(Colour(), &nStatus));
    EXPECT_EQ(QxLd_GetCaptureMode(Colour(), &nStatus), 2);
    EXPECT_TRUE(QxLd_IsEnableRGB(Colour(), &nStatus));
}

TEST_F(RgbCameraExports, AsyncRectangleIsTheROIWithoutReferencePoints)
{
    // Begins the detection without adding any reference point, so the rectangles have nothing but
    // the ROI to come from.
    ASSERT_EQ(QxLd_BeginDetectLaser(Colour()), 0);
    // The call fills two rectangles through one pointer, so the caller has to provide room for
    // both.
    SQxLdROIRect asRects[2] = {};
    ASSERT_EQ(QxLd_GetRGBAsyncRect(Colour(), asRects), 0);
    SQxLdROIRect sBack{};
    ASSERT_EQ(QxLd_GetRGBROI(Colour(), &sBack), 0);
    for (const SQxLdROIRect& r : asRects) {
        EXPECT_EQ(std::memcmp(&r, &sBack, sizeof(r)), 0);
    }
    // A failed read of the parameters is answered as it is; the rectangles stay untouched.
    ColourHead().Registers().Remove(0x10011C);
    // Preset to 9 so that a partial result would show in the first or the second rectangle.
    SQxLdROIRect asUntouched[2] = {{9, 9, 9, 9}, {9, 9, 9, 9}};
    EXPECT_NE(QxLd_GetRGBAsyncRect(Colour(), asUntouched), 0);
    EXPECT_EQ(asUntouched[0].nLeft, 9);
    EXPECT_EQ(asUntouched[1].nBottom, 9);
    // A head without a camera answers -89995 here, unlike the -80000 of the camera rows.
    EXPECT_EQ(QxLd_GetRGBAsyncRect(Plain(), asRects), -89995);
}

class RgbCameraSideCapture : public RgbCameraExports {
protected:
    std::vector<SHeadPlan> Heads() const override
    {
        // The camera is there and already on but marked as a side camera, so only that flag can
        // explain the false answer below.
        return {{"Side", true, true, true}, {"Plain", false, false, false}};
    }
};

TEST_F(RgbCameraSideCapture, AHeadWithSideCaptureIsNoColourCameraHead)
{
    ASSERT_TRUE(QxLd_IsSupportSideCapture(Colour(), nullptr));
    int nStatus = 12345;
    EXPECT_FALSE(QxLd_IsSupportRGBCamera(Colour(), &nStatus));
    // For the head the status stays unwritten, while the Dalbox below gets -80000. A false with an
    // untouched status is the head's plain no.
    EXPECT_EQ(nStatus, 12345);
    EXPECT_FALSE(QxLd_IsSupportRGBCamera(m_hDalbox, &nStatus));
    EXPECT_EQ(nStatus, -80000);
}

class RgbCameraTwoHeads : public RgbCameraExports {
protected:
    std::vector<SHeadPlan> Heads() const override
    {
        // The cameras start in opposite states, so a saved state shared between the heads would
        // restore one of them wrongly.
        return {{"Colour-A", true, false, false}, {"Colour-B", true, true, false}};
    }
};

TEST_F(RgbCameraTwoHeads, EachHeadReachesItsOwnCallbackAndGetsItsOwnStateBack)
{
    ColorLog oA;
    ColorLog oB;
    oA.pExpectedUser = &oA;
    oB.pExpectedUser = &oB;
    ASSERT_EQ(QxLd_StartRGBCapture(m_vetHeads[0].h, &ColorLog::OnColor, &oA), 0);
    ASSERT_EQ(QxLd_StartRGBCapture(m_vetHeads[1].h, &ColorLog::OnColor, &oB), 0);
    ASSERT_TRUE(qxtest::WaitUntil([&] { return oA.nFrames >= 3 && oB.nFrames >= 3; }, 10s));
    ASSERT_EQ(QxLd_StopRGBCapture(m_vetHeads[0].h), 0);
    // Taken after the first head has stopped: the second has to deliver two more frames, so one
    // head's stop must not end the other's capture.
    const size_t nB = oB.nFrames;
    ASSERT_TRUE(qxtest::WaitUntil([&] { return oB.nFrames >= nB + 2; }, 10s));
    ASSERT_EQ(QxLd_StopRGBCapture(m_vetHeads[1].h), 0);
    EXPECT_TRUE(oA.bPatternHolds && oB.bPatternHolds);
    EXPECT_FALSE(oA.bForeign);
    EXPECT_FALSE(oB.bForeign);
    int nStatus = 0;
    EXPECT_FALSE(QxLd_IsEnableRGB(m_vetHeads[0].h, &nStatus));  // the first start switched it on
    EXPECT_TRUE(QxLd_IsEnableRGB(m_vetHeads[1].h, &nStatus));   // it was on before
}

}  // namespace rgb_camera_exports_test
