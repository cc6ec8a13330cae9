// The laser-line tool on a simulated head that streams a scene moving under it: results with
// 3D points reach the sink, the travel follows speed, encoder or fixed step (with wrap and
// reverse), the capture distance ends a run, settings live in the head's store, the standard
// record survives a new tool, and the point-cloud cache is bounded.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture_fixture.h"
#include "capture/data_capture_engine.h"
#include "kernel/debug_profile.h"
#include "capture/head_inner_utils.h"
#include "detect/detect_laser.h"
#include "detect/detect_laser_peak_valley_result.h"
#include "detect/detect_laser_result.h"
#include "detect/eye_device_sink.h"
#include "head/device_app_data_store.h"
#include "kernel/files_utils.h"
#include "kernel/global_setting.h"
#include "kernel/verify_utils.h"
#include "qxld/qxld_errors.h"
#include "sim/sim_stream.h"
#include "sim/sim_travel.h"

namespace {

using namespace std::chrono_literals;

// One sink callback reduced to plain values, so the checks can compare lines after the run without
// holding on to result objects. nPoints is -1 when the callback carried no laser result, which
// keeps it apart from a result with 0 points.
struct SLine {
    int32_t nPoints;
    double dTotal;
    double dStep;
    uint64_t nEncoder;
    uint64_t nTimeStamp;
    bool bBatchEnd;
};

// Callbacks fill the list while the test thread polls it, so both sides take m_oLock. Readers get
// a copy or a count and never a reference into the vector, which a later push could reallocate.
class RecordingSink final : public IQxEyeDeviceSink {
public:
    // A result of another kind turns into null in the cast and is recorded as a line with -1
    // points. This path never marks the end of a batch.
    void OnDetectResult(IQxDetectResult* pIResult) override { _Add(dynamic_cast<IQxDetectLaserResult*>(pIResult), false); }
    void OnLaserResult(IQxDetectLaserResult* pIResult, bool bLast) override { _Add(pIResult, bLast); }
    // Returns a copy, so a test can walk through the lines even if more callbacks arrive
    // meanwhile.
    std::vector<SLine> Lines()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_vetLines;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_vetLines.size();
    }

private:
    // Accepts null, because the callback at the end of a batched run brings no result. The line is
    // put together before the lock is taken, so the lock covers only the push.
    void _Add(IQxDetectLaserResult* p, bool bLast)
    {
        // Zeroes every field, so a callback without a result has a travel, encoder value and time
        // stamp of 0.
        SLine s{};
        s.bBatchEnd = bLast;
        if (p != nullptr) {
            // Only the count written through the second argument is of interest; the returned
            // point data is ignored.
            p->Get3DResult(keResultDataType_Position, &s.nPoints);
            p->GetStep(&s.dTotal, &s.dStep);
            s.nEncoder = p->GetEncoderValue();
            s.nTimeStamp = p->GetTimeStamp();
        } else {
            s.nPoints = -1;
        }
        std::lock_guard<std::mutex> guard(m_oLock);
        m_vetLines.push_back(s);
    }
    std::mutex m_oLock;
    std::vector<SLine> m_vetLines;
};

// Order of use: fill m_sTravel, call OpenStreaming, then NewTool, set the tool up, and start the
// run. The head, the scene and the device come from the base fixture.
class LaserToolTest : public qxtest::HeadCaptureTest {
protected:
    // Takes things down from the user to the used: the tool stops and lets go of its sink, the
    // engine gives up the device, the device stops, and the stream goes before the base fixture
    // cleans up. The null checks let a test that failed halfway through its opening get through
    // here too.
    void TearDown() override
    {
        if (m_pTool) {
            m_pTool->StartAutoDetect(false);
            m_pTool->ClearResultSink();
        }
        m_pTool.Reset();
        if (m_pEngine && Dev() != nullptr) {
            m_pEngine->RemoveCapture(Dev());
        }
        m_pEngine.Reset();
        if (Dev() != nullptr) {
            Dev()->Stop();
        }
        m_pDevice.Reset();
        // The stream was built on a reference to the head, so it has to be gone before the base
        // fixture's teardown.
        m_pStream.reset();
        HeadCaptureTest::TearDown();
    }

    // A streaming head whose scene moves as m_sTravel says, a device on it and an engine.
    void OpenStreaming(double dRate = 200.0)
    {
        // The travel needs a rate to turn speed into distance per frame, so a rate of 0 is
        // replaced by 200 here. The stream itself still gets the rate as passed.
        m_sTravel.dRate = dRate > 0 ? dRate : 200.0;
        SQxSimStreamConfig c;
        c.dRate = dRate;
        c.sFrame.sLeft = {16, 8, 100, 200, false, 1};
        c.sFrame.sRight = {16, 8, 90, 200, false, 50};
        c.sFrame.vetPoints = m_scene.LaserLine();
        c.sFrame.bLongLayout = false;
        // The frame callback keeps its own copy of the travel. A change to m_sTravel after this
        // point has no effect on the frames, and the callback never reads the fixture while the
        // test writes to it.
        const SQxSimTravel sTravel = m_sTravel;
        c.fnShapeFrame = [sTravel](uint32_t nIndex, SQxSimLaserFrame& f) { QxSimTravel::Apply(sTravel, nIndex, f); };
        m_pStream = std::make_unique<CQxSimStream>(*m_pHead, c);
        // Set before OpenDevice, so the register already holds this value when the device is
        // opened.
        m_pHead->Registers().Poke(0x710004, 0, {0x00, 0x10, 0, 0});
        OpenDevice();
        // A failed assertion in this helper leaves only the helper; the calling test records the
        // failure and goes on.
        ASSERT_TRUE(QxCreateDataCaptureEngine(m_pEngine.Out()));
    }

    // Needs OpenStreaming first, for the engine and the device. It uses EXPECT because an ASSERT
    // cannot be used in a function that returns a value, so callers that depend on the tool check
    // the reference themselves.
    QxRef<IQxDetectLaser> NewTool()
    {
        const SQxDetectCreateParam sParam{nullptr, m_pEngine.Get(), nullptr, nullptr};
        QxRef<IQxDetectLaser> tool;
        EXPECT_TRUE(QxCreateTrellonDetectLaser(&sParam, Dev(), tool.Out()));
        return tool;
    }

