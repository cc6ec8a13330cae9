// Trigger and encoder exports through the C interface: what reaches a simulated Kestrin head's
// registers, and how the fake sibling devices (a Dalbox box with a trigger interface of its
// own, Trellon and Corvane heads without one) are served or turned away.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <qxld/qxld.h>

#include "capi/open_device.h"
#include "sim/sim_head.h"
#include "support/test_env.h"
#include "support/loaded_fake.h"

namespace {

// Calls of szOp on a fake library's devices since the fixture began.
int OpCount(const char* szLibrary, const char* szOp)
{
    // The fake is handed no text buffer and a length of 0, so only its return value, the number of
    // szOp calls, is used.
    auto fn = Hook<int (*)(const char*, char*, uint32_t)>(szLibrary, "QxFakeLastOp");
    // The -1 matches no count a test expects, so the caller's own comparison fails as well as the
    // failure recorded here.
    if (fn == nullptr) {
        ADD_FAILURE() << "no op log in " << szLibrary;
        return -1;
    }
    return fn(szOp, nullptr, 0);
}

void ResetOps(const char* szLibrary)
{
    // A library without the reset hook is passed over silently; OpCount is the helper that reports
    // a missing log.
    if (auto fn = Hook<void (*)()>(szLibrary, "QxFakeResetOps")) {
        fn();
    }
}

// Only these two fakes have their op log reset and counted; no test here counts calls on the
// Trellon fake.
constexpr const char* kDalboxLib = "libQxDalboxDevice.so";
constexpr const char* kCorvaneLib = "libQxCorvaneDevice.so";

// The register's four bytes, low byte first, to compare with recorded writes and to poke values:
// 190 becomes BE 00 00 00, and 0x0102 becomes 02 01 00 00.
std::vector<uint8_t> U32(uint32_t n)
{
    return {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
            static_cast<uint8_t>(n >> 24)};
}

// Holds one simulated Kestrin head and three fake sibling devices, all open at once, so a test can
// make the same call on each kind. The op logs, register writes and requests start empty in each
// test, which lets tests assert exact counts.
class TriggerExportsTest : public qxtest::WorkDirTest {
protected:
    // The sibling directory is set, the head is running and its address is in DeviceList.ini
    // before QxLd_Init and the four opens. m_pHead is created before the first ASSERT, so TearDown
    // can still use it when a later step of the setup fails.
    void SetUp() override
    {
        setenv("QXLD_SIBLING_DIR", QXLD_FAKES_DIR, 1);
        SQxSimHeadConfig cfg;
        cfg.strAddress = qxtest::UniqueLoopback();
        cfg.strSerial = "KESTRIN-TRG";
        // ORed in, so the capability bits the configuration has by default stay set. The encoder
        // support query in KestrinEncoderAndFlags expects true because of this bit.
        cfg.nRegCapability |= 1u << 17;  // bi-phase encoder
        m_pHead = std::make_unique<CQxSimHead>(cfg);
        std::string strError;
        ASSERT_TRUE(m_pHead->Start(&strError)) << strError;
        // The list names the same address the simulator was configured with, which ties the
        // Kestrin handle to m_pHead.
        m_oDir.WriteFile("DeviceList.ini", "[Global]\nDeviceCount=1\nDevice0=" + cfg.strAddress + "\n");
        int nInit = 0;
        ASSERT_EQ(QxLd_Init(&nInit), 0);
        m_hKestrin = Open(0x10, nullptr, nullptr);
        SQxLdOpenParam sParam{3, 7, false, {}};
        m_hDalbox = Open(0x1, "Dalbox-A", &sParam);
        m_hTrellon = Open(0x6, "Trellon-A", nullptr);
        m_hCorvane = Open(0x6, "Corvane-A", nullptr);
        // A null handle has an error code of its own, -79995. Without this stop, a failed open
        // would show up later as a puzzling wrong code instead of as a setup failure.
        ASSERT_TRUE(m_hKestrin && m_hDalbox && m_hTrellon && m_hCorvane);
        // Whatever starting and opening left in the logs is dropped here, so that tests count
        // their own calls only.
        ResetOps(kDalboxLib);
        ResetOps(kCorvaneLib);
        Regs().ClearWrites();
        m_pHead->ClearRequests();
    }
    // The SDK goes down first, while the simulated head is still there to answer it; only then is
    // the head stopped.
    void TearDown() override
    {
        QxLd_Destroy();
        m_pHead->Stop();
    }

