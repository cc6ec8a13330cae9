// Laser-line tool exports through the C interface: the frame's checks and codes on a simulated
// head, and the height statistics of a point array.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include <qxld/qxld.h>

#include "sim/sim_head.h"
#include "support/test_env.h"

namespace {

// Drives the laser calls through three states of the SDK (not initialised, open head without a
// tool, destroyed) and pins the code each call answers there. The first two tests need no head:
// one checks pure arithmetic, the other calls before QxLd_Init with a made-up handle. The fixture
// tests share one open device on which no laser tool is ever begun, so a call that gets past its
// own checks ends in the missing-tool or no-result answer. That makes the order of the checks
// visible. Outputs are preloaded so that an unwanted write shows.
SQxLd3DPosition AtHeight(double dZ)
{
    SQxLd3DPosition s{};
    s.dZ = dZ;
    return s;
}

TEST(LaserZHeight, StatisticsAndDegenerateInput)
{
    // The heights 2, -1 and 5 sum to 6 over 3 points, giving mean 2, minimum -1 and maximum 5. The
    // negative value sits in the middle, so neither extreme can come from simply taking the first
    // point.
    const SQxLd3DPosition aPoints[3] = {AtHeight(2.0), AtHeight(-1.0), AtHeight(5.0)};
    struct Case {
        const char* szName;
        const SQxLd3DPosition* pPoints;
        int nCount;
        bool bWritten;
        double dMean, dMin, dMax;
    };
    // With no points to visit, the outputs are still written: mean 0 and a minimum of 10000000
    // above a maximum of -9999999, a crossed pair that a caller can recognise as empty. A negative
    // count behaves like zero. Only a null array with a positive count leaves the outputs alone.
    const Case aCases[] = {
        {"three points", aPoints, 3, true, 2.0, -1.0, 5.0},
        {"count zero", aPoints, 0, true, 0.0, 10000000.0, -9999999.0},
        {"negative count", aPoints, -4, true, 0.0, 10000000.0, -9999999.0},
        {"null array, no points", nullptr, 0, true, 0.0, 10000000.0, -9999999.0},
        {"null array with a count", nullptr, 3, false, 0.0, 0.0, 0.0},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szName);
        // 77 is none of the expected results, so an output still holding it was not written.
        double dMean = 77.0;
        double dMin = 77.0;
        double dMax = 77.0;
        QxLd_CalcLaserZHeight(c.pPoints, c.nCount, &dMean, &dMin, &dMax);
        if (!c.bWritten) {
            EXPECT_EQ(dMean, 77.0);
            EXPECT_EQ(dMin, 77.0);
            EXPECT_EQ(dMax, 77.0);
            continue;
        }
        // Dividing a zero sum by a zero count would give NaN; the empty cases must answer a mean
        // of 0 instead.
        EXPECT_FALSE(std::isnan(dMean));
        EXPECT_DOUBLE_EQ(dMean, c.dMean);
        EXPECT_DOUBLE_EQ(dMin, c.dMin);
        EXPECT_DOUBLE_EQ(dMax, c.dMax);
    }
    double dOnlyMax = 0.0;
    // Each output pointer is optional: the maximum still arrives when the other two are null, and
    // passing three nulls must simply return.
    QxLd_CalcLaserZHeight(aPoints, 3, nullptr, nullptr, &dOnlyMax);
    EXPECT_DOUBLE_EQ(dOnlyMax, 5.0);
    QxLd_CalcLaserZHeight(aPoints, 3, nullptr, nullptr, nullptr);
}

TEST(LaserExportsWithoutSdk, AnswerNotInitialised)
{
    int nDummy = 0;
    // The address of a local int is no device handle. Getting QXLD_E_NOT_INIT for it shows that
    // the state of the SDK is tested before the handle is looked up.
    void* hFake = &nDummy;
    EXPECT_EQ(QxLd_BeginDetectLaser(hFake), QXLD_E_NOT_INIT);
    QxLd_EndDetectLaser(hFake);  // does nothing
    EXPECT_EQ(QxLd_DetectLaser(hFake, 0), QXLD_E_NOT_INIT);
    // The callback is null as well, yet the answer is still QXLD_E_NOT_INIT, so the initialisation
    // check also precedes the callback check.
    EXPECT_EQ(QxLd_StartAutoDetect(hFake, 0, nullptr, nullptr), QXLD_E_NOT_INIT);
    EXPECT_EQ(QxLd_StopAutoDetect(hFake), QXLD_E_NOT_INIT);
    int nCapacity = 5;
    // Result getters have no separate answer for a missing QxLd_Init: the lookup finds nothing and
    // says QXLD_E_NO_RESULT, leaving the capacity at 5.
    EXPECT_EQ(QxLd_GetLaser3DResult(hFake, nullptr, &nCapacity), QXLD_E_NO_RESULT);
    EXPECT_EQ(nCapacity, 5);
    int nStatus = 0;
    EXPECT_FALSE(QxLd_LaserIsCalibration(hFake, &nStatus));
    EXPECT_EQ(nStatus, QXLD_E_NOT_INIT);
}