    // Starts a run into a new sink and waits for n lines.
    QxRef<RecordingSink> Run(size_t n)
    {
        // The sink is in place before the start, so the list begins with the first line of the
        // run, the one whose step is 0.
        QxRef<RecordingSink> sink(new RecordingSink());
        m_pTool->SetResultSink(sink.Get());
        EXPECT_EQ(m_pTool->StartAutoDetect(true), 0);
        // The count n is a lower limit. More lines may arrive between the end of the wait and the
        // stop, which is why callers compare sizes with "at least".
        EXPECT_TRUE(qxtest::WaitUntil([&] { return sink->Count() >= n; }, 10s));
        EXPECT_EQ(m_pTool->StartAutoDetect(false), 0);
        return sink;
    }

    // Read once, by OpenStreaming; tests that want another motion set it before that call.
    SQxSimTravel m_sTravel;
    std::unique_ptr<CQxSimStream> m_pStream;
    QxRef<IQxDataCaptureEngine> m_pEngine;
    QxRef<IQxDetectLaser> m_pTool;
};

TEST_F(LaserToolTest, ContinuousRunDeliversLaserResultsWithPointsToTheSink)
{
    OpenStreaming();
    m_pTool = NewTool();
    ASSERT_TRUE(m_pTool);
    EXPECT_EQ(m_pTool->GetDetectType(), 0);
    // The run starts without a sink, which is set only afterwards: the tool has to accept both a
    // run nobody listens to and a sink that arrives in the middle of it.
    EXPECT_EQ(m_pTool->StartAutoDetect(true), 0);
    EXPECT_EQ(m_pTool->StartAutoDetect(true), 0);  // already running: nothing changes
    QxRef<RecordingSink> sink(new RecordingSink());
    m_pTool->SetResultSink(sink.Get());
    ASSERT_TRUE(qxtest::WaitUntil([&] { return sink->Count() >= 5; }, 10s));
    EXPECT_TRUE(m_pTool->IsAutoDetecting());
    ASSERT_EQ(m_pTool->StartAutoDetect(false), 0);
    EXPECT_FALSE(m_pTool->IsAutoDetecting());
    // Taken after the stop has returned. At 200 frames per second the 50 ms pause spans about ten
    // frames, so a delivery that went on after the stop would change the count.
    const size_t nAfterStop = sink->Count();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(sink->Count(), nAfterStop);
    for (const SLine& s : sink->Lines()) {
        EXPECT_EQ(s.nPoints, int32_t(m_scene.nPoints));
    }
}

// No run is started here. Detect alone has to produce the current result, and the slot result is
// then derived from that.
TEST_F(LaserToolTest, SingleShotBecomesTheCurrentResultAndFeedsTheSlotResult)
{
    OpenStreaming(0.0);
    m_pTool = NewTool();
    QxRef<IQxDetectResult> none;
    // Before the first shot both queries must refuse, each with its own code, rather than hand out
    // an empty object.
    EXPECT_EQ(m_pTool->GetDetectResult(none.Out()), QXLD_E_NO_RESULT);
    QxRef<IQxDetectLaserPeakValleyResult> noSlot;
    EXPECT_EQ(m_pTool->GetSlotResult(noSlot.Out()), -1);
    ASSERT_EQ(m_pTool->Detect(), 0);
    QxRef<IQxDetectResult> result;
    ASSERT_EQ(m_pTool->GetDetectResult(result.Out()), 0);
    // The cast adds no reference; the pointer is valid as long as the result variable holds the
    // object.
    auto* pILaser = dynamic_cast<IQxDetectLaserResult*>(result.Get());
    ASSERT_NE(pILaser, nullptr);
    int32_t n = 0;
    EXPECT_NE(pILaser->Get3DResult(keResultDataType_Position, &n), nullptr);
    EXPECT_EQ(n, int32_t(m_scene.nPoints));

    QxRef<IQxDetectLaserPeakValleyResult> slot;
    ASSERT_EQ(m_pTool->GetSlotResult(slot.Out()), 0);
    EXPECT_EQ(slot->GetType(), 3);
    // Starts at -1, so the 0 expected below proves that the call wrote the count although it
    // returned null.
    int32_t n2D = -1;
    EXPECT_EQ(slot->GetPeak2DResult(&n2D), nullptr);
    EXPECT_EQ(n2D, 0);
    QxRef<IQxDetectLaserPeakValleyResult> same;
    ASSERT_EQ(m_pTool->GetSlotResult(same.Out()), 0);
    // The slot result is worked out once and then kept: asking again gives the same object.
    EXPECT_EQ(same.Get(), slot.Get());
    // Setting the depth to the value it already has is no change, so the kept slot result must
    // survive it.
    EXPECT_EQ(m_pTool->SetMinSlotDeep(m_pTool->GetMinSlotDeep()), 0);
    QxRef<IQxDetectLaserPeakValleyResult> kept;
    ASSERT_EQ(m_pTool->GetSlotResult(kept.Out()), 0);
    EXPECT_EQ(kept.Get(), slot.Get());
    EXPECT_EQ(m_pTool->SetMinSlotDeep(5.0), 0);
    QxRef<IQxDetectLaserPeakValleyResult> fresh;
    ASSERT_EQ(m_pTool->GetSlotResult(fresh.Out()), 0);
    // The slot variable still holds the old object, so a new one cannot land at the same address,
    // and different pointers do mean that the result was worked out again after the change of
    // depth.
    EXPECT_NE(fresh.Get(), slot.Get());
}

// One row of the travel table. nMode picks where the step comes from: 1 is speed times elapsed
// time, 2 is encoder counts, 3 is the fixed step. A non-zero nDirection makes the steps negative.
// Fields that a mode does not use stay 0, but the test sets them all the same.
struct STravelCase {
    const char* szName;
    int32_t nMode;
    uint32_t nDirection;
    double dSpeed;
    double dFixedStep;
    uint16_t nStartCount;
    double dBeginOffset;
};

class TravelTest : public LaserToolTest, public ::testing::WithParamInterface<STravelCase> {};

