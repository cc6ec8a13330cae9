// Line, rectangle and triangle exports through the C interface on the fake Dalbox box: each
// export's checks in order, the detector bound to the box when it is begun, the blocks that
// reach the box, and search points refused before the box hears anything.
#include <cstring>

#include <qxld/qxld_shape_detect.h>

#include "capi/box_ops.h"
#include "capi/tool_rows.h"

namespace shape_detect_exports_test {

using namespace qxtoolrows;
using qxboxops::Calls;
using qxboxops::LastOp;

// Checks the shape detection exports by pairing the code each call returns with the text of the
// last command the fake box logged. Tables of names cover the codes given without an SDK, a valid
// handle or a detector; direct calls then cover detectors that have been begun. A detector has to
// be begun on a handle before its distance, detection and result exports do any work, and ending
// it brings the missing-detector code back. That same code also answers a distance pair the
// detector refuses.
constexpr int kNoDetector = QXLD_E_FAILED;

int HRange(const char* n, void* h) { return Call<int (*)(void*, int32_t, int32_t)>(n, h, 10, 20); }
// A count of 0 makes a valid empty list, so the code comes from the SDK, handle or detector check
// and not from the check on the points.
int HNoPoints(const char* n, void* h) { return Call<int (*)(void*, const void*, int32_t)>(n, h, Scratch(), 0); }
// The count is passed by pointer and lives only for this call, so each row starts from 4 whatever
// an earlier export wrote.
int HRecords(const char* n, void* h)
{
    int32_t nCount = 4;
    return Call<int (*)(void*, void*, int32_t*)>(n, h, Scratch(), &nCount);
}

// The codes are those before init, for a bad handle, and for a good handle without a detector. In
// the last case counts answer 0, while record getters report a missing result. The begin exports
// are kept out because a successful one would create the detector that later rows need to be
// absent.
const std::vector<SToolRow> kShapeRows = {
    {"QxLd_ConfigDetectLineDistance", HRange, kNoSdk, kBad, kNoDetector},
    {"QxLd_DetectLine", H, kNoSdk, kBad, kNoDetector},
    {"QxLd_GetLine2DResult", HRecords, kNoSdk, kBad, kNoResult},
    {"QxLd_GetLine3DResult", HRecords, kNoSdk, kBad, kNoResult},
    {"QxLd_GetLineResultCount", H, kNoSdk, kBad, 0},
    {"QxLd_ConfigDetectRectDistance", HRange, kNoSdk, kBad, kNoDetector},
    {"QxLd_DetectRect", HNoPoints, kNoSdk, kBad, kNoDetector},
    {"QxLd_GetRect2DResult", HRecords, kNoSdk, kBad, kNoResult},
    {"QxLd_GetRect3DResult", HRecords, kNoSdk, kBad, kNoResult},
    {"QxLd_GetRectResultCount", H, kNoSdk, kBad, 0},
    {"QxLd_ConfigDetectTriangleDistance", HRange, kNoSdk, kBad, kNoDetector},
    {"QxLd_DetectTriangle", HNoPoints, kNoSdk, kBad, kNoDetector},
    {"QxLd_GetTriangle2DResult", HRecords, kNoSdk, kBad, kNoResult},
    {"QxLd_GetTriangle3DResult", HRecords, kNoSdk, kBad, kNoResult},
    {"QxLd_GetTriangleResultCount", H, kNoSdk, kBad, 0},
};

const char* const kBegins[] = {"QxLd_BeginDetectLine", "QxLd_BeginDetectRect", "QxLd_BeginDetectTriangle"};
const char* const kEnds[] = {"QxLd_EndDetectLine", "QxLd_EndDetectRect", "QxLd_EndDetectTriangle"};

// End exports return nothing, so their effect shows only in what later calls answer.
void End(const char* szName, void* h) { Call<void (*)(void*)>(szName, h); }

// A plain TEST, because the fixture's open devices would need a running SDK. The null handle
// yields kNoSdk here and not kBad, so the SDK check comes before the handle check.
TEST(ShapeDetectExportsBeforeInit, EveryRowAnswersItsNoSdkCode)
{
    CheckBeforeInit(kShapeRows);
    for (const char* sz : kBegins) {
        EXPECT_EQ(H(sz, nullptr), kNoSdk) << sz;
    }
    for (const char* sz : kEnds) {
        End(sz, nullptr);  // nothing to end, nothing happens
    }
}

class ShapeDetectExports : public qxadv::AdvancedExportTest {
protected:
    void SetUp() override
    {
        qxadv::AdvancedExportTest::SetUp();
        // Reset after the devices are open, so commands logged while opening them do not enter the
        // counts below.
        qxboxops::ResetOps();
    }
};

TEST_F(ShapeDetectExports, CodesWithoutDetector)
{
    CheckNullAndNoTool(kShapeRows, m_hDalbox);
    // The address of a local is non-null but was never handed out as a handle; these exports
    // answer it with the same code as null.
    int nUnknown = 0;
    for (const char* sz : kBegins) {
        EXPECT_EQ(H(sz, nullptr), kBad) << sz;
        EXPECT_EQ(H(sz, &nUnknown), kBad) << sz;
    }
    EXPECT_EQ(Calls("SendCommand"), 0) << "no row reached the box";
}

TEST_F(ShapeDetectExports, DetectorsAreMadeForDalboxHeadsOnly)
{
    for (const char* sz : kBegins) {
        EXPECT_EQ(H(sz, m_hKestrin), QXLD_E_CREATE_TOOL) << sz;
        EXPECT_EQ(H(sz, m_hTrellon), QXLD_E_CREATE_TOOL) << sz;
        EXPECT_EQ(H(sz, m_hDalbox), 0) << sz;
    }
    // The refused begin answered QXLD_E_CREATE_TOOL, but later calls on that handle report a
    // missing detector.
    EXPECT_EQ(QxLd_DetectLine(m_hKestrin), kNoDetector) << "nothing was registered on the refused head";
    // The bound detector speaks to the box: the line block is its shape code alone.
    ASSERT_EQ(QxLd_DetectLine(m_hDalbox), 0);
    // The third number is the block's length in bytes: 4 for the shape code alone.
    EXPECT_EQ(LastOp("SendCommand"), "62,1,4,1,-1");
}

TEST_F(ShapeDetectExports, DistanceWindowsReachTheBoxByTheirDetectorsRules)
{
    // All three detectors exist before the cases run, so kNoDetector below means a refused pair
    // and not a missing detector.
    for (const char* sz : kBegins) {
        ASSERT_EQ(H(sz, m_hDalbox), 0) << sz;
    }
    struct SCase {
        int (*fn)(QxLdDeviceHandle, int32_t, int32_t);
        int32_t nMin, nMax;
        int nResult;
        const char* szSent;  // the last command the box saw after the call
    } cases[] = {
        {QxLd_ConfigDetectLineDistance, 10, 20, 0, "70,1,16,1,-1"},
        {QxLd_ConfigDetectLineDistance, 20, 20, kNoDetector, "70,1,16,1,-1"},
        {QxLd_ConfigDetectRectDistance, 5, 6, 0, "71,4,16,1,-1"},
        {QxLd_ConfigDetectRectDistance, 5, 6, kNoDetector, "71,4,16,1,-1"},  // the stored pair
        {QxLd_ConfigDetectTriangleDistance, 7, 3, 0, "84,3,16,1,-1"},        // any pair is sent
    };
    // The order of the cases matters: the second rectangle case is refused because the first
    // stored 5, 6, and a refused case lists the text of the command before it. An equal pair, 20,
    // 20, is refused for lines, while triangles accept even 7, 3.
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.szSent);
        EXPECT_EQ(c.fn(m_hDalbox, c.nMin, c.nMax), c.nResult);
        EXPECT_EQ(LastOp("SendCommand"), c.szSent);
    }
}