// An open head without a laser tool begun.
class LaserExports : public qxtest::WorkDirTest {
protected:
    // The head must be listening before the SDK searches for it, and DeviceList.ini must carry the
    // same unique loopback address the head was started on. An ASSERT that fails here skips the
    // test body, but TearDown still runs; m_pHead is set before the first ASSERT so that Stop has
    // an object to act on.
    void SetUp() override
    {
        SQxSimHeadConfig cfg;
        cfg.strAddress = qxtest::UniqueLoopback();
        m_pHead = std::make_unique<CQxSimHead>(cfg);
        std::string strError;
        ASSERT_TRUE(m_pHead->Start(&strError)) << strError;
        m_oDir.WriteFile("DeviceList.ini", "[Global]\nDeviceCount=1\nDevice0=" + cfg.strAddress + "\n");
        int nInit = 0;
        ASSERT_EQ(QxLd_Init(&nInit), 0);
        ASSERT_EQ(QxLd_ResearchDevice(0x10), 0);
        int nCount = 1;
        ASSERT_EQ(QxLd_GetDalboxDeviceInfo(&m_sInfo, &nCount), 0);
        ASSERT_EQ(nCount, 1);
        int nError = 1;
        m_hDevice = QxLd_OpenDevice(&m_sInfo, nullptr, &nError);
        ASSERT_NE(m_hDevice, nullptr) << nError;
    }

    void TearDown() override
    {
        // The SDK lets go of the head before the head stops. One test has already called
        // QxLd_Destroy by this point, so a second call must be harmless.
        QxLd_Destroy();
        m_pHead->Stop();
    }

    // Empty on purpose: a non-null callback is needed to get past the null check and reach the
    // tool lookup.
    static void OnLaser(const SQxLd3DPosition*, const SQxLd2DPosition*, uint32_t, uint64_t, double, double,
                        const SQxLdImageData*, const SQxLdImageData*, void*)
    {
    }
    static void OnLaserEx(int32_t, const void*, void*) {}

    std::unique_ptr<CQxSimHead> m_pHead;
    SQxLdDalboxInfo m_sInfo{};
    QxLdDeviceHandle m_hDevice = nullptr;
};

TEST_F(LaserExports, NullHandleAndMissingToolCodes)
{
    EXPECT_EQ(QxLd_BeginDetectLaser(nullptr), QXLD_E_BAD_HANDLE);
    QxLd_EndDetectLaser(nullptr);
    EXPECT_EQ(QxLd_DetectLaser(nullptr, 0), QXLD_E_BAD_HANDLE);
    EXPECT_EQ(QxLd_DetectLaser(m_hDevice, 0), QXLD_E_NO_TOOL);
    EXPECT_EQ(QxLd_ConfigLaserObjRunSpeedValue(m_hDevice, 10.0), QXLD_E_NO_TOOL);
    EXPECT_EQ(QxLd_SetLaserThres(m_hDevice, 10), QXLD_E_NO_TOOL);
    EXPECT_EQ(QxLd_StopAutoDetect(nullptr), QXLD_E_BAD_HANDLE);
    // Stopping differs from the other calls on a device without a tool: it answers
    // QXLD_E_BAD_OBJECT_HANDLE, not QXLD_E_NO_TOOL.
    EXPECT_EQ(QxLd_StopAutoDetect(m_hDevice), QXLD_E_BAD_OBJECT_HANDLE);
    EXPECT_EQ(QxLd_StartAutoDetect(m_hDevice, 0, &OnLaser, nullptr), QXLD_E_NO_TOOL);
    EXPECT_EQ(QxLd_StartAutoDetectEx(m_hDevice, 0, 0, &OnLaserEx, nullptr), QXLD_E_NO_TOOL);
}

