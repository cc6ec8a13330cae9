// The laser-line tool's settings through the C interface on a simulated head: what a running
// tool refuses (and keeps), the edge values, what a setting changes in the next detection, the
// height filter and the line deviation before and after a standard, the settings a new tool
// finds in the head's store, a result's images, the files a held result and the last side
// images are saved to, and the cached pixel lookup after a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capi/laser_fixture.h"

namespace {

using namespace std::chrono_literals;
using qxtest::BatchLog;
using qxtest::WaitUntil;

using LaserConfigExports = qxtest::LaserHeadTest;

// Tests the laser tool's settings and results through the C interface, on the simulated head,
// device handle and scene of a shared fixture. A test begins the tool, changes settings, where
// needed runs a single or an automatic detection, and reads back settings, points, images or
// files. Settings are kept in the head's store, so ending the tool and beginning it again shows
// which of them survive. Two derived fixtures reshape the simulated stream: one spreads the points
// along y so that a standard can be set, the other adds side images.
TEST_F(LaserConfigExports, SettersWhileRunningAreRefusedAndKeepTheStoredValue)
{
    ASSERT_EQ(QxLd_BeginDetectLaser(m_hDevice), 0);
    // These four values are the opposite of, or differ from, those tried during the run, so a
    // refused value that was stored anyway shows up.
    ASSERT_EQ(QxLd_EnableFillLaserPoint(m_hDevice, false), 0);
    ASSERT_EQ(QxLd_SetKeepFrontPoint(m_hDevice, true), 0);
    ASSERT_EQ(QxLd_SetOutputLaserLinesEachTime(m_hDevice, 2), 0);
    ASSERT_EQ(QxLd_EnablePointCloudCache(m_hDevice, false), 0);
    BatchLog oLog;
    ASSERT_EQ(QxLd_StartAutoDetectEx(m_hDevice, 0, 0, &BatchLog::OnBatch, &oLog), 0);
    // The first batch proves that the tool is running; before it, the refusals below would prove
    // nothing.
    ASSERT_TRUE(WaitUntil([&] { return oLog.nBatches >= 1; }, 10s));

    EXPECT_EQ(QxLd_EnableFillLaserPoint(m_hDevice, true), QXLD_E_BUSY);
    EXPECT_EQ(QxLd_SetKeepFrontPoint(m_hDevice, false), QXLD_E_BUSY);
    EXPECT_EQ(QxLd_SetOutputLaserLinesEachTime(m_hDevice, 7), QXLD_E_BUSY);
    EXPECT_EQ(QxLd_EnablePointCloudCache(m_hDevice, true), QXLD_E_BUSY);
    SQxLd3DPoint sPoint{};
    // The cache is off in this run, yet the answer is busy: the running state decides before the
    // state of the cache does.
    EXPECT_EQ(QxLd_GetCached3DPointBy2DPos(m_hDevice, SQxLd2DPoint{1, 1}, &sPoint), QXLD_E_BUSY);
    // The same value again is no change, so a running tool takes it.
    EXPECT_EQ(QxLd_SetOutputLaserLinesEachTime(m_hDevice, 2), 0);

    // Each output variable starts with a value other than the expected one, so a getter that
    // returns 0 without writing anything fails too.
    auto expectKept = [&](const char* szWhen) {
        SCOPED_TRACE(szWhen);
        QxLdBool bValue = true;
        ASSERT_EQ(QxLd_IsEnableFillLaserPoint(m_hDevice, &bValue), 0);
        EXPECT_FALSE(bValue);
        bValue = false;
        ASSERT_EQ(QxLd_GetKeepFrontPoint(m_hDevice, &bValue), 0);
        EXPECT_TRUE(bValue);
        int nLines = 0;
        ASSERT_EQ(QxLd_GetOutputLaserLinesEachTime(m_hDevice, &nLines), 0);
        EXPECT_EQ(nLines, 2);
        int nStatus = 1;
        // This call returns the flag itself and its status through the pointer. Both are checked,
        // because a false could also come from an error.
        EXPECT_FALSE(QxLd_IsEnablePointCloudCache(m_hDevice, &nStatus));
        EXPECT_EQ(nStatus, 0);
    };
    expectKept("while running");
    ASSERT_EQ(QxLd_StopAutoDetect(m_hDevice), 0);
    expectKept("after the stop");
    // Nor did the refused values reach the head's store: a new tool reads the old ones.
    QxLd_EndDetectLaser(m_hDevice);
    // Begin after End gives a new tool that takes its settings from the head's store rather than
    // from the old tool's memory.
    ASSERT_EQ(QxLd_BeginDetectLaser(m_hDevice), 0);
    SCOPED_TRACE("a new tool");
    QxLdBool bValue = true;
    ASSERT_EQ(QxLd_IsEnableFillLaserPoint(m_hDevice, &bValue), 0);
    EXPECT_FALSE(bValue);
    bValue = false;
    ASSERT_EQ(QxLd_GetKeepFrontPoint(m_hDevice, &bValue), 0);
    EXPECT_TRUE(bValue);
    int nLines = 0;
    ASSERT_EQ(QxLd_GetOutputLaserLinesEachTime(m_hDevice, &nLines), 0);
    EXPECT_EQ(nLines, 2);

    // Stopped, the tool takes them.
    EXPECT_EQ(QxLd_EnableFillLaserPoint(m_hDevice, true), 0);
    EXPECT_EQ(QxLd_SetOutputLaserLinesEachTime(m_hDevice, 7), 0);
    ASSERT_EQ(QxLd_GetOutputLaserLinesEachTime(m_hDevice, &nLines), 0);
    EXPECT_EQ(nLines, 7);
    QxLd_EndDetectLaser(m_hDevice);
}

TEST_F(LaserConfigExports, EdgeValues)
{
    ASSERT_EQ(QxLd_BeginDetectLaser(m_hDevice), 0);
    const SQxLd2DPointD aRect[1] = {{0.0, 0.0}};
    // Marker values: the refused range query below must leave both untouched, which is checked
    // after the loop.
    double dLower = 1.0;
    double dUpper = 2.0;
    struct Case {
        const char* szName;
        std::function<int()> fnCall;
        int nExpected;
    };
    // The closures capture by reference and run in table order, so the getters after the loop
    // expect the last accepted values, 255 and 10000.
    const Case cases[] = {
        {"threshold 256", [&] { return QxLd_SetLaserThres(m_hDevice, 256); }, -79960},
        {"threshold -1", [&] { return QxLd_SetLaserThres(m_hDevice, -1); }, -79960},
        {"threshold 255", [&] { return QxLd_SetLaserThres(m_hDevice, 255); }, 0},
        {"lines each time 10001", [&] { return QxLd_SetOutputLaserLinesEachTime(m_hDevice, 10001); }, QXLD_E_INVALID_ARG},
        {"lines each time 10000", [&] { return QxLd_SetOutputLaserLinesEachTime(m_hDevice, 10000); }, 0},
        {"standard without list A", [&] { return QxLd_SetLaserStandard(m_hDevice, 1.0, aRect, 0, aRect, 1); },
         QXLD_E_NULL_INPUT},
        {"range of a filter not enabled",
         [&] { return QxLd_GetLaserLineFilterRange(m_hDevice, 512, &dLower, &dUpper); }, -79930},
        {"pixel lookup before a run", [&] {
             SQxLd3DPoint s{};
             return QxLd_GetCached3DPointBy2DPos(m_hDevice, SQxLd2DPoint{5, 5}, &s);
         },
         QXLD_E_NULL_INPUT},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.fnCall(), c.nExpected) << c.szName;
    }
    // What was refused left the last accepted value.
    int nThres = -5;
    ASSERT_EQ(QxLd_GetLaserThres(m_hDevice, &nThres), 0);
    EXPECT_EQ(nThres, 255);
    int nLines = 0;
    ASSERT_EQ(QxLd_GetOutputLaserLinesEachTime(m_hDevice, &nLines), 0);
    EXPECT_EQ(nLines, 10000);
    EXPECT_DOUBLE_EQ(dLower, 1.0);
    EXPECT_DOUBLE_EQ(dUpper, 2.0);
    QxLd_EndDetectLaser(m_hDevice);
}

