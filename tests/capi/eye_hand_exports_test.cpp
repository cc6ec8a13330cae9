// Eye-hand pose conversion through the C interface, on the fake eye-hand module: the version
// gate, every check in its order before the module, the angle-order rewrite, and the module's
// codes passed back.
#include <dlfcn.h>

#include "capi/row_table.h"
#include "fakes/fake_eye_hand_module.h"

namespace eye_hand_test {

using qxadv::Sym;

using FnCreate = void* (*)(void*, int*);
using FnConvert3 = int (*)(void*, void*, int, void*, int, void*);
using FnConvert6 = int (*)(void*, void*, const double*, int, void*, int, int, double*);
using FnRpy = int (*)(void*, void*, void*, int);

// A hook of the eye-hand module the SDK loaded.
template <typename Fn>
Fn ModuleHook(const char* szName)
{
    // RTLD_NOLOAD gives a handle only if the module is already loaded, so the hook acts on the
    // copy the SDK uses. If the SDK has not loaded it, the result is null and the expectation
    // below fails.
    void* p = dlopen(QXLD_FAKES_DIR "/libAlgoMultiCalib.so", RTLD_NOW | RTLD_NOLOAD);
    Fn fn = p != nullptr ? reinterpret_cast<Fn>(dlsym(p, szName)) : nullptr;
    if (p != nullptr) {
        // This gives back only the reference taken above; the SDK's own reference keeps the module
        // mapped, so fn stays valid after it.
        dlclose(p);
    }
    EXPECT_NE(fn, nullptr) << szName;
    return fn;
}

// Gives each test a conversion handle made on m_hKestrin and a fake module with an empty call
// record. Tests call the exports and then read the record through Calls() and Last(), or choose
// the module's next answer with SetCode().
class EyeHandExports : public qxadv::AdvancedExportTest {
protected:
    void SetUp() override
    {
        // Set before the base fixture starts, so that the SDK finds the fake module's directory
        // when it looks for its algorithms; the handle below depends on it.
        setenv("QXLD_ALGO_DIR", QXLD_FAKES_DIR, 1);
        AdvancedExportTest::SetUp();
        int nStatus = 1;
        m_hConvert = Sym<FnCreate>("QxLd_CreateEyeHandPosConvertHandle")(m_hKestrin, &nStatus);
        ASSERT_NE(m_hConvert, nullptr);
        ASSERT_EQ(nStatus, 0);
        // Reset after the handle is made, so that Calls() counts only what the test body causes.
        ModuleHook<FnFakeEyeHandReset>("fakeEyeHandReset")();
    }
    void TearDown() override
    {
        // The hook is fetched before the base TearDown, while the SDK still holds the module; a
        // lookup that may not load it could find nothing afterwards.
        if (auto fn = ModuleHook<FnFakeEyeHandReset>("fakeEyeHandReset")) {
            fn();
        }
        AdvancedExportTest::TearDown();
        unsetenv("QXLD_ALGO_DIR");
    }
    int Calls() { return ModuleHook<FnFakeEyeHandCalls>("fakeEyeHandCalls")(); }
    // The record is returned by value, so a test can keep one while later calls replace the
    // module's own.
    SQxFakeEyeHandCall Last() { return ModuleHook<FnFakeEyeHandLastCall>("fakeEyeHandLastCall")(); }
    void SetCode(int n) { ModuleHook<FnFakeEyeHandSetCode>("fakeEyeHandSetCode")(n); }