TEST_P(TravelTest, TravelFollowsTheStepModeFrameByFrame)
{
    const STravelCase& c = GetParam();
    m_sTravel.dSpeed = 100.0;  // 0.5 per frame at 200 frames per second
    // Half a unit per frame at 0.1 per count makes 5 counts a frame. From a start count of 65530
    // the frames with index 0, 1 and 2 carry 65530, 65535 and, after the wrap, 4.
    m_sTravel.dDistancePerCount = 0.1;
    m_sTravel.nStartCount = c.nStartCount;
    OpenStreaming();
    m_pTool = NewTool();
    ASSERT_EQ(m_pTool->SetPointCloudProcMode(c.nMode), 0);
    m_pTool->SetObjRunDirection(c.nDirection);
    ASSERT_EQ(m_pTool->ConfigObjRunSpeedValue(c.dSpeed), 0);
    ASSERT_EQ(m_pTool->SetFixedStep(c.dFixedStep), 0);
    m_pTool->SetEncoderParamType(1);
    // Must equal dDistancePerCount of the simulated travel, otherwise the steps taken from the
    // encoder would not match the motion of the scene.
    m_pTool->SetEncoderDistancePerPulse(0.1);
    ASSERT_EQ(m_pTool->ConfigBeginOffsetValue(c.dBeginOffset), 0);
    QxRef<RecordingSink> sink = Run(20);
    const std::vector<SLine> v = sink->Lines();
    ASSERT_GE(v.size(), 20u);
    const double dSign = c.nDirection != 0 ? -1.0 : 1.0;
    // The first line has no line before it to measure from, so its step is 0 and its total is just
    // the begin offset, 10.0 in the Speed case.
    EXPECT_DOUBLE_EQ(v[0].dTotal, c.dBeginOffset);
    EXPECT_DOUBLE_EQ(v[0].dStep, 0.0);
    for (size_t i = 1; i < v.size(); ++i) {
        double dWant = 0;
        if (c.nMode == 1) {
            // Time stamps as the host reads them, in microseconds.
            const auto nDelta = static_cast<int64_t>(v[i].nTimeStamp - v[i - 1].nTimeStamp);
            EXPECT_GT(nDelta, 0);
            // The speed is the one configured on the tool, 400, not the 100 at which the scene
            // moves. With 5000 microseconds between two lines the step is 400 * 1e-6 * 5000 = 2.0.
            dWant = dSign * c.dSpeed * 1e-6 * static_cast<double>(nDelta);
        } else if (c.nMode == 3) {
            dWant = dSign * c.dFixedStep;
        } else {
            // Counts between the two frames as the head numbered them (wrap included).
            const uint32_t nCounts = static_cast<uint32_t>(v[i].nEncoder - v[i - 1].nEncoder);
            dWant = dSign * 0.1 * nCounts;
        }
        EXPECT_NEAR(v[i].dStep, dWant, 1e-6) << "line " << i;
        // The total is a running sum of the steps, so a line that was lost or counted twice
        // between two records shows up here.
        EXPECT_NEAR(v[i].dTotal, v[i - 1].dTotal + v[i].dStep, 1e-6) << "line " << i;
    }
    if (c.nMode == 2) {
        // The scene moved forward 5 counts a frame.
        EXPECT_NEAR(std::fabs(v[2].dStep), 0.5, 1e-6);
    }
}

// The columns follow STravelCase: name, mode, direction, speed, fixed step, start count, begin
// offset. The encoder rows start near 65535 so that the count wraps early in the stream, and two
// rows have a begin offset other than 0 so that it is seen to enter the total.
INSTANTIATE_TEST_SUITE_P(
    Modes, TravelTest,
    ::testing::Values(STravelCase{"Speed", 1, 0, 400.0, 0.0, 0, 10.0},
                      STravelCase{"SpeedReversed", 1, 1, 400.0, 0.0, 0, 0.0},
                      STravelCase{"FixedStep", 3, 0, 0.0, 2.0, 0, 0.0},
                      STravelCase{"FixedStepReversed", 3, 1, 0.0, 2.0, 0, 0.0},
                      STravelCase{"Encoder", 2, 0, 0.0, 0.0, 100, 0.0},
                      STravelCase{"EncoderWrap", 2, 0, 0.0, 0.0, 65530, 0.0},
                      STravelCase{"EncoderReversed", 2, 1, 0.0, 0.0, 65500, 3.0}),
    [](const ::testing::TestParamInfo<STravelCase>& i) { return std::string(i.param.szName); });

// Checks the simulated count by itself, with no head or tool, because the encoder cases above rest
// on it.
TEST(SimTravel, EncoderCountWrapsBothWays)
{
    SQxSimTravel t;
    t.dSpeed = 100.0;
    t.dRate = 100.0;
    t.dDistancePerCount = 0.1;  // 10 counts a frame
    t.nStartCount = 65530;
    EXPECT_EQ(QxSimTravel::EncoderCount(t, 0), 65530);
    // 65530 + 10 = 65540, less 65536 leaves 4.
    EXPECT_EQ(QxSimTravel::EncoderCount(t, 1), 4);
    t.bReverse = true;
    t.nStartCount = 5;
    // Backwards the count falls below zero: 5 - 10 = -5, which wraps to 65536 - 5 = 65531.
    EXPECT_EQ(QxSimTravel::EncoderCount(t, 1), 65531);
}

struct SDistanceCase {
    const char* szName;
    uint32_t nDirection;
};

class CaptureDistanceTest : public LaserToolTest, public ::testing::WithParamInterface<SDistanceCase> {};

// Fixed step 4, distance 100: frames go out while the travel is below 100; the frame that
// reaches it raises the run's signal and is dropped, and so is every later one. A reversed run
// counts the travel the other way.
TEST_P(CaptureDistanceTest, RunEndsAtTheCaptureDistance)
{
    OpenStreaming(400.0);
    m_pTool = NewTool();
    ASSERT_EQ(m_pTool->SetPointCloudProcMode(3), 0);
    m_pTool->SetObjRunDirection(GetParam().nDirection);
    ASSERT_EQ(m_pTool->SetFixedStep(4.0), 0);
    ASSERT_EQ(m_pTool->SetCaptureDistance(100.0), 0);
    // The Run helper is not used because it would stop as soon as 25 lines are there, and the
    // frames beyond the distance would go untested.
    QxRef<RecordingSink> sink(new RecordingSink());
    m_pTool->SetResultSink(sink.Get());
    ASSERT_EQ(m_pTool->StartAutoDetect(true), 0);
    const uint64_t nPushed = m_pStream->FramesPushed();
    // 25 frames cover the distance. Waiting for 45 lets about twenty more pass, each of which the
    // tool has to drop.
    ASSERT_TRUE(m_pStream->WaitPushed(nPushed + 45, 10000));
    // Frames pushed by the stream may still be on their way through the tool, so the delivered
    // lines get a wait of their own.
    ASSERT_TRUE(qxtest::WaitUntil([&] { return sink->Count() >= 25; }, 5s));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(m_pTool->StartAutoDetect(false), 0);
    const std::vector<SLine> v = sink->Lines();
    ASSERT_EQ(v.size(), 25u);  // travel 0, 4, ... 96
    EXPECT_NEAR(std::fabs(v.back().dTotal), 96.0, 1e-9);
    // The engine hands the raised signal to whoever stops the run.
    std::vector<IQxDataCaptureEngine::SQxWaitSignalInfo> vetRaised;
    m_pEngine->PollWaitSignals(&vetRaised);
    for (auto& s : vetRaised) {
        // Each polled entry comes with a reference to its device and one to its signal, and
        // whoever polls has to release both.
        s.pIDevice->Release();
        s.pISignal->Release();
    }
}