// The points of one single detection.
std::vector<SQxLd3DPosition> DetectOnce(QxLdDeviceHandle h)
{
    if (QxLd_DetectLaser(h, 0) != 0) {
        // ASSERT macros need a function that returns void, so the failure is recorded here and the
        // caller gets an empty list.
        ADD_FAILURE() << "detection failed";
        return {};
    }
    // The count sizes the buffer and goes into the result call as its room; the call can change
    // it, and the list is then cut to the count that came back.
    int nCount = QxLd_GetLaserResultPointCount(h);
    std::vector<SQxLd3DPosition> vet(static_cast<size_t>(nCount));
    EXPECT_EQ(QxLd_GetLaser3DResult(h, vet.data(), &nCount), 0);
    // A negative count would turn into a huge size_t, so it is raised to 0 first.
    vet.resize(static_cast<size_t>(std::max(nCount, 0)));
    return vet;
}

TEST_F(LaserConfigExports, SettingsTakeEffectOnTheNextDetection)
{
    ASSERT_EQ(QxLd_BeginDetectLaser(m_hDevice), 0);
    // The detection with untouched settings is the reference for all comparisons below, so it has
    // to come before the first setter.
    const std::vector<SQxLd3DPosition> vetPlain = DetectOnce(m_hDevice);
    ASSERT_GT(vetPlain.size(), 8u);
    // Compares point by point with the reference: x may move by the given travel within a small
    // tolerance, while z must stay exactly the same.
    auto expectSame = [&](const std::vector<SQxLd3DPosition>& vet, double dShiftX) {
        ASSERT_EQ(vet.size(), vetPlain.size());
        for (size_t i = 0; i < vet.size(); ++i) {
            EXPECT_NEAR(vet[i].dX, vetPlain[i].dX + dShiftX, 1e-3) << i;
            EXPECT_DOUBLE_EQ(vet[i].dZ, vetPlain[i].dZ) << i;
        }
    };

    // A detection starts its travel at the begin offset.
    ASSERT_EQ(QxLd_ConfigLaserBeginOffsetValue(m_hDevice, 250.0), 0);
    // Every x has to lie 250 higher than in the reference. The repeat with offset 0 then shows
    // that travel does not add up from one detection to the next.
    expectSame(DetectOnce(m_hDevice), 250.0);
    ASSERT_EQ(QxLd_ConfigLaserBeginOffsetValue(m_hDevice, 0.0), 0);
    expectSame(DetectOnce(m_hDevice), 0.0);

    // The height switch turns the kept range on and off; the range stays.
    int nStatus = 12345;
    // The limit lies halfway between the two heights of the scene, so the filter has to separate
    // plane and step: what it keeps lies near fStepZ.
    ASSERT_EQ(QxLd_ConfigLaserLineFilterHeight(m_hDevice, 0.5 * (m_sScene.fPlaneZ + m_sScene.fStepZ)), 0);
    ASSERT_EQ(QxLd_EnableLaserLineFilterHeight(m_hDevice, false), 0);
    EXPECT_FALSE(QxLd_IsEnableLaserLineFilterHeight(m_hDevice, &nStatus));
    EXPECT_EQ(nStatus, 0);
    // 16 is the height member of the general line filter here, so both families of calls must
    // report the same switch.
    EXPECT_FALSE(QxLd_IsEnableLaserLineFilter(m_hDevice, 16, &nStatus));
    expectSame(DetectOnce(m_hDevice), 0.0);
    // No height is given again: the filter has to work with the limit set before it was switched
    // off.
    ASSERT_EQ(QxLd_EnableLaserLineFilterHeight(m_hDevice, true), 0);
    nStatus = 12345;
    EXPECT_TRUE(QxLd_IsEnableLaserLineFilterHeight(m_hDevice, &nStatus));
    EXPECT_EQ(nStatus, 0);
    EXPECT_TRUE(QxLd_IsEnableLaserLineFilter(m_hDevice, 16, &nStatus));
    const std::vector<SQxLd3DPosition> vetLow = DetectOnce(m_hDevice);
    EXPECT_GT(vetLow.size(), 0u);
    // The lower bound above rules out a filter that drops everything, this upper bound one that
    // drops nothing.
    EXPECT_LT(vetLow.size(), vetPlain.size());
    for (const SQxLd3DPosition& p : vetLow) {
        EXPECT_NEAR(p.dZ, m_sScene.fStepZ, 1.0);
    }
    ASSERT_EQ(QxLd_EnableLaserLineFilterHeight(m_hDevice, false), 0);

    // Local mode and cache size are taken and change nothing, at the head or in a detection.
    m_pHead->Registers().ClearWrites();
    EXPECT_EQ(QxLd_SetLocalLaserMode(m_hDevice, 1), 0);
    EXPECT_EQ(QxLd_SetCacheSize(m_hDevice, 4096), 0);
    EXPECT_TRUE(m_pHead->Registers().Writes().empty());
    expectSame(DetectOnce(m_hDevice), 0.0);
    QxLd_EndDetectLaser(m_hDevice);
}

