// Logistics exports through the C interface on a simulated Kestrin head with its logistics
// side: each export's checks in its order, what each setter sends with command 100, the kept
// copies, the run signal, the starts, the live calibration with its abort, and the rectangle.
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include <qxld/qxld_logistics_tool.h>

#include "capi/tool_rows.h"
#include "sim/sim_color_camera.h"
#include "sim/sim_logistics_head.h"

namespace logistics_exports_test {

using namespace qxtoolrows;
using namespace std::chrono_literals;

// A caller for exports that take a float. The function type in the cast has to match the export's
// real signature, since a float and a double are passed differently.
int HF(const char* n, void* h) { return Call<int (*)(void*, float)>(n, h, 1.0f); }
int HDD(const char* n, void* h) { return Call<int (*)(void*, double, double)>(n, h, 1.0, 2.0); }
// Passes a callback that is not null. The live calibration tests its callback first, so with null
// these rows would answer the null-input code instead of the SDK, handle or tool code they expect.
int HCb(const char* n, void* h) { return Call<int (*)(void*, void (*)(), void*)>(n, h, IgnoreResult, nullptr); }

// The three codes stand for no SDK, a bad handle and a missing tool. Begin is left out because it
// creates the tool, End because it returns no code, and the rectangle export because its code goes
// through a pointer; those are called directly in the tests.
const std::vector<SToolRow> kRows = {
    {"QxLd_SetLogisticsFilterHeight", HD, kNoSdk, kBad, kNoTool},
    {"QxLd_GetLogisticsFilterHeight", HP, kNoSdk, kBad, kNoTool},
    {"QxLd_SetLogisticsSpeed", HD, kNoSdk, kBad, kNoTool},
    {"QxLd_GetLogisticsSpeed", HP, kNoSdk, kBad, kNoTool},
    {"QxLd_SetLogisticsRunMode", HI, kNoSdk, kBad, kNoTool},
    {"QxLd_GetLogisticsRunMode", HP, kNoSdk, kBad, kNoTool},
    {"QxLd_LogisticsGenRunSignal", HU8, kNoSdk, kBad, kNoTool},
    {"QxLd_ResetLogisticsBeginOffsetValue", HD, kNoSdk, kBad, kNoTool},
    {"QxLd_AutoStopForMaxScanBlockLen", HD, kNoSdk, kBad, kNoTool},
    {"QxLd_GetAutoStopForMaxScanBlockLen", HP, kNoSdk, kBad, kNoTool},
    {"QxLd_AutoResetForXTotleLength", HD, kNoSdk, kBad, kNoTool},
    {"QxLd_GetAutoResetForXTotleLength", HP, kNoSdk, kBad, kNoTool},
    {"QxLd_AutoResetForObjectInterval", HD, kNoSdk, kBad, kNoTool},
    {"QxLd_GetAutoResetForObjectInterval", HP, kNoSdk, kBad, kNoTool},
    {"QxLd_AutoResetForObjectTimeOut", HD, kNoSdk, kBad, kNoTool},
    {"QxLd_GetAutoResetForObjectTimeOut", HP, kNoSdk, kBad, kNoTool},
    {"QxLd_SetLogisticsYDelta", HD, kNoSdk, kBad, kNoTool},
    {"QxLd_GetLogisticsYDelta", HP, kNoSdk, kBad, kNoTool},
    {"QxLd_SetLogisticsObjMinPoint", HI, kNoSdk, kBad, kNoTool},
    {"QxLd_GetLogisticsObjMinPoint", HP, kNoSdk, kBad, kNoTool},
    {"QxLd_SetLogisticsSplitObjDeltaHeight", HI, kNoSdk, kBad, kNoTool},
    {"QxLd_GetLogisticsSplitObjDeltaHeight", HP, kNoSdk, kBad, kNoTool},
    {"QxLd_SetLogisticsScanDelay", HI, kNoSdk, kBad, kNoTool},
    {"QxLd_GetLogisticsScanDelay", HP, kNoSdk, kBad, kNoTool},
    {"QxLd_SetLogisticsScanMaxLine", HI, kNoSdk, kBad, kNoTool},
    {"QxLd_GetLogisticsScanMaxLine", HP, kNoSdk, kBad, kNoTool},
    {"QxLd_SetLogisticsEncodeDistance", HF, kNoSdk, kBad, kNoTool},
    {"QxLd_GetLogisticsEncodeDistance", HP, kNoSdk, kBad, kNoTool},
    {"QxLd_SetLogisticsPackageSyncType", HI, kNoSdk, kBad, kNoTool},
    {"QxLd_GetLogisticsPackageSyncType", HP, kNoSdk, kBad, kNoTool},
    {"QxLd_EnableLogisticsOutputClipImageMode", HI, kNoSdk, kBad, kNoTool},
    {"QxLd_SetLogisticsDetectDataType", HI, kNoSdk, kBad, kNoTool},
    {"QxLd_StartLogisticsAutoDetect", HCb, kNoSdk, kBad, kNoTool},
    {"QxLd_StopLogisticsAutoDetect", H, kNoSdk, kBad, kNoTool},
    {"QxLd_LogisticsCalibration", H, kNoSdk, kBad, kNoTool},
    {"QxLd_LogisticsCalibrationEx", HCb, kNoSdk, kBad, kNoTool},
    {"QxLd_LogisticsAbortCalibrationEx", H, kNoSdk, kBad, kNoTool},
    {"QxLd_ClearLogisticsCalibration", H, kNoSdk, kBad, kNoTool},
    {"QxLd_LogisticsIsCalibration", HP, kNoSdk, kBad, kNoTool},
    {"QxLd_SetLogisticsCalibAngleRange", HDD, kNoSdk, kBad, kNoTool},
    {"QxLd_SetLogisticsCalibAngleStep", HD, kNoSdk, kBad, kNoTool},
    {"QxLd_GetLogisticsBasePlaneHeight", HP, kNoSdk, kBad, kNoTool},
    {"QxLd_QueryLogisticsInverseRT", HP, kNoSdk, kBad, kNoTool},
};

// The getters that write through their pointer: a null one is -79993 after S and H.
const char* const kGetters[] = {
    "QxLd_GetLogisticsFilterHeight", "QxLd_GetLogisticsSpeed", "QxLd_GetLogisticsRunMode",
    "QxLd_GetAutoStopForMaxScanBlockLen", "QxLd_GetAutoResetForXTotleLength", "QxLd_GetAutoResetForObjectInterval",
    "QxLd_GetAutoResetForObjectTimeOut", "QxLd_GetLogisticsYDelta", "QxLd_GetLogisticsObjMinPoint",
    "QxLd_GetLogisticsSplitObjDeltaHeight", "QxLd_GetLogisticsScanDelay", "QxLd_GetLogisticsScanMaxLine",
    "QxLd_GetLogisticsEncodeDistance", "QxLd_GetLogisticsPackageSyncType", "QxLd_LogisticsIsCalibration",
    "QxLd_GetLogisticsBasePlaneHeight", "QxLd_QueryLogisticsInverseRT",
};

TEST(LogisticsExportsBeforeInit, EveryRowAnswersItsNoSdkCode)
{
    CheckBeforeInit(kRows);
    EXPECT_EQ(QxLd_BeginDetectLogistics(nullptr), kNoSdk);
    // It has no result to compare; it only has to return when there is neither an SDK nor a
    // handle.
    QxLd_EndDetectLogistics(nullptr);
    int nCode = 0;
    const SQxLdRect sRect = QxLd_GetLogisticsRectFromPoints(nullptr, nullptr, 0, 0, &nCode);
    // The rectangle export reports the bad handle even before initialisation, where the rows above
    // report the missing SDK.
    EXPECT_EQ(nCode, kBad);
    EXPECT_EQ(sRect.nX1, 0);
}

// Does nothing with a parcel: the tests need a valid callback and look only at codes and at what
// was sent.
void OnParcel(int32_t, const SQxLdLogisticsResultData*, void*) {}

std::vector<uint8_t> Bytes(const void* p, size_t n)
{
    const auto* b = static_cast<const uint8_t*>(p);
    return std::vector<uint8_t>(b, b + n);
}
// Gives the raw bytes of a value in the form the simulated head records them. The type of the
// argument decides the length: 12.5 gives eight bytes, 0.5f and int32_t{2} give four. An expected
// value must therefore be written in the exact type that is sent.
template <class T>
std::vector<uint8_t> ValueBytes(T t)
{
    return Bytes(&t, sizeof(t));
}

class LogisticsExports : public qxadv::SmallSensorExportTest {
protected:
    void _BeforeOpen() override
    {
        // Set before the head is opened, so that later lookups of this variable find the fakes.
        // The last argument 1 replaces a value that the environment may already have.
        setenv("QXLD_ALGO_DIR", QXLD_FAKES_DIR, 1);
        m_pLogistics = std::make_unique<CQxSimLogisticsHead>(*m_pHead);
    }
    void TearDown() override
    {
        // The SDK is shut down while the simulated head and its logistics side still exist, so
        // nothing it has running is left talking to a destroyed object. The logistics side is
        // released last.
        QxLd_Destroy();
        qxadv::SmallSensorExportTest::TearDown();
        m_pLogistics.reset();
    }
    // Creates the tool that the exports need and then empties the call list, so that a test sees
    // only the calls it causes itself. A test of the missing-tool codes must not use it.
    void Begin()
    {
        ASSERT_EQ(QxLd_BeginDetectLogistics(m_hKestrin), 0);
        m_pLogistics->ClearCalls();
    }
    // Parameter numbers of the command-100 calls since the last clear.
    std::vector<uint32_t> Ids()
    {
        // The order of sending is kept, which lets tests use front() for the first call after a
        // clear.
        std::vector<uint32_t> v;
        for (const SQxSimParamCall& c : m_pLogistics->Calls()) {
            v.push_back(c.nId);
        }
        return v;
    }
    // Looks for the number anywhere in the list, so other calls before or after it do not matter.
    // An empty list gives false.
    bool Sent(uint32_t nId)
    {
        for (uint32_t n : Ids()) {
            if (n == nId) {
                return true;
            }
        }
        return false;
    }