    static QxLdDeviceHandle Open(int nFlags, const char* szName, const SQxLdOpenParam* pParam)
    {
        return qxcapi::OpenSearched(nFlags, szName, pParam);
    }

    CQxSimRegisterTable& Regs() { return m_pHead->Registers(); }
    // Changes the register on the simulator's side, without an export call. The ASSERT ends only
    // this helper when it fails, not the test that called it.
    void Poke(uint32_t nAddress, uint32_t nValue) { ASSERT_TRUE(Regs().Poke(nAddress, 0, U32(nValue))); }
    // Counts the requests carrying nCommand since the last ClearRequests, which is the one in
    // SetUp unless the test made its own.
    size_t Seen(uint32_t nCommand)
    {
        size_t n = 0;
        for (const SQxSimRequestRecord& r : m_pHead->Requests()) {
            n += r.nCommand == nCommand ? 1 : 0;
        }
        return n;
    }

    std::unique_ptr<CQxSimHead> m_pHead;
    QxLdDeviceHandle m_hKestrin = nullptr;
    QxLdDeviceHandle m_hDalbox = nullptr;
    QxLdDeviceHandle m_hTrellon = nullptr;
    QxLdDeviceHandle m_hCorvane = nullptr;
};

// Every setter of a Kestrin head: the one register write the head saw, and the value a
// getter reads back through the export.
TEST_F(TriggerExportsTest, KestrinSettersReachTheirRegisterAndReadBack)
{
    const QxLdDeviceHandle h = m_hKestrin;
    // One setter with its expected trace. nValue serves twice: as the four bytes written to
    // nAddress and as the number fnGet must return.
    struct SCase {
        const char* szName;
        std::function<int()> fnSet;
        uint32_t nAddress;
        uint32_t nValue;
        std::function<int(int*)> fnGet;  // the value read back, or null
    };
    // Every fnGet returns the value and puts the error code in its argument. QxLd_GetTriggerDelay
    // works the other way round, code as result and value through a pointer, so its lambdas swap
    // the two; d starts at -1 so that an unwritten output cannot match. The first case sets delay
    // type 2 and reads type 3, which shows that both use 0x400120, while type 9 has 0x400124.
    // Flags are cast to int, so true compares equal to 1.
    const std::vector<SCase> vetCases = {
        {"delay 2", [&] { return QxLd_SetTriggerDelay(h, 2, 120); }, 0x400120, 120,
         [&](int* pe) { int d = -1; *pe = QxLd_GetTriggerDelay(h, 3, &d); return d; }},
        {"delay 9", [&] { return QxLd_SetTriggerDelay(h, 9, 190); }, 0x400124, 190,
         [&](int* pe) { int d = -1; *pe = QxLd_GetTriggerDelay(h, 9, &d); return d; }},
        {"polar", [&] { return QxLd_SetTriggerPolar(h, true); }, 0x100050, 1,
         [&](int* pe) { return static_cast<int>(QxLd_GetTriggerPolar(h, pe)); }},
        {"division", [&] { return QxLd_SetTriggerDivCoe(h, 7); }, 0x100064, 7,
         [&](int* pe) { return QxLd_GetTriggerDivCoe(h, pe); }},
        {"ignore ext", [&] { return QxLd_IgnoreTriggerExtSignal(h, true); }, 0x100068, 1,
         [&](int* pe) { return static_cast<int>(QxLd_IsIgnoreTriggerExtSignal(h, pe)); }},
        {"hw ext enable", [&] { return QxLd_EnableTriggerHwExtEn(h, true); }, 0x10006C, 1,
         [&](int* pe) { return static_cast<int>(QxLd_IsEnableTriggerHwExtEn(h, pe)); }},
        {"soft ext enable", [&] { return QxLd_GenerateTriggerSoftExtEn(h, true); }, 0x100070, 1, nullptr},
        {"swap", [&] { return QxLd_SwapTriggerSignal(h, true); }, 0x100074, 1,
         [&](int* pe) { return static_cast<int>(QxLd_IsSwapTriggerSignal(h, pe)); }},
        {"in-point", [&] { return QxLd_SetEnInPointSignal(h, 3); }, 0x1000D8, 3,
         [&](int* pe) { return QxLd_GetEnInPointSignal(h, pe); }},
        {"strobe out mode", [&] { return QxLd_SetStrobeTriggerOutMode(h, 2); }, 0x1000F0, 2,
         [&](int* pe) { return QxLd_GetStrobeTriggerOutMode(h, pe); }},
        {"trigger out", [&] { return QxLd_GenerateTriggerOutSignal(h, true); }, 0x1000F4, 1,
         [&](int* pe) { return static_cast<int>(QxLd_IsTriggerOutOnSignal(h, pe)); }},
        {"debounce", [&] { return QxLd_SetTriggerDebounce(h, 40); }, 0x100124, 40,
         [&](int* pe) { return QxLd_GetTriggerDebounce(h, pe); }},
        {"trigger mode", [&] { return QxLd_SetTriggerMode(h, 3); }, 0x10001C, 3,
         [&](int* pe) { return QxLd_GetTriggerMode(h, pe); }},
    };
    for (const SCase& c : vetCases) {
        SCOPED_TRACE(c.szName);
        // Cleared for each case, so a size of 1 below means this setter wrote once and touched no
        // other register.
        Regs().ClearWrites();
        EXPECT_EQ(c.fnSet(), 0);
        // Taken before the getter runs, so it covers the setter alone.
        const std::vector<SQxSimRegWrite> vet = Regs().Writes();
        // Must be fatal because vet[0] is read next; a miss here ends the test and the remaining
        // cases are not run.
        ASSERT_EQ(vet.size(), 1u);
        EXPECT_EQ(vet[0].nAddress, c.nAddress);
        EXPECT_EQ(vet[0].vetData, U32(c.nValue));
        if (c.fnGet) {
            // Starts at 1 so that the getter has to store the 0 itself.
            int nError = 1;
            EXPECT_EQ(c.fnGet(&nError), static_cast<int>(c.nValue));
            EXPECT_EQ(nError, 0);
        }
    }

    // The software trigger is the trigger command; the encoder reset its register.
    EXPECT_EQ(QxLd_GenerateTriggerSignal(h), 0);
    // Requests were last cleared in SetUp, so a count of 1 also shows that none of the setters
    // above sent command 16.
    EXPECT_EQ(Seen(16), 1u);
    // The log still holds the write of the last case, trigger mode, which would otherwise be
    // counted with the reset.
    Regs().ClearWrites();
    EXPECT_EQ(QxLd_ResetEncoder(h), 0);
    const std::vector<SQxSimRegWrite> vetReset = Regs().Writes();
    ASSERT_EQ(vetReset.size(), 1u);
    // Only the address is checked; the value written for a reset is left open.
    EXPECT_EQ(vetReset[0].nAddress, 0x100220u);
}

TEST_F(TriggerExportsTest, KestrinEncoderAndFlags)
{
    // Three consecutive little-endian words make one 12-byte block at 0x1000E0, and the export
    // must hand them out in that order: 0B 00 00 00, 16 00 00 00, 21 00 00 00 give 11, 22, 33.
    std::vector<uint8_t> vet = U32(11);
    const std::vector<uint8_t> v2 = U32(22);
    const std::vector<uint8_t> v3 = U32(33);
    vet.insert(vet.end(), v2.begin(), v2.end());
    vet.insert(vet.end(), v3.begin(), v3.end());
    ASSERT_TRUE(Regs().Poke(0x1000E0, 0, vet));
    uint32_t aStatus[3] = {};
    EXPECT_EQ(QxLd_GetEncoderStatus(m_hKestrin, aStatus), 0);
    EXPECT_EQ(aStatus[0], 11u);
    EXPECT_EQ(aStatus[1], 22u);
    EXPECT_EQ(aStatus[2], 33u);
    // Null outputs are refused, not written through.
    EXPECT_EQ(QxLd_GetEncoderStatus(m_hKestrin, nullptr), -79993);
    EXPECT_EQ(QxLd_GetTriggerDelay(m_hKestrin, 2, nullptr), -79993);

    int nError = 1;
    // True because SetUp added bit 17 to the head's capability register.
    EXPECT_TRUE(QxLd_IsSupportBiPhaseEncoder(m_hKestrin, &nError));
    EXPECT_EQ(nError, 0);
    // The trigger-out query asks the head: the register decides, both ways.
    Poke(0x1000F4, 0);
    nError = 1;
    EXPECT_FALSE(QxLd_IsTriggerOutOnSignal(m_hKestrin, &nError));
    EXPECT_EQ(nError, 0);
    // No setter runs between the two queries, only this poke, so a changed answer must come from
    // the register and not from a remembered setting.
    Poke(0x1000F4, 1);
    EXPECT_TRUE(QxLd_IsTriggerOutOnSignal(m_hKestrin, &nError));
    EXPECT_EQ(nError, 0);
}

TEST_F(TriggerExportsTest, DelayOfATypeWithoutRegisterNeverReachesTheHead)
{
    m_pHead->ClearRequests();
    // A refused read must leave the caller's variable alone, hence a start value that is neither
    // zero nor an error code.
    int nDelay = 77;
    // Types 2, 3 and 9 are the ones used with a register elsewhere in this suite; type 4 is
    // refused both ways with the same code.
    EXPECT_EQ(QxLd_GetTriggerDelay(m_hKestrin, 4, &nDelay), -80000);
    EXPECT_EQ(nDelay, 77);
    EXPECT_EQ(QxLd_SetTriggerDelay(m_hKestrin, 4, 5), -80000);
    // Stricter than looking at the writes: not even a read request may have been sent.
    EXPECT_TRUE(m_pHead->Requests().empty());
}

TEST_F(TriggerExportsTest, DalboxDebounceAndTriggerMode)
{
    // The setter is for Kestrin heads only: the box is not asked.
    EXPECT_EQ(QxLd_SetTriggerDebounce(m_hDalbox, 40), -80000);
    // The log was emptied in SetUp, so 0 proves that the refusal came before any call into the
    // box's library.
    EXPECT_EQ(OpCount(kDalboxLib, "SetTriggerDebounce"), 0);
    // The getter asks the box's trigger interface.
    int nError = 1;
    // 25 is the fake box's own answer. With the call count of 1 below, it shows that the value
    // came from the library and is not a default, which would be 0.
    EXPECT_EQ(QxLd_GetTriggerDebounce(m_hDalbox, &nError), 25);
    EXPECT_EQ(nError, 0);
    EXPECT_EQ(OpCount(kDalboxLib, "GetTriggerDebounce"), 1);
    // The trigger mode is the box's own query.
    nError = 1;
    // Again the fake's answer, 5, as opposed to the default of -1 that refused devices get.
    EXPECT_EQ(QxLd_GetTriggerMode(m_hDalbox, &nError), 5);
    EXPECT_EQ(nError, 0);
    EXPECT_EQ(OpCount(kDalboxLib, "GetTriggerMode"), 1);
    // Flags of Kestrin heads only.
    nError = 1;
    // These flags report a box with -79995, the code other calls use for a null or unknown handle,
    // and not with -80000.
    EXPECT_FALSE(QxLd_IsSwapTriggerSignal(m_hDalbox, &nError));
    EXPECT_EQ(nError, -79995);
    nError = 1;
    EXPECT_FALSE(QxLd_IsSupportBiPhaseEncoder(m_hDalbox, &nError));
    EXPECT_EQ(nError, -79995);
}

TEST_F(TriggerExportsTest, CorvaneTriggerModeIsNotAsked)
{
    int nError = 1;
    // Two separate channels: the result is the query's default, -1, and the reason, -80000,
    // arrives through nError.
    EXPECT_EQ(QxLd_GetTriggerMode(m_hCorvane, &nError), -1);
    EXPECT_EQ(nError, -80000);
    EXPECT_EQ(QxLd_SetTriggerMode(m_hCorvane, 2), -80000);
    // The answer alone could also have come from the library, so the empty log is what proves that
    // neither call was passed on.
    EXPECT_EQ(OpCount(kCorvaneLib, "GetTriggerMode"), 0);
    EXPECT_EQ(OpCount(kCorvaneLib, "SetTriggerMode"), 0);
}

// Devices the exports turn away, and the defaults their queries answer.
TEST_F(TriggerExportsTest, DevicesWithoutTheFeatureGetDefaults)
{
    // A readable address that the SDK never gave out, used as an unknown handle. Being a real
    // array, it can be looked at without leaving the test's own memory.
    int aForeign[16] = {};
    struct SCommand {
        const char* szName;
        std::function<int(QxLdDeviceHandle)> fn;
    };
    // Captured by reference in the GetEncoderStatus entry, so it has to live as long as the table
    // does.
    uint32_t aStatus[3] = {};
    // Commands that a Dalbox box is refused too, even though it has a trigger interface of its
    // own.
    const std::vector<SCommand> vetKestrinOnly = {
        {"SetTriggerDelay", [](QxLdDeviceHandle h) { return QxLd_SetTriggerDelay(h, 2, 1); }},
        {"SwapTriggerSignal", [](QxLdDeviceHandle h) { return QxLd_SwapTriggerSignal(h, true); }},
        {"SetEnInPointSignal", [](QxLdDeviceHandle h) { return QxLd_SetEnInPointSignal(h, 1); }},
        {"SetTriggerDebounce", [](QxLdDeviceHandle h) { return QxLd_SetTriggerDebounce(h, 1); }},
        {"GetEncoderStatus", [&](QxLdDeviceHandle h) { return QxLd_GetEncoderStatus(h, aStatus); }},
        {"ResetEncoder", [](QxLdDeviceHandle h) { return QxLd_ResetEncoder(h); }},
    };
    // Commands that need a trigger interface but not a Kestrin head. The loop over them leaves out
    // m_hDalbox, which has such an interface.
    const std::vector<SCommand> vetAnyTrigger = {
        {"GenerateTriggerSignal", [](QxLdDeviceHandle h) { return QxLd_GenerateTriggerSignal(h); }},
        {"SetTriggerPolar", [](QxLdDeviceHandle h) { return QxLd_SetTriggerPolar(h, true); }},
        {"SetTriggerDivCoe", [](QxLdDeviceHandle h) { return QxLd_SetTriggerDivCoe(h, 2); }},
        {"SetStrobeTriggerOutMode", [](QxLdDeviceHandle h) { return QxLd_SetStrobeTriggerOutMode(h, 1); }},
        {"GenerateTriggerOutSignal", [](QxLdDeviceHandle h) { return QxLd_GenerateTriggerOutSignal(h, true); }},
    };
    // A known device of the wrong kind gets -80000, while a null or unknown handle gets -79995.
    for (const SCommand& c : vetKestrinOnly) {
        SCOPED_TRACE(c.szName);
        EXPECT_EQ(c.fn(m_hDalbox), -80000);
        EXPECT_EQ(c.fn(m_hTrellon), -80000);
        EXPECT_EQ(c.fn(nullptr), -79995);
        EXPECT_EQ(c.fn(aForeign), -79995);
    }
    for (const SCommand& c : vetAnyTrigger) {
        SCOPED_TRACE(c.szName);
        EXPECT_EQ(c.fn(m_hTrellon), -80000);  // no trigger interface
        EXPECT_EQ(c.fn(m_hCorvane), -80000);
        EXPECT_EQ(c.fn(nullptr), -79995);
        EXPECT_EQ(c.fn(aForeign), -79995);
    }
    // Setting is refused although the same box answers QxLd_GetTriggerMode with 5.
    EXPECT_EQ(QxLd_SetTriggerMode(m_hDalbox, 1), -80000);

    // Queries: the default comes back with the code.
    struct SQuery {
        const char* szName;
        std::function<int(QxLdDeviceHandle, int*)> fn;
        int nDefault;
        // Kept per query because GetEnInPointSignal answers an unknown handle with -80000, where
        // the rest of the table gives -79995.
        int nForeignCode;
    };
    // Exports that already return int go in directly, and those that return bool are wrapped to
    // fit fn. The defaults are not uniform: GetEnInPointSignal falls back to 1 and GetTriggerMode
    // to -1, the others to 0.
    const std::vector<SQuery> vetQueries = {
        {"GetTriggerPolar", [](QxLdDeviceHandle h, int* p) { return int(QxLd_GetTriggerPolar(h, p)); }, 0, -79995},
        {"GetTriggerDivCoe", QxLd_GetTriggerDivCoe, 0, -79995},
        {"IsIgnoreTriggerExtSignal", [](QxLdDeviceHandle h, int* p) { return int(QxLd_IsIgnoreTriggerExtSignal(h, p)); },
         0, -79995},
        {"IsEnableTriggerHwExtEn", [](QxLdDeviceHandle h, int* p) { return int(QxLd_IsEnableTriggerHwExtEn(h, p)); }, 0,
         -79995},
        {"GetEnInPointSignal", QxLd_GetEnInPointSignal, 1, -80000},
        {"GetStrobeTriggerOutMode", QxLd_GetStrobeTriggerOutMode, 0, -79995},
        {"GetTriggerDebounce", QxLd_GetTriggerDebounce, 0, -79995},
        {"IsTriggerOutOnSignal", [](QxLdDeviceHandle h, int* p) { return int(QxLd_IsTriggerOutOnSignal(h, p)); }, 0,
         -79995},
        {"GetTriggerMode", QxLd_GetTriggerMode, -1, -79995},
    };
    for (const SQuery& q : vetQueries) {
        SCOPED_TRACE(q.szName);
        int nError = 1;
        EXPECT_EQ(q.fn(m_hCorvane, &nError), q.nDefault);
        EXPECT_EQ(nError, -80000);
        // Set back so that the code of the Corvane call cannot pass for that of the unknown
        // handle.
        nError = 1;
        EXPECT_EQ(q.fn(aForeign, &nError), q.nDefault);
        EXPECT_EQ(nError, q.nForeignCode);
        // The error pointer is optional: without it the default is still returned.
        EXPECT_EQ(q.fn(m_hCorvane, nullptr), q.nDefault);
    }
    // The two Kestrin flags turn away every other device and a null handle with -79995.
    for (QxLdDeviceHandle h : {m_hTrellon, m_hCorvane, static_cast<QxLdDeviceHandle>(nullptr)}) {
        int nError = 1;
        EXPECT_FALSE(QxLd_IsSwapTriggerSignal(h, &nError));
        EXPECT_EQ(nError, -79995);
    }
}

TEST_F(TriggerExportsTest, DebounceChecksAnswerInTheResult)
{
    int nError = 123;
    // For a null handle this getter returns the code as its result and leaves nError at 123. An
    // unknown handle is treated differently: DevicesWithoutTheFeatureGetDefaults expects 0 as the
    // result and -79995 in nError.
    EXPECT_EQ(QxLd_GetTriggerDebounce(nullptr, &nError), -79995);
    EXPECT_EQ(nError, 123);
    // Every other query writes the null handle's code.
    EXPECT_EQ(QxLd_GetTriggerDivCoe(nullptr, &nError), 0);
    EXPECT_EQ(nError, -79995);
}

// A plain TEST without the fixture, so nothing here calls QxLd_Init. When run in one process with
// the other tests, it depends on their TearDown having destroyed the SDK.
TEST(TriggerExportsNoSdk, EveryExportAnswersNotInitialised)
{
    qxtest::ScopedWorkDir oDir;
    int aForeign[16] = {};
    int nError = 123;
    EXPECT_EQ(QxLd_GetTriggerDebounce(aForeign, &nError), -60000);
    EXPECT_EQ(nError, 123);
    EXPECT_EQ(QxLd_GenerateTriggerSignal(aForeign), -60000);
    EXPECT_EQ(QxLd_SetTriggerDelay(aForeign, 2, 1), -60000);
    // A null handle gives -60000 here and not -79995, so the SDK check comes before the handle
    // check.
    EXPECT_EQ(QxLd_SetTriggerMode(nullptr, 1), -60000);
    EXPECT_EQ(QxLd_ResetEncoder(aForeign), -60000);
    // The query's own default, 1, is returned even without an SDK, and the code goes to nError.
    EXPECT_EQ(QxLd_GetEnInPointSignal(aForeign, &nError), 1);
    EXPECT_EQ(nError, -60000);
    EXPECT_EQ(QxLd_GetTriggerMode(nullptr, &nError), -1);
    EXPECT_EQ(nError, -60000);
    nError = 1;
    EXPECT_FALSE(QxLd_IsSwapTriggerSignal(aForeign, &nError));
    EXPECT_EQ(nError, -60000);
}

}  // namespace