    void* m_hConvert = nullptr;
};
class EyeHandBeforeInit : public qxtest::WorkDirTest {};

TEST_F(EyeHandBeforeInit, EveryExportAnswersNoSdk)
{
    int nStatus = 1;
    EXPECT_EQ(Sym<FnCreate>("QxLd_CreateEyeHandPosConvertHandle")(nullptr, &nStatus), nullptr);
    EXPECT_EQ(nStatus, -60000);
    // Its address serves as a handle that was never issued. The answer is -60000 for it and for
    // null alike, even with the order 9, so the SDK check comes before the checks of handle and
    // arguments.
    int nAny = 0;
    EXPECT_EQ(Sym<FnConvert3>("QxLd_EyeHandPosConvert3")(&nAny, nullptr, 0, nullptr, 0, nullptr), -60000);
    EXPECT_EQ(Sym<FnConvert6>("QxLd_EyeHandPosConvert6WithEuler")(nullptr, nullptr, nullptr, 0, nullptr, 0, 0, nullptr),
              -60000);
    EXPECT_EQ(Sym<FnRpy>("QxLd_R2RPY")(nullptr, nullptr, nullptr, 9), -60000);
    EXPECT_EQ(Sym<int (*)(void*)>("QxLd_ReleaseEyeHandPosConvert")(&nAny), -60000);
}

TEST_F(EyeHandExports, CreateChecksAndVersionGate)
{
    auto fnCreate = Sym<FnCreate>("QxLd_CreateEyeHandPosConvertHandle");
    int nUnknown = 0;
    int nStatus = 1;
    // A null device and an unknown one get different codes, -79995 and -80000; both leave the
    // result null.
    EXPECT_EQ(fnCreate(nullptr, &nStatus), nullptr);
    EXPECT_EQ(nStatus, -79995);
    EXPECT_EQ(fnCreate(&nUnknown, &nStatus), nullptr);
    EXPECT_EQ(nStatus, -80000);
    EXPECT_EQ(fnCreate(&nUnknown, nullptr), nullptr);  // the status is optional
    auto fnVersion = ModuleHook<FnFakeEyeHandSetVersion>("fakeEyeHandSetVersion");
    // The gate opens at 1.1.0 and wants three parts: "1.1" is refused although it names the same
    // release, and so is the empty text. In 1.0.99 the high last part does not make up for the low
    // middle one.
    const struct {
        const char* szVersion;
        int nStatus;
    } kVersions[] = {{"1.0.99", -79937}, {"1.1", -79937}, {"", -79937}, {"0.99.99", -79937},
                     {"1.1.0", 0},       {"2.0.0", 0},    {"10.0.0", 0}};
    for (const auto& c : kVersions) {
        SCOPED_TRACE(c.szVersion);
        // The version changes while the module stays loaded, and the next create follows it, so
        // the gate is checked on each create and not once at load time.
        fnVersion(c.szVersion);
        nStatus = 1;
        void* h = fnCreate(m_hKestrin, &nStatus);
        EXPECT_EQ(nStatus, c.nStatus);
        EXPECT_EQ(h != nullptr, c.nStatus == 0);
    }
}

// Every check in its order, each before the module hears anything.
TEST_F(EyeHandExports, ChecksComeBeforeTheModule)
{
    int nUnknown = 0;
    double dPose[6] = {};
    // Some rows hold more than one fault, to fix the order of the checks: an unknown handle with
    // mode 9 must give the handle's code -59995, not the mode's -59998. The other rows use the
    // valid handle, so -59998 stands for a bad mode, order, count or pose pointer.
    const struct {
        const char* szCase;
        int nExpected;
        std::function<int()> fn;
    } kCases[] = {
        {"null handle", -59995, [&] { return QxLd_EyeHandPosConvert3(nullptr, nullptr, 1, nullptr, 0, nullptr); }},
        {"unknown handle", -59995, [&] { return QxLd_R2RPY(&nUnknown, nullptr, nullptr, 0); }},
        {"unknown handle before the mode", -59995,
         [&] { return QxLd_EyeHandPosConvert3(&nUnknown, nullptr, 1, nullptr, 9, nullptr); }},
        {"mode 2", -59998, [&] { return QxLd_EyeHandPosConvert3(m_hConvert, nullptr, 1, nullptr, 2, nullptr); }},
        {"mode -1", -59998,
         [&] { return QxLd_EyeHandPosConvert6WithEuler(m_hConvert, nullptr, dPose, 1, nullptr, -1, 0, dPose); }},
        {"order 7", -59998, [&] { return QxLd_R2RPY(m_hConvert, nullptr, nullptr, 7); }},
        {"order -1", -59998, [&] { return QxLd_RPY2R(m_hConvert, nullptr, nullptr, -1); }},
        {"normal form, order 7", -59998,
         [&] { return QxLd_EyeHandPosConvert6WithNormal(m_hConvert, nullptr, dPose, 1, nullptr, 0, 7, dPose); }},
        {"negative count", -59998,
         [&] { return QxLd_EyeHandPosConvert6WithEuler(m_hConvert, nullptr, dPose, -1, nullptr, 0, 1, dPose); }},
        {"three-degree form, negative count", -59998,
         [&] { return QxLd_EyeHandPosConvert3(m_hConvert, nullptr, -1, nullptr, 0, nullptr); }},
        {"null input poses", -59998,
         [&] { return QxLd_EyeHandPosConvert6WithEuler(m_hConvert, nullptr, nullptr, 2, nullptr, 0, 1, dPose); }},
        {"null output poses", -59998,
         [&] { return QxLd_EyeHandPosConvert6WithNormal(m_hConvert, nullptr, dPose, 1, nullptr, 0, 0, nullptr); }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.szCase);
        EXPECT_EQ(c.fn(), c.nExpected);
    }
    // One count covers the whole table, because SetUp cleared it and none of the rows may reach
    // the module.
    EXPECT_EQ(Calls(), 0);
}

TEST_F(EyeHandExports, ArgumentsReachTheModule)
{
    // Only the addresses of these three matter: they are distinct, so a swapped or dropped pointer
    // shows in the record.
    int nA = 0;
    int nB = 0;
    int nC = 0;
    // None of the SDK's own checks in these tests answers -321, so seeing it means that the
    // module's code was handed through.
    SetCode(-321);
    EXPECT_EQ(QxLd_EyeHandPosConvert3(m_hConvert, &nA, 4, &nB, 1, &nC), -321);
    SQxFakeEyeHandCall s = Last();
    EXPECT_STREQ(s.szOp, "Convert3");
    EXPECT_EQ(s.pA, &nA);
    EXPECT_EQ(s.pB, &nB);
    EXPECT_EQ(s.pC, &nC);
    EXPECT_EQ(s.nCount, 4);
    EXPECT_EQ(s.nMode, 1);
    // The rotation conversions pass the module's code (no longer 0 whatever it said).
    EXPECT_EQ(QxLd_R2RPY(m_hConvert, &nA, &nB, 6), -321);
    EXPECT_STREQ(Last().szOp, "R2RPY");
    EXPECT_EQ(Last().nOrder, 6);
    // The two pointers are given the other way round than for QxLd_R2RPY, so finding &nB first
    // shows that the record is of this call. Orders 6 and 0 are the two ends of the accepted
    // range.
    EXPECT_EQ(QxLd_RPY2R(m_hConvert, &nB, &nA, 0), -321);
    EXPECT_STREQ(Last().szOp, "RPY2R");
    EXPECT_EQ(Last().pA, &nB);
    SetCode(0);
    EXPECT_EQ(QxLd_R2RPY(m_hConvert, &nA, &nB, 3), 0);
}

// Order 1: the module sees order 0 and a copy with the first and third angle exchanged; the
// caller's input stays as it was and the output's angles are exchanged back. Other orders pass
// the caller's own array.
TEST_F(EyeHandExports, OrderOneExchangesTheAngles)
{
    using FnSix = int (*)(QxLdEyeHandHandle, void*, const double*, int, void*, int, int, double*);
    // Both exports have the same signature and must treat the orders alike, so one body serves for
    // the two.
    for (FnSix fn : {QxLd_EyeHandPosConvert6WithEuler, QxLd_EyeHandPosConvert6WithNormal}) {
        // Two poses of six values each, with the angles at indexes 3 to 5. The second pose is
        // there to show that the exchange is made for each pose and not only for the first.
        const double dIn[12] = {1, 2, 3, 4, 5, 6, 11, 12, 13, 14, 15, 16};
        double dCaller[12];
        std::memcpy(dCaller, dIn, sizeof(dIn));
        double dOut[12] = {};
        ASSERT_EQ(fn(m_hConvert, nullptr, dCaller, 2, nullptr, 0, 1, dOut), 0);
        SQxFakeEyeHandCall s = Last();
        EXPECT_EQ(s.nOrder, 0);
        // A different address shows that the module worked on a copy, in which the first pose
        // reads 1, 2, 3, 6, 5, 4.
        EXPECT_NE(s.pPoses, dCaller);
        EXPECT_EQ(s.dFirstPose[3], 6);
        EXPECT_EQ(s.dFirstPose[5], 4);
        EXPECT_EQ(std::memcmp(dCaller, dIn, sizeof(dIn)), 0) << "the input is the caller's";
        // The module wrote input + 100 of what it saw; the angles come back exchanged.
        const double dExpected[12] = {101, 102, 103, 104, 105, 106, 111, 112, 113, 114, 115, 116};
        // For the first pose the module wrote 101, 102, 103, 106, 105, 104, and exchanging the
        // angles again gives 104, 105, 106. Without that last step dOut[3] would be 106.
        for (int i = 0; i < 12; ++i) {
            EXPECT_EQ(dOut[i], dExpected[i]) << i;
        }
        ASSERT_EQ(fn(m_hConvert, &dOut, dCaller, 2, nullptr, 1, 4, dOut), 0);
        s = Last();
        EXPECT_EQ(s.nOrder, 4);
        EXPECT_EQ(s.nMode, 1);
        EXPECT_EQ(s.pPoses, dCaller);
        // With order 4 nothing is exchanged, so index 3 is simply the caller's 4 plus 100.
        EXPECT_EQ(dOut[3], 104);
    }
}

TEST_F(EyeHandExports, ReleasedHandleIsUnknown)
{
    EXPECT_EQ(QxLd_ReleaseEyeHandPosConvert(m_hConvert), 0);
    // The order 0 is valid, so -59995 can only come from the handle, which is no longer known
    // after its release.
    EXPECT_EQ(QxLd_R2RPY(m_hConvert, nullptr, nullptr, 0), -59995);
    // Releasing null succeeds and does nothing, so a caller can release without testing the handle
    // first, as long as the SDK is initialised.
    EXPECT_EQ(QxLd_ReleaseEyeHandPosConvert(nullptr), 0);
    EXPECT_EQ(Calls(), 0);
}

}  // namespace eye_hand_test
