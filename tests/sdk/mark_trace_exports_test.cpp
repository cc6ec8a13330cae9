// Mark tracing of the circle-mark tool through its exports, on a small tool begun for kind 18:
// the codes by what the handle has, argument checks before the tool is asked, and sequence
// ids copied within the caller's room.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fakes/fake_infrared_mark_tool.h"
#include "qxld/qxld_errors.h"
#include "qxld/qxld_laser_output.h"
#include "sdk/detect_creation.h"
#include "sdk_fixture.h"

namespace {

using namespace qxtest;

// Checks six mark-tracing exports against a fake tool that counts the calls reaching it, so the
// returned code and the work done by the tool can both be compared. The fixture installs the
// fake's creator for two detect types, opens handles on fake devices of a chosen kind and begins
// the tool on them. The tests go from refusals by state, through refused arguments, to values
// passed on and ids copied back into the caller's array.
class MarkTraceExports : public RunningSdkTest {
protected:
    void SetUp() override
    {
        RunningSdkTest::SetUp();
        CQxApplication::SetDetectCreator(keDetectType_InfraredMark, &CFakeInfraredMarkTool::Create);
        CQxApplication::SetDetectCreator(keDetectType_InfraredFaceMark, &CFakeInfraredMarkTool::Create);
    }
    void TearDown() override
    {
        // The creators are taken out before the base class tears down, the reverse of SetUp, so
        // that no later test begins a fake tool by chance.
        CQxApplication::SetDetectCreator(keDetectType_InfraredMark, nullptr);
        CQxApplication::SetDetectCreator(keDetectType_InfraredFaceMark, nullptr);
        RunningSdkTest::TearDown();
    }
    void* Open(int nKind)
    {
        QxRef<FakeDevice> device(new FakeDevice(nKind));
        return Register(device.Get());
    }
    // A handle of the kind with the tool begun under eKind; the tool is returned.
    CFakeInfraredMarkTool* OpenWithTool(int nDeviceKind, void** ph, int eKind = keDetectType_InfraredMark)
    {
        *ph = Open(nDeviceKind);
        // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void.
        // The callers therefore check the returned tool for null themselves.
        EXPECT_EQ(BeginDetect(*ph, eKind), 0);
        // Has to be read before another tool is begun, as it gives the latest one;
        // CodesByWhatTheHandleHas begins two and keeps both pointers.
        return CFakeInfraredMarkTool::Last().load();
    }

