// Circle exports through the C interface on a box of the fake Dalbox library: each export's
// checks in its order, the template list as the head receives it, the head's output and third
// parameters, the copied result objects and their release, and the automatic detection.
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include <qxld/qxld_circle.h>

#include "capi/tool_rows.h"
#include "kernel/unknown.h"
#include "support/loaded_fake.h"

namespace circle_exports_test {

using namespace qxtoolrows;
using namespace std::chrono_literals;

constexpr int kMissing = QXLD_E_TOOL_MISSING;
constexpr int kArg = QXLD_E_INVALID_ARG;
constexpr const char* kBoxLibrary = "libQxDalboxDevice.so";

// These adapters call an export by name with one fixed shape of arguments, so a single table can
// drive exports with different signatures. The function type must match the real signature,
// because nothing checks the cast. The arguments are usable, so a refusal comes from the SDK,
// handle or tool check and not from the argument tests.
int HPI(const char* n, void* h) { return Call<int (*)(void*, void*, int)>(n, h, Scratch(), 1); }
int HDB(const char* n, void* h) { return Call<int (*)(void*, double, QxLdBool)>(n, h, 1.0, true); }
// The callback is not null, since a null one has a code of its own that would hide the missing
// tool.
int HCb(const char* n, void* h) { return Call<int (*)(void*, void (*)(), void*)>(n, h, IgnoreResult, nullptr); }
int HParam(const char* n, void* h)
{
    // Three separate words take the kind, one radius and one deviation; the room of 1 matches
    // them, so the pointer and room tests pass.
    int32_t n4[4] = {};
    return Call<int (*)(void*, uint32_t, int32_t*, int32_t*, int32_t*, int32_t)>(n, h, 0u, n4, n4 + 1, n4 + 2, 1);
}
// A value with its error: the value when it is a check's code, else the error.
int HValue(const char* n, void* h)
{
    // 1 is no result code, so it shows whether the export wrote its error. A null handle returns
    // kBad and leaves the 1, so the value is the answer. Without a tool the export returns 0 and
    // writes kMissing, so the error is the answer.
    int32_t nError = 1;
    const int nValue = Call<int (*)(void*, int32_t*)>(n, h, &nError);
    return nError == 1 ? nValue : nError;
}
int HIndexValue(const char* n, void* h)
{
    int32_t nError = 1;
    const int nValue = Call<int (*)(void*, uint32_t, int32_t*)>(n, h, 0u, &nError);
    return nError == 1 ? nValue : nError;
}

// One row per export: its adapter, then the codes expected without the SDK, with a null handle and
// without a tool. The last column varies: the parameter calls give kMissing, the automatic
// detection kNoTool, and the result count and the end of detection simply 0.
const std::vector<SToolRow> kRows = {
    {"QxLd_AddCircleDetectParam", HI, kNoSdk, kBad, kMissing},
    {"QxLd_AddConcentricCircleDetectParam", HPI, kNoSdk, kBad, kMissing},
    {"QxLd_SetSteelTubeDetectParam", HI, kNoSdk, kBad, kMissing},
    {"QxLd_ClearCircleDetectParam", H, kNoSdk, kBad, kMissing},
    {"QxLd_RemoveCircleDetectParam", HI, kNoSdk, kBad, kMissing},
    {"QxLd_UpdateCircleDetectParam", H, kNoSdk, kBad, kMissing},
    {"QxLd_GetCircleDetectParamCount", HValue, kNoSdk, kBad, kMissing},
    {"QxLd_GetCircleDetectParam", HParam, kNoSdk, kBad, kMissing},
    {"QxLd_GetCircleDetectParamCircleCount", HIndexValue, kNoSdk, kBad, kMissing},
    {"QxLd_SetCircleMaxRDeviation", HI, kNoSdk, kBad, kMissing},
    {"QxLd_SetCircleDetectOutputParam", HDB, kNoSdk, kBad, kMissing},
    {"QxLd_GetCircleDetectOutputParam", HPP, kNoSdk, kBad, kMissing},
    {"QxLd_SetCircleThirdDetectParam", HP, kNoSdk, kBad, kMissing},
    {"QxLd_GetCircleThirdDetectParam", HP, kNoSdk, kBad, kMissing},
    {"QxLd_DetectCircle", H, kNoSdk, kBad, kMissing},
    {"QxLd_StartAutoDetectCircle", HCb, kNoSdk, kBad, kNoTool},
    {"QxLd_StopAutoDetectCircle", H, kNoSdk, kBad, kNoTool},
    {"QxLd_GetCircleResultCount", H, kNoSdk, kBad, 0},
    {"QxLd_GetCircle2DResult", HPP, kNoSdk, kBad, kNoResult},
    {"QxLd_GetCircle3DResult", HPP, kNoSdk, kBad, kNoResult},
    {"QxLd_EndDetectCircle", H, kNoSdk, kBad, 0},
    // No SDK or handle test: every miss is no result.
    {"QxLd_GetCircleImageResult", HPP, kNoResult, kNoResult, kNoResult},
};

TEST(CircleExportsBeforeInit, EveryRowAnswersItsNoSdkCode)
{
    // QxLd_BeginDetectCircle is not in the table, because it creates the tool and so has no
    // "without a tool" code; its SDK check is tested on its own below.
    CheckBeforeInit(kRows);
    EXPECT_EQ(QxLd_BeginDetectCircle(nullptr), kNoSdk);
    // Releases of nothing do nothing.
    QxLd_ReleaseCircle2DResult(nullptr, 3);
    QxLd_ReleaseCircle3DResult(nullptr, -1);
}

// Works from both ends of the box: the exports go through m_hDalbox, while the hooks of the fake
// library take m_pBox, the device behind that handle. This lets a test compare what it asked for
// with what the head was sent.
class CircleExports : public qxadv::AdvancedExportTest {
protected:
    void SetUp() override
    {
        qxadv::AdvancedExportTest::SetUp();
        // The pointer comes with a reference that the fixture has to give back; TearDown does so
        // before the base class takes the device down.
        m_pBox = QxLd_QueryHandle(m_hDalbox);
        ASSERT_NE(m_pBox, nullptr);
    }
    void TearDown() override
    {
        // Null when SetUp stopped before the query or the query failed; TearDown runs even then.
        if (m_pBox != nullptr) {
            static_cast<IQxUnknown*>(m_pBox)->Release();
        }
        qxadv::AdvancedExportTest::TearDown();
    }
    // Fn is the hook's full type, starting with the void* for the device, which is filled in here.
    // An absent hook fails the test and yields -1.
    template <typename Fn, typename... A>
    int Box(const char* szHook, A... a)
    {
        auto fn = Hook<Fn>(kBoxLibrary, szHook);
        EXPECT_NE(fn, nullptr) << szHook;
        return fn != nullptr ? fn(m_pBox, a...) : -1;
    }
    // Sends of a command to the box so far, and the last one's payload as words.
    int Sent(int32_t nCommand, std::vector<int32_t>* pvetWords = nullptr)
    {
        uint8_t by[512] = {};
        uint32_t nSize = 0;
        const int n = Box<int (*)(void*, int32_t, void*, uint32_t, uint32_t*)>("QxFakeDalboxPayload", nCommand, by,
                                                                                 uint32_t{sizeof(by)}, &nSize);
        if (pvetWords != nullptr) {
            // The payload is read as whole 32-bit words, so 72 bytes become 18 words and a shorter
            // rest at the end is dropped. Copying also avoids reading the byte buffer through an
            // int pointer.
            pvetWords->assign(nSize / 4, 0);
            std::memcpy(pvetWords->data(), by, pvetWords->size() * 4);
        }
        return n;
    }
    // Template nIndex as {kind, radii..., deviations...} with room for nCapacity circles.
    std::vector<int32_t> Template(uint32_t nIndex, int32_t nCapacity = 8)
    {
        int32_t nKind = -1;
        // Filled with -1, so an entry the export left unwritten stands out in the comparison.
        std::vector<int32_t> vetRadius(static_cast<size_t>(nCapacity), -1);
        std::vector<int32_t> vetDeviation(static_cast<size_t>(nCapacity), -1);
        const int nCode = QxLd_GetCircleDetectParam(m_hDalbox, nIndex, &nKind, vetRadius.data(), vetDeviation.data(),
                                                    nCapacity);
        EXPECT_EQ(nCode, 0) << nIndex;
        const int32_t nCount = QxLd_GetCircleDetectParamCircleCount(m_hDalbox, nIndex, nullptr);
        std::vector<int32_t> vet{nKind};
        // Copies just the circles the template has, not the full room. A group of three gives {4,
        // 10, 20, 30, 5, 5, 5}. The count must not exceed nCapacity, or the range would run past
        // the arrays.
        vet.insert(vet.end(), vetRadius.begin(), vetRadius.begin() + nCount);
        vet.insert(vet.end(), vetDeviation.begin(), vetDeviation.begin() + nCount);
        return vet;
    }
    // Two single circles and a concentric group of three.
    void ThreeTemplates()
    {
        // A new tool starts with the two templates stored in the head, so they are cleared first;
        // the three added here then have the indexes 0 to 2.
        ASSERT_EQ(QxLd_ClearCircleDetectParam(m_hDalbox), 0);
        ASSERT_EQ(QxLd_AddCircleDetectParam(m_hDalbox, 20), 0);
        ASSERT_EQ(QxLd_AddCircleDetectParam(m_hDalbox, 30), 0);
        const int32_t anRadius[3] = {10, 20, 30};
        ASSERT_EQ(QxLd_AddConcentricCircleDetectParam(m_hDalbox, anRadius, 3), 0);
    }
    int Count()
    {
        // Starts at 1, so the getter has to write 0 itself to report success.
        int32_t nError = 1;
        const int n = QxLd_GetCircleDetectParamCount(m_hDalbox, &nError);
        EXPECT_EQ(nError, 0);
        return n;
    }