    std::unique_ptr<CQxSimLogisticsHead> m_pLogistics;
};

TEST_F(LogisticsExports, NullHandleAndMissingToolCodes)
{
    // Begin has not been called, so the open Kestrin handle is valid but has no tool.
    CheckNullAndNoTool(kRows, m_hKestrin);
    EXPECT_EQ(QxLd_BeginDetectLogistics(m_hDalbox), QXLD_E_CREATE_TOOL);
    // A null out-pointer comes before the tool.
    for (const char* sz : kGetters) {
        // The two checks fix the order. An open head without a tool and with a null pointer
        // reports the pointer, so the pointer is tested before the tool; with the handle null too,
        // the handle is reported, so it is tested before the pointer.
        EXPECT_EQ(Call<int (*)(void*, void*)>(sz, m_hKestrin, nullptr), QXLD_E_NULL_INPUT) << sz;
        EXPECT_EQ(Call<int (*)(void*, void*)>(sz, nullptr, nullptr), kBad) << sz;
    }
    // The live calibration tests its callback before the handle.
    EXPECT_EQ(QxLd_LogisticsCalibrationEx(nullptr, nullptr, nullptr), QXLD_E_NULL_INPUT);
    // Here the null callback has its own code, different from the null-input code of the live
    // calibration, and it too is reported before the missing tool.
    EXPECT_EQ(QxLd_StartLogisticsAutoDetect(m_hKestrin, nullptr, nullptr), QXLD_E_NULL_CALLBACK);
    int nCode = 0;
    const SQxLd3DPoint sPoint{1, 2, 3};
    QxLd_GetLogisticsRectFromPoints(m_hKestrin, &sPoint, 1, 0, &nCode);
    EXPECT_EQ(nCode, QXLD_E_TOOL_MISSING);
    QxLd_GetLogisticsRectFromPoints(m_hDalbox, &sPoint, 1, 0, &nCode);
    EXPECT_EQ(nCode, kBad) << "no Kestrin head";
    // The list was never cleared in this test, so being empty also covers the time since the head
    // was opened.
    EXPECT_TRUE(m_pLogistics->Calls().empty()) << "nothing reached the head";
}

TEST_F(LogisticsExports, EachSetterSendsItsParameterAndTheGetterAnswersTheCopy)
{
    Begin();
    // One setter with the parameter number and bytes it must send, and a getter that returns its
    // answer as bytes. Using bytes on both sides lets double, int and float exports share one
    // loop.
    struct SParam {
        uint32_t nId;
        std::function<int()> fnSet;
        std::vector<uint8_t> vetBytes;
        std::function<std::vector<uint8_t>()> fnGet;
    };
    // Turns a getter that writes a double through a pointer into one that returns bytes. The inner
    // lambda holds fnGet by value, because it is called long after D has returned.
    auto D = [](auto fnGet) {
        return [fnGet]() {
            double d = 0;
            EXPECT_EQ(fnGet(&d), 0);
            return ValueBytes(d);
        };
    };
    // The same for int getters. The value is converted to int32_t so that its four bytes match the
    // width expected on the wire.
    auto I = [](auto fnGet) {
        return [fnGet]() {
            int n = 0;
            EXPECT_EQ(fnGet(&n), 0);
            return ValueBytes(int32_t{n});
        };
    };
    // A local copy of the handle that the lambdas can capture by value; a class member cannot be
    // captured by name directly.
    void* h = m_hKestrin;
    const std::vector<SParam> vetParams = {
        {4, [h] { return QxLd_SetLogisticsFilterHeight(h, 12.5); }, ValueBytes(12.5),
         D([h](double* p) { return QxLd_GetLogisticsFilterHeight(h, p); })},
        {7, [h] { return QxLd_SetLogisticsSpeed(h, 300.0); }, ValueBytes(300.0),
         D([h](double* p) { return QxLd_GetLogisticsSpeed(h, p); })},
        {9, [h] { return QxLd_SetLogisticsRunMode(h, 2); }, ValueBytes(int32_t{2}),
         I([h](int* p) { return QxLd_GetLogisticsRunMode(h, p); })},
        {12, [h] { return QxLd_AutoStopForMaxScanBlockLen(h, 1500.0); }, ValueBytes(1500.0),
         D([h](double* p) { return QxLd_GetAutoStopForMaxScanBlockLen(h, p); })},
        {14, [h] { return QxLd_AutoResetForXTotleLength(h, 2500.0); }, ValueBytes(2500.0),
         D([h](double* p) { return QxLd_GetAutoResetForXTotleLength(h, p); })},
        {16, [h] { return QxLd_AutoResetForObjectInterval(h, 35.0); }, ValueBytes(35.0),
         D([h](double* p) { return QxLd_GetAutoResetForObjectInterval(h, p); })},
        {18, [h] { return QxLd_AutoResetForObjectTimeOut(h, 45.0); }, ValueBytes(45.0),
         D([h](double* p) { return QxLd_GetAutoResetForObjectTimeOut(h, p); })},
        {20, [h] { return QxLd_SetLogisticsYDelta(h, 0.75); }, ValueBytes(0.75),
         D([h](double* p) { return QxLd_GetLogisticsYDelta(h, p); })},
        {23, [h] { return QxLd_SetLogisticsObjMinPoint(h, 40); }, ValueBytes(int32_t{40}),
         I([h](int* p) { return QxLd_GetLogisticsObjMinPoint(h, p); })},
        {25, [h] { return QxLd_SetLogisticsSplitObjDeltaHeight(h, 6); }, ValueBytes(int32_t{6}),
         I([h](int* p) { return QxLd_GetLogisticsSplitObjDeltaHeight(h, p); })},
        {27, [h] { return QxLd_SetLogisticsScanDelay(h, 8); }, ValueBytes(int32_t{8}),
         I([h](int* p) { return QxLd_GetLogisticsScanDelay(h, p); })},
        {29, [h] { return QxLd_SetLogisticsScanMaxLine(h, 900); }, ValueBytes(int32_t{900}),
         I([h](int* p) { return QxLd_GetLogisticsScanMaxLine(h, p); })},
        {38, [h] { return QxLd_SetLogisticsEncodeDistance(h, 0.5f); }, ValueBytes(0.5f),
         [h]() {
             float f = 0;
             EXPECT_EQ(QxLd_GetLogisticsEncodeDistance(h, &f), 0);
             return ValueBytes(f);
         }},
    };
    for (const SParam& s : vetParams) {
        SCOPED_TRACE(s.nId);
        // Each round starts with an empty list, so front() below belongs to this setter and not to
        // the previous row.
        m_pLogistics->ClearCalls();
        ASSERT_EQ(s.fnSet(), 0);
        const std::vector<SQxSimParamCall> vet = m_pLogistics->Calls();
        ASSERT_FALSE(vet.empty());
        // Only the first call is compared, so a setter may send more after it. For the filter
        // height that is number 4 with the eight bytes of 12.5.
        EXPECT_EQ(vet.front().nId, s.nId);
        EXPECT_EQ(vet.front().vetValue, s.vetBytes);
        // The bytes that were sent are also the expected answer of the getter, so one value checks
        // both directions.
        EXPECT_EQ(s.fnGet(), s.vetBytes) << "the kept copy";
    }
    // The sync type is sent with 42 and read back from the head as 43.
    m_pLogistics->ClearCalls();
    ASSERT_EQ(QxLd_SetLogisticsPackageSyncType(h, 3), 0);
    EXPECT_EQ(Ids().front(), 42u);
    // The head is given 5 after 3 was set. Reading 5 proves that this getter asks the head, unlike
    // the getters in the table, which answer from the copy.
    m_pLogistics->SetValue(43, ValueBytes(int32_t{5}));
    int nType = 0;
    ASSERT_EQ(QxLd_GetLogisticsPackageSyncType(h, &nType), 0);
    EXPECT_EQ(nType, 5);
    EXPECT_TRUE(Sent(43));
    m_pLogistics->ClearCalls();
    // The offset reset has no getter, so only the number 6 and the value it sends are checked.
    ASSERT_EQ(QxLd_ResetLogisticsBeginOffsetValue(h, 120.0), 0);
    EXPECT_EQ(Ids().front(), 6u);
    EXPECT_EQ(m_pLogistics->Calls().front().vetValue, ValueBytes(120.0));
}

TEST_F(LogisticsExports, RefusedValuesKeepTheOldOnesAndTheRunSignalFollowsTheMode)
{
    Begin();
    // An accepted value comes first, so there is a known old speed to fall back on.
    ASSERT_EQ(QxLd_SetLogisticsSpeed(m_hKestrin, 200.0), 0);
    // From here the head answers -7 to parameter 7. The setter hides that code, so a caller learns
    // of the refusal only by reading the speed back: still 200, not 500.
    m_pLogistics->Refuse(7, -7);
    EXPECT_EQ(QxLd_SetLogisticsSpeed(m_hKestrin, 500.0), 0) << "0 whatever the head said";
    double dSpeed = 0;
    ASSERT_EQ(QxLd_GetLogisticsSpeed(m_hKestrin, &dSpeed), 0);
    EXPECT_EQ(dSpeed, 200.0);

    // Mode 0 is the mode in which the run signal is refused on the host side.
    ASSERT_EQ(QxLd_SetLogisticsRunMode(m_hKestrin, 0), 0);
    m_pLogistics->ClearCalls();
    EXPECT_EQ(QxLd_LogisticsGenRunSignal(m_hKestrin, 1), QXLD_E_NOT_SUPPORTED);
    EXPECT_FALSE(Sent(11)) << "nothing sent in mode 0";

    ASSERT_EQ(QxLd_SetLogisticsRunMode(m_hKestrin, 1), 0);
    // For the run mode the head's refusal is returned as it came, in contrast to the speed. The
    // kept mode must stay 1, because the run signal decides by that copy.
    m_pLogistics->Refuse(9, -7);
    EXPECT_EQ(QxLd_SetLogisticsRunMode(m_hKestrin, 0), -7);
    int nMode = 0;
    ASSERT_EQ(QxLd_GetLogisticsRunMode(m_hKestrin, &nMode), 0);
    EXPECT_EQ(nMode, 1);
    m_pLogistics->ClearCalls();
    EXPECT_EQ(QxLd_LogisticsGenRunSignal(m_hKestrin, 1), 0) << "still run mode 1";
    // An assertion, since front() on the next line would be undefined on an empty list.
    ASSERT_TRUE(Sent(11));
    // The signal value travels as a four-byte integer.
    EXPECT_EQ(m_pLogistics->Calls().front().vetValue, ValueBytes(int32_t{1}));
}

TEST_F(LogisticsExports, StartsOutputOptionsAndTheSyncTypeGetter)
{
    // The pointer check comes before the tool check, so no Begin is needed to see it.
    EXPECT_EQ(QxLd_GetLogisticsPackageSyncType(m_hKestrin, nullptr), QXLD_E_NULL_INPUT) << "without tool";
    Begin();
    EXPECT_EQ(QxLd_EnableLogisticsOutputClipImageMode(m_hKestrin, 1), QXLD_E_NOT_SUPPORTED) << "no colour camera";
    EXPECT_EQ(QxLd_SetLogisticsDetectDataType(m_hKestrin, 3), 0);
    ASSERT_EQ(QxLd_StartLogisticsAutoDetect(m_hKestrin, OnParcel, nullptr), 0);
    // A second start must not replace the one that is running. It is refused until a stop has
    // ended the first, after which the same call succeeds again.
    EXPECT_EQ(QxLd_StartLogisticsAutoDetect(m_hKestrin, OnParcel, nullptr), QXLD_E_BUSY);
    EXPECT_EQ(QxLd_StopLogisticsAutoDetect(m_hKestrin), 0);
    ASSERT_EQ(QxLd_StartLogisticsAutoDetect(m_hKestrin, OnParcel, nullptr), 0) << "the stop ended the first run";
    EXPECT_EQ(QxLd_StopLogisticsAutoDetect(m_hKestrin), 0);
    // Ends the tool but leaves the head open. The handle therefore stays valid and the stop
    // reports the missing tool instead of a bad handle.
    QxLd_EndDetectLogistics(m_hKestrin);
    EXPECT_EQ(QxLd_StopLogisticsAutoDetect(m_hKestrin), kNoTool);
}

TEST_F(LogisticsExports, AbortEndsALiveCalibrationAndAStaleAbortDoesNot)
{
    Begin();
    // An abort while nothing runs is forgotten by the next calibration.
    EXPECT_EQ(QxLd_LogisticsAbortCalibrationEx(m_hKestrin), 0);
    // The first round follows an abort that hit nothing, the second an abort that ended a run.
    // Both must begin without a leftover request, or the calibration would return at once.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        std::atomic<bool> bAborting{false};
        std::atomic<bool> bReturnedEarly{false};
        std::atomic<int> nResult{1};
        // The live calibration blocks its caller until it ends, so it needs its own thread while
        // this one sends the abort.
        std::thread t([&] {
            nResult = QxLd_LogisticsCalibrationEx(m_hKestrin, OnParcel, nullptr);
            // Read right after the calibration returns: if the main thread had not yet announced
            // the abort, the run ended by itself.
            bReturnedEarly = !bAborting.load();
        });
        // Time for the calibration to get going, and for a stale abort to show itself as an early
        // return.
        std::this_thread::sleep_for(150ms);
        // A calibration may clear the old result when it starts. Dropping the calls up to here
        // means that the number 3 found later was sent after this point.
        m_pLogistics->ClearCalls();
        // Raised before the abort is sent. In the other order the calibration could return between
        // the two lines and be counted as early.
        bAborting = true;
        EXPECT_EQ(QxLd_LogisticsAbortCalibrationEx(m_hKestrin), 0);
        // Both results are written by the thread, so they are read only after it has finished.
        t.join();
        EXPECT_FALSE(bReturnedEarly) << "the calibration ran until the abort";
        EXPECT_EQ(nResult.load(), -79920);
        EXPECT_TRUE(Sent(3)) << "the head's calibration cleared";
    }
}