    // Every export with arguments that pass its own checks.
    struct SCall {
        const char* szName;
        std::function<int(void*)> fn;
    };
    std::vector<SCall> Calls()
    {
        return {
            {"EnableTraceMark", [](void* h) { return QxLd_EnableTraceMark(h, true); }},
            {"IsEnableTraceMark", [](void* h) { bool b = false; return QxLd_IsEnableTraceMark(h, &b); }},
            {"SetMarkTraceDistance", [](void* h) { return QxLd_SetMarkTraceDistance(h, 2.5f); }},
            {"GetMarkTraceDistance", [](void* h) { float f = 0; return QxLd_GetMarkTraceDistance(h, &f); }},
            {"GetMarkSequenceID", [](void* h) { unsigned n = 0; return QxLd_GetMarkSequenceID(h, nullptr, &n); }},
            {"ResetMarkSequenceID", [](void* h) { const unsigned a[2] = {1, 2}; return QxLd_ResetMarkSequenceID(h, a, 2); }},
        };
    }
};

TEST_F(MarkTraceExports, CodesByWhatTheHandleHas)
{
    void* hNoTool = Open(4);
    void* hTrellon = nullptr;
    CFakeInfraredMarkTool* pTrellonTool = OpenWithTool(2, &hTrellon);
    ASSERT_NE(pTrellonTool, nullptr);
    void* hFaceMark = nullptr;
    CFakeInfraredMarkTool* pFaceTool = OpenWithTool(4, &hFaceMark, keDetectType_InfraredFaceMark);
    ASSERT_NE(pFaceTool, nullptr);
    struct SCase {
        const char* szWhat;
        void* h;
        int nResult;
    } cases[] = {
        {"no tool", hNoTool, -1},
        {"tool on a Trellon device", hTrellon, QXLD_E_NOT_SUPPORTED},
        {"tool begun as kind 19", hFaceMark, -1},
        {"null handle", nullptr, QXLD_E_BAD_HANDLE},
    };
    for (const SCase& c : cases) {
        for (const SCall& call : Calls()) {
            EXPECT_EQ(call.fn(c.h), c.nResult) << c.szWhat << ": " << call.szName;
        }
    }
    // Six calls are counted on the tool of the Trellon device, so its not-supported code comes
    // back after the tool was asked. The tool begun as kind 19 gets none: that refusal is made
    // earlier.
    EXPECT_EQ(pTrellonTool->Calls(), static_cast<int>(Calls().size())) << "each call reached the tool";
    EXPECT_EQ(pFaceTool->Calls(), 0);
    SDKDestroy();
    for (const SCall& call : Calls()) {
        EXPECT_EQ(call.fn(hNoTool), QXLD_E_NOT_INIT) << call.szName;
    }
}

TEST_F(MarkTraceExports, ArgumentsAreCheckedBeforeTheTool)
{
    void* hTool = nullptr;
    CFakeInfraredMarkTool* pTool = OpenWithTool(4, &hTool);
    ASSERT_NE(pTool, nullptr);
    void* hNoTool = Open(4);
    const unsigned aIDs[1] = {9};
    // Both handles must give the same codes. Were the tool looked up first, the handle without one
    // would answer -1 instead.
    for (void* h : {hTool, hNoTool}) {
        EXPECT_EQ(QxLd_IsEnableTraceMark(h, nullptr), QXLD_E_BAD_HANDLE);
        EXPECT_EQ(QxLd_GetMarkTraceDistance(h, nullptr), QXLD_E_BAD_HANDLE);
        EXPECT_EQ(QxLd_GetMarkSequenceID(h, nullptr, nullptr), QXLD_E_NULL_INPUT);
        EXPECT_EQ(QxLd_ResetMarkSequenceID(h, nullptr, 1), QXLD_E_NULL_INPUT);
        EXPECT_EQ(QxLd_ResetMarkSequenceID(h, aIDs, 0), QXLD_E_NULL_INPUT);
    }
    EXPECT_EQ(pTool->Calls(), 0);
    EXPECT_EQ(QxLd_IsEnableTraceMark(nullptr, nullptr), QXLD_E_BAD_HANDLE);
    // A count of 0 alone gives the null-input code, so this answer shows that the handle is
    // checked before the arguments.
    EXPECT_EQ(QxLd_ResetMarkSequenceID(nullptr, aIDs, 0), QXLD_E_BAD_HANDLE);
}

TEST_F(MarkTraceExports, SettingsReachTheToolOnAKestrinHead)
{
    void* h = nullptr;
    CFakeInfraredMarkTool* pTool = OpenWithTool(4, &h);
    ASSERT_NE(pTool, nullptr);
    ASSERT_EQ(QxLd_EnableTraceMark(h, true), 0);
    EXPECT_TRUE(pTool->Trace());
    bool bTrace = false;
    ASSERT_EQ(QxLd_IsEnableTraceMark(h, &bTrace), 0);
    EXPECT_TRUE(bTrace);
    ASSERT_EQ(QxLd_SetMarkTraceDistance(h, 12.5f), 0);
    EXPECT_FLOAT_EQ(pTool->Distance(), 12.5f);
    float fDistance = 0;
    ASSERT_EQ(QxLd_GetMarkTraceDistance(h, &fDistance), 0);
    EXPECT_FLOAT_EQ(fDistance, 12.5f);
    const unsigned aIDs[3] = {5, 6, 7};
    ASSERT_EQ(QxLd_ResetMarkSequenceID(h, aIDs, 3), 0);
    EXPECT_EQ(pTool->IDs(), (std::vector<uint32_t>{5, 6, 7}));
}

TEST_F(MarkTraceExports, SequenceIdsStayWithinTheCallersRoom)
{
    void* h = nullptr;
    CFakeInfraredMarkTool* pTool = OpenWithTool(4, &h);
    ASSERT_NE(pTool, nullptr);
    pTool->SetIDs({11, 12, 13});

    // With a null array the incoming 77 is not taken as room; it is simply replaced by the number
    // of ids, 3.
    unsigned nCount = 77;
    ASSERT_EQ(QxLd_GetMarkSequenceID(h, nullptr, &nCount), 0);
    EXPECT_EQ(nCount, 3u) << "a null array asks the number only";
    EXPECT_EQ(pTool->IdReads(), 0);

    constexpr unsigned kSentinel = 0xA5A5A5A5u;
    struct SCase {
        unsigned nRoom;
        std::vector<unsigned> vetExpected;  // the array afterwards (5 entries)
        int nIdReads;
    } cases[] = {
        {0, {kSentinel, kSentinel, kSentinel, kSentinel, kSentinel}, 0},
        {2, {11, 12, kSentinel, kSentinel, kSentinel}, 1},
        {3, {11, 12, 13, kSentinel, kSentinel}, 1},
        {5, {11, 12, 13, kSentinel, kSentinel}, 1},
    };
    // The count goes in as room and comes out as the number held. With room 2, ids 11 and 12 are
    // copied, the third entry keeps the sentinel and 3 comes back, which tells the caller that one
    // id is left out. Room 0 must not even read the ids.
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.nRoom);
        // Five entries cover the largest room tested, so an id written past a smaller room
        // overwrites a sentinel inside the vector and shows up in the comparison.
        std::vector<unsigned> vet(5, kSentinel);
        const int nReadsBefore = pTool->IdReads();
        nCount = c.nRoom;
        ASSERT_EQ(QxLd_GetMarkSequenceID(h, vet.data(), &nCount), 0);
        EXPECT_EQ(nCount, 3u) << "the number the head holds";
        EXPECT_EQ(vet, c.vetExpected);
        EXPECT_EQ(pTool->IdReads() - nReadsBefore, c.nIdReads);
    }
}

}  // namespace