TEST_F(ShapeDetectExports, SearchPointsGoToTheBoxWithTheDetection)
{
    ASSERT_EQ(QxLd_BeginDetectRect(m_hDalbox), 0);
    ASSERT_EQ(QxLd_BeginDetectTriangle(m_hDalbox), 0);
    const SQxLd2DPointD arrRect[2] = {{1.0, 2.0}, {3.0, 4.0}};
    ASSERT_EQ(QxLd_DetectRect(m_hDalbox, arrRect, 2), 0);
    // The length is 12 fixed bytes plus 2 * 16 for the points, which gives 44.
    EXPECT_EQ(LastOp("SendCommand"), "65,4,44,1,-1") << "shape code, list block, 2 and two 16-byte records";
    // An empty list is a detection too.
    ASSERT_EQ(QxLd_DetectRect(m_hDalbox, nullptr, 0), 0);
    // With no points only the 12 fixed bytes remain; a null pointer is accepted because the count
    // is 0.
    EXPECT_EQ(LastOp("SendCommand"), "65,4,12,1,-1");
    const SQxLd3DPoint arrTriangle[2] = {{1, 2, 3}, {4, 5, 6}};
    ASSERT_EQ(QxLd_DetectTriangle(m_hDalbox, arrTriangle, 2), 0);
    // Three doubles make a 24-byte point, so the length is 12 + 2 * 24 = 60.
    EXPECT_EQ(LastOp("SendCommand"), "66,3,60,1,-1");
}