INSTANTIATE_TEST_SUITE_P(Directions, CaptureDistanceTest,
                         ::testing::Values(SDistanceCase{"Forward", 0}, SDistanceCase{"Reversed", 1}),
                         [](const ::testing::TestParamInfo<SDistanceCase>& i) { return std::string(i.param.szName); });

// One tool writes the settings and a second one on the same device reads them back. Between the
// two, the store is read directly to pin down keys, sizes and signs.
TEST_F(LaserToolTest, SettingsLiveInTheHeadStoreAndComeBackInANewTool)
{
    OpenStreaming(0.0);
    m_pTool = NewTool();
    ASSERT_EQ(m_pTool->SetPointCloudProcMode(3), 0);
    // Direction 1 is what makes the speed and the step negative in the store; the getters leave
    // the sign out.
    m_pTool->SetObjRunDirection(1);
    ASSERT_EQ(m_pTool->ConfigObjRunSpeedValue(250.0), 0);
    ASSERT_EQ(m_pTool->SetFixedStep(1.5), 0);
    ASSERT_EQ(m_pTool->ConfigRollerRadius(12.5), 0);
    m_pTool->SetEncoderResolution(2048);
    m_pTool->SetEncoderParamType(1);
    m_pTool->SetEncoderDistancePerPulse(0.25);
    ASSERT_EQ(m_pTool->SetCaptureDistance(300.0), 0);
    ASSERT_EQ(m_pTool->EnableFillPoint(true), 0);
    ASSERT_EQ(m_pTool->SetKeepFrontPoint(false), 0);
    ASSERT_EQ(m_pTool->SetCaptureInterval(3), 0);
    ASSERT_EQ(m_pTool->SetOutputLaserLinesEachTime(10000), 0);
    // 10000 is the largest number of lines accepted. The refused 10001 must leave it standing,
    // which the store and the new tool confirm below.
    EXPECT_EQ(m_pTool->SetOutputLaserLinesEachTime(10001), QXLD_E_INVALID_ARG);
    const SQxLaserFilterRange sY{-5, 5};
    const SQxLaserFilterRange sZ{10, 20};
    const SQxLaserFilterRange sX{-1, 1};
    // The ranges are passed in the order X, Y, Z, and GetFilterInfo returns them in the same
    // order. The flags 0x121 are 0x100, 0x20 and 0x1; of the pair 0x10 and 0x20 only one is on, so
    // the value comes back unchanged.
    ASSERT_EQ(m_pTool->SetFilterInfo(&sX, &sY, &sZ, 0x121), 0);
    // A refused value must not reach the head: the speed of 250 and the interval of 3 are still
    // expected below.
    EXPECT_EQ(m_pTool->ConfigObjRunSpeedValue(-1.0), QXLD_E_BAD_SLOT);
    EXPECT_EQ(m_pTool->SetCaptureInterval(0), QXLD_E_NULL_INPUT);

    // At the head: the store holds the signed speed under key 1.
    QxRef<IQxDeviceAppDataStore> store;
    ASSERT_EQ(Dev()->GetDeviceAppDataStore(store.Out()), 0);
    double dSpeed = 0;
    // The size has to match the stored type: 8 bytes for a double here, 4 for the line count under
    // key 23.
    ASSERT_EQ(store->ReadAppData(1, &dSpeed, 8), 0);
    EXPECT_DOUBLE_EQ(dSpeed, -250.0);
    uint32_t nLines = 0;
    ASSERT_EQ(store->ReadAppData(23, &nLines, 4), 0);
    EXPECT_EQ(nLines, 10000u);
    store.Reset();

    // The first tool is released before the second is made, so the values read next cannot come
    // from the old object.
    m_pTool.Reset();
    m_pTool = NewTool();
    EXPECT_EQ(m_pTool->GetPointCloudProcMode(), 3);
    EXPECT_EQ(m_pTool->GetObjRunDirection(), 1u);
    EXPECT_DOUBLE_EQ(m_pTool->GetObjRunSpeedValue(), 250.0);
    EXPECT_DOUBLE_EQ(m_pTool->GetFixedStep(), 1.5);
    EXPECT_DOUBLE_EQ(m_pTool->GetRollerRadius(), 12.5);
    EXPECT_EQ(m_pTool->GetEncoderResolution(), 2048);
    EXPECT_EQ(m_pTool->GetEncoderParamType(), 1);
    EXPECT_DOUBLE_EQ(m_pTool->GetEncoderDistancePerPulse(), 0.25);
    // The argument is optional; null is accepted and the distance is still returned.
    EXPECT_DOUBLE_EQ(m_pTool->GetCaptureDistance(nullptr), 300.0);
    EXPECT_TRUE(m_pTool->IsEnableFillPoint());
    EXPECT_FALSE(m_pTool->GetKeepFrontPoint());
    EXPECT_EQ(m_pTool->GetCaptureInterval(), 3u);
    EXPECT_EQ(m_pTool->GetOutputLaserLinesEachTime(), 10000u);
    SQxLaserFilterRange a{}, b{}, d{};
    int32_t nFlags = 0;
    ASSERT_EQ(m_pTool->GetFilterInfo(&a, &b, &d, &nFlags), 0);
    EXPECT_EQ(nFlags, 0x121);
    // One bound is taken from each range: 1 from X, -5 from Y and 20 from Z. Ranges returned in
    // the wrong order would not match.
    EXPECT_DOUBLE_EQ(a.dMax, 1);
    EXPECT_DOUBLE_EQ(b.dMin, -5);
    EXPECT_DOUBLE_EQ(d.dMax, 20);
}

