// The logistics tool's travel: steps from time stamps (or encoder counts in the trigger modes
// that have them), the restart of the position by the host and by the three automatic rules,
// and only ever on the first frame of a parcel.
#include <atomic>
#include <thread>

#include "kernel/verify_utils.h"
#include "laser/logistics_fixture.h"

namespace logistics_travel_test {

using logistics_fixture::LogisticsTest;
using logistics_fixture::SCall;

class LogisticsTravelTest : public LogisticsTest {
protected:
    void SetUp() override
    {
        LogisticsTest::SetUp();
        OpenHead();
        ASSERT_NE(NewTool(), nullptr);
        ASSERT_EQ(m_pTool->SetSpeed(2000.0), 0);
    }
    // Lines of one scan at the given raw time stamps, the last one with its records.
    void Scan(uint16_t nScan, const std::vector<uint32_t>& vetStamps)
    {
        for (size_t i = 0; i < vetStamps.size(); ++i) {
            Line(m_nIndex++, nScan, i + 1 == vetStamps.size(), vetStamps[i]);
        }
        Records(nScan, {SQxSimParcel{}});
        m_nExpected += vetStamps.size();
        ASSERT_TRUE(WaitCalls(m_nExpected));
    }
    // The step between two callbacks as the time stamps give it.
    double Step(const SCall& a, const SCall& b) const
    {
        return static_cast<double>(int64_t(b.nTimeStamp) - int64_t(a.nTimeStamp)) * 2000.0 * 1e-6;
    }
    uint32_t m_nIndex = 1;
    size_t m_nExpected = 0;
};

// The first frame of a run makes no step; the others step by time x speed, and with the
// default thresholds nothing ever restarts.
TEST_F(LogisticsTravelTest, TimeStepsFromTheBeginOffsetWithoutResets)
{
    ASSERT_EQ(m_pTool->ResetBeginOffsetValue(100.0), 0);
    Start();
    Scan(1, {10000, 20000, 30000});
    Scan(2, {40000, 50000, 2000000});
    const std::vector<SCall> v = m_oLog.Calls();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[0].dTotleStep, 100.0);
    ASSERT_GT(Step(v[0], v[1]), 0.0) << "time stamps grow";
    for (size_t i = 1; i < v.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(v[i].dTotleStep, v[i - 1].dTotleStep + Step(v[i - 1], v[i]), 1e-9);
        EXPECT_FALSE(v[i].bReset);
    }
}

// A step more than half again the previous one is logged and still used.
TEST_F(LogisticsTravelTest, AJumpingStepIsLoggedAndUsed)
{
    Start();
    qxtest::LogCapture oLog;
    Scan(1, {10000, 20000, 30000, 60000});
    EXPECT_EQ(oLog.Count("Error Step"), 1);
    const std::vector<SCall> v = m_oLog.Calls();
    EXPECT_NEAR(v[3].dTotleStep - v[2].dTotleStep, Step(v[2], v[3]), 1e-9);
}

// Each automatic rule restarts the position on a parcel's first frame only, and only when
// its test holds strictly.
TEST_F(LogisticsTravelTest, AutomaticResetsActOnFirstFramesOnly)
{
    Start();
    Scan(1, {10000, 20000});
    const std::vector<SCall> v0 = m_oLog.Calls();
    const double dStep = Step(v0[0], v0[1]);  // the step of 10000 ticks
    ASSERT_GT(dStep, 0.0);
    // The interval equals the step: not above it, no restart.
    ASSERT_EQ(m_pTool->AutoResetForObjectInterval(dStep), 0);
    Scan(2, {30000, 40000});
    EXPECT_FALSE(m_oLog.Calls()[2].bReset);
    // Inner frames with big steps do not restart; the next first frame does.
    ASSERT_EQ(m_pTool->AutoResetForObjectInterval(dStep * 1.5), 0);
    Scan(3, {50000, 90000, 100000});
    std::vector<SCall> v = m_oLog.Calls();
    EXPECT_FALSE(v[5].bReset) << "a state-2 frame waits";
    Scan(4, {140000, 150000});
    v = m_oLog.Calls();
    EXPECT_TRUE(v[7].bReset);
    EXPECT_EQ(v[7].dTotleStep, 0.0);
    EXPECT_NEAR(v[8].dTotleStep, Step(v[7], v[8]), 1e-9);

    // The total length: the position would pass it.
    ASSERT_EQ(m_pTool->AutoResetForObjectInterval(99999999999.0), 0);
    ASSERT_EQ(m_pTool->AutoResetForXTotleLength(v[8].dTotleStep + dStep / 2), 0);
    Scan(5, {160000, 170000});
    v = m_oLog.Calls();
    EXPECT_TRUE(v[9].bReset);
    EXPECT_EQ(v[9].dTotleStep, 0.0);

    // The time-out: a parcel's first frame comes later than 0 ms after the last parcel.
    ASSERT_EQ(m_pTool->AutoResetForXTotleLength(99999999999.0), 0);
    Scan(6, {180000, 190000});
    v = m_oLog.Calls();
    EXPECT_FALSE(v[11].bReset) << "all rules off";
    ASSERT_EQ(m_pTool->AutoResetForObjectTimeOut(0.0), 0);
    Scan(7, {200000, 210000});
    v = m_oLog.Calls();
    EXPECT_TRUE(v[13].bReset);
    EXPECT_EQ(v[13].dTotleStep, 0.0);
    EXPECT_FALSE(v[14].bReset) << "not on the parcel's later frames";
}