TEST_F(LogisticsExports, RectangleCodesAndItsOptionalCodePointer)
{
    Begin();
    const SQxLd3DPoint arrPoints[2] = {{0, 0, 900}, {10, 10, 900}};
    int nCode = 1;
    const SQxLdRect sWith = QxLd_GetLogisticsRectFromPoints(m_hKestrin, arrPoints, 2, 0, &nCode);
    EXPECT_EQ(nCode, 0);
    const SQxLdRect sWithout = QxLd_GetLogisticsRectFromPoints(m_hKestrin, arrPoints, 2, 0, nullptr);
    // Compares the whole structure, so the missing code pointer may not alter any member.
    EXPECT_EQ(std::memcmp(&sWith, &sWithout, sizeof(sWith)), 0) << "the same rectangle without a code pointer";
    // Bad points: -59998 and a zero rectangle.
    const SQxLdRect sNull = QxLd_GetLogisticsRectFromPoints(m_hKestrin, nullptr, 3, 0, &nCode);
    EXPECT_EQ(nCode, QXLD_E_INVALID_ARG);
    // Joining the members with a bitwise or gives 0 only when all four are 0.
    EXPECT_EQ(sNull.nX0 | sNull.nX1 | sNull.nY0 | sNull.nY1, 0);
    // A negative count is refused even with a valid pointer.
    QxLd_GetLogisticsRectFromPoints(m_hKestrin, arrPoints, -1, 0, &nCode);
    EXPECT_EQ(nCode, QXLD_E_INVALID_ARG);
    // A null pointer is an error only when points are promised: with a count of 3 it is refused,
    // with 0 it is accepted.
    QxLd_GetLogisticsRectFromPoints(m_hKestrin, nullptr, 0, 0, &nCode);
    EXPECT_EQ(nCode, 0) << "no points, no rectangle";
    double dInverse[16] = {};
    ASSERT_EQ(QxLd_QueryLogisticsInverseRT(m_hKestrin, dInverse), 0);
    double dBase = -1;
    ASSERT_EQ(QxLd_GetLogisticsBasePlaneHeight(m_hKestrin, &dBase), 0);
    EXPECT_EQ(QxLd_SetLogisticsCalibAngleRange(m_hKestrin, -5, 5), 0);
    EXPECT_EQ(QxLd_SetLogisticsCalibAngleStep(m_hKestrin, 0.5), 0);
    QxLdBool bCalibrated = true;
    EXPECT_EQ(QxLd_LogisticsIsCalibration(m_hKestrin, &bCalibrated), 0);
    EXPECT_TRUE(Sent(2));
}

}  // namespace logistics_exports_test