// Settings rows of the laser-line tool: the frame's codes before a tool exists, and the
// result rows' lookup code.
TEST_F(LaserExports, SettingRowsAnswerTheFrameCodes)
{
    struct SRow {
        const char* szName;
        // Lambdas without captures convert to this plain function pointer, so calls with different
        // arguments can share one table and be repeated with a null handle, an open device and a
        // destroyed SDK.
        int (*fnCall)(QxLdDeviceHandle);
    };
    const SRow aRows[] = {
        {"begin offset", [](QxLdDeviceHandle h) { return QxLd_ConfigLaserBeginOffsetValue(h, 10.0); }},
        {"line deviation", [](QxLdDeviceHandle h) { return QxLd_ConfigLaserLineMaxDeviation(h, 10.0); }},
        {"height filter", [](QxLdDeviceHandle h) { return QxLd_EnableLaserLineFilterHeight(h, true); }},
        {"slot depth", [](QxLdDeviceHandle h) { return QxLd_SetLaserMinSlotDeep(h, 3.0); }},
        {"local mode", [](QxLdDeviceHandle h) { return QxLd_SetLocalLaserMode(h, 1); }},
        {"cache size", [](QxLdDeviceHandle h) { return QxLd_SetCacheSize(h, 100); }},
        {"height filter query", [](QxLdDeviceHandle h) {
             // The query returns a bool, so its code comes back through the status. The odd start
             // value would surface as a mismatch if the status were left unwritten.
             int nStatus = 12345;
             EXPECT_FALSE(QxLd_IsEnableLaserLineFilterHeight(h, &nStatus));
             return nStatus;
         }},
    };
    for (const SRow& r : aRows) {
        SCOPED_TRACE(r.szName);
        EXPECT_EQ(r.fnCall(nullptr), QXLD_E_BAD_HANDLE);
        EXPECT_EQ(r.fnCall(m_hDevice), QXLD_E_NO_TOOL);
    }
    // The result rows go straight to the lookup.
    SQxLd2DPosition a2D[2]{};
    int nCapacity = 2;
    EXPECT_EQ(QxLd_GetLaser2DFResult(m_hDevice, a2D, &nCapacity), QXLD_E_NO_RESULT);
    // Even a null handle gets QXLD_E_NO_RESULT here, where the setting rows answer
    // QXLD_E_BAD_HANDLE.
    EXPECT_EQ(QxLd_GetLaser2DFResult(nullptr, a2D, &nCapacity), QXLD_E_NO_RESULT);
    int nPeaks = 2;
    int nValleys = 2;
    EXPECT_EQ(QxLd_GetLaserSlot2DResult(m_hDevice, a2D, &nPeaks, a2D, &nValleys), QXLD_E_NO_RESULT);
    EXPECT_EQ(nCapacity, 2);
    EXPECT_EQ(nPeaks, 2);
    EXPECT_EQ(nValleys, 2);
    // Nothing to save without a tool: no file, no failure.
    const std::string strBase = m_oDir.Path() + "/nothing";
    QxLd_SaveLaserResult(m_hDevice, strBase.c_str());
    QxLd_SaveLaserResult(nullptr, strBase.c_str());
    for (const auto& e : std::filesystem::directory_iterator(m_oDir.Path())) {
        // rfind with position 0 matches only at the start of the name: "nothing.txt" would give 0
        // and fail, while "DeviceList.ini" gives npos and passes. The check thus covers whatever
        // extension a save might add.
        EXPECT_NE(e.path().filename().string().rfind("nothing", 0), 0u) << e.path();
    }

    // From here m_hDevice is stale. The rows must answer QXLD_E_NOT_INIT without relying on what
    // the handle once referred to.
    QxLd_Destroy();
    for (const SRow& r : aRows) {
        EXPECT_EQ(r.fnCall(m_hDevice), QXLD_E_NOT_INIT) << r.szName;
    }
    QxLd_SaveLaserResult(m_hDevice, strBase.c_str());
}

TEST_F(LaserExports, NullCallbackIsRefusedBeforeTheToolLookup)
{
    // The same calls with a real callback answer QXLD_E_NO_TOOL, so this code proves that the
    // callback is tested first.
    EXPECT_EQ(QxLd_StartAutoDetect(m_hDevice, 0, nullptr, nullptr), QXLD_E_NULL_CALLBACK);
    EXPECT_EQ(QxLd_StartAutoDetectEx(m_hDevice, 0, 0, nullptr, nullptr), QXLD_E_NULL_CALLBACK);
}