TEST_F(ShapeDetectExports, PointListsThatCannotBeReadAreRefusedBeforeTheBox)
{
    ASSERT_EQ(QxLd_BeginDetectRect(m_hDalbox), 0);
    ASSERT_EQ(QxLd_BeginDetectTriangle(m_hDalbox), 0);
    const SQxLd2DPointD arrRect[1] = {{1.0, 2.0}};
    const SQxLd3DPoint arrTriangle[1] = {{1, 2, 3}};
    ASSERT_EQ(QxLd_DetectRect(m_hDalbox, arrRect, 1), 0);
    // Taken after one good detection, so the comparison below covers just the four refused calls.
    const int nBefore = Calls("SendCommand");
    // Null is refused only together with a positive count, and a negative count is refused even
    // with a valid pointer.
    EXPECT_EQ(QxLd_DetectRect(m_hDalbox, nullptr, 2), QXLD_E_INVALID_ARG);
    EXPECT_EQ(QxLd_DetectRect(m_hDalbox, arrRect, -1), QXLD_E_INVALID_ARG);
    EXPECT_EQ(QxLd_DetectTriangle(m_hDalbox, nullptr, 1), QXLD_E_INVALID_ARG);
    EXPECT_EQ(QxLd_DetectTriangle(m_hDalbox, arrTriangle, -3), QXLD_E_INVALID_ARG);
    EXPECT_EQ(Calls("SendCommand"), nBefore) << "nothing reached the box";
    // The detector kept the last list it was given.
    ASSERT_EQ(QxLd_DetectRect(m_hDalbox, arrRect, 1), 0);
    // One point gives 12 + 16 = 28 bytes, so the refused calls left the detector usable.
    EXPECT_EQ(LastOp("SendCommand"), "65,4,28,1,-1");
    // The handle still comes first.
    EXPECT_EQ(QxLd_DetectRect(nullptr, nullptr, 2), kBad);
}

TEST_F(ShapeDetectExports, EndsWithANullHandleChangeNothing)
{
    for (const char* sz : kBegins) {
        ASSERT_EQ(H(sz, m_hDalbox), 0) << sz;
    }
    for (const char* sz : kEnds) {
        End(sz, nullptr);
    }
    // A result of 0 shows that the detector is still there, since an ended one would answer
    // kNoDetector.
    EXPECT_EQ(QxLd_DetectLine(m_hDalbox), 0);
    EXPECT_EQ(QxLd_DetectRect(m_hDalbox, nullptr, 0), 0);
    EXPECT_EQ(QxLd_DetectTriangle(m_hDalbox, nullptr, 0), 0);
    QxLd_EndDetectLine(m_hDalbox);
    EXPECT_EQ(QxLd_DetectLine(m_hDalbox), kNoDetector);
    EXPECT_EQ(QxLd_DetectRect(m_hDalbox, nullptr, 0), 0) << "only the line detector ended";
}

TEST_F(ShapeDetectExports, BeforeAResultCountsAreZeroAndRecordsMissing)
{
    for (const char* sz : kBegins) {
        ASSERT_EQ(H(sz, m_hDalbox), 0) << sz;
    }
    // A detection has been requested but no result has arrived, so the line count below is still
    // 0.
    ASSERT_EQ(QxLd_DetectLine(m_hDalbox), 0);
    EXPECT_EQ(QxLd_GetLineResultCount(m_hDalbox), 0);
    EXPECT_EQ(QxLd_GetRectResultCount(m_hDalbox), 0);
    EXPECT_EQ(QxLd_GetTriangleResultCount(m_hDalbox), 0);
    SQxLd2DRectResult arrRect[2];
    // The fill makes a stray write visible: an untouched 32-bit field reads 0x5A5A5A5A, and nCount
    // must likewise keep its 2.
    std::memset(arrRect, 0x5A, sizeof(arrRect));
    int32_t nCount = 2;
    EXPECT_EQ(QxLd_GetRect2DResult(m_hDalbox, arrRect, &nCount), kNoResult);
    EXPECT_EQ(nCount, 2);
    EXPECT_EQ(arrRect[0].sLeft[0].nX, 0x5A5A5A5A);
    // Both output pointers are null, yet the answer is the missing result, so that check comes
    // before the pointers are looked at.
    EXPECT_EQ(QxLd_GetLine3DResult(m_hDalbox, nullptr, nullptr), kNoResult) << "no result before the count";
}

}  // namespace shape_detect_exports_test