// A begin offset set by the host waits for the next first frame.
TEST_F(LogisticsTravelTest, HostResetWaitsForTheNextParcel)
{
    Start();
    Line(m_nIndex++, 1, false, 10000);
    Line(m_nIndex++, 1, false, 20000);
    ASSERT_TRUE(WaitCalls(2));
    ASSERT_EQ(m_pTool->ResetBeginOffsetValue(500.0), 0);
    Line(m_nIndex++, 1, true, 30000);
    Records(1, {SQxSimParcel{}});
    m_nExpected = 3;
    Scan(2, {40000, 50000});
    const std::vector<SCall> v = m_oLog.Calls();
    ASSERT_EQ(v.size(), 5u);
    EXPECT_FALSE(v[2].bReset);
    EXPECT_GT(v[2].dTotleStep, v[1].dTotleStep) << "the parcel in progress keeps moving";
    EXPECT_TRUE(v[3].bReset);
    EXPECT_EQ(v[3].dTotleStep, 500.0) << "the first frame after a reset makes no step";
    EXPECT_NEAR(v[4].dTotleStep, 500.0 + Step(v[3], v[4]), 1e-9);
}

// Trigger modes 2 and 3 step from encoder counts: frames without encoder movement stand still
// whatever the time stamps say; other modes step from the time stamps.
TEST_F(LogisticsTravelTest, EncoderTriggerModesStepFromCounts)
{
    uint16_t nScan = 1;
    for (int32_t nMode : {2, 3, 0, 1}) {
        SCOPED_TRACE(nMode);
        ASSERT_EQ(Dev()->SetTriggerMode(nMode), 0);
        Start();
        const size_t nFirst = m_nExpected;
        const uint32_t nBase = 100000u * nScan;
        Scan(nScan++, {nBase + 10000, nBase + 20000, nBase + 30000});
        const std::vector<SCall> v = m_oLog.Calls();
        if (nMode == 2 || nMode == 3) {
            EXPECT_EQ(v[nFirst + 2].dTotleStep, v[nFirst].dTotleStep);
        } else {
            EXPECT_NEAR(v[nFirst + 2].dTotleStep - v[nFirst].dTotleStep, Step(v[nFirst], v[nFirst + 2]), 1e-9);
        }
        ASSERT_EQ(m_pTool->StartAutoDetect(false), 0);
        m_pTool->ClearResultSink();
    }
}

// Host setters run while parcels arrive: the capture thread takes the settings once per frame
// under the tool's lock (a race would show under ThreadSanitizer), and every frame arrives.
TEST_F(LogisticsTravelTest, SettersWhileFramesArriveLoseNoFrame)
{
    Start();
    std::atomic<bool> bStop{false};
    std::thread oHost([&] {
        for (int i = 0; !bStop; ++i) {
            m_pTool->SetSpeed(2000.0 + (i % 2));
            m_pTool->AutoResetForObjectInterval(99999999999.0 - (i % 2));
            m_pTool->AutoResetForObjectTimeOut(99999999999.0 - (i % 2));
            m_pTool->SetDetectDataType(i % 4);
        }
    });
    for (uint16_t nScan = 1; nScan <= 10; ++nScan) {
        const uint32_t nBase = 100000u * nScan;
        Scan(nScan, {nBase + 10000, nBase + 20000, nBase + 30000});
    }
    bStop = true;
    oHost.join();
    EXPECT_EQ(m_oLog.Count(), m_nExpected);
}