TEST_F(LaserExports, ResultGettersWithoutToolAnswerNoResultAndLeaveOutputs)
{
    SQxLd3DPosition a3D[2]{};
    SQxLd2DPosition a2D[2]{};
    int nCapacity = 2;
    EXPECT_EQ(QxLd_GetLaser3DResult(m_hDevice, a3D, &nCapacity), QXLD_E_NO_RESULT);
    EXPECT_EQ(QxLd_GetLaser2DResult(m_hDevice, a2D, &nCapacity), QXLD_E_NO_RESULT);
    EXPECT_EQ(nCapacity, 2);
    int nPeaks = 2;
    int nValleys = 2;
    EXPECT_EQ(QxLd_GetLaserSlot3DResult(m_hDevice, a3D, &nPeaks, a3D, &nValleys), QXLD_E_NO_RESULT);
    EXPECT_EQ(nPeaks, 2);
    // The count functions have no error code to give: a missing tool reads as zero points.
    EXPECT_EQ(QxLd_GetLaserResultPointCount(m_hDevice), 0);
    EXPECT_EQ(QxLd_GetLaserSlotResultPeakPonitCount(m_hDevice), 0);
    EXPECT_EQ(QxLd_GetLaserSlotResultValleyPonitCount(m_hDevice), 0);
    SQxLdImageData* pLeft = nullptr;
    SQxLdImageData* pRight = nullptr;
    EXPECT_EQ(QxLd_GetLaserImageResult(m_hDevice, &pLeft, &pRight), QXLD_E_NO_RESULT);
    EXPECT_EQ(pLeft, nullptr);
    EXPECT_EQ(QxLd_SaveLaserFile(m_hDevice, m_oDir.Path().c_str()), QXLD_E_NO_RESULT);
}

TEST_F(LaserExports, ArgumentChecksComeBeforeTheTool)
{
    const SQxLd2DPointD aRect[1] = {};
    // A zero count is refused with the same code as a null array, even though the pointer itself
    // is valid.
    EXPECT_EQ(QxLd_SetLaserStandard(m_hDevice, 1.0, aRect, 0, aRect, 1), QXLD_E_NULL_INPUT);
    EXPECT_EQ(QxLd_SetLaserStandard(m_hDevice, 1.0, aRect, 1, nullptr, 1), QXLD_E_NULL_INPUT);
    double dLower = 0.0;
    EXPECT_EQ(QxLd_SetLaserLineFilterRange(m_hDevice, 1, &dLower, nullptr), QXLD_E_NULL_OUTPUT);
    EXPECT_EQ(QxLd_SetLaserLineFilterRange(m_hDevice, 1, nullptr, &dLower), QXLD_E_NULL_OUTPUT);
    EXPECT_EQ(QxLd_GetLaserLineFilterRange(m_hDevice, 1, nullptr, nullptr), QXLD_E_NULL_OUTPUT);
    EXPECT_EQ(QxLd_GetLaserLineFilterHeight(m_hDevice, nullptr), -79931);
    // A null output gives QXLD_E_NULL_INPUT here but QXLD_E_NULL_OUTPUT in the speed getter below,
    // so the two codes cannot be swapped.
    EXPECT_EQ(QxLd_GetLaserThres(m_hDevice, nullptr), QXLD_E_NULL_INPUT);
    EXPECT_EQ(QxLd_GetLaserObjRunSpeedValue(m_hDevice, nullptr), QXLD_E_NULL_OUTPUT);
    EXPECT_EQ(QxLd_GetCached3DPointBy2DPos(m_hDevice, SQxLd2DPoint{1, 1}, nullptr), QXLD_E_NULL_OUTPUT);
}

TEST_F(LaserExports, BooleanQueriesReportTheirStatus)
{
    int nStatus = 1;
    EXPECT_FALSE(QxLd_IsEnableLaserLineFilter(m_hDevice, 1, &nStatus));
    EXPECT_EQ(nStatus, QXLD_E_NO_TOOL);
    EXPECT_FALSE(QxLd_IsEnableLaserLineFilter(nullptr, 1, &nStatus));
    EXPECT_EQ(nStatus, QXLD_E_BAD_HANDLE);
    // The status pointer is optional; without it the caller sees only false.
    EXPECT_FALSE(QxLd_IsEnablePointCloudCache(m_hDevice, nullptr));
    nStatus = 1;
    EXPECT_FALSE(QxLd_IsAutoDetecting(m_hDevice, &nStatus));
    // Not running is a valid answer rather than an error, so the status becomes 0 even without a
    // tool. Starting from 1 proves that it was written.
    EXPECT_EQ(nStatus, 0);
    EXPECT_FALSE(QxLd_IsAutoDetecting(m_hDevice, nullptr));
}

}  // namespace