// A laser line whose points also move along y, so the points a rectangle selects span a plane.
class LaserStandardExports : public qxtest::LaserHeadTest {
protected:
    void _ShapeStream(SQxSimStreamConfig& s) override
    {
        for (size_t i = 0; i < s.sFrame.vetPoints.size(); ++i) {
            // Point i moves by 0.5 * i: point 0 stays where it is, point 10 moves by 5.
            s.sFrame.vetPoints[i].fY += 0.5f * static_cast<float>(i);
        }
    }

    // Sets a standard from rectangles around the plane's points and around the step's, taken
    // from a detection; the number of points that detection found.
    int _SetStandardFromADetection()
    {
        if (QxLd_DetectLaser(m_hDevice, 0) != 0) {
            ADD_FAILURE() << "detection failed";
            return 0;
        }
        int nPoints = QxLd_GetLaserResultPointCount(m_hDevice);
        EXPECT_GT(nPoints, 8);
        std::vector<SQxLd3DPosition> vet3D(static_cast<size_t>(nPoints));
        std::vector<SQxLd2DPosition> vet2D(static_cast<size_t>(nPoints));
        EXPECT_EQ(QxLd_GetLaser3DResult(m_hDevice, vet3D.data(), &nPoints), 0);
        EXPECT_EQ(QxLd_GetLaser2DResult(m_hDevice, vet2D.data(), &nPoints), 0);
        SQxLdROIRect aBox[2];
        // Both boxes start inside out, with the lower sides at the largest value and the upper
        // sides at the smallest, so the first point that falls into a box sets all four sides.
        for (SQxLdROIRect& r : aBox) {
            r = {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(),
                 std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()};
        }
        for (size_t i = 0; i < vet3D.size(); ++i) {
            // Index i must name the same point in both lists: the 3D x decides between plane (box
            // 0) and step (box 1), the left image position then widens that box.
            SQxLdROIRect& r = aBox[vet3D[i].dX >= m_sScene.fStepX ? 1 : 0];
            r.nLeft = std::min(r.nLeft, vet2D[i].nLeftX);
            r.nRight = std::max(r.nRight, vet2D[i].nLeftX);
            r.nTop = std::min(r.nTop, vet2D[i].nLeftY);
            r.nBottom = std::max(r.nBottom, vet2D[i].nLeftY);
        }
        // Each element carries one rectangle in the rectangle layout.
        SQxLd2DPointD aA[1];
        SQxLd2DPointD aB[1];
        // Copied as bytes because the call reads the element as a rectangle; converting the sides
        // to double would give it different contents.
        std::memcpy(aA, &aBox[0], sizeof(aA));
        std::memcpy(aB, &aBox[1], sizeof(aB));
        EXPECT_EQ(QxLd_SetLaserStandard(m_hDevice, 200.0, aA, 1, aB, 1), 0);
        // The deviation test uses this count as its reference. The early return of 0 makes the
        // callers' check for more than 8 points stop the test.
        return nPoints;
    }
};

