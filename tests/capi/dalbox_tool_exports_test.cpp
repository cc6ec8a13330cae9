// Counter and gangue exports through the C interface on the fake Dalbox box: each export's
// checks in its order, what reaches the box, and the records handed out.
#include <cstring>
#include <string>

#include <qxld/qxld_counter.h>
#include <qxld/qxld_gangue.h>

#include "capi/tool_rows.h"
#include "fakes/fake_op_log.h"

namespace dalbox_tool_exports_test {

using namespace qxtoolrows;

// Runs the counter and gangue exports against a fake Dalbox box, first for their refusals and then
// for real work. The refusals are tables: a row names an export, a small caller that supplies its
// arguments, and the codes expected without the SDK, with a null handle and without a tool. The
// working tests begin a tool, call its exports and read from the fake's log, through LastOp, what
// reached the box. That log lives in the loaded library and outlasts a single test, so SetUp
// empties it.
constexpr int kNoBox = QXLD_E_NOT_SUPPORTED;

// The export is picked by name at run time, so the signature spelled out here has to match the
// real one; the compiler cannot check it.
int HU64(const char* n, void* h) { return Call<int (*)(void*, uint64_t)>(n, h, uint64_t{0x0000000200000001}); }
int HUU(const char* n, void* h) { return Call<int (*)(void*, unsigned, unsigned)>(n, h, 10u, 20u); }
// Releases whatever was handed out, so a call that succeeds leaks nothing. After a refusal p is
// still null, and releasing that does nothing.
int HStop(const char* n, void* h)
{
    SQxLdCounterResult* p = nullptr;
    const int nCode = Call<int (*)(void*, SQxLdCounterResult**)>(n, h, &p);
    QxLd_ReleaseCounterRes(&p);
    return nCode;
}
// Folds two answers into the one number a row can hold: 1 for true, otherwise the reported code.
// The code starts at 1, so an export that reports nothing does not look like a success with 0.
int HIsStatus(const char* n, void* h)
{
    int nCode = 1;
    const bool b = Call<QxLdBool (*)(void*, int*)>(n, h, &nCode) != 0;
    return b ? 1 : nCode;
}

const std::vector<SToolRow> kCounterRows = {
    {"QxLd_ConfigCounterRunSpeedValue", HD, kNoSdk, kBad, kNoTool},
    {"QxLd_CounterConfigDetectRange", HUU, kNoSdk, kBad, kNoTool},
    // "T only": the mark size has no SDK or handle test.
    {"QxLd_CounterConfigMarkSize", HU64, kNoTool, kNoTool, kNoTool},
    {"QxLd_EnableSimpleResultMode", HU8, kNoSdk, kBad, kNoTool},
    {"QxLd_DetectCounterLaser", HI, kNoSdk, kBad, kNoTool},
    {"QxLd_CounterStartFromLaser", HStart, kNoSdk, kBad, kNoTool},
    {"QxLd_CounterStopLaserGetRes", HStop, kNoSdk, kBad, kNoTool},
    {"QxLd_GetCounterLaser2DResult", HPoints, kNoResult, kNoResult, kNoResult},
    {"QxLd_GetCounterLaser3DResult", HPoints, kNoResult, kNoResult, kNoResult},
    {"QxLd_GetCounterLaserResultPointCount", H, 0, 0, 0},
};

// The last three rows have to stay last and in this order, because GangueCodesWithoutTool cuts
// them off by position: of 22 rows it checks the first 19 as tool rows and picks the two threshold
// rows by index. New tool rows go above them.
const std::vector<SToolRow> kGangueRows = {
    {"QxLd_CalibrationGangue", H, kNoSdk, kBad, kNoTool},
    {"QxLd_DetectGangue", HI, kNoSdk, kBad, kNoTool},
    {"QxLd_SetGangueDetectParam", HP, kNoSdk, kBad, kNoTool},
    {"QxLd_GetGangueDetectParam", HP, kNoSdk, kBad, kNoTool},
    {"QxLd_SetGanguePLCNetwork", HP, kNoSdk, kBad, kNoTool},
    {"QxLd_GetGanguePLCNetwork", HP, kNoSdk, kBad, kNoTool},
    {"QxLd_SetGanguePointInterval", HI, kNoSdk, kBad, kNoTool},
    {"QxLd_GetGanguePointInterval", HP, kNoSdk, kBad, kNoTool},
    {"QxLd_SetGangueConveyorBeltSpeed", HD, kNoSdk, kBad, kNoTool},
    {"QxLd_GetGangueConveyorBeltSpeed", HP, kNoSdk, kBad, kNoTool},
    {"QxLd_EnableGangueFilterBaseHeight", HU8, kNoSdk, kBad, kNoTool},
    {"QxLd_IsEnableGangueFilterBaseHeight", HIsStatus, kNoSdk, kBad, kNoTool},
    {"QxLd_GetGangueObjResult", HPoints, kNoSdk, kBad, kNoTool},
    {"QxLd_GetGangue2DResult", HPoints, kNoResult, kNoResult, kNoResult},
    {"QxLd_GetGangue3DResult", HPoints, kNoResult, kNoResult, kNoResult},
    {"QxLd_GetGangueResultPointCount", H, 0, 0, 0},
    {"QxLd_GetGangueImageResult", HPP, kNoResult, kNoResult, kNoResult},
    {"QxLd_StartAutoDetectGangue", HStart, kNoSdk, kBad, kNoTool},
    {"QxLd_StopAutoDetectGangue", H, kNoSdk, kBad, kNoTool},
    // The box itself: no tool needed, a head that is no Dalbox box misses.
    {"QxLd_SetGangueThres", HI, kNoSdk, kBad, kNoBox},
    {"QxLd_GetGangueThres", HP, kNoSdk, kBad, kNoBox},
    // Any miss is a bad handle, the SDK's included.
    {"QxLd_SetGangueTargetCount", HI, kBad, kBad, kBad},
};

// A plain TEST without the fixture, so no SDK is brought up for it. The two End calls return
// nothing; for them the test shows just that a null handle is survived.
TEST(DalboxToolExportsBeforeInit, EveryRowAnswersItsNoSdkCode)
{
    CheckBeforeInit(kCounterRows);
    CheckBeforeInit(kGangueRows);
    EXPECT_EQ(QxLd_BeginDetectCounter(nullptr, 1), kNoSdk);
    EXPECT_EQ(QxLd_BeginDetectGangue(nullptr), kNoSdk);
    EXPECT_EQ(QxLd_SetCounterDetectMode(nullptr, 1), kNoSdk);
    QxLd_EndDetectCounter(nullptr);
    QxLd_EndDetectGangue(nullptr);
    int nCode = 0;
    EXPECT_FALSE(QxLd_IsEnableGangueFilterBaseHeight(nullptr, &nCode));
    EXPECT_EQ(nCode, kNoSdk);
    // Releasing nothing does nothing.
    QxLd_ReleaseCounterRes(nullptr);
    SQxLdCounterResult* p = nullptr;
    QxLd_ReleaseCounterRes(&p);
    EXPECT_EQ(p, nullptr);
}

class DalboxToolExports : public qxadv::AdvancedExportTest {
protected:
    void SetUp() override
    {
        // The base goes first because the reset reaches only a library that is already loaded.
        // Coming second, it also drops whatever the base set-up sent to the box.
        qxadv::AdvancedExportTest::SetUp();
        QxFakeResetOpsInBox();
    }
    // RTLD_NOLOAD finds the library only if it is already in the process and never loads it. A
    // handle that is found carries a reference of its own, which the callers drop with dlclose.
    static void* Box() { return dlopen(QXLD_FAKES_DIR "/libQxDalboxDevice.so", RTLD_NOW | RTLD_NOLOAD); }
    static void QxFakeResetOpsInBox()
    {
        void* p = Box();
        // A null handle must not reach dlsym: with glibc it equals RTLD_DEFAULT and would search
        // the whole process instead of the box's library.
        if (auto fn = p != nullptr ? reinterpret_cast<void (*)()>(dlsym(p, "QxFakeResetOps")) : nullptr) {
            fn();
        }
        if (p != nullptr) {
            dlclose(p);
        }
    }
    // The last arguments of szOp at the box ("" when it never came), and its number of calls.
    static std::string LastOp(const char* szOp, int* pnCalls = nullptr)
    {
        void* p = Box();
        auto fn = p != nullptr ? reinterpret_cast<decltype(&QxFakeLastOp)>(dlsym(p, "QxFakeLastOp")) : nullptr;
        char sz[128] = {};
        const int nCalls = fn != nullptr ? fn(szOp, sz, sizeof(sz)) : 0;
        if (p != nullptr) {
            dlclose(p);
        }
        // The count tells an operation that never came from one that came with empty arguments, as
        // both give an empty text.
        if (pnCalls != nullptr) {
            *pnCalls = nCalls;
        }
        return nCalls > 0 ? std::string(sz) : std::string();
    }
};

TEST_F(DalboxToolExports, CounterCodesWithoutTool)
{
    CheckNullAndNoTool(kCounterRows, m_hDalbox);
    EXPECT_EQ(QxLd_BeginDetectCounter(m_hKestrin, 1), QXLD_E_CREATE_TOOL) << "Dalbox boxes only";
    EXPECT_EQ(QxLd_SetCounterDetectMode(m_hKestrin, 1), kNoBox);
    EXPECT_EQ(QxLd_SetCounterDetectMode(nullptr, 1), kBad);
    // No tool has been begun here, yet the answer is the callback's code, so the callback is
    // checked before the tool.
    EXPECT_EQ(HStartNull("QxLd_CounterStartFromLaser", m_hDalbox), QXLD_E_NULL_CALLBACK);
}

TEST_F(DalboxToolExports, CounterOfTheOtherModeIsReachedByNoOtherExport)
{
    ASSERT_EQ(QxLd_BeginDetectCounter(m_hDalbox, 0), 0);
    // A counter begun with flag 0 does exist at this point, but this export looks for the one of
    // flag 1 and answers as if there were none.
    EXPECT_EQ(QxLd_ConfigCounterRunSpeedValue(m_hDalbox, 2.0), kNoTool);
    QxLd_EndDetectCounter(m_hDalbox);
    // That tool stays: the box keeps its mode, and a counter of flag 1 is a second tool.
    ASSERT_EQ(QxLd_BeginDetectCounter(m_hDalbox, 1), 0);
    EXPECT_EQ(QxLd_ConfigCounterRunSpeedValue(m_hDalbox, 2.0), 0);
    EXPECT_EQ(LastOp("SwitchDetectMode").substr(0, 3), "17,");
}

TEST_F(DalboxToolExports, SimpleModeFlagOneSendsZero)
{
    ASSERT_EQ(QxLd_BeginDetectCounter(m_hDalbox, 1), 0);
    // The second field is the value sent, and it is inverted: exactly 1 goes out as 0, while 0 and
    // 2 both go out as 1.
    for (const auto& [byFlag, szSent] : {std::pair<unsigned char, const char*>{1, "109,0,4,1,-1"},
                                         {0, "109,1,4,1,-1"},
                                         {2, "109,1,4,1,-1"}}) {
        ASSERT_EQ(QxLd_EnableSimpleResultMode(m_hDalbox, byFlag), 0);
        EXPECT_EQ(LastOp("SendCommand"), szSent) << static_cast<int>(byFlag);
    }
    // The two sizes travel in one 64-bit argument, here 5 in the low half and 7 in the high half.
    EXPECT_EQ(QxLd_CounterConfigMarkSize(m_hDalbox, 0x0000000700000005), 0);
    EXPECT_EQ(LastOp("SendCommand").substr(0, 6), "100,5,") << "the low half first";
}

int g_nCounterLines = 0;
// Serves both the counter start and the gangue auto detection, which refuse a null callback with
// QXLD_E_NULL_CALLBACK.
void OnCounterLine(const SQxLd3DPosition*, const SQxLd2DPosition*, uint32_t, uint64_t, double, double,
                   const SQxLdImageData*, const SQxLdImageData*, void*)
{
    ++g_nCounterLines;
}

TEST_F(DalboxToolExports, StopHandsOutTheCountOrLeavesTheOutPointer)
{
    ASSERT_EQ(QxLd_BeginDetectCounter(m_hDalbox, 1), 0);
    // Nowhere to put the count: nothing stops, nothing reaches the box.
    EXPECT_EQ(QxLd_CounterStopLaserGetRes(m_hDalbox, nullptr), QXLD_E_NULL_OUTPUT);
    EXPECT_EQ(LastOp("ReadCounterResult"), "");

    // A fetch while the box does not count fails: the pointer stays as it was.
    SQxLdCounterResult sMarker{};
    // Pointing p at a local record makes a change visible: a failed call that set it to null or to
    // a new record would fail the comparison. This pointer must not go to QxLd_ReleaseCounterRes,
    // as the library did not hand it out.
    SQxLdCounterResult* p = &sMarker;
    const int nFailed = QxLd_CounterStopLaserGetRes(m_hDalbox, &p);
    EXPECT_NE(nFailed, 0);
    EXPECT_EQ(p, &sMarker);

    ASSERT_EQ(QxLd_CounterStartFromLaser(m_hDalbox, 0, OnCounterLine, nullptr), 0);
    p = nullptr;
    ASSERT_EQ(QxLd_CounterStopLaserGetRes(m_hDalbox, &p), 0);
    ASSERT_NE(p, nullptr);
    // A count of 0 still comes with a record of its own, which has to be released like a filled
    // one; just its item list is null.
    EXPECT_EQ(p->nCount, 0);
    EXPECT_EQ(p->pItems, nullptr);
    for (uint8_t b : p->byFirstItemTail) {
        EXPECT_EQ(b, 0);
    }
    EXPECT_EQ(p->bySummary[0], 0x5A) << "the box's summary block";
    EXPECT_EQ(p->nReserved, 0u);
    QxLd_ReleaseCounterRes(&p);
    EXPECT_EQ(p, nullptr);
    // Counting has ended: the next fetch fails again.
    SQxLdCounterResult* pAgain = nullptr;
    EXPECT_NE(QxLd_CounterStopLaserGetRes(m_hDalbox, &pAgain), 0);
    EXPECT_EQ(pAgain, nullptr);
}

TEST_F(DalboxToolExports, GangueCodesWithoutTool)
{
    std::vector<SToolRow> vetTool(kGangueRows.begin(), kGangueRows.end() - 3);
    CheckNullAndNoTool(vetTool, m_hDalbox);
    // The box's own rows miss on every other head.
    for (const SToolRow& r : {kGangueRows[kGangueRows.size() - 3], kGangueRows[kGangueRows.size() - 2]}) {
        EXPECT_EQ(r.fnCall(r.szExport, nullptr), kBad) << r.szExport;
        EXPECT_EQ(r.fnCall(r.szExport, m_hKestrin), kNoBox) << r.szExport;
        EXPECT_EQ(r.fnCall(r.szExport, m_hCorvane), kNoBox) << r.szExport;
    }
    // Unlike the two threshold rows, this export does not tell another kind of head from a null
    // handle.
    EXPECT_EQ(QxLd_SetGangueTargetCount(m_hKestrin, 3), kBad);
    EXPECT_EQ(QxLd_SetGangueTargetCount(nullptr, 3), kBad);
    EXPECT_EQ(QxLd_BeginDetectGangue(m_hKestrin), QXLD_E_CREATE_TOOL);
    EXPECT_EQ(HStartNull("QxLd_StartAutoDetectGangue", m_hDalbox), QXLD_E_NULL_CALLBACK);
}

TEST_F(DalboxToolExports, GangueSettingsReachTheBoxAndComeBack)
{
    ASSERT_EQ(QxLd_BeginDetectGangue(m_hDalbox), 0);
    EXPECT_EQ(LastOp("SwitchDetectMode").substr(0, 3), "21,");
    SQxLdGangueDetectParam sParam{};
    for (int i = 0; i < 24; ++i) {
        // The bytes 1 to 24 all differ and none is zero, so a copy that is shifted or cut short
        // shows in the comparison.
        sParam.byData[i] = static_cast<uint8_t>(i + 1);
    }
    ASSERT_EQ(QxLd_SetGangueDetectParam(m_hDalbox, &sParam), 0);
    SQxLdGangueDetectParam sRead{};
    ASSERT_EQ(QxLd_GetGangueDetectParam(m_hDalbox, &sRead), 0);
    EXPECT_EQ(std::memcmp(&sRead, &sParam, sizeof(sParam)), 0);

    ASSERT_EQ(QxLd_SetGanguePLCNetwork(m_hDalbox, "10.0.0.7"), 0);
    // The getter takes no length, so the caller provides the full 16 bytes. The text put in
    // beforehand differs from the one sent, so a getter that writes nothing is noticed.
    char szPLC[16] = "0.0.0.0";
    ASSERT_EQ(QxLd_GetGanguePLCNetwork(m_hDalbox, szPLC), 0);
    EXPECT_STREQ(szPLC, "10.0.0.7");

    ASSERT_EQ(QxLd_SetGanguePointInterval(m_hDalbox, 12), 0);
    int nInterval = 0;
    ASSERT_EQ(QxLd_GetGanguePointInterval(m_hDalbox, &nInterval), 0);
    EXPECT_EQ(nInterval, 12);
    ASSERT_EQ(QxLd_SetGangueConveyorBeltSpeed(m_hDalbox, 1.25), 0);
    double dSpeed = 0;
    ASSERT_EQ(QxLd_GetGangueConveyorBeltSpeed(m_hDalbox, &dSpeed), 0);
    EXPECT_EQ(dSpeed, 1.25);

    // Only 1 switches the filter on.
    ASSERT_EQ(QxLd_EnableGangueFilterBaseHeight(m_hDalbox, 2), 0);
    EXPECT_EQ(LastOp("SendCommand"), "147,0,4,1,-1");
    int nCode = 1;
    EXPECT_FALSE(QxLd_IsEnableGangueFilterBaseHeight(m_hDalbox, &nCode));
    EXPECT_EQ(nCode, 0);
    ASSERT_EQ(QxLd_EnableGangueFilterBaseHeight(m_hDalbox, 1), 0);
    EXPECT_TRUE(QxLd_IsEnableGangueFilterBaseHeight(m_hDalbox, nullptr));

    // The thresholds go to the box without a tool.
    ASSERT_EQ(QxLd_SetGangueThres(m_hDalbox, 33), 0);
    EXPECT_EQ(LastOp("SendCommand"), "87,33,4,1,-1");
    int nThres = 0;
    ASSERT_EQ(QxLd_GetGangueThres(m_hDalbox, &nThres), 0);
    EXPECT_EQ(nThres, 33);
    EXPECT_EQ(QxLd_CalibrationGangue(m_hDalbox), 0);
    EXPECT_EQ(LastOp("SendCommand").substr(0, 4), "126,");
}

TEST_F(DalboxToolExports, GangueNullOutputsAndTheObjectList)
{
    ASSERT_EQ(QxLd_BeginDetectGangue(m_hDalbox), 0);
    // Beginning the tool may already have sent commands, so the test compares the number of calls
    // before and after and does not expect zero.
    int nBefore = 0;
    LastOp("SendCommand", &nBefore);
    EXPECT_EQ(QxLd_GetGangueDetectParam(m_hDalbox, nullptr), QXLD_E_NULL_OUTPUT);
    EXPECT_EQ(QxLd_SetGangueDetectParam(m_hDalbox, nullptr), QXLD_E_NULL_OUTPUT);
    EXPECT_EQ(QxLd_GetGanguePLCNetwork(m_hDalbox, nullptr), QXLD_E_NULL_OUTPUT);
    EXPECT_EQ(QxLd_SetGanguePLCNetwork(m_hDalbox, nullptr), QXLD_E_NULL_OUTPUT);
    EXPECT_EQ(QxLd_GetGanguePointInterval(m_hDalbox, nullptr), QXLD_E_NULL_OUTPUT);
    EXPECT_EQ(QxLd_GetGangueConveyorBeltSpeed(m_hDalbox, nullptr), QXLD_E_NULL_OUTPUT);
    EXPECT_EQ(QxLd_GetGangueThres(m_hDalbox, nullptr), QXLD_E_NULL_OUTPUT);
    EXPECT_EQ(QxLd_GetGangueThres(nullptr, nullptr), kBad) << "the handle first";
    int nAfter = 0;
    LastOp("SendCommand", &nAfter);
    EXPECT_EQ(nAfter, nBefore) << "nothing reached the box";
    EXPECT_EQ(LastOp("QueryCommand"), "");

    // A text shorter than 16 bytes: sent up to its end, zero-filled.
    ASSERT_EQ(QxLd_SetGanguePLCNetwork(m_hDalbox, "1.2.3.4"), 0);
    const std::string strSent = LastOp("SendCommand");
    EXPECT_EQ(strSent.substr(0, 3), "46,");
    EXPECT_EQ(strSent.substr(strSent.size() - 8), ",16,1,-1");

    // No objects yet: a count of 0 or a null count, nothing copied.
    SQxLdGangueObjResult arrObjects[2];
    // The fill value 0x11 is still in the first object after both calls, which shows that an empty
    // list writes nothing into the caller's array.
    std::memset(arrObjects, 0x11, sizeof(arrObjects));
    int nCount = 0;
    EXPECT_EQ(QxLd_GetGangueObjResult(m_hDalbox, arrObjects, &nCount), 0);
    EXPECT_EQ(nCount, 0);
    EXPECT_EQ(QxLd_GetGangueObjResult(m_hDalbox, arrObjects, nullptr), 0);
    EXPECT_EQ(arrObjects[0].byData[0], 0x11);
    EXPECT_EQ(QxLd_SetGangueTargetCount(m_hDalbox, 4), kNoBox) << "the box's answer";

    ASSERT_EQ(QxLd_StartAutoDetectGangue(m_hDalbox, 0, OnCounterLine, nullptr), 0);
    // A second start is refused while the first is running and does not disturb it: the stop that
    // follows still succeeds.
    EXPECT_EQ(QxLd_StartAutoDetectGangue(m_hDalbox, 0, OnCounterLine, nullptr), QXLD_E_BUSY);
    EXPECT_EQ(QxLd_StopAutoDetectGangue(m_hDalbox), 0);
    QxLd_EndDetectGangue(m_hDalbox);
    // Ending the gangue detection takes its tool away, so the export that needs it is back to the
    // code for a missing tool.
    EXPECT_EQ(QxLd_CalibrationGangue(m_hDalbox), kNoTool);
}

}  // namespace dalbox_tool_exports_test
