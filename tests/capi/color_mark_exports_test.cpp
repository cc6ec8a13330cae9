// Colour-mark exports through the C interface: each export's checks in its order, the tool on
// a Corvane head, and the two conversions through the Q matrix of a simulated Kestrin head.
#include <cmath>
#include <cstring>
#include <limits>

#include "capi/advanced_fixture.h"
#include <qxld/qxld_color_mark.h>

namespace color_mark_exports_test {

using qxadv::EAt;
using qxadv::ESig;
using qxadv::SFrameCase;
using qxadv::Sym;

// Checks the colour-mark exports by calling them directly or through table rows and comparing
// return codes and results. One shared table holds each tool export's answers for three stages:
// before initialisation, with a null handle, and with a handle that has no tool. The fixture pokes
// a known Q matrix into the simulated registers before the devices open, and the conversion tests
// depend on those values. The tool tests follow the order begin, configure, start, stop, end,
// since the exports return to their no-tool codes once the tool has ended.
constexpr int kNoSdk = QXLD_E_NOT_INIT;
constexpr int kBad = QXLD_E_BAD_HANDLE;

// The rows that need a begun tool: before QxLd_Init, with a null handle, and without a tool.
struct SToolRow {
    // Doubles as the trace label, so a failing row names its export.
    const char* szExport;
    ESig eSig;
    int nNoSdk;
    int nNull;
    // Differs between rows: most settings and the single detection answer QXLD_E_FAILED, the stop
    // answers QXLD_E_NO_TOOL, and the result getters answer as if nothing had been detected yet.
    int nNoTool;
};
// Begin, end, the ROI setting and the start have no row here; the tests call them directly, so a
// change to their codes has to be made there.
const SToolRow kToolRows[] = {
    {"QxLd_ConfigColorMarkDetectColor", ESig::Int, kNoSdk, kBad, QXLD_E_FAILED},
    {"QxLd_ConfigColorMarkAutoROIExternLength", ESig::Int, kNoSdk, kBad, QXLD_E_FAILED},
    {"QxLd_SetColorMarkTrackPointCount", ESig::Int, kNoSdk, kBad, QXLD_E_FAILED},
    {"QxLd_DetectColorMark", ESig::Handle, kNoSdk, kBad, QXLD_E_FAILED},
    {"QxLd_StopColorMarkAutoDetect", ESig::Handle, kNoSdk, kBad, QXLD_E_NO_TOOL},
    // No SDK or handle test: every miss is no result.
    {"QxLd_GetColorMarkResult", ESig::IntOut, QXLD_E_NO_RESULT, QXLD_E_NO_RESULT, QXLD_E_NO_RESULT},
    {"QxLd_GetColorMarkImageResult", ESig::DoublesOut, QXLD_E_NO_RESULT, QXLD_E_NO_RESULT, QXLD_E_NO_RESULT},
    {"QxLd_GetResultColorMarkCount", ESig::Handle, 0, 0, 0},
};

// Puts the same code in all three code places of the frame case, so one table row can be replayed
// for each stage with only the expected code changed.
SFrameCase Case(const SToolRow& r, int nCode)
{
    return {r.szExport, r.eSig, EAt::Result, nCode, nCode, nCode};
}

int g_nMarkCalls = 0;
// Gives the start calls a non-null callback, which they need to get past the callback test.
void OnMarks(const SQxLdColorMarkResult*, uint32_t, const SQxLdImageData*, const SQxLdImageData*, void*)
{
    ++g_nMarkCalls;
}

// The Q matrix of the example: Q[0][0] = Q[1][1] = 1, Q[0][3] = -640, Q[1][3] = -512,
// Q[2][3] = 1000, Q[3][2] = 0.01.
std::vector<uint8_t> ExampleQ()
{
    // Row-major order: Q[r][c] is dQ[4 * r + c], so Q[2][3] is dQ[11] and Q[3][2] is dQ[14]. With
    // disparity d the matrix gives X = x - 640, Y = y - 512, Z = 1000 and w = 0.01 * d, and the
    // point is (X, Y, Z) / w.
    double dQ[16] = {};
    dQ[0] = 1;
    dQ[5] = 1;
    dQ[3] = -640;
    dQ[7] = -512;
    dQ[11] = 1000;
    dQ[14] = 0.01;
    std::vector<uint8_t> v(sizeof(dQ));
    std::memcpy(v.data(), dQ, sizeof(dQ));
    return v;
}

class ColorMarkExports : public qxadv::AdvancedExportTest {
protected:
    void _BeforeOpen() override
    {
        setenv("QXLD_ALGO_DIR", QXLD_FAKES_DIR, 1);
        // The matrix takes 16 * 8 = 128 bytes, that is 0x80, so the word poked next at 0x300080
        // starts directly behind it.
        ASSERT_TRUE(Regs().Poke(0x300000, 0, ExampleQ()));
        ASSERT_TRUE(Regs().Poke(0x300080, 0, U32(0)));
    }
};

TEST(ColorMarkExportsBeforeInit, EveryRowAnswersItsNoSdkCode)
{
    for (const SToolRow& r : kToolRows) {
        SCOPED_TRACE(r.szExport);
        qxadv::ExpectCode(Case(r, r.nNoSdk), nullptr, r.nNoSdk, true);
    }
    EXPECT_EQ(QxLd_BeginDetectColorMark(nullptr), kNoSdk);
    const SQxLdROIRect s{};
    EXPECT_EQ(QxLd_ConfigColorMarkROI(nullptr, &s, &s), kNoSdk);
    EXPECT_EQ(QxLd_StartColorMarkAutoDetect(nullptr, OnMarks, nullptr), kNoSdk);
    QxLd_EndDetectColorMark(nullptr);
    SQxLd3DPoint p{};
    SQxLd2DPoint l{}, r{};
    // Unlike the tool exports, the conversions answer a bad handle even before initialisation.
    EXPECT_EQ(QxLd_Calc2DPointFrom3DPoint(nullptr, &p, &l, &r, 1), kBad);
    EXPECT_EQ(QxLd_Calc3DPointFrom2DPoint(nullptr, &l, &r, &p, 1), kBad);
}

TEST_F(ColorMarkExports, NullHandleAndMissingToolCodes)
{
    for (const SToolRow& r : kToolRows) {
        SCOPED_TRACE(r.szExport);
        qxadv::ExpectCode(Case(r, r.nNull), nullptr, r.nNull, true);
        qxadv::ExpectCode(Case(r, r.nNoTool), m_hCorvane, r.nNoTool, false);
        qxadv::ExpectCode(Case(r, r.nNoTool), m_hKestrin, r.nNoTool, false);
    }
    const SQxLdROIRect s{};
    EXPECT_EQ(QxLd_ConfigColorMarkROI(nullptr, &s, &s), kBad);
    EXPECT_EQ(QxLd_ConfigColorMarkROI(m_hCorvane, &s, &s), QXLD_E_FAILED);
    EXPECT_EQ(QxLd_BeginDetectColorMark(nullptr), kBad);
    // The callback is tested before the tool.
    EXPECT_EQ(QxLd_StartColorMarkAutoDetect(m_hCorvane, nullptr, nullptr), QXLD_E_NULL_CALLBACK);
    // With both handle and callback null the handle's code wins, so the order is handle, callback,
    // tool.
    EXPECT_EQ(QxLd_StartColorMarkAutoDetect(nullptr, nullptr, nullptr), kBad);
    EXPECT_EQ(QxLd_StartColorMarkAutoDetect(m_hCorvane, OnMarks, nullptr), QXLD_E_NO_TOOL);
    // The refusals above are decided without a single request reaching this head.
    EXPECT_TRUE(m_pHead->Requests().empty());
}

TEST_F(ColorMarkExports, TheToolOnACorvaneHeadTakesItsSettingsAndEveryStart)
{
    EXPECT_EQ(QxLd_BeginDetectColorMark(m_hKestrin), QXLD_E_CREATE_TOOL) << "Corvane heads only";
    ASSERT_EQ(QxLd_BeginDetectColorMark(m_hCorvane), 0);
    EXPECT_EQ(QxLd_ConfigColorMarkDetectColor(m_hCorvane, 2), 0);
    EXPECT_EQ(QxLd_ConfigColorMarkDetectColor(m_hCorvane, 9), 0) << "other colours change nothing";
    const SQxLdROIRect sLeft{20, 100, 30, 90};
    const SQxLdROIRect sRight{10, 90, 30, 90};
    EXPECT_EQ(QxLd_ConfigColorMarkROI(m_hCorvane, &sLeft, &sRight), 0);
    EXPECT_EQ(QxLd_ConfigColorMarkAutoROIExternLength(m_hCorvane, 12), 0);
    EXPECT_EQ(QxLd_SetColorMarkTrackPointCount(m_hCorvane, 3), 0);
    // No result before a detection.
    int32_t nCount = 4;
    SQxLdColorMarkResult sMark{};
    EXPECT_EQ(QxLd_GetColorMarkResult(m_hCorvane, &sMark, &nCount), QXLD_E_NO_RESULT);
    EXPECT_EQ(nCount, 4);
    EXPECT_EQ(QxLd_GetResultColorMarkCount(m_hCorvane), 0);

    // Both starts reach the tool, which answers the second itself; the failed start leaves the
    // tool running with its sink.
    EXPECT_EQ(QxLd_StartColorMarkAutoDetect(m_hCorvane, OnMarks, nullptr), 0);
    EXPECT_EQ(QxLd_StartColorMarkAutoDetect(m_hCorvane, OnMarks, nullptr), QXLD_E_BUSY);
    EXPECT_EQ(QxLd_StopColorMarkAutoDetect(m_hCorvane), 0);
    // A stop clears the busy state, so the same tool can start again without a new begin.
    EXPECT_EQ(QxLd_StartColorMarkAutoDetect(m_hCorvane, OnMarks, nullptr), 0);
    EXPECT_EQ(QxLd_StopColorMarkAutoDetect(m_hCorvane), 0);
    QxLd_EndDetectColorMark(m_hCorvane);
    EXPECT_EQ(QxLd_DetectColorMark(m_hCorvane), QXLD_E_FAILED);
    EXPECT_EQ(QxLd_StopColorMarkAutoDetect(m_hCorvane), QXLD_E_NO_TOOL);
}

TEST_F(ColorMarkExports, ThePointOfTheExampleMapsToItsPixelsAndBack)
{
    // Going back through the matrix, w = 1000 / 1000 = 1 and the disparity is 1 / 0.01 = 100, so
    // the left pixel is (640, 512) and the right column is 640 - 100 = 540.
    const SQxLd3DPoint sPoint{0, 0, 1000};
    SQxLd2DPoint sLeft{}, sRight{};
    ASSERT_EQ(QxLd_Calc2DPointFrom3DPoint(m_hKestrin, &sPoint, &sLeft, &sRight, 1), 0);
    EXPECT_EQ(sLeft.nX, 640);
    EXPECT_EQ(sLeft.nY, 512);
    EXPECT_EQ(sRight.nX, 540) << "disparity 100";
    EXPECT_EQ(sRight.nY, 512);
    SQxLd3DPoint sBack{};
    ASSERT_EQ(QxLd_Calc3DPointFrom2DPoint(m_hKestrin, &sLeft, &sRight, &sBack, 1), 0);
    // The comparisons allow a few units in the last place, because 0.01 has no exact binary form.
    EXPECT_DOUBLE_EQ(sBack.dX, 0);
    EXPECT_DOUBLE_EQ(sBack.dY, 0);
    EXPECT_DOUBLE_EQ(sBack.dZ, 1000);
}

TEST_F(ColorMarkExports, CountsDecideHowManyPointsAreConverted)
{
    const SQxLd2DPoint arrLeft[3] = {{640, 512}, {740, 612}, {600, 500}};
    const SQxLd2DPoint arrRight[3] = {{540, 512}, {690, 0}, {580, 7}};
    SQxLd3DPoint arrOut[4];
    std::memset(arrOut, 0x7F, sizeof(arrOut));
    // The fourth element lies beyond the count of 3; its fill bytes are kept to prove that the
    // conversion writes no further than asked.
    const SQxLd3DPoint sUntouched = arrOut[3];
    ASSERT_EQ(QxLd_Calc3DPointFrom2DPoint(m_hKestrin, arrLeft, arrRight, arrOut, 3), 0);
    EXPECT_DOUBLE_EQ(arrOut[0].dZ, 1000);
    // Disparity 50: w = 0.5; the right pixel's row is not read.
    EXPECT_DOUBLE_EQ(arrOut[1].dX, 200);
    EXPECT_DOUBLE_EQ(arrOut[1].dY, 200);
    EXPECT_DOUBLE_EQ(arrOut[1].dZ, 2000);
    // Disparity 600 - 580 = 20 gives w = 0.2 and Z = 1000 / 0.2 = 5000.
    EXPECT_DOUBLE_EQ(arrOut[2].dZ, 5000);
    EXPECT_EQ(std::memcmp(&arrOut[3], &sUntouched, sizeof(sUntouched)), 0);

    // A right pixel to the right of the left one: a negative disparity, a point behind.
    const SQxLd2DPoint sL{600, 512};
    const SQxLd2DPoint sR{700, 512};
    ASSERT_EQ(QxLd_Calc3DPointFrom2DPoint(m_hKestrin, &sL, &sR, arrOut, 1), 0);
    // Disparity 600 - 700 = -100 gives w = -1, and the negative depth is handed out rather than
    // refused.
    EXPECT_DOUBLE_EQ(arrOut[0].dZ, -1000);

    std::memset(arrOut, 0x7F, sizeof(arrOut));
    EXPECT_EQ(QxLd_Calc3DPointFrom2DPoint(m_hKestrin, arrLeft, arrRight, arrOut, 0), 0);
    SQxLd2DPoint arrL2[2], arrR2[2];
    std::memset(arrL2, 0x7F, sizeof(arrL2));
    const SQxLd3DPoint arrPts[2] = {{0, 0, 1000}, {10, -5, 2000}};
    EXPECT_EQ(QxLd_Calc2DPointFrom3DPoint(m_hKestrin, arrPts, arrL2, arrR2, 0), 0);
    EXPECT_EQ(arrL2[0].nX, 0x7F7F7F7F) << "count 0 converts nothing";
    ASSERT_EQ(QxLd_Calc2DPointFrom3DPoint(m_hKestrin, arrPts, arrL2, arrR2, 2), 0);
    // For (10, -5, 2000) w is 1000 / 2000 = 0.5, so x = 640 + 10 * 0.5 = 645. The row is 512 - 2.5
    // = 509.5 and comes out as 510, so pixels are rounded, not cut off. The disparity 0.5 / 0.01 =
    // 50 puts the right column at 595.
    EXPECT_EQ(arrL2[1].nX, 645);
    EXPECT_EQ(arrL2[1].nY, 510);
    EXPECT_EQ(arrR2[1].nX, 595);
}

TEST_F(ColorMarkExports, PixelsThatCannotBeComputedAreMinusOne)
{
    const double dInf = std::numeric_limits<double>::infinity();
    // Three ways to fail: depth 0 would need a division by zero, 1e30 gives a column far outside
    // the integer range, and infinity has no pixel at all.
    const SQxLd3DPoint arrPts[3] = {{5, 5, 0}, {1e30, 0, 1000}, {dInf, 0, 1000}};
    SQxLd2DPoint arrL[3], arrR[3];
    // The call still succeeds, so a caller learns of a failed point only from its -1 pixels.
    ASSERT_EQ(QxLd_Calc2DPointFrom3DPoint(m_hKestrin, arrPts, arrL, arrR, 3), 0);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(arrL[i].nX, -1);
        EXPECT_EQ(arrL[i].nY, -1);
        EXPECT_EQ(arrR[i].nX, -1);
        EXPECT_EQ(arrR[i].nY, -1);
    }
    // w = 0: the floating-point answer stands.
    const SQxLd2DPoint sL{600, 1};
    SQxLd3DPoint sOut{};
    // The same pixel on both sides has disparity 0, so Z is 1000 / 0, which is infinite; this
    // direction has no -1 marker.
    ASSERT_EQ(QxLd_Calc3DPointFrom2DPoint(m_hKestrin, &sL, &sL, &sOut, 1), 0);
    EXPECT_TRUE(std::isinf(sOut.dZ));
}