TEST_F(LaserToolTest, FilterPairsClearTheirOtherBit)
{
    OpenStreaming(0.0);
    m_pTool = NewTool();
    m_pTool->EnableLineFilter(0x10, true);
    m_pTool->EnableLineFilter(0x20, true);
    // 0x10 and 0x20 exclude each other, so switching on the second has switched off the first
    // without a call for it.
    EXPECT_FALSE(m_pTool->IsEnableLineFilter(0x10));
    EXPECT_TRUE(m_pTool->IsEnableLineFilter(0x20));
    m_pTool->EnableLineFilter(0x11, true);
    // 0x11 switches on 0x10 and 0x1, and by the pair rule 0x20 goes off. The mask 0x31 covers all
    // three and still answers true, so it is enough that some of its bits are on.
    EXPECT_TRUE(m_pTool->IsEnableLineFilter(0x31));
    const SQxLaserFilterRange r{2, 3};
    // One call can serve several filters: 0x110 stands for 0x100 and 0x10, and the range can be
    // read back through 0x100 alone. It also switches them on, while 0x200 was never set and so
    // answers -79930.
    ASSERT_EQ(m_pTool->SetLineFilterRange(0x110, &r), 0);
    SQxLaserFilterRange out{};
    ASSERT_EQ(m_pTool->GetLineFilterRange(0x100, &out), 0);
    EXPECT_DOUBLE_EQ(out.dMin, 2);
    EXPECT_EQ(m_pTool->GetLineFilterRange(0x200, &out), -79930);
}

// The head's standard record is restored by a new tool, also on a Kestrin head whose custom
// data read does not report the stored size.
TEST_F(LaserToolTest, StandardRecordIsRestoredByANewToolAndClearedRecordIsNot)
{
    OpenStreaming(0.0);
    // Layout of the record: 13 doubles in bytes 0 to 103, the check byte at 104, and three bytes
    // of filling that the check does not cover.
    uint8_t record[108];
    std::memset(record, 0x01, sizeof(record));
    double matrix[13] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0.5, 200, 2, 7};
    std::memcpy(record, matrix, 104);
    // The check is the XOR over the 104 bytes of the doubles, so it has to be worked out after
    // they are copied in.
    record[104] = QxVerifyUtils::XORDataCheck(record, 104);
    // Written before the tool exists, because a tool takes up the record when it is created.
    ASSERT_EQ(Dev()->WriteCustomData(1, record, 108), 0);
    m_pTool = NewTool();
    EXPECT_TRUE(m_pTool->IsCalibration());
    ASSERT_EQ(m_pTool->ClearStandard(), 0);
    EXPECT_FALSE(m_pTool->IsCalibration());
    m_pTool.Reset();
    m_pTool = NewTool();
    // The second tool starts from what the head holds, so this shows that ClearStandard removed
    // the record there and not just in the first tool.
    EXPECT_FALSE(m_pTool->IsCalibration());
    // A record with a wrong check byte is not taken.
    record[104] ^= 0xFF;
    ASSERT_EQ(Dev()->WriteCustomData(1, record, 108), 0);
    m_pTool.Reset();
    m_pTool = NewTool();
    EXPECT_FALSE(m_pTool->IsCalibration());
}

// Each of the two lists is left out once. Either gap is enough for the same refusal, and a refused
// call must not leave the tool looking calibrated.
TEST_F(LaserToolTest, SetStandardRefusesEmptyListsAndKeepsTheHeadsRecord)
{
    OpenStreaming(0.0);
    m_pTool = NewTool();
    const SQxLdROIRect rc{0, 100, 0, 100};
    EXPECT_EQ(m_pTool->SetStandard(10, &rc, 1, nullptr, 0), -79986);
    EXPECT_EQ(m_pTool->SetStandard(10, nullptr, 0, &rc, 1), -79986);
    EXPECT_FALSE(m_pTool->IsCalibration());
}

TEST_F(LaserToolTest, CacheKeepsTheRunUpToItsLineLimit)
{
    OpenStreaming();
    m_pTool = NewTool();
    EQxResultDataType eType = keResultDataType_None;
    // Starts at 7, so that the 0 expected after the call proves it was written.
    uint32_t nLines = 7;
    SQxCachedLaserLine* pLines = nullptr;
    ASSERT_EQ(m_pTool->GetCachedPointCloudData(&eType, &nLines, &pLines), 0);
    EXPECT_EQ(nLines, 0u);
    EXPECT_EQ(pLines, nullptr);
    SQxLd3DPoint pt{};
    EXPECT_EQ(m_pTool->GetCached3DPointBy2DPos({1, 1}, &pt), QXLD_E_NULL_INPUT);  // no data type yet

    // Switch, data type and limit are set before the run, since the switch and the type are
    // refused with QXLD_E_BUSY while one is active.
    ASSERT_EQ(m_pTool->EnablePointCloudCache(true), 0);
    ASSERT_EQ(m_pTool->SetPointCloudCacheDataType(keResultDataType_Position), 0);
    m_pTool->SetCacheLineLimit(6);
    QxRef<RecordingSink> sink = Run(12);
    ASSERT_GE(sink->Count(), 12u);
    ASSERT_EQ(m_pTool->GetCachedPointCloudData(&eType, &nLines, &pLines), 0);
    EXPECT_EQ(eType, keResultDataType_Position);
    // At least 12 lines went through but only 6 are kept. The test does not say which six, only
    // that each is complete.
    ASSERT_EQ(nLines, 6u);
    ASSERT_NE(pLines, nullptr);
    for (uint32_t i = 0; i < nLines; ++i) {
        EXPECT_EQ(pLines[i].nPointCnt, uint32_t(m_scene.nPoints));
        EXPECT_NE(pLines[i].p3DPoints, nullptr);
    }
    // The first image point of the first line leads back to its 3D point.
    const auto* p2D = static_cast<const SQxLd2DPosition*>(pLines[0].p2DPoints);
    const auto* p3D = static_cast<const SQxLd3DPosition*>(pLines[0].p3DPoints);
    ASSERT_EQ(m_pTool->GetCached3DPointBy2DPos({p2D[0].nLeftX, p2D[0].nLeftY}, &pt), 0);
    EXPECT_DOUBLE_EQ(pt.dZ, p3D[0].dZ);
    // A position with no cached point has its own code, different from the one given while no data
    // type is set.
    EXPECT_EQ(m_pTool->GetCached3DPointBy2DPos({-1000, -1000}, &pt), -79964);
    // The array was handed to the caller and goes back with its line count. The call takes the
    // address of the pointer and sets it to null, so it cannot be used again by mistake. With no
    // lines there is nothing to give back, and null is accepted.
    EXPECT_EQ(m_pTool->ReleaseCachedPointCloudData(int32_t(nLines), &pLines), 0);
    EXPECT_EQ(pLines, nullptr);
    EXPECT_EQ(m_pTool->ReleaseCachedPointCloudData(0, nullptr), 0);

    // A change of the flag empties the cache.
    ASSERT_EQ(m_pTool->EnablePointCloudCache(true), 0);
    ASSERT_EQ(m_pTool->EnablePointCloudCache(false), 0);
    ASSERT_EQ(m_pTool->EnablePointCloudCache(true), 0);
    ASSERT_EQ(m_pTool->GetCachedPointCloudData(&eType, &nLines, &pLines), 0);
    EXPECT_EQ(nLines, 0u);
}