// Heads that carry the scan number in the frame word, so that the lines have encoder counts of
// their own, in an encoder trigger mode.
class LogisticsEncoderTravelTest : public LogisticsTest {
protected:
    void SetUp() override
    {
        m_nFrameHeaderVersion = 2;
        LogisticsTest::SetUp();
        OpenHead();
        ASSERT_NE(NewTool(), nullptr);
        ASSERT_EQ(Dev()->SetTriggerMode(2), 0);
        ASSERT_EQ(m_pTool->SetEncodeDistance(0.5f), 0);
    }
    // A parcel of three lines, each 10 counts on from the last; waits for its callbacks.
    void Parcel()
    {
        for (int i = 0; i < 3; ++i) {
            m_nCount = static_cast<uint16_t>(m_nCount + 10);
            Line(m_nIndex, m_nScan, i == 2, 1000u * m_nIndex, m_nCount);
            ++m_nIndex;
        }
        Records(m_nScan++, {SQxSimParcel{}});
        m_nExpected += 3;
        ASSERT_TRUE(WaitCalls(m_nExpected));
    }
    uint32_t m_nIndex = 1;
    uint16_t m_nScan = 1;
    uint16_t m_nCount = 0;
    size_t m_nExpected = 0;
};

// The host changes the encode distance while parcels arrive: the capture thread converts the
// counts with the distance the host just set (a race would show under ThreadSanitizer), and the
// lines after the last set step by that distance.
TEST_F(LogisticsEncoderTravelTest, EncodeDistanceSetWhileFramesArriveMovesLaterLines)
{
    Start();
    std::atomic<bool> bStop{false};
    std::thread oHost([&] {
        for (int i = 0; !bStop; ++i) {
            m_pTool->SetEncodeDistance(i % 2 != 0 ? 0.25f : 0.5f);
        }
    });
    for (int i = 0; i < 10; ++i) {
        Parcel();
    }
    bStop = true;
    oHost.join();
    ASSERT_EQ(m_pTool->SetEncodeDistance(2.0f), 0);
    Parcel();
    const std::vector<SCall> v = m_oLog.Calls();
    ASSERT_EQ(v.size(), m_nExpected);
    const size_t n = v.size() - 3;
    EXPECT_NEAR(v[n + 1].dTotleStep - v[n].dTotleStep, 10 * 2.0, 1e-9);
    EXPECT_NEAR(v[n + 2].dTotleStep - v[n + 1].dTotleStep, 10 * 2.0, 1e-9);
}

}  // namespace logistics_travel_test

namespace logistics_transform_test {

using logistics_fixture::LogisticsTest;

// Kestrin heads report no stored size for custom data area 1: the tool reads the fixed record
// and applies its transform to the frame's points.
TEST_F(LogisticsTest, StoredTransformIsAppliedOnKestrinHeads)
{
    OpenHead();
    auto FirstZ = [&]() {
        const size_t n = m_oLog.Count();
        Line(n + 1, 1, false, 1000);
        EXPECT_TRUE(WaitCalls(n + 1));
        const std::vector<logistics_fixture::SCall> v = m_oLog.Calls();
        return v.back().vetPoints.empty() ? -1.0 : v.back().vetPoints[0].dZ;
    };
    ASSERT_NE(NewTool(), nullptr);
    Start();
    const double dPlain = FirstZ();
    m_pTool->StartAutoDetect(false);
    m_pTool->ClearResultSink();
    m_pTool.Reset();

    uint8_t record[108];
    std::memset(record, 0x01, sizeof(record));
    const double matrix[13] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0.5, 200, 2, 7};
    std::memcpy(record, matrix, 104);
    record[104] = QxVerifyUtils::XORDataCheck(record, 104);
    ASSERT_EQ(Dev()->WriteCustomData(1, record, 108), 0);
    ASSERT_NE(NewTool(), nullptr);
    Start();
    const double dTransformed = FirstZ();
    EXPECT_EQ(dPlain, 970.0);
    EXPECT_NE(dTransformed, dPlain) << "the stored transform reached the points";
}

}  // namespace logistics_transform_test