// The same height setter works on member 16 while there is no standard and on member 32 once there
// is one; the test sets the height in both states and checks which member is on.
TEST_F(LaserStandardExports, HeightFilterUsesTheOutsideMemberOnceAStandardIsSet)
{
    ASSERT_EQ(QxLd_BeginDetectLaser(m_hDevice), 0);
    int nStatus = 1;
    // Without this precondition the first half would already run against a standard and find
    // member 32 instead of 16.
    ASSERT_FALSE(QxLd_LaserIsCalibration(m_hDevice, &nStatus));
    ASSERT_EQ(QxLd_ConfigLaserLineFilterHeight(m_hDevice, 5.0), 0);
    EXPECT_TRUE(QxLd_IsEnableLaserLineFilter(m_hDevice, 16, &nStatus));
    EXPECT_FALSE(QxLd_IsEnableLaserLineFilter(m_hDevice, 32, &nStatus));
    double dLower = 0.0;
    double dUpper = 0.0;
    ASSERT_EQ(QxLd_GetLaserLineFilterRange(m_hDevice, 16, &dLower, &dUpper), 0);
    // A height limit is a range with only an upper end of its own; the lower end is set so far
    // down that it leaves nothing out in practice.
    EXPECT_DOUBLE_EQ(dLower, -99999999999.0);
    EXPECT_DOUBLE_EQ(dUpper, 5.0);
    // Switched off so that it neither cuts points out of the detection that sets the standard nor
    // is still on when member 16 is checked after it.
    QxLd_EnableLaserLineFilter(m_hDevice, 16, false);

    ASSERT_GT(_SetStandardFromADetection(), 8);
    EXPECT_TRUE(QxLd_LaserIsCalibration(m_hDevice, &nStatus));

    ASSERT_EQ(QxLd_ConfigLaserLineFilterHeight(m_hDevice, 5.0), 0);
    EXPECT_TRUE(QxLd_IsEnableLaserLineFilter(m_hDevice, 32, &nStatus));
    EXPECT_FALSE(QxLd_IsEnableLaserLineFilter(m_hDevice, 16, &nStatus));
    double dHeight = 0.0;
    ASSERT_EQ(QxLd_GetLaserLineFilterHeight(m_hDevice, &dHeight), 0);
    EXPECT_DOUBLE_EQ(dHeight, 5.0);

    ASSERT_EQ(QxLd_ClearLaserStandard(m_hDevice), 0);
    EXPECT_FALSE(QxLd_LaserIsCalibration(m_hDevice, &nStatus));
    QxLd_EndDetectLaser(m_hDevice);
}