TEST_F(ColorMarkExports, ArraysHandlesAndDeviceKindsOfTheConversions)
{
    SQxLd3DPoint p{0, 0, 1000};
    SQxLd2DPoint l{}, r{};
    // Null arrays with a positive count: -79995 in both directions, nothing converted.
    EXPECT_EQ(QxLd_Calc2DPointFrom3DPoint(m_hKestrin, nullptr, &l, &r, 1), kBad);
    EXPECT_EQ(QxLd_Calc2DPointFrom3DPoint(m_hKestrin, &p, nullptr, &r, 1), kBad);
    EXPECT_EQ(QxLd_Calc2DPointFrom3DPoint(m_hKestrin, &p, &l, nullptr, 1), kBad);
    EXPECT_EQ(QxLd_Calc2DPointFrom3DPoint(m_hKestrin, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(QxLd_Calc3DPointFrom2DPoint(m_hKestrin, nullptr, &r, &p, 1), kBad);
    EXPECT_EQ(QxLd_Calc3DPointFrom2DPoint(m_hKestrin, &l, nullptr, &p, 1), kBad);
    // The two directions differ at count 0: this one still refuses a null array, while the 3D to
    // 2D call above accepts three of them.
    EXPECT_EQ(QxLd_Calc3DPointFrom2DPoint(m_hKestrin, &l, &r, nullptr, 0), kBad);
    int nUnknown = 0;
    // The address of a local is non-null but was never handed out as a handle, so this reaches the
    // lookup and not just a null test.
    EXPECT_EQ(QxLd_Calc2DPointFrom3DPoint(&nUnknown, &p, &l, &r, 1), kBad);
    EXPECT_EQ(QxLd_Calc3DPointFrom2DPoint(nullptr, &l, &r, &p, 1), kBad);
    // Every stereo kind has a matrix: the fake Dalbox box hands one out.
    EXPECT_EQ(QxLd_Calc2DPointFrom3DPoint(m_hDalbox, &p, &l, &r, 1), 0);
    EXPECT_EQ(QxLd_Calc3DPointFrom2DPoint(m_hCorvane, &l, &r, &p, 1), 0);
}

}  // namespace color_mark_exports_test