namespace logistics_exports_test {

// A head whose calibration record carries the identity transform and a base plane height.
class LogisticsCalibExports : public LogisticsExports {
protected:
    void _BeforeOpen() override
    {
        // The base hook has to come first, because it creates the logistics side that receives the
        // record.
        LogisticsExports::_BeforeOpen();
        const double dIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        m_pLogistics->SetCalibResult(0, 0, dIdentity, 812.5);
    }
};

TEST_F(LogisticsCalibExports, APlainCalibrationFillsTheReadOuts)
{
    Begin();
    // The call returns after the whole calibration, so the values can be read straight away
    // without a thread.
    ASSERT_EQ(QxLd_LogisticsCalibration(m_hKestrin), 0);
    // The record is fetched with number 22 after the start; the read-outs below are answered from
    // it.
    EXPECT_TRUE(Sent(3) && Sent(1) && Sent(22)) << "cleared, started and read";
    double dBase = 0;
    ASSERT_EQ(QxLd_GetLogisticsBasePlaneHeight(m_hKestrin, &dBase), 0);
    EXPECT_EQ(dBase, 812.5);
    double dInverse[16] = {};
    ASSERT_EQ(QxLd_QueryLogisticsInverseRT(m_hKestrin, dInverse), 0);
    for (int i = 0; i < 16; ++i) {
        // In a 4 by 4 matrix stored as 16 numbers the diagonal lies at 0, 5, 10 and 15, the
        // multiples of 5. The inverse of the identity is the identity again, so those are 1 and
        // the rest 0.
        EXPECT_EQ(dInverse[i], i % 5 == 0 ? 1.0 : 0.0) << i;
    }
    const SQxLd3DPoint arrPoints[3] = {{-10, -5, 1000}, {10, 5, 1000}, {0, 0, 1000}};
    int nCode = 1;
    const SQxLdRect sRect = QxLd_GetLogisticsRectFromPoints(m_hKestrin, arrPoints, 3, 0, &nCode);
    ASSERT_EQ(nCode, 0);
    const SQxLdRect sAgain = QxLd_GetLogisticsRectFromPoints(m_hKestrin, arrPoints, 3, 0, nullptr);
    EXPECT_EQ(std::memcmp(&sRect, &sAgain, sizeof(sRect)), 0) << "the same rectangle without a code pointer";
}

}  // namespace logistics_exports_test