TEST_F(LaserStandardExports, LineDeviationDropsPointsAwayFromTheStandardsCentre)
{
    ASSERT_EQ(QxLd_BeginDetectLaser(m_hDevice), 0);
    const int nPoints = _SetStandardFromADetection();
    ASSERT_GT(nPoints, 8);
    // A limit this large drops nothing, so the count must equal that of the detection the standard
    // was made from.
    ASSERT_EQ(QxLd_ConfigLaserLineMaxDeviation(m_hDevice, 1e9), 0);
    ASSERT_EQ(QxLd_DetectLaser(m_hDevice, 0), 0);
    EXPECT_EQ(QxLd_GetLaserResultPointCount(m_hDevice), nPoints);
    ASSERT_EQ(QxLd_ConfigLaserLineMaxDeviation(m_hDevice, 0.0), 0);
    ASSERT_EQ(QxLd_DetectLaser(m_hDevice, 0), 0);
    // With a limit of 0, more than half of the points have to go; a few may remain, so no exact
    // count is demanded.
    EXPECT_LT(QxLd_GetLaserResultPointCount(m_hDevice), nPoints / 2);
    // Without a standard the deviation plays no part.
    ASSERT_EQ(QxLd_ClearLaserStandard(m_hDevice), 0);
    ASSERT_EQ(QxLd_DetectLaser(m_hDevice, 0), 0);
    // The limit of 0 is still set here, so the full count can only come back because the standard
    // is gone.
    EXPECT_EQ(QxLd_GetLaserResultPointCount(m_hDevice), nPoints);
    QxLd_EndDetectLaser(m_hDevice);
}

// No detection runs here. The first half sets values, End and Begin replace the tool, and the
// second half must find the same values, which by then can only come from the head's store.
TEST_F(LaserConfigExports, SettingsComeBackInANewToolOnTheSameHead)
{
    ASSERT_EQ(QxLd_BeginDetectLaser(m_hDevice), 0);
    ASSERT_EQ(QxLd_SetLaserObjRunDirection(m_hDevice, 1), 0);
    ASSERT_EQ(QxLd_ConfigLaserObjRunSpeedValue(m_hDevice, 250.0), 0);
    ASSERT_EQ(QxLd_SetLaserLineFixedStep(m_hDevice, 1.5), 0);
    ASSERT_EQ(QxLd_ConfigLaserRollerRadius(m_hDevice, 12.5), 0);
    ASSERT_EQ(QxLd_SetLaserEncoderResolution(m_hDevice, 2048), 0);
    ASSERT_EQ(QxLd_SetLaserEncoderParamType(m_hDevice, 1), 0);
    ASSERT_EQ(QxLd_SetLaserEncoderDistancePerPulse(m_hDevice, 0.25), 0);
    ASSERT_EQ(QxLd_SetLaserCaptureDistance(m_hDevice, 300.0), 0);
    ASSERT_EQ(QxLd_SetLaserCaptureInterval(m_hDevice, 3), 0);
    ASSERT_EQ(QxLd_SetPointCloudProcMode(m_hDevice, 3), 0);
    ASSERT_EQ(QxLd_SetOutputLaserLinesEachTime(m_hDevice, 40), 0);
    ASSERT_EQ(QxLd_EnableFillLaserPoint(m_hDevice, true), 0);
    ASSERT_EQ(QxLd_SetKeepFrontPoint(m_hDevice, false), 0);
    double dLower = -5.0;
    double dUpper = 5.0;
    // The range is passed by pointer, which is why the two variables can be refilled for the next
    // member further down.
    ASSERT_EQ(QxLd_SetLaserLineFilterRange(m_hDevice, 1, &dLower, &dUpper), 0);
    ASSERT_EQ(QxLd_SetLaserFilterExceptYRange(m_hDevice, -7.0, 7.0), 0);  // the other member of the y pair
    dLower = -50.0;
    dUpper = 60.0;
    ASSERT_EQ(QxLd_SetLaserLineFilterRange(m_hDevice, 256, &dLower, &dUpper), 0);
    QxLd_EndDetectLaser(m_hDevice);

    ASSERT_EQ(QxLd_BeginDetectLaser(m_hDevice), 0);
    int n = 0;
    double d = 0.0;
    QxLdBool b = false;
    ASSERT_EQ(QxLd_GetLaserObjRunDirection(m_hDevice, &n), 0);
    EXPECT_EQ(n, 1);
    ASSERT_EQ(QxLd_GetLaserObjRunSpeedValue(m_hDevice, &d), 0);
    EXPECT_DOUBLE_EQ(d, 250.0);
    ASSERT_EQ(QxLd_GetLaserLineFixedStep(m_hDevice, &d), 0);
    EXPECT_DOUBLE_EQ(d, 1.5);
    ASSERT_EQ(QxLd_GetLaserRollerRadius(m_hDevice, &d), 0);
    EXPECT_DOUBLE_EQ(d, 12.5);
    ASSERT_EQ(QxLd_GetLaserEncoderResolution(m_hDevice, &n), 0);
    EXPECT_EQ(n, 2048);
    ASSERT_EQ(QxLd_GetLaserEncoderParamType(m_hDevice, &n), 0);
    EXPECT_EQ(n, 1);
    ASSERT_EQ(QxLd_GetLaserEncoderDistancePerPulse(m_hDevice, &d), 0);
    EXPECT_DOUBLE_EQ(d, 0.25);
    ASSERT_EQ(QxLd_GetLaserCaptureDistance(m_hDevice, &d), 0);
    EXPECT_DOUBLE_EQ(d, 300.0);
    ASSERT_EQ(QxLd_GetLaserCaptureInterval(m_hDevice, &n), 0);
    EXPECT_EQ(n, 3);
    ASSERT_EQ(QxLd_GetPointCloudProcMode(m_hDevice, &n), 0);
    EXPECT_EQ(n, 3);
    ASSERT_EQ(QxLd_GetOutputLaserLinesEachTime(m_hDevice, &n), 0);
    EXPECT_EQ(n, 40);
    ASSERT_EQ(QxLd_IsEnableFillLaserPoint(m_hDevice, &b), 0);
    EXPECT_TRUE(b);
    ASSERT_EQ(QxLd_GetKeepFrontPoint(m_hDevice, &b), 0);
    EXPECT_FALSE(b);
    int nStatus = 1;
    // Members 1 and 2 form the y pair, of which the one set last wins: 1 was set first and is off,
    // 2 followed and is on. Member 256 stands apart from the pair and stays on beside it.
    EXPECT_FALSE(QxLd_IsEnableLaserLineFilter(m_hDevice, 1, &nStatus));
    EXPECT_TRUE(QxLd_IsEnableLaserLineFilter(m_hDevice, 2, &nStatus));
    EXPECT_TRUE(QxLd_IsEnableLaserLineFilter(m_hDevice, 256, &nStatus));
    ASSERT_EQ(QxLd_GetLaserLineFilterRange(m_hDevice, 2, &dLower, &dUpper), 0);
    EXPECT_DOUBLE_EQ(dLower, -7.0);
    EXPECT_DOUBLE_EQ(dUpper, 7.0);
    ASSERT_EQ(QxLd_GetLaserLineFilterRange(m_hDevice, 256, &dLower, &dUpper), 0);
    EXPECT_DOUBLE_EQ(dLower, -50.0);
    EXPECT_DOUBLE_EQ(dUpper, 60.0);
    QxLd_EndDetectLaser(m_hDevice);
}