// Seven lines in batches of 3 close at index 2 and 5, and the stop adds one more callback for what
// is left.
TEST_F(LaserToolTest, BatchesCloseEveryNthLineAndStopSendsTheRest)
{
    OpenStreaming();
    m_pTool = NewTool();
    ASSERT_EQ(m_pTool->SetOutputLaserLinesEachTime(3), 0);
    QxRef<RecordingSink> sink = Run(7);
    const std::vector<SLine> v = sink->Lines();
    // At least 7 lines with results plus the flush of the stop.
    ASSERT_GE(v.size(), 8u);
    // Leaves out the last entry, which is the flush and does not follow the every-third rule. It
    // is expected even when the run happens to stop on a full batch, at 9 lines for example.
    for (size_t i = 0; i + 1 < v.size(); ++i) {
        EXPECT_EQ(v[i].bBatchEnd, (i + 1) % 3 == 0) << "line " << i;
    }
    EXPECT_EQ(v.back().nPoints, -1);  // the stop's flush
    EXPECT_TRUE(v.back().bBatchEnd);
}

TEST_F(LaserToolTest, RefusalsWhileRunningAndOutOfRangeValues)
{
    OpenStreaming();
    m_pTool = NewTool();
    // 256 and -1 lie just outside the range 0 to 255.
    EXPECT_EQ(m_pTool->SetThres(256), -79960);
    EXPECT_EQ(m_pTool->SetThres(-1), -79960);
    // A missing output pointer and a tool without an algorithm are told apart by their codes.
    EXPECT_EQ(m_pTool->GetAlgo(nullptr), QXLD_E_INVALID_ARG);
    IQxEyeAlgo* pIAlgo = nullptr;
    EXPECT_EQ(m_pTool->GetAlgo(&pIAlgo), QXLD_E_NO_ALGO);
    EXPECT_EQ(m_pTool->SetFixedStep(-2.0), QXLD_E_BAD_SLOT);
    QxRef<RecordingSink> sink(new RecordingSink());
    m_pTool->SetResultSink(sink.Get());
    ASSERT_EQ(m_pTool->StartAutoDetect(true), 0);
    // These settings shape how lines are put together or cached, so changing them in the middle of
    // a run is refused.
    EXPECT_EQ(m_pTool->EnableFillPoint(true), QXLD_E_BUSY);
    EXPECT_EQ(m_pTool->SetKeepFrontPoint(false), QXLD_E_BUSY);
    EXPECT_EQ(m_pTool->SetOutputLaserLinesEachTime(4), QXLD_E_BUSY);
    EXPECT_EQ(m_pTool->EnablePointCloudCache(true), QXLD_E_BUSY);
    EXPECT_EQ(m_pTool->SetPointCloudCacheDataType(keResultDataType_PointF), QXLD_E_BUSY);
    EXPECT_EQ(m_pTool->SetResultDataType(keResultDataType_PointF), QXLD_E_BUSY);
    EQxResultDataType eType{};
    uint32_t n = 0;
    SQxCachedLaserLine* p = nullptr;
    EXPECT_EQ(m_pTool->GetCachedPointCloudData(&eType, &n, &p), QXLD_E_BUSY);
    // Setters the capture thread reads per frame may be called while frames arrive.
    for (int i = 0; i < 200; ++i) {
        // The return values are not checked. What counts is that 200 quick changes run alongside
        // the capture thread and the run can still be stopped normally.
        m_pTool->ConfigObjRunSpeedValue(i);
        m_pTool->EnableLineFilter(0x10, (i & 1) != 0);
        m_pTool->SetYFlipMode(i & 1);
    }
    ASSERT_EQ(m_pTool->StartAutoDetect(false), 0);
}