namespace logistics_exports_test {

// A head with a colour camera whose model puts belt point (x, y, 1000) at colour pixel
// (x + 80, y + 60): identity calibration, focal length 1000, no offset or shift. The colour
// image is smaller than the head's sensor, over which the forward map spans.
class LogisticsColorExports : public LogisticsExports {
protected:
    void _BeforeOpen() override
    {
        // Builds the logistics side first, since the colour model is handed to it below.
        LogisticsExports::_BeforeOpen();
        SQxSimColorCameraConfig sColor;
        sColor.nWidth = 160;
        sColor.nHeight = 120;
        m_pColor = std::make_unique<CQxSimColorCamera>(*m_pHead, sColor);
        SQxSimColorModel m;
        // Read as a reprojection matrix, this takes (u, v, d, 1) to (u - 80, v - 60, 1000, d /
        // 60). With d = 60 the divisor is 1, which gives the point (u - 80, v - 60, 1000). Pixel
        // (10, 30) thus belongs to belt point (-70, -30).
        const double dQ[16] = {1, 0, 0, -80, 0, 1, 0, -60, 0, 0, 0, 1000, 0, 0, 1.0 / 60.0, 0};
        std::memcpy(m.dQ, dQ, sizeof(dQ));
        m.nWidth = 160;
        m.nHeight = 120;
        m_pLogistics->SetColorModel(m);
    }
    void TearDown() override
    {
        // The base teardown shuts the SDK down, so the camera is released only when nothing uses
        // it any more.
        LogisticsExports::TearDown();
        m_pColor.reset();
    }
    std::unique_ptr<CQxSimColorCamera> m_pColor;
};

TEST_F(LogisticsColorExports, TheKernelRectangleComesBackWithItsFarCornersAdded)
{
    Begin();
    // The two points fall on pixels (10, 30) and (19, 39). With the far ends one past the last
    // pixel, the kernel's rectangle is (10, 20, 30, 40), given as x from, x to, y from, y to.
    const SQxLd3DPoint arrPoints[2] = {{-70, -30, 1000}, {-61, -21, 1000}};
    int nCode = 1;
    const SQxLdRect sRect = QxLd_GetLogisticsRectFromPoints(m_hKestrin, arrPoints, 2, 0, &nCode);
    ASSERT_EQ(nCode, 0);
    EXPECT_EQ(sRect.nX0, 10);
    // The far values are sums of near and far: 10 + 20 = 30 here, and 30 + 40 = 70 for nY1.
    // Callers get these sums, not the kernel's 20 and 40.
    EXPECT_EQ(sRect.nX1, 30);
    EXPECT_EQ(sRect.nY0, 30);
    EXPECT_EQ(sRect.nY1, 70);
    // The belt carried the outline 5 mm on: the kernel's (5, 15, 30, 40).
    const SQxLdRect sMoved = QxLd_GetLogisticsRectFromPoints(m_hKestrin, arrPoints, 2, 5.0, nullptr);
    // The offset of 5 is taken from x only, so the pixels run from 5 to 14 and the far value is 5
    // + 15 = 20. The y values stay as they were.
    EXPECT_EQ(sMoved.nX0, 5);
    EXPECT_EQ(sMoved.nX1, 20);
    EXPECT_EQ(sMoved.nY0, 30);
    EXPECT_EQ(sMoved.nY1, 70);
}

}  // namespace logistics_exports_test