// The first point of the last line a run delivered.
struct LastPoint {
    // Guards the count and both points, which the callback writes while the test thread polls
    // them.
    std::mutex oLock;
    size_t nLines = 0;
    SQxLd3DPosition s3D{};
    SQxLd2DPosition s2D{};
    static void OnLine(int32_t, const void* pLine, void* pUser)
    {
        auto* p = static_cast<LastPoint*>(pUser);
        // The casts here and below fit record type 0, which the test passes to its start; another
        // type could bring another layout.
        const auto* pData = static_cast<const SQxLdLaserLineDataEx*>(pLine);
        std::lock_guard<std::mutex> guard(p->oLock);
        // A line may be empty. Skipping it keeps index 0 valid and makes nLines count only lines
        // that supplied a point.
        if (pData->nPointCnt > 0) {
            p->s3D = static_cast<const SQxLd3DPosition*>(pData->p3DPoints)[0];
            p->s2D = static_cast<const SQxLd2DPosition*>(pData->p2DPoints)[0];
            ++p->nLines;
        }
    }
};

TEST_F(LaserConfigExports, CachedRunLeadsFromAnImagePositionToItsPoint)
{
    ASSERT_EQ(QxLd_BeginDetectLaser(m_hDevice), 0);
    // Has to come before the start, because a running tool refuses a change of this switch.
    ASSERT_EQ(QxLd_EnablePointCloudCache(m_hDevice, true), 0);
    LastPoint oLast;
    ASSERT_EQ(QxLd_StartAutoDetectEx(m_hDevice, 0, 0, &LastPoint::OnLine, &oLast), 0);
    ASSERT_TRUE(WaitUntil(
        [&] {
            std::lock_guard<std::mutex> guard(oLast.oLock);
            // Waiting for several lines makes the stored point one of a later line, so a lookup
            // that kept the first line's point would show in x.
            return oLast.nLines >= 3;
        },
        10s));
    // The lookup is refused as busy during a run, so the run has to be stopped first.
    ASSERT_EQ(QxLd_StopAutoDetect(m_hDevice), 0);

    // Copied out: the lock the callback takes is never held across a call into the SDK.
    SQxLd3DPosition s3D{};
    SQxLd2DPosition s2D{};
    {
        std::lock_guard<std::mutex> guard(oLast.oLock);
        s3D = oLast.s3D;
        s2D = oLast.s2D;
    }
    SQxLd3DPoint sPoint{};
    // The left image position of the last point serves as the key, and the lookup has to give back
    // that point's own x and z.
    ASSERT_EQ(QxLd_GetCached3DPointBy2DPos(m_hDevice, SQxLd2DPoint{s2D.nLeftX, s2D.nLeftY}, &sPoint), 0);
    EXPECT_DOUBLE_EQ(sPoint.dX, s3D.dX);
    EXPECT_DOUBLE_EQ(sPoint.dZ, s3D.dZ);
    // No image reaches this position. It has a code of its own, different from that of an empty
    // cache checked at the end.
    EXPECT_EQ(QxLd_GetCached3DPointBy2DPos(m_hDevice, SQxLd2DPoint{-1000, -1000}, &sPoint), QXLD_E_NOT_REGISTERED);
    EXPECT_EQ(QxLd_GetCached3DPointBy2DPos(m_hDevice, SQxLd2DPoint{1, 1}, nullptr), QXLD_E_NULL_OUTPUT);
    // A single detection starts over: the cache is empty.
    ASSERT_EQ(QxLd_DetectLaser(m_hDevice, 0), 0);
    // The same position was found a moment ago, so this code comes from the emptied cache and not
    // from a pixel without a point.
    EXPECT_EQ(QxLd_GetCached3DPointBy2DPos(m_hDevice, SQxLd2DPoint{s2D.nLeftX, s2D.nLeftY}, &sPoint), -79932);
    QxLd_EndDetectLaser(m_hDevice);
}