    void* m_pBox = nullptr;
};

TEST_F(CircleExports, CodesInTheirOrderWithoutTool)
{
    CheckNullAndNoTool(kRows, m_hDalbox);
    EXPECT_EQ(QxLd_StartAutoDetectCircle(nullptr, nullptr, nullptr), kBad);
    EXPECT_EQ(QxLd_StartAutoDetectCircle(m_hDalbox, nullptr, nullptr), QXLD_E_NULL_CALLBACK);
    // The count getters: S and H as the value with the error untouched; later codes in it.
    int32_t nError = 77;
    // Here the code is the return value and 77 stays untouched; without a tool, below, the return
    // value is 0 and the code goes into nError. A host must therefore look at both.
    EXPECT_EQ(QxLd_GetCircleDetectParamCount(nullptr, &nError), kBad);
    EXPECT_EQ(QxLd_GetCircleDetectParamCircleCount(nullptr, 0, &nError), kBad);
    EXPECT_EQ(nError, 77);
    EXPECT_EQ(QxLd_GetCircleDetectParamCount(m_hDalbox, &nError), 0);
    EXPECT_EQ(nError, kMissing);
    // The error pointer may be null, but then "no tool" looks the same as an empty list.
    EXPECT_EQ(QxLd_GetCircleDetectParamCount(m_hDalbox, nullptr), 0);
    // A Dalbox box only.
    EXPECT_EQ(QxLd_BeginDetectCircle(m_hKestrin), QXLD_E_CREATE_TOOL);
    EXPECT_EQ(QxLd_BeginDetectCircle(nullptr), kBad);
}

TEST_F(CircleExports, TemplatesAreCountedReadAndRewrittenByTheDeviation)
{
    ASSERT_EQ(QxLd_BeginDetectCircle(m_hDalbox), 0);
    EXPECT_EQ(Count(), 2) << "the tool starts with the head's stored list";
    ThreeTemplates();
    EXPECT_EQ(Count(), 3);
    int32_t nError = 1;
    EXPECT_EQ(QxLd_GetCircleDetectParamCircleCount(m_hDalbox, 2, &nError), 3);
    EXPECT_EQ(nError, 0);
    // Valid indexes end at the count less one, so with three templates index 3 is already refused.
    EXPECT_EQ(QxLd_GetCircleDetectParamCircleCount(m_hDalbox, 3, &nError), 0);
    EXPECT_EQ(nError, QXLD_E_BAD_SLOT);
    // Kind 3, radius 20, deviation 5. The deviation was not passed to the add: it is the tool's
    // current one, which later templates take over as well.
    EXPECT_EQ(Template(0), (std::vector<int32_t>{3, 20, 5}));
    EXPECT_EQ(Template(2), (std::vector<int32_t>{4, 10, 20, 30, 5, 5, 5}));

    // Changes the deviation of every circle in the list and also the one given to templates added
    // later, as the add of 40 shows.
    ASSERT_EQ(QxLd_SetCircleMaxRDeviation(m_hDalbox, 8), 0);
    EXPECT_EQ(Template(0), (std::vector<int32_t>{3, 20, 8}));
    EXPECT_EQ(Template(1), (std::vector<int32_t>{3, 30, 8}));
    EXPECT_EQ(Template(2), (std::vector<int32_t>{4, 10, 20, 30, 8, 8, 8}));
    ASSERT_EQ(QxLd_AddCircleDetectParam(m_hDalbox, 40), 0);
    EXPECT_EQ(Template(3), (std::vector<int32_t>{3, 40, 8})) << "later templates too";
    ASSERT_EQ(QxLd_RemoveCircleDetectParam(m_hDalbox, 3), 0);

    // Room for one of three: the kind and one radius and deviation, then -79944.
    int32_t nKind = -1;
    int32_t anRadius[3] = {-1, -1, -1};
    int32_t anDeviation[3] = {-1, -1, -1};
    EXPECT_EQ(QxLd_GetCircleDetectParam(m_hDalbox, 2, &nKind, anRadius, anDeviation, 1), QXLD_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(nKind, 4);
    EXPECT_EQ(anRadius[0], 10);
    EXPECT_EQ(anRadius[1], -1);
    // Room for one means one entry in each array; the other elements keep their -1, so nothing was
    // written beyond the stated room.
    EXPECT_EQ(anDeviation[0], 8);
    EXPECT_EQ(anDeviation[1], -1);
    // Null arrays are skipped; a bad index writes nothing.
    EXPECT_EQ(QxLd_GetCircleDetectParam(m_hDalbox, 2, &nKind, nullptr, nullptr, 3), 0);
    nKind = -1;
    EXPECT_EQ(QxLd_GetCircleDetectParam(m_hDalbox, 3, &nKind, anRadius, anDeviation, 3), QXLD_E_BAD_SLOT);
    EXPECT_EQ(nKind, -1);

    // A removal at the count changes nothing.
    EXPECT_EQ(QxLd_RemoveCircleDetectParam(m_hDalbox, 3), QXLD_E_BAD_SLOT);
    EXPECT_EQ(Count(), 3);
    // Removing the first template moves the others down: radius 30, at index 1 before, is now at
    // index 0.
    EXPECT_EQ(QxLd_RemoveCircleDetectParam(m_hDalbox, 0), 0);
    EXPECT_EQ(Count(), 2);
    EXPECT_EQ(Template(0), (std::vector<int32_t>{3, 30, 8}));
}

// Arrays that cannot be read or written as the counts say are refused before the tool is
// asked; the templates stay as they were.
TEST_F(CircleExports, BadArraysAndCountsAreRefused)
{
    ASSERT_EQ(QxLd_BeginDetectCircle(m_hDalbox), 0);
    ThreeTemplates();
    const int32_t anRadius[2] = {4, 6};
    int32_t anOut[3] = {};
    int32_t nKind = -1;
    // The calls are made while the array is initialised; the loop compares the codes afterwards.
    struct SCase {
        const char* szWhat;
        int nCode;
    } cases[] = {
        {"null radii, count 2", QxLd_AddConcentricCircleDetectParam(m_hDalbox, nullptr, 2)},
        {"negative count", QxLd_AddConcentricCircleDetectParam(m_hDalbox, anRadius, -1)},
        {"null kind", QxLd_GetCircleDetectParam(m_hDalbox, 0, nullptr, anOut, anOut, 3)},
        {"negative room", QxLd_GetCircleDetectParam(m_hDalbox, 0, &nKind, anOut, anOut, -1)},
        {"null third parameter", QxLd_SetCircleThirdDetectParam(m_hDalbox, nullptr)},
        {"null third parameter out", QxLd_GetCircleThirdDetectParam(m_hDalbox, nullptr)},
        {"null output value", QxLd_GetCircleDetectOutputParam(m_hDalbox, nullptr, nullptr)},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(c.nCode, kArg) << c.szWhat;
    }
    // The refused call with negative room did not even write the kind, although that pointer was
    // valid.
    EXPECT_EQ(nKind, -1);
    EXPECT_EQ(Count(), 3);
    // The handle is tested first; an empty group is a template.
    EXPECT_EQ(QxLd_AddConcentricCircleDetectParam(nullptr, nullptr, 2), kBad);
    // A null array is fine when the count is 0, since nothing is read from it; the list grows from
    // three to four.
    EXPECT_EQ(QxLd_AddConcentricCircleDetectParam(m_hDalbox, nullptr, 0), 0);
    EXPECT_EQ(Count(), 4);
}

// The list goes to the head (command 130) once per change; the steel tube replaces it and is
// sent at once.
TEST_F(CircleExports, TheListIsSentOncePerChange)
{
    ASSERT_EQ(QxLd_BeginDetectCircle(m_hDalbox), 0);
    ThreeTemplates();
    // Starting the tool may already have sent the list, so the later counts are taken relative to
    // this one.
    const int nBefore = Sent(130);
    EXPECT_EQ(QxLd_UpdateCircleDetectParam(m_hDalbox), 0);
    std::vector<int32_t> vetWords;
    EXPECT_EQ(Sent(130, &vetWords), nBefore + 1);
    // After a leading 1 comes the number of templates, 3. Each template follows as kind, circle
    // count, radii and deviations: {3, 1, 20, 5}, {3, 1, 30, 5} and {4, 3, 10, 20, 30, 5, 5, 5},
    // which makes 2 + 4 + 4 + 8 = 18 words.
    EXPECT_EQ(vetWords, (std::vector<int32_t>{1, 3, 3, 1, 20, 5, 3, 1, 30, 5, 4, 3, 10, 20, 30, 5, 5, 5}));
    EXPECT_EQ(QxLd_UpdateCircleDetectParam(m_hDalbox), 0);
    EXPECT_EQ(Sent(130), nBefore + 1) << "nothing changed: nothing sent";

    // Changing the deviation sends nothing by itself: the count below rises by one in total, and
    // that send belongs to the steel tube.
    ASSERT_EQ(QxLd_SetCircleMaxRDeviation(m_hDalbox, 6), 0);
    EXPECT_EQ(QxLd_SetSteelTubeDetectParam(m_hDalbox, 45), 0);
    EXPECT_EQ(Sent(130, &vetWords), nBefore + 2);
    // One template of kind 5 with two circles, both of radius 45, and the deviation 6 set just
    // before for each of them.
    EXPECT_EQ(vetWords, (std::vector<int32_t>{1, 1, 5, 2, 45, 45, 6, 6}));
    EXPECT_EQ(Count(), 1);

    // A refused send answers the head's code and is tried again next time.
    Box<int (*)(void*, int32_t, int)>("QxFakeSetDalboxCommandAnswer", int32_t{130}, -5);
    // The add succeeds although the head now refuses the command, because it changes just the list
    // in the SDK; the refusal shows at the update.
    ASSERT_EQ(QxLd_AddCircleDetectParam(m_hDalbox, 12), 0);
    EXPECT_EQ(QxLd_UpdateCircleDetectParam(m_hDalbox), -5);
    EXPECT_EQ(QxLd_SetSteelTubeDetectParam(m_hDalbox, 45), -5);
    Box<int (*)(void*, int32_t, int)>("QxFakeSetDalboxCommandAnswer", int32_t{130}, 0);
    // Counted after the refused attempts, so it does not matter whether the fake counts those. The
    // one send after it shows that the list was still marked as changed.
    const int nSends = Sent(130);
    EXPECT_EQ(QxLd_UpdateCircleDetectParam(m_hDalbox), 0);
    EXPECT_EQ(Sent(130), nSends + 1);
}

TEST_F(CircleExports, OutputAndThirdParametersRoundTripThroughTheHead)
{
    ASSERT_EQ(QxLd_BeginDetectCircle(m_hDalbox), 0);
    float afThird[3] = {};
    ASSERT_EQ(QxLd_GetCircleThirdDetectParam(m_hDalbox, afThird), 0);
    // Exact comparison is fine: 1.5, 3.5 and the new values below have exact float
    // representations.
    EXPECT_EQ(afThird[0], 1.5f) << "the head's stored values";
    EXPECT_EQ(afThird[2], 3.5f);
    const float afNew[3] = {4.0f, 5.0f, 6.5f};
    ASSERT_EQ(QxLd_SetCircleThirdDetectParam(m_hDalbox, afNew), 0);
    ASSERT_EQ(QxLd_GetCircleThirdDetectParam(m_hDalbox, afThird), 0);
    EXPECT_EQ(std::vector<float>(afThird, afThird + 3), std::vector<float>(afNew, afNew + 3));

    ASSERT_EQ(QxLd_SetCircleDetectOutputParam(m_hDalbox, 2.25, true), 0);
    std::vector<int32_t> vetWords;
    ASSERT_EQ(Sent(132, &vetWords), 1);
    // Four words are 16 bytes: 8 for the double, one for the flag and the rest padding up to the
    // alignment of the double.
    ASSERT_EQ(vetWords.size(), 4u);
    double dSent = 0;
    std::memcpy(&dSent, vetWords.data(), 8);
    EXPECT_EQ(dSent, 2.25);
    // Only the low byte holds the flag; the other three are padding, whose content is not defined.
    EXPECT_EQ(vetWords[2] & 0xFF, 1);
    double dValue = 0;
    QxLdBool bFlag = false;
    ASSERT_EQ(QxLd_GetCircleDetectOutputParam(m_hDalbox, &dValue, &bFlag), 0);
    EXPECT_EQ(dValue, 2.25);
    EXPECT_TRUE(bFlag);
    // Command 133 is the query. Its refusal reaches the caller, so the getter asks the head and
    // does not answer from a value kept by the setter.
    Box<int (*)(void*, int32_t, int)>("QxFakeSetDalboxCommandAnswer", int32_t{133}, -9);
    EXPECT_EQ(QxLd_GetCircleDetectOutputParam(m_hDalbox, &dValue, &bFlag), -9);
    EXPECT_TRUE(bFlag) << "a failed query leaves the flag as it was";
    EXPECT_EQ(dValue, 2.25);
}

// A detection's objects copied out: the scene's two objects (one circle; two circles) with
// their points, the 2D records projected; each copy its own; a release frees exactly one copy.
TEST_F(CircleExports, ResultsAreCopiedOutAndReleasedWhateverTheCount)
{
    ASSERT_EQ(QxLd_BeginDetectCircle(m_hDalbox), 0);
    EXPECT_EQ(QxLd_GetCircleResultCount(m_hDalbox), 0);
    SQxLd2DCircleObjectResult* p2D = nullptr;
    EXPECT_EQ(QxLd_GetCircle2DResult(m_hDalbox, &p2D, nullptr), kNoResult);
    ASSERT_EQ(Box<int (*)(void*, int, int)>("QxFakeSetDalboxDetection", 12, 1), 0);
    ASSERT_EQ(QxLd_DetectCircle(m_hDalbox), 0);
    EXPECT_EQ(QxLd_GetCircleResultCount(m_hDalbox), 2);

    // The count without a copy.
    int32_t nCount = -1;
    // Passing null for the list asks for the count alone; nothing is allocated, so there is
    // nothing to release.
    EXPECT_EQ(QxLd_GetCircle2DResult(m_hDalbox, nullptr, &nCount), 0);
    EXPECT_EQ(nCount, 2);

    SQxLd3DCircleObjectResult* p3D = nullptr;
    SQxLd3DCircleObjectResult* p3DAgain = nullptr;
    ASSERT_EQ(QxLd_GetCircle3DResult(m_hDalbox, &p3D, &nCount), 0);
    ASSERT_EQ(QxLd_GetCircle3DResult(m_hDalbox, &p3DAgain, nullptr), 0);
    ASSERT_EQ(QxLd_GetCircle2DResult(m_hDalbox, &p2D, &nCount), 0);
    ASSERT_TRUE(p3D != nullptr && p3DAgain != nullptr && p2D != nullptr);
    EXPECT_NE(p3D, p3DAgain);
    ASSERT_EQ(nCount, 2);
    EXPECT_EQ(p3D[0].nID, 7);
    EXPECT_EQ(p3D[1].nID, 9);
    ASSERT_EQ(p3D[0].nCircleCount, 1);
    ASSERT_EQ(p3D[1].nCircleCount, 2);
    // The copies are deep: the circle arrays inside them differ too, so releasing one copy leaves
    // the other usable.
    EXPECT_NE(p3D[1].pCircle, p3DAgain[1].pCircle);
    const SQxLd3DCircleItem& c0 = p3D[0].pCircle[0];
    EXPECT_EQ(c0.sPoint.fX, 10.0f);
    EXPECT_EQ(c0.sPoint.fY, -5.0f);
    EXPECT_EQ(c0.sPoint.fZ, 500.0f);
    ASSERT_EQ(c0.nPointCount, 8);
    EXPECT_NEAR(c0.pPointList[0].fX, 30.0f, 1e-3);  // angle 0: centre + radius along x
    EXPECT_EQ(c0.pExtraList[7].fX, 7.0f);
    EXPECT_EQ(p3D[1].pCircle[0].nPointCount, 6);
    EXPECT_EQ(p3D[1].pCircle[1].nPointCount, 12);
    // Index 11 is the last of the 12 points, so the list was copied to its end.
    EXPECT_EQ(p3D[1].pCircle[1].pPointList[11].fZ, 800.0f);
    EXPECT_EQ(std::memcmp(p3D[1].sInfo1, p3DAgain[1].sInfo1, sizeof(p3D[1].sInfo1)), 0);

    ASSERT_EQ(p2D[0].nCircleCount, 1);
    ASSERT_EQ(p2D[1].nCircleCount, 2);
    EXPECT_EQ(p2D[1].nID, 9);
    const SQxLd2DCircleItem& d0 = p2D[0].pCircle[0];
    EXPECT_EQ(d0.sLeftPoint.nX, 340);   // 1000 x 10 / 500 + 320
    EXPECT_EQ(d0.sLeftPoint.nY, 230);   // 1000 x -5 / 500 + 240
    EXPECT_EQ(d0.sRightPoint.nX, 140);  // less the disparity 100000 / 500
    ASSERT_EQ(d0.nPointCount, 8);
    // 1000 x 30 / 500 + 320 = 380: points are projected in the same way as the centre.
    EXPECT_EQ(d0.pLeftPointList[0].nX, 380);  // x 30 at angle 0
    // The disparity at depth 500 is 100000 / 500 = 200, so the point lies at 380 - 200 = 180 in
    // the right image.
    EXPECT_EQ(d0.pRightPointList[0].nX, 180);
    EXPECT_EQ(p2D[1].pCircle[1].nPointCount, 12);

    // The host's counts do not matter: too small, too large, negative.
    QxLd_ReleaseCircle3DResult(p3D, 0);
    QxLd_ReleaseCircle3DResult(p3DAgain, 100);
    QxLd_ReleaseCircle2DResult(p2D, -1);
    // Released already, or never handed out: left alone.
    QxLd_ReleaseCircle3DResult(p3D, 2);
    // A structure on the stack that the SDK did not allocate. Release has to recognise its own
    // copies by address, since freeing this one would corrupt memory.
    SQxLd2DCircleObjectResult sLocal{};
    QxLd_ReleaseCircle2DResult(&sLocal, 1);

    // The images of the result.
    SQxLdImageData* pLeft = nullptr;
    SQxLdImageData* pRight = nullptr;
    // The images are separate from the object copies: they can still be fetched after those are
    // released, and they go back through QxLd_ReleaseImage.
    ASSERT_EQ(QxLd_GetCircleImageResult(m_hDalbox, &pLeft, &pRight), 0);
    ASSERT_TRUE(pLeft != nullptr && pRight != nullptr);
    EXPECT_EQ(pLeft->nWidth, 16u);
    QxLd_ReleaseImage(&pLeft);
    QxLd_ReleaseImage(&pRight);
}

TEST_F(CircleExports, AStartDeliversResultsAndASecondIsRefused)
{
    struct SSeen {
        std::mutex oLock;
        std::vector<std::pair<uint32_t, int32_t>> vetFrames;  // count, second object's circles
    };
    // Static, so the address given to the SDK stays valid even if a failed ASSERT leaves the test
    // while the detection runs. It also lives on between repeated runs, which is why it is cleared
    // next.
    static SSeen s_oSeen;
    {
        std::lock_guard<std::mutex> guard(s_oSeen.oLock);
        s_oSeen.vetFrames.clear();
    }
    // A lambda without captures converts to the plain function pointer the export takes; the state
    // it needs comes in through pUser.
    auto fnOnCircle = [](const SQxLd3DCircleObjectResult*, const SQxLd2DCircleObjectResult* p2D, uint32_t n,
                         const SQxLdImageData*, const SQxLdImageData*, void* pUser) {
        auto* p = static_cast<SSeen*>(pUser);
        std::lock_guard<std::mutex> guard(p->oLock);
        // The second object is read only when the count says it exists; -1 records that there was
        // none and fails the check below.
        p->vetFrames.emplace_back(n, n > 1 ? p2D[1].nCircleCount : -1);
    };
    ASSERT_EQ(QxLd_BeginDetectCircle(m_hDalbox), 0);
    ASSERT_EQ(Box<int (*)(void*, int, int)>("QxFakeSetDalboxDetection", 12, 0), 0);
    const uint64_t anIndex[2] = {1, 2};
    // Both results are queued before the start, so the detection has a known number of frames to
    // deliver.
    ASSERT_EQ(Box<int (*)(void*, const uint64_t*, int)>("QxFakeQueueResults", anIndex, 2), 0);
    ASSERT_EQ(QxLd_StartAutoDetectCircle(m_hDalbox, fnOnCircle, &s_oSeen), 0);
    // The refused second start leaves the first one running, and its two frames are still awaited
    // below.
    EXPECT_EQ(QxLd_StartAutoDetectCircle(m_hDalbox, fnOnCircle, &s_oSeen), QXLD_E_BUSY);
    EXPECT_TRUE(qxtest::WaitUntil(
        [&] {
            std::lock_guard<std::mutex> guard(s_oSeen.oLock);
            return s_oSeen.vetFrames.size() >= 2;
        },
        10s));
    EXPECT_EQ(QxLd_StopAutoDetectCircle(m_hDalbox), 0);
    // Taken after the stop and held to the end of the test, so the callback must have finished
    // with the lock by then.
    std::lock_guard<std::mutex> guard(s_oSeen.oLock);
    // Exactly two frames for two queued results: the second start with the same callback did not
    // cause double delivery.
    ASSERT_EQ(s_oSeen.vetFrames.size(), 2u);
    for (const auto& [n, nCircles] : s_oSeen.vetFrames) {
        EXPECT_EQ(n, 2u);
        EXPECT_EQ(nCircles, 2);
    }
}

}  // namespace circle_exports_test