TEST_F(LaserToolTest, TravelSettingsAreCheckedSignedAndStoredAtTheHead)
{
    OpenStreaming(0.0);
    m_pTool = NewTool();
    const double dNaN = std::numeric_limits<double>::quiet_NaN();
    ASSERT_EQ(m_pTool->ConfigObjRunSpeedValue(3.0), 0);
    // Every comparison with NaN is false, so a plain test for a negative value would let it
    // through; it needs a check of its own. The last good speed, 3.0, has to stay.
    EXPECT_EQ(m_pTool->ConfigObjRunSpeedValue(dNaN), QXLD_E_BAD_SLOT);
    EXPECT_EQ(m_pTool->SetFixedStep(dNaN), QXLD_E_BAD_SLOT);
    EXPECT_DOUBLE_EQ(m_pTool->GetObjRunSpeedValue(), 3.0);
    // A reversed run keeps its speed and step negative at the head, the getters answer them unsigned.
    m_pTool->SetObjRunDirection(1);
    ASSERT_EQ(m_pTool->SetFixedStep(1.5), 0);
    EXPECT_DOUBLE_EQ(m_pTool->GetObjRunSpeedValue(), 3.0);
    EXPECT_DOUBLE_EQ(m_pTool->GetFixedStep(), 1.5);
    QxRef<IQxDeviceAppDataStore> store;
    ASSERT_EQ(Dev()->GetDeviceAppDataStore(store.Out()), 0);
    double dStored = 0;
    uint32_t nDirection = 0;
    // Key 4 holds the fixed step with its sign and key 9 the direction, so the reversal can be
    // seen in both places.
    ASSERT_EQ(store->ReadAppData(4, &dStored, 8), 0);
    EXPECT_DOUBLE_EQ(dStored, -1.5);
    ASSERT_EQ(store->ReadAppData(9, &nDirection, 4), 0);
    EXPECT_EQ(nDirection, 1u);
    // Changes below a millionth are no change.
    ASSERT_EQ(m_pTool->SetCaptureDistance(1.0), 0);
    // The difference is 0.0000001, below the millionth that counts as a change. The call still
    // answers 0, but the old value stays in the tool and under key 13 at the head.
    ASSERT_EQ(m_pTool->SetCaptureDistance(1.0000001), 0);
    EXPECT_DOUBLE_EQ(m_pTool->GetCaptureDistance(nullptr), 1.0);
    ASSERT_EQ(store->ReadAppData(13, &dStored, 8), 0);
    EXPECT_EQ(dStored, 1.0);
}

TEST_F(LaserToolTest, MissingFilterRangesAnswerNullInput)
{
    OpenStreaming(0.0);
    m_pTool = NewTool();
    SQxLaserFilterRange s{};
    int32_t nFlags = 0;
    EXPECT_EQ(m_pTool->SetLineFilterRange(0x1, nullptr), QXLD_E_NULL_INPUT);
    // The pointer is valid here; the refusal comes from the filter being off.
    EXPECT_EQ(m_pTool->GetLineFilterRange(0x1, &s), -79930) << "switched off";
    // Giving a filter its range also switches it on, which is where the flag 0x1 at the end comes
    // from.
    ASSERT_EQ(m_pTool->SetLineFilterRange(0x1, &s), 0);
    EXPECT_EQ(m_pTool->GetLineFilterRange(0x1, nullptr), QXLD_E_NULL_INPUT);
    EXPECT_EQ(m_pTool->SetFilterInfo(&s, nullptr, &s, 0), QXLD_E_NULL_INPUT);
    EXPECT_EQ(m_pTool->GetFilterInfo(&s, &s, &s, nullptr), QXLD_E_NULL_INPUT);
    ASSERT_EQ(m_pTool->GetFilterInfo(&s, &s, &s, &nFlags), 0);
    // Shows too that the refused SetFilterInfo, which passed flags of 0, changed nothing.
    EXPECT_EQ(nFlags, 0x1);
}

TEST_F(LaserToolTest, DetectModeIsKeptThoughTheHeadRefusesItAndRecordTypeIsTheCaches)
{
    OpenStreaming();
    m_pTool = NewTool();
    EXPECT_EQ(m_pTool->SetDetectMode(1), QXLD_E_NOT_SUPPORTED);
    // The code reports the head's refusal, yet the tool remembers the mode that was asked for.
    EXPECT_EQ(m_pTool->GetDetectMode(), 1);
    EXPECT_EQ(m_pTool->GetResultDataType(), keResultDataType_None);
    // Result type and cache type are one setting under two names: writing the first changes what
    // the second returns.
    EXPECT_EQ(m_pTool->SetResultDataType(keResultDataType_PointF), 0);
    EXPECT_EQ(m_pTool->GetPointCloudCacheDataType(), keResultDataType_PointF);
    EXPECT_EQ(m_pTool->GetResultDataType(), keResultDataType_PointF);
}

TEST_F(LaserToolTest, FrameStepFromTheHeadsFrameRate)
{
    OpenStreaming(0.0);
    m_pTool = NewTool();
    ASSERT_EQ(m_pTool->ConfigObjRunSpeedValue(400.0), 0);
    // Starts at 1, so the 0 expected below must have been written by the call.
    int32_t nCode = 1;
    const double dStep = m_pTool->CalcFrameStep(&nCode);
    ASSERT_EQ(nCode, 0);
    uint16_t nRate = 0;
    ASSERT_EQ(Dev()->GetFrameRate(&nRate), 0);
    // The step is checked only if the simulated head reports a rate, since a rate of 0 is the
    // error case that follows.
    if (nRate > 0) {
        EXPECT_GT(dStep, 0.0);
    }
    // A head that reports a frame rate of 0 gives no step and a clear code.
    ASSERT_EQ(Dev()->SetFrameRate(0), 0);
    nCode = 0;
    EXPECT_DOUBLE_EQ(m_pTool->CalcFrameStep(&nCode), 0.0);
    EXPECT_EQ(nCode, QXLD_E_INVALID_ARG);
    ASSERT_EQ(m_pTool->SetPointCloudProcMode(3), 0);
    ASSERT_EQ(m_pTool->SetFixedStep(2.5), 0);
    // A fixed step does not depend on the frame rate, so it is returned although the rate is still
    // 0. The code pointer may be null.
    EXPECT_DOUBLE_EQ(m_pTool->CalcFrameStep(nullptr), 2.5);
}

// The answer is 0 only when both a peak and a valley are found. A single hump still fills the peak
// list with one entry but answers -1, so the lists and the answer are checked separately.
TEST(PeakValleySearch, ProfilesTable)
{
    struct SCase {
        const char* szName;
        std::vector<double> vetZ;
        size_t nPeaks;
        size_t nValleys;
        int nAnswer;
    };
    const std::vector<SCase> vetCases = {
        {"Flat", std::vector<double>(20, 1.0), 0, 0, -1},
        {"OnePoint", {5.0}, 0, 0, -1},
        {"SingleHump", {0, 0, 0, 0, 0, 10, 10, 10, 0, 0, 0, 0, 0, 0}, 1, 0, -1},
        {"HumpThenDip", {0, 0, 0, 0, 10, 10, 10, 0, 0, 0, 0, -10, -10, -10, 0, 0, 0, 0, 0}, 1, 1, 0},
    };
    for (const SCase& c : vetCases) {
        std::vector<SQxLd3DPosition> vetPoints;
        for (size_t i = 0; i < c.vetZ.size(); ++i) {
            // The index serves as the position, so neighbouring points are one unit apart and the
            // table needs to hold only heights.
            vetPoints.push_back({int32_t(i), 0, double(i), 0.0, c.vetZ[i]});
        }
        std::vector<SQxLd3DPosition> vetPeak;
        std::vector<SQxLd3DPosition> vetValley;
        EXPECT_EQ(QxHeadInnerUtils::FindPeakValleyPoints(vetPoints.data(), int(vetPoints.size()), 2.0, vetPeak, vetValley),
                  c.nAnswer)
            << c.szName;
        EXPECT_EQ(vetPeak.size(), c.nPeaks) << c.szName;
        EXPECT_EQ(vetValley.size(), c.nValleys) << c.szName;
    }
}