// Frames with side images: a result hands them out as host images.
class LaserImageExports : public qxtest::LaserHeadTest {
protected:
    void _ShapeStream(SQxSimStreamConfig& s) override
    {
        // Left and right get different values, so swapped sides would fail; unequal width and
        // height make a missing turn visible.
        s.sFrame.sLeft = {16, 8, 100, 200, false, 1};
        s.sFrame.sRight = {16, 8, 90, 200, false, 50};
        // Kept so that the tests can work out the expected pixels from the same description the
        // stream uses.
        m_sLeft = s.sFrame.sLeft;
        m_sRight = s.sFrame.sRight;
    }
    SQxSimImage m_sLeft;
    SQxSimImage m_sRight;
};

TEST_F(LaserImageExports, ResultImagesCarryTheHeadsPixels)
{
    ASSERT_EQ(QxLd_BeginDetectLaser(m_hDevice), 0);
    SQxLdImageData* pLeft = nullptr;
    SQxLdImageData* pRight = nullptr;
    // Asked before any detection: the call must report that there is no result and leave the
    // pointer null.
    EXPECT_EQ(QxLd_GetLaserImageResult(m_hDevice, &pLeft, &pRight), QXLD_E_NO_RESULT);
    EXPECT_EQ(pLeft, nullptr);
    ASSERT_EQ(QxLd_DetectLaser(m_hDevice, 0), 0);
    ASSERT_EQ(QxLd_GetLaserImageResult(m_hDevice, &pLeft, &pRight), 0);
    ASSERT_NE(pLeft, nullptr);
    ASSERT_NE(pRight, nullptr);
    for (const auto& [pImage, sSim] : {std::pair{pLeft, m_sLeft}, std::pair{pRight, m_sRight}}) {
        SCOPED_TRACE(int(sSim.nSeed));
        ASSERT_NE(pImage->pData, nullptr);
        // The head's side image, turned a quarter clockwise as the head is mounted.
        ASSERT_EQ(pImage->nWidth, sSim.nHeight);
        ASSERT_EQ(pImage->nHeight, sSim.nWidth);
        ASSERT_GE(pImage->nChannels, 1u);
        // Only a lower bound, which is enough to keep the pixel reads below inside the buffer.
        ASSERT_GE(pImage->nDataSize, pImage->nWidth * pImage->nHeight * pImage->nChannels);
        for (uint32_t y = 0; y < pImage->nHeight; ++y) {
            for (uint32_t x = 0; x < pImage->nWidth; ++x) {
                // Host pixel (x, y) comes from head column y and row nHeight - 1 - x. With a head
                // image 8 rows high, host (0, 0) is column 0, row 7, and host (7, 0) is column 0,
                // row 0. Only the first channel is compared.
                ASSERT_EQ(pImage->pData[(y * pImage->nWidth + x) * pImage->nChannels],
                          QxSimFrames::SimPixel(sSim, y, sSim.nHeight - 1 - x))
                    << x << "," << y;
            }
        }
    }
    // The images handed out belong to the caller, who gives each one back through the SDK.
    QxLd_ReleaseImage(&pLeft);
    QxLd_ReleaseImage(&pRight);
    // Only the side asked for is made.
    pLeft = nullptr;
    // A null for the right side means that it is not wanted and is no error.
    ASSERT_EQ(QxLd_GetLaserImageResult(m_hDevice, &pLeft, nullptr), 0);
    ASSERT_NE(pLeft, nullptr);
    QxLd_ReleaseImage(&pLeft);
    QxLd_EndDetectLaser(m_hDevice);
}

// Reads a whole file as bytes.
std::vector<uint8_t> FileBytes(const std::string& strPath)
{
    // Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty list,
    // which the callers' size check then catches.
    std::ifstream f(strPath, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

TEST_F(LaserImageExports, SavedResultHoldsTheDetectionsPointsAndImages)
{
    ASSERT_EQ(QxLd_BeginDetectLaser(m_hDevice), 0);
    const std::string strBase = m_oDir.Path() + "/scan";
    // The call's outcome is judged by the file alone: without a result, none may appear under this
    // base name.
    QxLd_SaveLaserResult(m_hDevice, strBase.c_str());  // no result held yet
    EXPECT_FALSE(std::filesystem::exists(strBase + "_LeftOrg.dat"));
    ASSERT_EQ(QxLd_DetectLaser(m_hDevice, 0), 0);
    QxLd_SaveLaserResult(m_hDevice, strBase.c_str());

    // One line per point of the frame, and the head's side images as it sent them.
    std::ifstream oPoints(strBase + "_compute3D_pt3d_user_rgb.txt");
    ASSERT_TRUE(oPoints.good());
    size_t nLines = 0;
    // Counts a last line with or without a newline at its end.
    for (std::string strLine; std::getline(oPoints, strLine);) {
        ++nLines;
    }
    EXPECT_EQ(nLines, m_sScene.nPoints);
    for (const auto& [szSuffix, sSim] : {std::pair{"_LeftOrg.dat", m_sLeft}, std::pair{"_RightOrg.dat", m_sRight}}) {
        SCOPED_TRACE(szSuffix);
        const std::vector<uint8_t> vetBytes = FileBytes(strBase + szSuffix);
        // One byte per pixel and nothing else in the file: 16 by 8 pixels give exactly 128 bytes.
        ASSERT_EQ(vetBytes.size(), size_t(sSim.nWidth) * sSim.nHeight);
        for (uint32_t r = 0; r < sSim.nHeight; ++r) {
            for (uint32_t c = 0; c < sSim.nWidth; ++c) {
                // Column and row are used directly here, since the saved file is not turned,
                // unlike the images of QxLd_GetLaserImageResult.
                ASSERT_EQ(vetBytes[r * sSim.nWidth + c], QxSimFrames::SimPixel(sSim, c, r)) << c << "," << r;
            }
        }
    }
    QxLd_EndDetectLaser(m_hDevice);
}

TEST_F(LaserImageExports, BayerImagesOfTheLastFrameAreWrittenAsRawBytes)
{
    ASSERT_EQ(QxLd_BeginDetectLaser(m_hDevice), 0);
    ASSERT_EQ(QxLd_DetectLaser(m_hDevice, 0), 0);
    const std::string strLeft = m_oDir.Path() + "/left.raw";
    const std::string strRight = m_oDir.Path() + "/right.raw";
    ASSERT_EQ(QxLd_SaveLRBayerImage(m_hDevice, strLeft.c_str(), strRight.c_str()), 0);
    // The same comparison runs for both sides, so exchanged paths would show up as wrong pixels.
    for (const auto& [strPath, sSim] : {std::pair{strLeft, m_sLeft}, std::pair{strRight, m_sRight}}) {
        SCOPED_TRACE(strPath);
        const std::vector<uint8_t> vetBytes = FileBytes(strPath);
        ASSERT_EQ(vetBytes.size(), size_t(sSim.nWidth) * sSim.nHeight);
        for (uint32_t r = 0; r < sSim.nHeight; ++r) {
            for (uint32_t c = 0; c < sSim.nWidth; ++c) {
                ASSERT_EQ(vetBytes[r * sSim.nWidth + c], QxSimFrames::SimPixel(sSim, c, r)) << c << "," << r;
            }
        }
    }
    int nNotADevice = 0;
    const std::string strOther = m_oDir.Path() + "/other.raw";
    // The address of a local variable stands for a pointer the SDK never gave out; it must be
    // refused with the same code as a null handle.
    EXPECT_EQ(QxLd_SaveLRBayerImage(&nNotADevice, strOther.c_str(), strOther.c_str()), -79995);
    EXPECT_EQ(QxLd_SaveLRBayerImage(nullptr, strOther.c_str(), strOther.c_str()), -79995);
    QxLd_EndDetectLaser(m_hDevice);
    QxLd_Destroy();
    // After the SDK is destroyed, its own state is reported rather than the bad handle, hence a
    // different code from the two calls above.
    EXPECT_EQ(QxLd_SaveLRBayerImage(m_hDevice, strOther.c_str(), strOther.c_str()), -60000);
    // Covers all three refused calls at once, as they share this path: none of them may have
    // created the file.
    EXPECT_FALSE(std::filesystem::exists(strOther));
}

}  // namespace