// A file that does not exist yet gives an empty string and no error, so this can be called in a
// loop until the file appears.
std::string ReadText(const std::string& strPath)
{
    std::ifstream f(strPath);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The search moves on by one character after each hit, so overlapping hits count as well: "aa" is
// found twice in "aaa".
size_t CountOf(const std::string& strText, const std::string& strWord)
{
    size_t n = 0;
    for (size_t nPos = strText.find(strWord); nPos != std::string::npos; nPos = strText.find(strWord, nPos + 1)) {
        ++n;
    }
    return n;
}

class LaserTestDataTest : public LaserToolTest, public ::testing::WithParamInterface<bool> {
protected:
    // A test factory with the debug profile's DebugInfo switch as given, published for new tools.
    void UseDebugInfo(bool bOn)
    {
        ASSERT_TRUE(QxCreateTestFactory(m_pFactory.Out()));
        // Set by the factory and not released here; the factory reference in m_pFactory outlives
        // its use.
        IQxDebugProfile* pIProfile = nullptr;
        ASSERT_TRUE(m_pFactory->GetDebugProfile(&pIProfile));
        pIProfile->SetDebugInfo(bOn);
        QxPublishTestFactory(m_pFactory.Get());
    }
};

TEST_P(LaserTestDataTest, RunIsRecordedUnderResultOnlyWithTheDebugSwitch)
{
    const bool bOn = GetParam();
    OpenStreaming();
    // Has to come before NewTool, because the switch is published for tools made afterwards.
    UseDebugInfo(bOn);
    m_pTool = NewTool();
    ASSERT_TRUE(m_pTool);
    const std::string strFolder = m_oDir.Path() + "/Result";
    if (!bOn) {
        Run(3);
        std::this_thread::sleep_for(50ms);
        // DoesDirExist answers 0 for a folder that exists, so any other value means it is missing.
        // The pause before it gives a save thread time to create the folder if it were going to.
        EXPECT_NE(QxFilesUtils::DoesDirExist(strFolder.c_str()), 0);
        return;
    }
    const QxRef<RecordingSink> sink = Run(3);
    // The run has been stopped, so the number is final and can be compared with the files.
    const size_t nLines = sink->Count();
    ASSERT_GE(nLines, 3u);
    // The save thread writes LaserData.txt last; it is whole once it holds every block.
    const std::string strHead = "LineNum:" + std::to_string(nLines) + "\n";
    std::string strData;
    ASSERT_TRUE(qxtest::WaitUntil(
        [&] {
            strData = ReadText(strFolder + "/LaserData.txt");
            // rfind with position 0 looks only at the start of the text, so this asks whether the
            // file begins with the header. A half-written file fails one of the conditions and is
            // read again.
            return strData.rfind(strHead, 0) == 0 && CountOf(strData, "Line_") == nLines &&
                   !strData.empty() && strData.back() == '\n';
        },
        10s))
        << strData.substr(0, 200);
    const std::string strPoints = "_" + std::to_string(m_scene.nPoints) + "\n";
    // Each block has a line ending in the number of points, so there must be as many of them as
    // there were lines.
    EXPECT_EQ(CountOf(strData, strPoints), nLines);

    SQxLdROIRect sLeft{};
    SQxLdROIRect sRight{};
    ASSERT_EQ(Dev()->GetConfigDetectROI(&sLeft, &sRight), 0);
    char szROI[128];
    std::snprintf(szROI, sizeof(szROI), "LeftROI: [%d,%d,%d,%d]\nRightROI: [%d,%d,%d,%d]\n", sLeft.nLeft, sLeft.nRight,
                  sLeft.nTop, sLeft.nBottom, sRight.nLeft, sRight.nRight, sRight.nTop, sRight.nBottom);
    // The order within each rectangle is left, right, top, bottom, not the more common left, top,
    // right, bottom.
    EXPECT_EQ(ReadText(strFolder + "/ROI.txt"), szROI);

    // The head's calibration matrix, every entry.
    double dQ[16] = {};
    ASSERT_EQ(Dev()->GetImageCalibMatrix(dQ), 0);
    // With a matrix of zeros the comparison below could pass without proving anything, so at least
    // one entry has to differ from 0.
    ASSERT_TRUE(std::any_of(std::begin(dQ), std::end(dQ), [](double d) { return d != 0.0; }));
    const std::string strQ = ReadText(strFolder + "/QMatrix.xml");
    for (int i = 0; i < 16; ++i) {
        char szQ[64];
        // The tag carries row and column: entry 6 is row 6 / 4 = 1 and column 6 % 4 = 2, which
        // gives q12.
        std::snprintf(szQ, sizeof(szQ), "<q%d%d>%.12f</q%d%d>", i / 4, i % 4, dQ[i], i / 4, i % 4);
        EXPECT_NE(strQ.find(szQ), std::string::npos) << szQ;
    }

    const std::string strTimes = ReadText(strFolder + "/TimeStamp.txt");
    char szMax[64];
    std::snprintf(szMax, sizeof(szMax), "MaxTimeStamp:%u_%g\n", QxHeadInnerUtils::GetTimeStampMask(Dev()),
                  QxHeadInnerUtils::GetTimeStampTickNs(Dev()));
    EXPECT_NE(strTimes.find(szMax), std::string::npos) << strTimes.substr(0, 100);
    // One text line for each laser line and two more, one of which is the MaxTimeStamp line
    // checked above.
    EXPECT_EQ(static_cast<size_t>(std::count(strTimes.begin(), strTimes.end(), '\n')), nLines + 2);
}

INSTANTIATE_TEST_SUITE_P(DebugSwitch, LaserTestDataTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "On" : "Off"; });

}  // namespace
